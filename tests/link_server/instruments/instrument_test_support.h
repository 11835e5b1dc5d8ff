// Helpers of the instrument tests: a host that records what the instrument side asks of Meridan's core, a
// scripted serial device that can answer each command line at once like an instrument, and a channel line on the
// test's own thread.
#pragma once

#include "link_server/seams/instrument_channels.h"
#include "link_server/instruments/instrument_line.h"
#include "link_server/instruments/meter_com_fun.h"
#include "link_server/instruments/serial_backend.h"

#include <QStringList>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarvo::meridan::instruments::testing {

struct PushRecord {
    int area, start, count;
    friend bool operator==(const PushRecord&, const PushRecord&) = default;
};

class FakeHost : public LinkHost, public InstrumentHost {
public:
    FakeHost() : bits_(kRelayAreas, kServerRelayAreaBits) {}
    // LinkHost
    WordImage& RegisterImage() override { return words_; }
    BitImage& RelayImage() override { return bits_; }
    const LinkSettings& Settings(int) const override { return settings_; }
    const std::vector<PollEntry>& PollList(int) const override { return poll_; }
    const FastPollTable& FastPolls() const override { return fast_; }
    const LinkConfig& Config() const override { return config_; }
    bool LinkOpen(int) const override { return false; }
    void SetLinkOpen(int, bool) override {}
    void Single_W_Register(int area, int start, int count) override { pushes.push_back({area, start, count}); }
    void Single_B_Register(int, int, int) override {}
    void SendPortError(int) override {}
    void LinkLog(const QString&) override {}
    void SetLinkLamp(int, LampColour) override {}
    void ToggleLinkLamp(int) override {}
    void SetLinkCounter(int, const QString&) override {}
    // InstrumentHost
    AuxPortSettings AuxSettings(int channel) const override { return aux[std::size_t(channel - 1)]; }
    void AuxLog(const QString& line) override { log << line; }
    void SetAuxLamp(int channel, LampColour colour) override { lamps[std::size_t(channel)] = colour; }
    void ToggleAuxLamp(int channel) override
    {
        auto& lamp = lamps[std::size_t(channel)];
        lamp = lamp == LampColour::Inverted ? LampColour::Lime : LampColour::Inverted;
        ++toggles[std::size_t(channel)];
    }
    void SetAuxCounter(int channel, const QString& text) override { counters[std::size_t(channel)] = text; }
    bool MetersStarted() const override { return metersStarted; }

    std::string Text(int address, int n) const { return GetRegisterText(words_, address, n); }
    void PutText(const std::string& text, int address, int n) { PutRegisterText(words_, text, address, n); }
    std::uint16_t Word(int address) const { return words_.get(1, address); }

    bool metersStarted = true;
    std::array<AuxPortSettings, kAuxChannels> aux{{{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}}};
    std::vector<PushRecord> pushes;
    QStringList log;
    std::array<LampColour, kAuxChannels + 1> lamps{};
    std::array<int, kAuxChannels + 1> toggles{};
    std::array<QString, kAuxChannels + 1> counters{};

private:
    WordImage words_;
    BitImage bits_;
    LinkSettings settings_;
    std::vector<PollEntry> poll_;
    FastPollTable fast_;
    LinkConfig config_;
};

// The device side of a scripted serial line. With autoReply on, each command line written is answered at once:
// its echo and, when the script has one, its answer.
struct FakeLine {
    bool openOk = true;
    bool applyOk = true;
    bool open = false;
    QString device;
    std::vector<SerialLineSettings> applied;
    int purges = 0;
    std::string written;
    std::vector<std::string> lines; // command lines written, without LF
    std::string incoming;
    qint64 pendingOutput = 0;       // bytes queued for output
    bool holdOutput = false;        // what is written stays queued
    bool takesNothing = false;
    bool autoReply = false;
    std::map<std::string, std::string> script;

    std::string LastLine() const { return lines.empty() ? std::string() : lines.back(); }
};

class FakeSerialBackend final : public SerialBackend {
public:
    explicit FakeSerialBackend(std::shared_ptr<FakeLine> line) : line_(std::move(line)) {}
    bool Open(const QString& device) override
    {
        line_->device = device;
        line_->open = line_->openOk;
        return line_->openOk;
    }
    bool Apply(const SerialLineSettings& settings) override
    {
        line_->applied.push_back(settings);
        ++line_->purges;
        return line_->applyOk;
    }
    void Close() override { line_->open = false; }
    qint64 Read(char* data, qint64 max) override
    {
        const qint64 n = std::min<qint64>(max, qint64(line_->incoming.size()));
        std::copy_n(line_->incoming.data(), n, data);
        line_->incoming.erase(0, std::size_t(n));
        return n;
    }
    qint64 Write(const char* data, qint64 count) override
    {
        if (line_->takesNothing)
            return 0;
        if (line_->holdOutput)
            line_->pendingOutput += count;
        line_->written.append(data, std::size_t(count));
        for (auto lf = line_->written.find('\n'); lf != std::string::npos; lf = line_->written.find('\n')) {
            const std::string command = line_->written.substr(0, lf);
            line_->written.erase(0, lf + 1);
            line_->lines.push_back(command);
            if (line_->autoReply) {
                line_->incoming += command + "\n";
                if (const auto it = line_->script.find(command); it != line_->script.end())
                    line_->incoming += it->second + "\n";
            }
        }
        return count;
    }
    qint64 BytesToWrite() const override { return line_->pendingOutput; }
    void WaitForBytesWritten(int) override {}

private:
    std::shared_ptr<FakeLine> line_;
};

// The channel's line without a worker: the command is written when it is handed over and the device is read
// when the channel takes what arrived, so a test drives a channel tick by tick on one thread.
class InlineLine final : public InstrumentLine {
public:
    explicit InlineLine(std::unique_ptr<SerialBackend> backend) : driver_(std::move(backend)) {}
    bool Open(TComPortNumber port, TComPortBaudRate speed) override
    {
        SetChannelLine(driver_, port, speed);
        return driver_.OpenPort();
    }
    void Close() override { driver_.ClosePort(); }
    void Send(std::string command) override
    {
        driver_.SendText(command);
        driver_.ClearReceived();
    }
    std::string TakeReceived() override
    {
        driver_.PollReceive();
        std::string text = driver_.TakeReceivedText();
        driver_.ClearReceived();
        return text;
    }

private:
    TVRNCommDriver driver_;
};

} // namespace tarvo::meridan::instruments::testing
