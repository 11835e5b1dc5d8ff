// A TCP connect that never holds the thread that asks for it. A numeric address is taken at once; a name is
// resolved on a helper thread of its own. Each resolved address is then connected without blocking and finished
// by the socket's notifier on the owner's thread, or given up after its time limit. The outcome comes back on
// the owner's thread, never from inside Start().
#pragma once

#include "platform/core/owner_wake.h"

#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <vector>

class QSocketNotifier;

namespace tarvo::platform {

class TcpConnector {
public:
    // A connected descriptor in blocking mode, or -1 and the reason.
    using Done = std::function<void(int fd, const QString& error)>;

    TcpConnector();
    // Gives up a connect under way; a resolution still running is left to end on its own.
    ~TcpConnector();
    TcpConnector(const TcpConnector&) = delete;
    TcpConnector& operator=(const TcpConnector&) = delete;

    // Starts a connect, giving up any connect still under way (its Done is not called).
    void Start(const QString& host, int port, int timeLimitMsPerAddress, Done done);
    // Gives up the connect under way; its Done is not called.
    void Cancel();
    bool Running() const { return static_cast<bool>(done_); }

    struct Address {
        sockaddr_storage address{};
        socklen_t length = 0;
        int family = 0;
    };
    // What a resolution hands over: the addresses, or the reason there are none.
    struct Resolution;

private:
    void Resolved();
    void TryNext();
    void Writable();
    void GiveUpAddress(const QString& reason);
    void CloseAttempt();
    void Finish(int fd, const QString& error);

    Done done_;
    int timeLimitMs_ = 0;
    std::shared_ptr<Resolution> resolution_;
    std::vector<Address> addresses_;
    std::size_t next_ = 0;
    int fd_ = -1;
    QString lastError_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer limit_;
    OwnerWake wake_;
};

} // namespace tarvo::platform
