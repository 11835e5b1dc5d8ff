/*
 * Send writes directly with a non-blocking send when nothing is queued; otherwise it appends to a
 * deque that WriterLoop drains with blocking sends made outside the mutex. The queue, its
 * counters, the flags and both condition variables are guarded by mutex_, while fd_ is atomic so
 * that reads and Shutdown can load it without the lock. Shutdown sets shutDown_ and shuts the
 * descriptor down in both directions. Close then stops and joins the writer before closing the
 * descriptor, so the writer never sends on a descriptor that is already closed.
 */
#include "platform/core/blocking_tcp_socket.h"

#include <cerrno>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvo::platform {

BlockingTcpSocket::~BlockingTcpSocket() { Close(); }

void BlockingTcpSocket::Adopt(int fd, std::size_t maxQueuedBytes)
{
    // Close first ends any earlier writer thread and descriptor, so the reset below cannot race an
    // old writer.
    Close();
    {
        std::lock_guard lock(mutex_);
        queue_.clear();
        frontSent_ = 0;
        queued_ = 0;
        sent_ = 0;
        maxQueued_ = maxQueuedBytes;
        // Every flag starts false again, so a socket that failed or overflowed before can adopt a
        // new descriptor.
        writing_ = stopping_ = failed_ = overflowed_ = shutDown_ = false;
    }
    // The descriptor is stored before the writer starts, so the writer's first load sees it; a
    // negative fd leaves the socket closed and starts no writer.
    fd_.store(fd);
    if (fd >= 0)
        writer_ = std::thread([this] {
            ::pthread_setname_np(::pthread_self(), "link writer");
            WriterLoop();
        });
}

bool BlockingTcpSocket::Send(const std::uint8_t* data, std::size_t size)
{
    std::lock_guard lock(mutex_);
    const int fd = fd_.load();
    if (fd < 0 || stopping_ || failed_)
        return false;
    // A direct send is allowed only when nothing waits; otherwise these bytes would overtake bytes
    // queued earlier.
    const bool nothingWaits = queue_.empty() && !writing_;
    if (nothingWaits) {
        // The usual case: the system takes the whole message at once, without a turn of the writer.
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // Example: the system takes 60 bytes of a 100-byte message; the loop breaks with
                // size 40, and those 40 bytes are queued below, ahead of anything sent later.
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    break;
                // Any other error marks the socket failed, and every later Send returns false at
                // once.
                failed_ = true;
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
            sent_ += static_cast<std::uint64_t>(n);
        }
        if (size == 0)
            return true;
    } else if (queued_ + size > maxQueued_) {
        overflowed_ = true;
        return false;
    }
    // The rest of a message that went out in part always waits, so the stream never holds half a message.
    queue_.emplace_back(data, data + size);
    queued_ += size;
    wake_.notify_one();
    return true;
}

std::size_t BlockingTcpSocket::QueuedBytes() const
{
    std::lock_guard lock(mutex_);
    return queued_;
}

std::uint64_t BlockingTcpSocket::SentBytes() const
{
    std::lock_guard lock(mutex_);
    return sent_;
}

bool BlockingTcpSocket::Overflowed() const
{
    std::lock_guard lock(mutex_);
    return overflowed_;
}

void BlockingTcpSocket::WriterLoop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // The predicate guards against spurious wakeups; stopping_ wins over a non-empty queue, so
        // Close does not wait for the queue to drain.
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        // The first entry stays in place while the lock is free: only this thread removes entries.
        const std::vector<std::uint8_t>& front = queue_.front();
        const std::uint8_t* data = front.data() + frontSent_;
        const std::size_t left = front.size() - frontSent_;
        const int fd = fd_.load();
        writing_ = true;
        lock.unlock();
        // The blocking send runs without the lock, so Send, the counters and Shutdown are not held
        // up; Shutdown's shutdown() makes it return.
        const ssize_t n = ::send(fd, data, left, MSG_NOSIGNAL);
        // errno is saved before lock.lock(), which may change it.
        const int error = errno;
        lock.lock();
        writing_ = false;
        if (n < 0) {
            if (error == EINTR)
                continue;
            // The peer is gone or the socket was shut down: nothing more goes out.
            failed_ = true;
            queue_.clear();
            frontSent_ = 0;
            queued_ = 0;
            return;
        }
        // Example: 200 of a 500-byte entry go out; frontSent_ becomes 200, and the next turn sends
        // the remaining 300 from that offset.
        frontSent_ += static_cast<std::size_t>(n);
        queued_ -= static_cast<std::size_t>(n);
        sent_ += static_cast<std::uint64_t>(n);
        if (frontSent_ == front.size()) {
            queue_.pop_front();
            frontSent_ = 0;
        }
    }
}

long BlockingTcpSocket::ReadSome(std::uint8_t* buffer, std::size_t capacity)
{
    // Reads take no lock; only this thread and Close touch the descriptor for reading.
    const int fd = fd_.load();
    if (fd < 0)
        return -1;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, capacity, 0);
        // Only EINTR is retried; 0 and other errors go straight back to the caller.
        if (n < 0 && errno == EINTR)
            continue;
        return static_cast<long>(n);
    }
}

long BlockingTcpSocket::ReadArrived(std::uint8_t* buffer, std::size_t capacity)
{
    const int fd = fd_.load();
    if (fd < 0)
        return -1;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, capacity, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return kNothingYet;
        return static_cast<long>(n);
    }
}

bool BlockingTcpSocket::PauseUntil(std::chrono::steady_clock::time_point until)
{
    std::unique_lock lock(mutex_);
    // Returns at the deadline or as soon as Shutdown sets shutDown_; the predicate absorbs
    // spurious wakeups.
    pauseWake_.wait_until(lock, until, [this] { return shutDown_; });
    return !shutDown_;
}

void BlockingTcpSocket::Shutdown()
{
    {
        std::lock_guard lock(mutex_);
        shutDown_ = true;
    }
    pauseWake_.notify_all();
    const int fd = fd_.load();
    // shutdown() wakes a blocked recv or send in other threads while the descriptor number stays
    // owned until Close closes it.
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void BlockingTcpSocket::Close()
{
    // Shutdown comes first so that a writer blocked in send returns and the join below can finish.
    Shutdown();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable())
        writer_.join();
    // The exchange to -1 makes IsOpen and later reads see the socket as closed, and lets only one
    // call close the descriptor.
    const int fd = fd_.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    std::lock_guard lock(mutex_);
    // Cleared only after the writer has ended, since the writer reads queue_ while it runs.
    queue_.clear();
    frontSent_ = 0;
    queued_ = 0;
}

} // namespace tarvo::platform
