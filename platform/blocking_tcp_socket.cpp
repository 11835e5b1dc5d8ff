/*
 * Implements BlockingTcpSocket on POSIX sockets. Connect resolves the host and tries each address
 * in turn until one connects within the time limit, then publishes the descriptor in the atomic
 * fd_. Write serialises senders on writeLock_ and loops until every byte is sent, while ReadSome
 * takes no lock and retries recv after a signal. Shutdown leaves fd_ in place so a blocked recv
 * wakes and returns 0; Close swaps in -1 first, so only one caller ever closes the descriptor.
 */
#include "platform/blocking_tcp_socket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvo::platform {

namespace {

// Connects one resolved address with a time limit: a non-blocking connect waited for with poll, then the socket
// is put back into blocking mode for the reader.
int ConnectOne(const addrinfo* ai, int timeoutMs, int* lastErrno)
{
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
        *lastErrno = errno;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    // On the non-blocking socket, connect returns at once with EINPROGRESS while the handshake
    // runs; any other error goes straight to the failure check below.
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc < 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        do {
            rc = ::poll(&p, 1, timeoutMs);
        } while (rc < 0 && errno == EINTR);
        if (rc == 0) {
            *lastErrno = ETIMEDOUT;
            ::close(fd);
            return -1;
        }
        // Once poll reports the socket writable the handshake is over, but not necessarily
        // successful; SO_ERROR tells which.
        int soError = 0;
        socklen_t len = sizeof soError;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
        rc = soError == 0 ? 0 : -1;
        // Setting errno lets the shared failure path below record the handshake's error in
        // lastErrno.
        errno = soError;
    }
    if (rc < 0) {
        *lastErrno = errno;
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

} // namespace

BlockingTcpSocket::~BlockingTcpSocket()
{
    Shutdown();
    Close();
}

bool BlockingTcpSocket::Connect(const QString& host, int port, int timeoutMs, QString* error)
{
    Shutdown();
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray hostBytes = host.toUtf8();
    const QByteArray portBytes = QByteArray::number(port);
    const int rc = ::getaddrinfo(hostBytes.constData(), portBytes.constData(), &hints, &found);
    if (rc != 0) {
        if (error)
            *error = QString::fromUtf8(::gai_strerror(rc));
        return false;
    }
    int lastErrno = 0;
    int fd = -1;
    // Stops at the first address that connects. lastErrno holds only the last failure: if an IPv6
    // address is refused and then an IPv4 one times out, the reported error is the timeout.
    for (const addrinfo* ai = found; ai && fd < 0; ai = ai->ai_next)
        fd = ConnectOne(ai, timeoutMs, &lastErrno);
    ::freeaddrinfo(found);
    if (fd < 0) {
        if (error)
            *error = QString::fromUtf8(std::strerror(lastErrno));
        return false;
    }
    fd_.store(fd);
    return true;
}

bool BlockingTcpSocket::Write(const std::uint8_t* data, std::size_t size)
{
    std::lock_guard lock(writeLock_);
    const int fd = fd_.load();
    if (fd < 0)
        return false;
    while (size > 0) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
        // A partial send advances data and loops for the rest.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

long BlockingTcpSocket::ReadSome(std::uint8_t* buffer, std::size_t capacity)
{
    const int fd = fd_.load();
    if (fd < 0)
        return -1;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, capacity, 0);
        if (n < 0 && errno == EINTR)
            continue;
        return static_cast<long>(n);
    }
}

void BlockingTcpSocket::Shutdown()
{
    const int fd = fd_.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void BlockingTcpSocket::Close()
{
    // The exchange sets fd_ to -1 in one step, so IsOpen turns false and a second Close (or the
    // destructor) finds nothing to close.
    const int fd = fd_.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

} // namespace tarvo::platform
