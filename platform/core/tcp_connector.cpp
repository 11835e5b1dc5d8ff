#include "platform/core/tcp_connector.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace tarvo::platform {

struct TcpConnector::Resolution {
    std::mutex mutex;
    // Rung once the addresses are there; cleared when the connector gives the resolution up, so a helper thread
    // that ends late finds nobody to ring.
    OwnerWake* wake = nullptr;
    bool done = false;
    std::vector<Address> addresses;
    QString error;
};

namespace {

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Resolves host; EAI_NONAME when numericOnly and host is a name.
int Resolve(const std::string& host, int port, bool numericOnly, std::vector<TcpConnector::Address>* out)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = numericOnly ? AI_NUMERICHOST : 0;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0)
        return rc;
    for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
        if (ai->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        TcpConnector::Address a;
        std::memcpy(&a.address, ai->ai_addr, ai->ai_addrlen);
        a.length = ai->ai_addrlen;
        a.family = ai->ai_family;
        out->push_back(a);
    }
    ::freeaddrinfo(found);
    return 0;
}

// A connected socket as its reader wants it: blocking, and small messages sent at once.
int Ready(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

} // namespace

TcpConnector::TcpConnector()
{
    limit_.setSingleShot(true);
    QObject::connect(&limit_, &QTimer::timeout, [this] { GiveUpAddress(ErrnoText(ETIMEDOUT)); });
    wake_.SetHandler([this] { Resolved(); });
}

TcpConnector::~TcpConnector() { Cancel(); }

void TcpConnector::Start(const QString& host, int port, int timeLimitMsPerAddress, Done done)
{
    Cancel();
    done_ = std::move(done);
    timeLimitMs_ = timeLimitMsPerAddress;
    lastError_.clear();
    next_ = 0;
    resolution_ = std::make_shared<Resolution>();
    resolution_->wake = &wake_;

    const std::string name = host.toStdString();
    std::vector<Address> numeric;
    const int rc = Resolve(name, port, true, &numeric);
    if (rc != EAI_NONAME) {
        // A numeric address (or a text no lookup could help) needs no helper thread; the outcome still comes
        // through the wake, never from inside Start.
        std::lock_guard lock(resolution_->mutex);
        resolution_->done = true;
        resolution_->addresses = std::move(numeric);
        if (rc != 0)
            resolution_->error = QString::fromLocal8Bit(::gai_strerror(rc));
        wake_.Ring();
        return;
    }
    // A name may wait for a name server for a long time: that wait is the helper thread's. It owns what it reads
    // and shares only the resolution, so the connector may go away before it ends.
    std::thread([resolution = resolution_, name, port] {
        std::vector<Address> addresses;
        const int result = Resolve(name, port, false, &addresses);
        std::lock_guard lock(resolution->mutex);
        resolution->done = true;
        resolution->addresses = std::move(addresses);
        if (result != 0)
            resolution->error = QString::fromLocal8Bit(::gai_strerror(result));
        if (resolution->wake)
            resolution->wake->Ring();
    }).detach();
}

void TcpConnector::Cancel()
{
    if (resolution_) {
        std::lock_guard lock(resolution_->mutex);
        resolution_->wake = nullptr;
    }
    resolution_.reset();
    CloseAttempt();
    addresses_.clear();
    done_ = nullptr;
}

void TcpConnector::Resolved()
{
    if (!resolution_)
        return;
    {
        std::lock_guard lock(resolution_->mutex);
        if (!resolution_->done)
            return;
        addresses_ = std::move(resolution_->addresses);
        lastError_ = resolution_->error;
        resolution_->wake = nullptr;
    }
    resolution_.reset();
    TryNext();
}

void TcpConnector::TryNext()
{
    while (next_ < addresses_.size()) {
        const Address& a = addresses_[next_++];
        const int fd = ::socket(a.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastError_ = ErrnoText(errno);
            continue;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&a.address), a.length) == 0) {
            Finish(Ready(fd), QString());
            return;
        }
        if (errno == EINPROGRESS) {
            fd_ = fd;
            notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Writable(); });
            limit_.start(timeLimitMs_);
            return;
        }
        lastError_ = ErrnoText(errno);
        ::close(fd);
    }
    Finish(-1, lastError_.isEmpty() ? QStringLiteral("no address") : lastError_);
}

void TcpConnector::Writable()
{
    if (fd_ < 0)
        return;
    int soError = 0;
    socklen_t length = sizeof soError;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &length) != 0)
        soError = errno;
    if (soError != 0) {
        GiveUpAddress(ErrnoText(soError));
        return;
    }
    const int fd = fd_;
    fd_ = -1;   // handed over: CloseAttempt leaves it open
    CloseAttempt();
    Finish(Ready(fd), QString());
}

void TcpConnector::GiveUpAddress(const QString& reason)
{
    lastError_ = reason;
    CloseAttempt();
    TryNext();
}

void TcpConnector::CloseAttempt()
{
    limit_.stop();
    if (notifier_) {
        // The notifier may be the one whose signal runs now: it goes once control is back in the event loop,
        // and it is off before its descriptor closes.
        notifier_->setEnabled(false);
        notifier_.release()->deleteLater();
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void TcpConnector::Finish(int fd, const QString& error)
{
    CloseAttempt();
    addresses_.clear();
    Done done = std::move(done_);
    done_ = nullptr;
    // The last thing done here: the outcome may start the next connect.
    if (done)
        done(fd, error);
    else if (fd >= 0)
        ::close(fd);
}

} // namespace tarvo::platform
