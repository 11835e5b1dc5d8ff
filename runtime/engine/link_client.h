// The runtime's end of the server link: the connect command with its port and host rules, the receive thread,
// the rule by which every sender writes at once or queues while a file transfer holds the link, and the 500 ms
// tick that drains the queue and watches the connect, the link and the server's taking of what is sent. Link
// events go to the recent-events list. Nothing here waits on the main thread: the connect runs as a few steps on
// the socket's notifier and timers, and every write goes through the socket's bounded queue.
#pragma once

#include "platform/core/blocking_tcp_socket.h"
#include "platform/core/tcp_connector.h"
#include "platform/core/owner_wake.h"
#include "runtime/engine/link_host.h"
#include "runtime/engine/link_inbox.h"
#include "runtime/engine/link_log.h"
#include "runtime/engine/link_send_path.h"
#include "runtime/engine/link_state.h"
#include "runtime/engine/send_queue.h"
#include "runtime/engine/tcp_thread.h"
#include "runtime/engine/use_data.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace tarvo {

class RecentEvents;
class RuntimeContext;

// The server port of a connect: the local link server's port in run mode 1 (registry LinkServerPort, 36502 by
// default), the file server's in run mode 2 (FileServerPort, 6666 by default), or the forwarding port plus the
// start port in link mode "远程".
struct LinkPort {
    enum class Result { Ok, Unreadable, TooLarge };
    Result result = Result::Ok;
    int port = 0;
};
LinkPort LinkPortFor(int runMode, bool remote, const QString& forwardingPortText, int startPort);

class LinkClient : public QObject, public TTCPthreadOwner, public LinkSendPath {
    Q_OBJECT
public:
    // The receive thread stores into the images of the context; link events go to its recent-events list.
    LinkClient(RuntimeContext& context, LinkHost& host, UseDataDb useData = UseDataDb(), QObject* parent = nullptr);
    ~LinkClient() override;

    // The connect command: connect button "连接", menu F5, Enter in the address bar. It starts the connect and
    // returns; the connect goes on through the event loop, and a press while one is under way does nothing.
    void GoToNewClick();
    // A connect is under way: between the press and the link being open, or the failure handled.
    bool Connecting() const { return step_ != ConnectStep::Idle; }
    // Sends a message built by a sender: written at once, or queued while a file transfer runs.
    void SendLinkMessage(std::span<const std::uint8_t> message);
    void SendLinkMessage(const wire::Bytes& message) override { SendLinkMessage(std::span<const std::uint8_t>(message)); }
    // The 500 ms tick.
    void Timer500msTimer();
    // The runtime closes the link (reconnect, watchdog, exit), and gives up a connect under way. The receive
    // thread ends before this returns.
    void Disconnect();
    // After a project received over the link has loaded: remember the host in the server list and log success.
    void ProjectLoadedOverLink();

    bool Connected() const override { return socket_.IsOpen(); }
    // Header of the last word block received, for the recipe read.
    BlockHeader LastReceivedBlock() const override { return state_.LastBlock.load(); }
    void SetLastReceivedBlock(BlockHeader header) override { state_.LastBlock = header; }
    QString Host() const { return host_; }
    int Port() const { return port_; }
    LinkState& State() { return state_; }
    const SendQueue& Queue() const { return queue_; }

    // The pauses of the connect (after starting a server program, before a reconnect, between the tries of run
    // mode 1) run on a timer. A test replaces them: the waiter hears each pause and the connect goes on at once.
    void SetWaiter(std::function<void(int ms)> waiter) { waiter_ = std::move(waiter); }
    // How long one address may take to answer a connect; tests shorten it.
    void SetConnectTimeLimit(int ms) { connectTimeLimitMs_ = ms; }
    // Bytes written that still wait for the server to take them.
    std::size_t PendingWriteBytes() const { return socket_.QueuedBytes(); }
    // What the servers have written into the run directory (the record buffers count the copies they set aside
    // there in it too).
    const ReceivedFiles& Received() const { return received_; }
    // The link's log, whose budget every line of the link shares.
    LinkLog& Log() { return log_; }

