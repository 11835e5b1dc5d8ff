// A TCP client socket with blocking reads, for a receive thread that waits on the socket while other threads
// write to it. Shutdown() from any thread wakes a blocked read (it then reports the end of the stream), so a
// receive thread can always be stopped; the descriptor itself is closed only by Close(), after that thread ended.
#pragma once

#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace tarvo::platform {

class BlockingTcpSocket {
public:
    BlockingTcpSocket() = default;
    ~BlockingTcpSocket();
    BlockingTcpSocket(const BlockingTcpSocket&) = delete;
    BlockingTcpSocket& operator=(const BlockingTcpSocket&) = delete;

    // Resolves host (a name or a dotted address) and connects, giving up after timeoutMs. On failure returns
    // false and puts the reason in *error.
    bool Connect(const QString& host, int port, int timeoutMs, QString* error = nullptr);
    bool IsOpen() const { return fd_.load() >= 0; }

    // Writes all bytes as one call sequence under a lock, so writers on two threads never interleave.
    bool Write(const std::uint8_t* data, std::size_t size);
    // Blocks until some bytes arrive. Returns the count, 0 at the end of the stream or after Shutdown(), -1 on
    // an error.
    long ReadSome(std::uint8_t* buffer, std::size_t capacity);

    // Ends both directions: a blocked read or write returns at once. Safe from any thread.
    void Shutdown();
    // Releases the descriptor. Call only once no thread reads or writes any more.
    void Close();

private:
    std::atomic<int> fd_{-1};
    std::mutex writeLock_;
};

} // namespace tarvo::platform
