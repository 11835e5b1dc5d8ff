// The runtime's end of the server link: the connect command with its port and host rules, the receive thread,
// the rule by which every sender writes at once or queues while a file transfer holds the link, and the 500 ms
// tick that drains the queue and watches the connect and the link. Link events go to the recent-events list.
#pragma once

#include "platform/blocking_tcp_socket.h"
#include "platform/owner_wake.h"
#include "runtime/core/link_host.h"
#include "runtime/core/link_send_path.h"
#include "runtime/core/link_state.h"
#include "runtime/core/send_queue.h"
#include "runtime/core/tcp_thread.h"
#include "runtime/core/use_data.h"

#include <QObject>
#include <QString>
#include <QTimer>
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

    // The connect command: connect button "连接", menu F5, Enter in the address bar.
    void GoToNewClick();
    // Sends a message built by a sender: written at once, or queued while a file transfer runs.
    void SendLinkMessage(std::span<const std::uint8_t> message);
    void SendLinkMessage(const wire::Bytes& message) override { SendLinkMessage(std::span<const std::uint8_t>(message)); }
    // The 500 ms tick.
    void Timer500msTimer();
    // Starts the 500 ms timer that calls Timer500msTimer.
    void StartTimer();
    // The runtime closes the link (reconnect, watchdog, exit). The receive thread ends before this returns.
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

    // Blocking waits of the connect ("wait n ms while processing messages"); tests replace them.
    void SetWaiter(std::function<void(int ms)> waiter) { waiter_ = std::move(waiter); }
    void SetEvents(RecentEvents* events) { events_ = events; }

private:
    void PostFromThread(MainMessage message, int wParam) override;
    void StatusFromThread(const QString& text) override;
    void IdTCPClient1Disconnected();
    void AddEvent(const QString& text);
    void Wait(int ms);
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
    // What the receive thread hands to the main thread; it outlives the thread.
    platform::OwnerQueue fromThread_;
    std::unique_ptr<TTCPthread> thread_;
    QString host_;
    int port_ = 0;
    bool connecting_ = false;
    bool eventCounterRed_ = false;
    std::function<void(int)> waiter_;
    QTimer timer500ms_;
};

} // namespace tarvo
