// A connected TCP client socket for a receive thread that waits on it with blocking reads while other threads
// send. Sending never waits: what the system does not take at once waits in a bounded queue that the socket's
// own writer thread sends in order. Shutdown() from any thread wakes a blocked read (it then reports the end of
// the stream) and the writer; the descriptor is closed only by Close(), after the receive thread ended.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvo::platform {

class BlockingTcpSocket {
public:
    // What may wait to be sent: far above what a server that reads takes to drain, and little memory.
    static constexpr std::size_t kMaxQueuedBytes = std::size_t(1) << 20;

    BlockingTcpSocket() = default;
    ~BlockingTcpSocket();
    BlockingTcpSocket(const BlockingTcpSocket&) = delete;
    BlockingTcpSocket& operator=(const BlockingTcpSocket&) = delete;

    // Takes a connected descriptor in blocking mode (as TcpConnector hands it) and starts the writer. A socket
    // still open is closed first.
    void Adopt(int fd, std::size_t maxQueuedBytes = kMaxQueuedBytes);
    bool IsOpen() const { return fd_.load() >= 0; }

    // Any thread; never waits. The bytes go out whole and after everything sent before them: at once when
    // nothing waits and the system takes them, otherwise through the queue. False, with nothing sent, when the
    // socket is not open or has failed, or when the bytes would pass the queue's bound (the socket then counts as
    // overflowed).
    bool Send(const std::uint8_t* data, std::size_t size);
    // Bytes waiting in the queue, and bytes handed to the system since Adopt.
    std::size_t QueuedBytes() const;
    std::uint64_t SentBytes() const;
    // A Send was refused because the peer had not taken enough of what came before.
    bool Overflowed() const;

    // Blocks until some bytes arrive. Returns the count, 0 at the end of the stream or after Shutdown(), -1 on
    // an error.
    long ReadSome(std::uint8_t* buffer, std::size_t capacity);
    // Takes what has arrived without waiting: the count, kNothingYet when nothing is there, 0 at the end of the
    // stream or after Shutdown(), -1 on an error.
    static constexpr long kNothingYet = -2;
    long ReadArrived(std::uint8_t* buffer, std::size_t capacity);
    // Sleeps until the time given without looking at the socket, so bytes that arrive meanwhile wake nobody; a
    // Shutdown() ends the sleep at once. False when the socket was shut down.
    bool PauseUntil(std::chrono::steady_clock::time_point until);

    // Ends both directions: a blocked read, a pause or the writer's send returns at once. Safe from any thread.
    void Shutdown();
    // Ends the writer, drops what still waits and releases the descriptor. Call once no other thread reads.
    void Close();

private:
    void WriterLoop();

    std::atomic<int> fd_{-1};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // Each entry is what one Send left over, sent in order; the first may be partly sent already.
    std::deque<std::vector<std::uint8_t>> queue_;
    std::size_t frontSent_ = 0;
    std::size_t queued_ = 0;
    std::uint64_t sent_ = 0;
    std::size_t maxQueued_ = kMaxQueuedBytes;
    bool writing_ = false;    // the writer is inside a send of the first entry
    bool stopping_ = false;
    bool shutDown_ = false;   // Shutdown() was called: pauses end at once
    std::condition_variable pauseWake_;
    bool failed_ = false;
    bool overflowed_ = false;
    std::thread writer_;
};

} // namespace tarvo::platform
