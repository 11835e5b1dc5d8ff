/*
 * Drives one instrument channel's poll cycle on a 25 ms timer. Each tick either sends the next
 * command (a queued setting, else the cycle's query for queryState_) or gathers the reply to the
 * command in flight, and sendTurn_ switches between the two. LinkInitialize opens the line and
 * starts the timer; ComLinkClose stops both. A reply counts once it ends in LF and begins with the
 * echoed command. The text between them goes to the subclass's HandleAnswer, and answered setting
 * positions collect in replyMask_, from which FirstPosition picks where the next round begins.
 */
#include "link_server/instruments/instrument_channel.h"

#include <algorithm>
#include <numeric>

namespace tarvo::meridan::instruments {
namespace {

constexpr std::array<TComPortBaudRate, kAuxBaudItems> kBaudCodes{
    TComPortBaudRate::br1200,  TComPortBaudRate::br2400,  TComPortBaudRate::br4800, TComPortBaudRate::br9600,
    TComPortBaudRate::br19200, TComPortBaudRate::br38400, TComPortBaudRate::br57600, TComPortBaudRate::br115200};

// An instrument's text as it may appear in the log: printable ASCII, the rest as "?", not too long.
QString Shown(std::string_view text)
{
    // Keeps the first 40 bytes. A byte of 0x80 or more fails one of the two tests whether char is
    // signed or not, so it also becomes "?".
    std::string shown(text.substr(0, 40));
    for (char& c : shown)
        if (c < 0x20 || c > 0x7E)
            c = '?';
    return QString::fromLatin1(shown.data(), qsizetype(shown.size()));
}

std::string_view WithoutLf(std::string_view command)
{
    if (!command.empty() && command.back() == '\n')
        command.remove_suffix(1);
    return command;
}

} // namespace

TComPortBaudRate TInstrumentChannel::BaudCode(int item)
{
    // An out-of-range item takes the first or last code, so a bad setting still yields a valid
    // baud code.
    return kBaudCodes[std::size_t(std::clamp(item, 0, kAuxBaudItems - 1))];
}

TInstrumentChannel::TInstrumentChannel(int channel, MeterComFun& commands, LinkHost& links, InstrumentHost& host,
                                       std::unique_ptr<InstrumentLine> line)
    : channel_(channel), commands_(commands), links_(links), host_(host), line_(std::move(line))
{
    timer_.setInterval(kTickMs);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Timer1Timer(); });
}

TInstrumentChannel::~TInstrumentChannel()
{
    timer_.stop();
    line_->Close();
}

void TInstrumentChannel::LinkInitialize()
{
    // Re-initializing an open channel closes it first, so the port reopens with the host's current
    // settings.
    if (open_)
        ComLinkClose();
    const AuxPortSettings settings = host_.AuxSettings(channel_);
    const int com = std::clamp(settings.com, 0, kAuxComItems - 1);
    const QString port = QString::number(com + 1);
    // On failure the channel stays closed: open_ is false, the timer is stopped and the lamp is
    // unchanged.
    if (!line_->Open(TComPortNumber(com), BaudCode(settings.baud))) {
        Log(Name() + QStringLiteral(".OpenPort (") + port + QStringLiteral(") Fail"));
        return;
    }
    Log(Name() + QStringLiteral(".OpenPort (") + port + QStringLiteral(") Succeed"));
    host_.SetAuxLamp(channel_, LampColour::Lime);
    open_ = true;
    // Every position counts as unanswered again, so the first round asks all the settings.
    replyMask_ = 0;
    timer_.start();
    sendTurn_ = true;
    replyWait_ = 0;
    pauseTicks_ = 0;
    ResetReadings();
    queryState_ = StartState();
}

void TInstrumentChannel::ComLinkClose()
{
    open_ = false;
    timer_.stop();
    line_->Close();
    host_.SetAuxLamp(channel_, LampColour::Grey);
    host_.SetAuxCounter(channel_, QString());
}

void TInstrumentChannel::Timer1Timer()
{
    if (!open_)
        return;
    // A pause holds back waiting as well as sending, so no patience ticks are counted during it.
    if (pauseTicks_ > 0) {
        --pauseTicks_;
        return;
    }
    if (sendTurn_)
        SendNext();
    else
        WaitForReply();
}