    // What the receive thread hands over reaches the main window one handler call at a time, and a handler never
    // runs inside a call of its own kind (a box it opens turns the event loop): the transfer end, the page change
    // and the port error each wait while their own handler runs. The page change and the transfer end go to the
    // window no sooner than these intervals after their last call returned; what comes meanwhile waits, and only
    // the latest page counts.
    static constexpr int kPageChangeIntervalMs = 100;
    static constexpr int kTransferDoneIntervalMs = 1000;
    ReceivedFiles& Received() { return received_; }

private:
    enum class ConnectStep { Idle, ServerStarting, ReconnectPause, Connecting, RetryPause, Failing, LocalServerStarting };
    // Which caption of the link watch the status text shows: the link alive, the link lost, or another text.
    enum class LinkWatch { Other, Alive, Lost };

    void PostFromThread(MainMessage message, int wParam) override;
    void StatusFromThread(const QString& text) override;
    // On the main thread: takes what the receive thread handed over and runs the next handler that may run.
    void FromThread();
    void HandleHeld();
    // Runs one handler of a kind, marked busy meanwhile; false when the client went away inside it.
    bool RunHandler(LinkInbox::Kind kind, MainMessage message, int wParam);
    // Counts the reports of the port whose box is open as its repeats.
    void CountOpenPortRepeats();
    void IdTCPClient1Disconnected();
    void AddEvent(const QString& text);
    // The status text and the connect button, kept here as the window shows them.
    void ShowStatus(const QString& text, LinkWatch watch = LinkWatch::Other);
    void SetConnectEnabled(bool enabled);
    // Runs `next` after ms, in the given step.
    void Pause(ConnectStep step, int ms, void (LinkClient::*next)());
    void PauseEnded();
    void AfterServerStart();
    void AfterReconnectPause();
    void BeginConnect();
    void StartAttempt();
    void AttemptDone(int fd, const QString& error);
    void Opened(int fd);
    void Failed(const QString& error);
    void PressAgain();
    void CancelConnect();
    void CloseLink();
    // The server stopped taking what is sent: closed as the connect watchdog closes a link.
    void WatchWrites();
    void LinkLost();
    void StartProgram(const QString& name);
    bool EmptyRunDirectory();
    QString HostEvent(const char* what) const;
    bool WriteNow(std::span<const std::uint8_t> message);

    RuntimeContext& context_;
    LinkHost& linkHost_;
    UseDataDb useData_;
    RecentEvents* events_;
    LinkState state_;
    SendQueue queue_;
    platform::BlockingTcpSocket socket_;
    platform::TcpConnector connector_;
    LinkLog log_;
    // What the receive thread hands to the main thread; it outlives the thread.
    LinkInbox inbox_;
    platform::OwnerWake wake_{[this] { FromThread(); }};
    // Taken from the inbox, waiting for its handler.
    LinkInbox::Contents held_;
    std::array<bool, static_cast<std::size_t>(LinkInbox::Kind::Count)> busy_{};
    std::array<QElapsedTimer, static_cast<std::size_t>(LinkInbox::Kind::Count)> lastRun_;
    QTimer heldTimer_;
    // The port whose box is open, and how often it came again meanwhile.
    std::optional<int> openPort_;
    std::uint64_t openPortRepeats_ = 0;
    std::unique_ptr<TTCPthread> thread_;
    ReceivedFiles received_;
    QString host_;
    int port_ = 0;
    int runMode_ = 0;
    ConnectStep step_ = ConnectStep::Idle;
    // Advanced whenever a connect is given up, so a step that was waiting for a box learns it is stale.
    unsigned connectSerial_ = 0;
    void (LinkClient::*afterPause_)() = nullptr;
    QTimer pauseTimer_;
    QElapsedTimer retryClock_;
    int connectTimeLimitMs_;
    // Ticks in a row in which written bytes waited and the server took none of them.
    int stalledTicks_ = 0;
    std::uint64_t lastSentBytes_ = 0;
    bool eventCounterRed_ = false;
    // The connect button is enabled until a connect starts, and again once it failed, the link was lost or the
    // window took the transfer.
    bool connectEnabled_ = true;
    LinkWatch shownWatch_ = LinkWatch::Other;
    std::function<void(int)> waiter_;
};

} // namespace tarvo
