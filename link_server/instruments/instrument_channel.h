// What the six instrument channels share: the channel's serial line and 25 ms timer, the fixed query cycle with
// setting commands from the channel's queue put in front of it, one command in flight, the echoed reply gathered
// until it ends in LF, and 60 ticks of patience. TTH2817A and TAT682 add their cycles and their answers. Runs on
// the main thread; the line's own worker does the serial I/O.
#pragma once

#include "link_server/instruments/instrument_line.h"
#include "link_server/instruments/meter_com_fun.h"

#include <QString>
#include <QTimer>
#include <deque>
#include <string>
#include <string_view>

namespace tarvo::meridan::instruments {

class TInstrumentChannel {
public:
    static constexpr int kTickMs = 25;
    static constexpr int kPatienceTicks = 60; // 1.5 s
    // Item of the "Assistant Fun" baud combo ("1200".."115200") to the component's baud code.
    static TComPortBaudRate BaudCode(int item);

    virtual ~TInstrumentChannel();
    TInstrumentChannel(const TInstrumentChannel&) = delete;
    TInstrumentChannel& operator=(const TInstrumentChannel&) = delete;

    void LinkInitialize();
    void ComLinkClose();
    // One tick: send the next command, or wait for the reply of the one in flight.
    void Timer1Timer();

    int Channel() const { return channel_; }
    QString Name() const { return QStringLiteral("AUX%1").arg(channel_); }
    bool Open() const { return open_; }
    // State, for tests and the bench.
    bool SendTurn() const { return sendTurn_; }
    int QueryState() const { return queryState_; }
    std::uint16_t ReplyMask() const { return replyMask_; }
    int ReplyWait() const { return replyWait_; }
    const std::string& CurrentCommand() const { return currentCommand_; }
    bool TimerActive() const { return timer_.isActive(); }

protected:
    enum class Answer { Setting, Reading, Failed };

    TInstrumentChannel(int channel, MeterComFun& commands, LinkHost& links, InstrumentHost& host,
                       std::unique_ptr<InstrumentLine> line);

    // The cycle: where a fresh channel starts, where a round begins given the answered positions, the last
    // position, and the query of each position.
    virtual int StartState() const = 0;
    virtual int FirstPosition(std::uint16_t replyMask) const = 0;
    virtual int LastPosition() const = 0;
    virtual std::string_view Query(int state) const = 0;
    // The answer after the echo, by the advanced state S. Failed: the position is asked again next round.
    virtual Answer HandleAnswer(int s, std::string_view answer) = 0;
    // Forgets the nominal value and the reading histories (at opening).
    virtual void ResetReadings() = 0;

    WordImage& Image() { return links_.RegisterImage(); }
    void SetWord(int word, int value);
    void Push(int start, int count);
    void Log(const QString& line) { host_.AuxLog(line); }
    // "AUX1.DISP:PAGE MEAS Succeed！"
    void LogSucceeded();
    // A field that should be a number is not; the position is asked again.
    Answer NotANumber(std::string_view what, std::string_view text);
    // Holds the next command back for this many ticks.
    void Pause(int ticks) { pauseTicks_ = ticks; }

    const int channel_;
    MeterComFun& commands_;
    LinkHost& links_;
    InstrumentHost& host_;

private:
    void SendNext();
    void WaitForReply();

    std::unique_ptr<InstrumentLine> line_;
    QTimer timer_;
    bool open_ = false;
    bool sendTurn_ = false;
    int queryState_ = 0;
    std::uint16_t replyMask_ = 0;
    int replyWait_ = 0;
    int pauseTicks_ = 0;
    std::string currentCommand_;
    std::string replyText_;
};

// The newest readings first, at most `limit`, and their mean.
class ReadingHistory {
public:
    explicit ReadingHistory(std::size_t limit) : limit_(limit) {}
    void Add(double value);
    double Mean() const;
    std::size_t Count() const { return values_.size(); }
    void Clear() { values_.clear(); }

private:
    std::size_t limit_;
    std::deque<double> values_;
};

// Splits at the first ",": the text before it and the rest (empty without a comma).
std::pair<std::string_view, std::string_view> SplitAtComma(std::string_view text);

} // namespace tarvo::meridan::instruments
