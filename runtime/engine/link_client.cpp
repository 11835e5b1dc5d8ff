#include "runtime/engine/link_client.h"

#include "platform/core/locations.h"
#include "platform/media/notifier.h"
#include "platform/media/program_starter.h"
#include "platform/core/registry.h"
#include "protocol/word_frame.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/shared_routines.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <utility>

namespace tarvo {

namespace {

// An address that does not answer a connect is given up after as long as the connect watchdog allows it.
constexpr int kConnectTimeoutMs = LinkState::kConnectStartTicks * 500;
constexpr int kReconnectPauseMs = 2688;
constexpr int kProgramStartPauseMs = 100;

const QString kLinkAlive = QStringLiteral(" 连接中。。。");
const QString kLinkLost = QStringLiteral(" 断线中。。。");
const QString kTransferDone = QStringLiteral(" 总传完成...");

} // namespace

LinkPort LinkPortFor(int runMode, bool remote, const QString& forwardingPortText, int startPort)
{
    LinkPort result;
    result.port = runMode == 1 ? platform::LinkServerPort() : platform::FileServerPort();
    if (remote) {
        bool ok = false;
        const int forwarding = forwardingPortText.trimmed().toInt(&ok);
        if (!ok)
            return {LinkPort::Result::Unreadable, 0};
        result.port = forwarding + startPort;
    }
    if (result.port > 65535)
        result.result = LinkPort::Result::TooLarge;
    return result;
}

LinkClient::LinkClient(RuntimeContext& context, LinkHost& host, UseDataDb useData, QObject* parent)
    : QObject(parent), context_(context), linkHost_(host), useData_(std::move(useData)), events_(&context.events),
      connectTimeLimitMs_(kConnectTimeoutMs)
{
    pauseTimer_.setSingleShot(true);
    connect(&pauseTimer_, &QTimer::timeout, this, &LinkClient::PauseEnded);
    heldTimer_.setSingleShot(true);
    connect(&heldTimer_, &QTimer::timeout, this, &LinkClient::HandleHeld);
}

LinkClient::~LinkClient()
{
    Disconnect();
}

void LinkClient::AddEvent(const QString& text)
{
    if (events_)
        events_->Add_OccurrenceItems(text);
}

QString LinkClient::HostEvent(const char* what) const
{
    return QStringLiteral("主机[ ") + host_ + QStringLiteral(" ]") + QString::fromUtf8(what);
}

void LinkClient::Pause(ConnectStep step, int ms, void (LinkClient::*next)())
{
    step_ = step;
    if (waiter_) {
        waiter_(ms);
        (this->*next)();
        return;
    }
    afterPause_ = next;
    pauseTimer_.start(ms);
}

void LinkClient::PauseEnded()
{
    if (auto next = std::exchange(afterPause_, nullptr))
        (this->*next)();
}

void LinkClient::StartProgram(const QString& name)
{
    const QString program = platform::CompanionProgram(name);
    if (!platform::Starter().start(program, {}, QFileInfo(program).absolutePath()))
        log_.Warn(QStringLiteral("server link: cannot start %1").arg(program));
}

bool LinkClient::EmptyRunDirectory()
{
    const QString path = context_.state.RunDirectory;
    if (path.isEmpty())
        return false;
    // Members nested deeper than a path can name are removed too.
    const bool emptied = ClearFolder(path, true);
    // What is left no longer counts against what the servers may write.
    received_.Clear();
    return emptied;
}

// The connect runs as steps: start the link server (run mode 1) and pause, check the port, close an open link
// and pause, then connect without blocking (run mode 1 tries again for a while: the server may still be
// starting), and on failure the boxes, with the offer to start the local file server and press again.
void LinkClient::GoToNewClick()
{
    const int runMode = context_.state.RunMode;
    if (step_ != ConnectStep::Idle || (runMode != 1 && runMode != 2))
        return;
    runMode_ = runMode;
    if (runMode == 1) {
        StartProgram(QStringLiteral("Meridan"));
        Pause(ConnectStep::ServerStarting, kProgramStartPauseMs, &LinkClient::AfterServerStart);
        return;
    }
    AfterServerStart();
}

void LinkClient::AfterServerStart()
{
    step_ = ConnectStep::Idle;
    const TarvoSettings& settings = context_.settings;
    const LinkPort port = LinkPortFor(runMode_, settings.RunModel == 1, settings.TCPPort, settings.TCPStartPort);
    if (port.result == LinkPort::Result::Unreadable) {
        platform::Notify().message(QStringLiteral("TARVO"),
                                   QStringLiteral("'%1' is not a valid integer value").arg(settings.TCPPort),
                                   platform::BoxIcon::Error);
        return;
    }
    if (port.result == LinkPort::Result::TooLarge) {
        platform::Notify().message(QStringLiteral("端口号设置错误"),
                                   QStringLiteral("远程路由器转发起始端口号 + 转发端口号大于 65535 ！"),
                                   platform::BoxIcon::Warning);
        linkHost_.FocusForwardingPort();
        return;
    }
    port_ = port.port;

    SetConnectEnabled(false);
    state_.ConnectWatchdogTicks = LinkState::kConnectStartTicks;

    if (Connected()) {
        CloseLink();
        AddEvent(HostEvent("断开！"));
        AddEvent(EmptyRunDirectory() ? QStringLiteral("清理数据成功 ！") : QStringLiteral("清理数据失败 ！"));
        Pause(ConnectStep::ReconnectPause, kReconnectPauseMs, &LinkClient::AfterReconnectPause);
        return;
    }
    BeginConnect();
}

void LinkClient::AfterReconnectPause()
{
    if (runMode_ == 1)
        StartProgram(QStringLiteral("Meridan"));
    BeginConnect();
}

void LinkClient::BeginConnect()
{
    const QString boxText = context_.settings.LinkHost;
    host_ = useData_.serverIpForName(boxText).value_or(boxText);
    retryClock_.invalidate();
    StartAttempt();
}

void LinkClient::StartAttempt()
{
    step_ = ConnectStep::Connecting;
    connector_.Start(host_, port_, connectTimeLimitMs_, [this](int fd, const QString& error) { AttemptDone(fd, error); });
}

void LinkClient::AttemptDone(int fd, const QString& error)
{
    if (fd >= 0) {
        Opened(fd);
        return;
    }
    // Meridan was started a moment ago and may not listen yet on a busy machine: keep trying until the connect
    // limit instead of reporting a server that is still starting as unreachable.
    if (runMode_ == 1) {
        if (!retryClock_.isValid())
            retryClock_.start();
        if (retryClock_.elapsed() < kConnectTimeoutMs) {
            Pause(ConnectStep::RetryPause, kProgramStartPauseMs, &LinkClient::StartAttempt);
            return;
        }
    }
    Failed(error);
}

void LinkClient::Opened(int fd)
{
    step_ = ConnectStep::Idle;
    socket_.Adopt(fd);
    stalledTicks_ = 0;
    lastSentBytes_ = 0;
    state_.ConnectWatchdogTicks = LinkState::kConnectTicks;

    log_.SetBudget(LinkLogBudgetFromRegistry());
    thread_ = std::make_unique<TTCPthread>(state_, context_, *this, received_, log_, ReceivedFileLimits());
    thread_->Bind(&socket_);
    thread_->Resume();

    const wire::Bytes request = wire::BuildTransferRequest();
    WriteNow(request);
    ShowStatus(QStringLiteral(" 开始总传。。。"));
}

void LinkClient::Failed(const QString& error)
{
    step_ = ConnectStep::Failing;
    const unsigned serial = connectSerial_;
    QPointer<LinkClient> self(this);
    log_.Warn(QStringLiteral("server link: connect to %1 %2 failed: %3").arg(host_).arg(port_).arg(error));
    // A box runs an event loop of its own: the link may be closed or given up meanwhile.
    platform::Notify().message(QStringLiteral("TARVO"), QStringLiteral("无法连接服务器，请稍后重试 ！"),
                               platform::BoxIcon::Warning);
    if (!self || connectSerial_ != serial)
        return;
    AddEvent(QStringLiteral("连接服务器失败或者对方已经中断传输！"));
    CloseLink();
    SetConnectEnabled(true);
    if ((host_ == QLatin1String("127.0.0.1") || host_ == QLatin1String("Localhost")) && runMode_ == 2 &&
        platform::Notify().askYesNo(QStringLiteral("TARVO"), QStringLiteral("是否启用本地服务器连接 ？"))) {
        if (!self || connectSerial_ != serial)
            return;
        StartProgram(QStringLiteral("Relmont"));
        // The whole connect runs again once the server had its moment to start.
        Pause(ConnectStep::LocalServerStarting, kProgramStartPauseMs, &LinkClient::PressAgain);
        return;
    }
    if (self && connectSerial_ == serial)
        step_ = ConnectStep::Idle;
}

void LinkClient::PressAgain()
{
    step_ = ConnectStep::Idle;
    GoToNewClick();
}

bool LinkClient::WriteNow(std::span<const std::uint8_t> message)
{
    return socket_.Send(message.data(), message.size());
}

void LinkClient::SendLinkMessage(std::span<const std::uint8_t> message)
{
    if (state_.TransferRunning) {
        if (!queue_.Enqueue(message))
            log_.Warn(QStringLiteral("server link: a message of %1 bytes is too long to queue; dropped").arg(message.size()));
        return;
    }
    WriteNow(message);
}

void LinkClient::CancelConnect()
{
    ++connectSerial_;
    connector_.Cancel();
    pauseTimer_.stop();
    afterPause_ = nullptr;
    step_ = ConnectStep::Idle;
}

void LinkClient::Disconnect()
{
    CancelConnect();
    CloseLink();
}

void LinkClient::CloseLink()
{
    if (!socket_.IsOpen())
        return;
    if (const std::size_t waiting = socket_.QueuedBytes())
        log_.Warn(QStringLiteral("server link: closed with %1 bytes written that the server had not taken").arg(waiting));
    // Shutting the socket down wakes the receive thread out of its blocking read, so the join cannot hang.
    socket_.Shutdown();
    if (thread_) {
        thread_->Wait();
        thread_.reset();
    }
    socket_.Close();
    IdTCPClient1Disconnected();
}

void LinkClient::IdTCPClient1Disconnected()
{
    state_.LinkAliveTicks = 0;
    AddEvent(HostEvent("断开！"));
}

void LinkClient::LinkLost()
{
    SetConnectEnabled(true);
    CloseLink();
    AddEvent(HostEvent("断开！"));
    ShowStatus(HostEvent("断开！"));
}

void LinkClient::WatchWrites()
{
    if (!socket_.IsOpen())
        return;
    const std::uint64_t sent = socket_.SentBytes();
    if (socket_.QueuedBytes() > 0 && sent == lastSentBytes_)
        ++stalledTicks_;
    else
        stalledTicks_ = 0;
    lastSentBytes_ = sent;
    if (socket_.Overflowed()) {
        log_.Warn(QStringLiteral("server link: the server at %1 has not taken %2 bytes written; the link is closed")
                      .arg(host_)
                      .arg(socket_.QueuedBytes()));
        LinkLost();
    } else if (stalledTicks_ >= LinkState::kConnectTicks) {
        log_.Warn(QStringLiteral("server link: the server at %1 took nothing written for %2 s; the link is closed")
                      .arg(host_)
                      .arg(LinkState::kConnectTicks / 2));
        LinkLost();
    }
}

void LinkClient::PostFromThread(MainMessage message, int wParam)
{
    switch (message) {
    case MainMessage::TransferDone: inbox_.TransferDone(); break;
    case MainMessage::PageChange: inbox_.PageChange(wParam); break;
    case MainMessage::PortError: inbox_.PortError(wParam); break;
    default: return;
    }
    wake_.Ring();
}

void LinkClient::StatusFromThread(const QString& text)
{
    inbox_.Status(text);
    wake_.Ring();
}

void LinkClient::FromThread()
{
    held_.Merge(inbox_.Take());
    HandleHeld();
}

void LinkClient::CountOpenPortRepeats()
{
    if (!openPort_)
        return;
    auto& ports = held_.ports;
    const auto open = std::find_if(ports.begin(), ports.end(), [this](const auto& p) { return p.port == *openPort_; });
    if (open == ports.end())
        return;
    openPortRepeats_ += open->count;
    ports.erase(open);
    if (ports.empty() && held_.portsLeftOut == 0)
        held_.Clear(LinkInbox::Kind::PortError);
}

// One handler a turn of the event loop, in the order the kinds last arrived; the status text, which costs nothing,
// goes along.
void LinkClient::HandleHeld()
{
    using Kind = LinkInbox::Kind;
    CountOpenPortRepeats();
    int wait = -1;
    for (const Kind kind : held_.Order()) {
        const auto k = static_cast<std::size_t>(kind);
        if (busy_[k])
            continue;
        if (kind == Kind::Status) {
            ShowStatus(*held_.status);
            held_.Clear(kind);
            continue;
        }
        const int interval = kind == Kind::PageChange     ? kPageChangeIntervalMs
                             : kind == Kind::TransferDone ? kTransferDoneIntervalMs
                                                          : 0;
        if (interval > 0 && lastRun_[k].isValid() && lastRun_[k].elapsed() < interval) {
            const int rest = interval - static_cast<int>(lastRun_[k].elapsed());
            wait = wait < 0 ? rest : std::min(wait, rest);
            continue;
        }
        if (kind == Kind::TransferDone) {
            held_.Clear(kind);
            ShowStatus(kTransferDone);
            if (!RunHandler(kind, MainMessage::TransferDone, 0))
                return;
            // The window has taken the transfer: the next connect may start.
            SetConnectEnabled(true);
        } else if (kind == Kind::PageChange) {
            const int page = *held_.page;
            held_.Clear(kind);
            if (!RunHandler(kind, MainMessage::PageChange, page))
                return;
        } else if (kind == Kind::PortError) {
            if (held_.portsLeftOut > 0) {
                log_.Warn(QStringLiteral("server link: %1 port errors of further ports were not shown: at most %2 "
                                         "ports wait for their box")
                              .arg(held_.portsLeftOut)
                              .arg(LinkInbox::kMaxPorts));
                held_.portsLeftOut = 0;
            }
            if (held_.ports.empty()) {
                held_.Clear(kind);
                continue;
            }
            const LinkInbox::PortReports next = held_.ports.front();
            held_.ports.erase(held_.ports.begin());
            if (held_.ports.empty())
                held_.Clear(kind);
            openPort_ = next.port;
            openPortRepeats_ = next.count - 1;
            if (!RunHandler(kind, MainMessage::PortError, next.port))
                return;
            // What came while the box was open, up to now, is counted as its repeats.
            held_.Merge(inbox_.Take());
            CountOpenPortRepeats();
            if (openPortRepeats_ > 0)
                log_.Warn(QStringLiteral("server link: the port error of port %1 came %2 more times while its box "
                                         "was open; they were not shown")
                              .arg(next.port)
                              .arg(openPortRepeats_));
            openPort_.reset();
            openPortRepeats_ = 0;
        }
        // The next handler runs at the next turn.
        if (!held_.Empty())
            wake_.Ring();
        return;
    }
    if (wait >= 0 && (!heldTimer_.isActive() || heldTimer_.remainingTime() > wait))
        heldTimer_.start(wait);
}

bool LinkClient::RunHandler(LinkInbox::Kind kind, MainMessage message, int wParam)
{
    const auto k = static_cast<std::size_t>(kind);
    QPointer<LinkClient> self(this);
    busy_[k] = true;
    linkHost_.PostedMessage(message, wParam);
    if (!self)
        return false;
    busy_[k] = false;
    // The interval runs from the end of the call: however long a page takes to build, the window has that time
    // for everything else before the next.
    lastRun_[k].start();
    return true;
}

void LinkClient::Timer500msTimer()
{
    // The count of log lines the budget left out, once their second is over.
    log_.Flush();

    // 1. Forced-exit screen caption.
    linkHost_.ForcedExitCaptionTick();

    // 2. Event counter.
    const int events = events_ ? events_->Count() : 0;
    if (events == 0) {
        eventCounterRed_ = false;
        linkHost_.ShowEventCounter(QStringLiteral("无最近事件"), false);
    } else {
        eventCounterRed_ = !eventCounterRed_;
        linkHost_.ShowEventCounter(QStringLiteral("最近发生%1条事件").arg(events), eventCounterRed_);
    }

    // 3. One queued message a tick, once no file is being received.
    if (!state_.TransferRunning) {
        if (auto message = queue_.Drain())
            WriteNow(*message);
    }

    // 4. Connect watchdog. A connect under way has its own time limit and its failure box: the watchdog minds
    // the transfer that follows it.
    if (!connectEnabled_ && step_ == ConnectStep::Idle) {
        if (state_.ConnectWatchdogTicks <= 0)
            LinkLost();
        else
            --state_.ConnectWatchdogTicks;
    }
    // A server that takes nothing of what is written is a lost link too.
    WatchWrites();

    // 5. Link watch.
    int alive = state_.LinkAliveTicks;
    while (alive > 0 && !state_.LinkAliveTicks.compare_exchange_weak(alive, alive - 1)) {
    }
    if (alive > 0) {
        linkHost_.ToggleLinkIcon();
        if (!state_.TransferRunning) {
            if (shownWatch_ == LinkWatch::Lost && Connected())
                AddEvent(HostEvent("恢复！"));
            ShowStatus(kLinkAlive, LinkWatch::Alive);
        }
    } else if (!state_.TransferRunning && shownWatch_ == LinkWatch::Alive) {
        if (Connected())
            AddEvent(HostEvent("中断！"));
        ShowStatus(kLinkLost, LinkWatch::Lost);
    }
}

void LinkClient::ShowStatus(const QString& text, LinkWatch watch)
{
    shownWatch_ = watch;
    linkHost_.SetStatusText(text);
}

void LinkClient::SetConnectEnabled(bool enabled)
{
    connectEnabled_ = enabled;
    linkHost_.SetConnectEnabled(enabled);
}

void LinkClient::ProjectLoadedOverLink()
{
    const QString boxText = context_.settings.LinkHost;
    if (useData_.addServerIfUnknown(boxText)) {
        linkHost_.AddHostToList(boxText);
        linkHost_.SetHostBoxText(host_);
    }
    AddEvent(HostEvent("连接成功！"));
    linkHost_.SetConnectHint(host_);
}

} // namespace tarvo