void TInstrumentChannel::SendNext()
{
    // A queued setting goes first; the cycle then re-reads every setting from its first setting query.
    if (auto setting = commands_.Queue(channel_ - 1).Take()) {
        currentCommand_ = *setting + "\n";
        // The 3 becomes 4 below, so the setting's reply is handled as state 4 and the cycle goes
        // on from there.
        queryState_ = 3;
    } else {
        if (queryState_ > LastPosition())
            queryState_ = FirstPosition(replyMask_);
        currentCommand_ = std::string(Query(queryState_));
    }
    line_->Send(currentCommand_);
    host_.SetAuxCounter(channel_, QString::number(queryState_));
    // The state kept and handed to HandleAnswer is one past the position sent: query 7 is answered
    // as state 8.
    ++queryState_;
    sendTurn_ = false;
    replyWait_ = 0;
    replyText_.clear();
}

void TInstrumentChannel::WaitForReply()
{
    // After 60 ticks (1.5 s) without a complete reply only the turn changes; the partial reply is
    // dropped when the next send clears it.
    if (++replyWait_ > kPatienceTicks) {
        // The next command goes out; the unanswered position comes round again.
        sendTurn_ = true;
        return;
    }
    replyText_ += line_->TakeReceived();
    if (replyText_.empty() || replyText_.back() != '\n')
        return;
    // A query's reply holds an answer after the echo.
    if (queryState_ >= 5 && replyText_.size() < currentCommand_.size() + 2)
        return;
    if (!std::string_view(replyText_).starts_with(currentCommand_))
        return; // no echo: waited for until the patience runs out
    // The echo and the final LF are cut off: with command "X?\n" and reply "X?\n12\n" the answer
    // is "12".
    const std::string_view answer =
        std::string_view(replyText_).substr(currentCommand_.size(), replyText_.size() - currentCommand_.size() - 1);
    sendTurn_ = true;
    host_.ToggleAuxLamp(channel_);
    const int s = queryState_;
    // Only a Setting answer at state 1..16 marks the mask; for example, state 4 sets bit 3
    // (0x0008).
    if (HandleAnswer(s, answer) == Answer::Setting && s >= 1 && s <= 16)
        replyMask_ = std::uint16_t(replyMask_ | 1u << (s - 1));
    replyWait_ = 0;
}

void TInstrumentChannel::SetWord(int word, int value) { Image().set(kInstrumentArea, word, std::uint16_t(value)); }

void TInstrumentChannel::Push(int start, int count)
{
    links_.Single_W_Register(kInstrumentArea, start, count);
}

void TInstrumentChannel::LogSucceeded()
{
    const std::string_view command = WithoutLf(currentCommand_);
    Log(Name() + QStringLiteral(".") + QString::fromLatin1(command.data(), qsizetype(command.size())) +
        QStringLiteral(" Succeed！"));
}

TInstrumentChannel::Answer TInstrumentChannel::NotANumber(std::string_view what, std::string_view text)
{
    Log(Name() + QStringLiteral(": ") + QString::fromLatin1(what.data(), qsizetype(what.size())) +
        QStringLiteral(" \"") + Shown(text) + QStringLiteral("\" is not a number"));
    return Answer::Failed;
}

void ReadingHistory::Add(double value)
{
    // Newest first. Past the limit the oldest is dropped, so a limit of 0 keeps nothing.
    values_.push_front(value);
    if (values_.size() > limit_)
        values_.pop_back();
}

double ReadingHistory::Mean() const
{
    if (values_.empty())
        return 0;
    return std::accumulate(values_.begin(), values_.end(), 0.0) / double(values_.size());
}

std::pair<std::string_view, std::string_view> SplitAtComma(std::string_view text)
{
    // Only the first comma splits: "1,2,3" gives "1" and "2,3".
    const auto comma = text.find(',');
    if (comma == std::string_view::npos)
        return {text, {}};
    return {text.substr(0, comma), text.substr(comma + 1)};
}

} // namespace tarvo::meridan::instruments
