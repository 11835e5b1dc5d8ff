// The shared toolbox of Meridan's six instrument channels: a runtime's write into the instrument window of word
// area 1 becomes a setting command on the queue of the channel the register belongs to; the initial settings;
// texts in registers; and the histograms and deviation counters of the readings. Runs on the main thread.
#pragma once

#include "link_server/seams/instrument_channels.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarvo::meridan::instruments {

inline constexpr int kInstrumentArea = 1;

// The setting-command queue of one channel: commands 1..30 and the last one taken. A full queue keeps
// replacing its last command.
struct TAuxWrScheme {
    static constexpr int kCommands = 30;
    int count = 0;
    int readIndex = 0;
    std::array<std::string, kCommands + 1> commands; // [1..30]

    void Add(std::string command);
    // The next command after the read index; the queue empties once the last one is taken.
    std::optional<std::string> Take();
    bool Empty() const { return readIndex >= count; }
};

// Texts in word area 1: two characters a word, first in the low byte, ending at a zero byte. A field of n
// characters occupies (n + 1) / 2 words.
std::string GetRegisterText(const WordImage& image, int address, int n);
void PutRegisterText(WordImage& image, std::string_view text, int address, int n);

// A register text may go into a command when it is printable ASCII without ";".
bool CommandSafeText(std::string_view text);

class CommandTexts;

class MeterComFun {
public:
    static constexpr int kQueues = kAuxChannels;

    MeterComFun(LinkHost& links, InstrumentHost& host);

    // A client write (message 3: register area, first address, data) or an initial setting: copies a client
    // write of a local area into word area 1 and, while the meters are started, queues the setting command built
    // for the address.
    void BuildMeterCommand(bool clientWrite, int area, std::uint16_t address,
                           std::span<const std::uint16_t> data = {});
    // The insulation meter's commands (addresses 3001..3159), queued for AUX4.
    void BuildResistanceMeterCommand(int address);
    // The setting commands of AUX1..AUX4 from the current registers (after the channels started).
    void QueueInitialMeterSettings();
    // Zeroes the statistics blocks of AUX1..AUX4; nothing is pushed.
    void ClearMeterStatistics();

    // The histograms and counters; each pushes what it changed. A reading outside a histogram, NaN included,
    // is rejected (false) and changes nothing.
    bool CountDeviation(int mode, double measured, double nominal);
    bool CountReading(int channel, double value);
    bool CountResistance(std::string_view text);

    std::string Text(int address, int n) const;
    void PutText(std::string_view text, int address, int n);

    TAuxWrScheme& Queue(int index) { return queues_[std::size_t(index)]; } // 0..5 = AUX1..AUX6

private:
    void Enqueue(int queue, std::string command);
    // Logs and tells when a text of the command must not go to the instrument.
    bool DroppedForItsText(int address, const CommandTexts& texts);
    void AddToCounter32(int word);
    void AddToCounter16(int word);

    LinkHost& links_;
    InstrumentHost& host_;
    std::array<TAuxWrScheme, kQueues> queues_{};
};

} // namespace tarvo::meridan::instruments
