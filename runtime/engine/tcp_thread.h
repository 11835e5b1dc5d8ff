// TTCPthread: the receive thread of the server link. It waits on the socket with blocking reads, stores pushed
// word and bit blocks straight into the images, receives the files of a transfer into the run directory
// (asking for each chunk itself), and posts transfer done, page change and port error to the main window.
#pragma once

#include "protocol/word_frame_decoder.h"
#include "runtime/engine/link_state.h"
#include "runtime/engine/main_message.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tarvo {

class BitImage;
class WordImage;

namespace platform {
class BlockingTcpSocket;
}
class RuntimeContext;
class LinkLog;

// What the run directory may hold from the servers: the files written there over the link and their bytes
// together, counted from the last time the link client emptied the directory, across transfers, pushes and
// connections. A file beyond either cap is refused: its bytes are asked for as usual, so the link keeps its step
// with the server, and dropped. The caps are the registry values MaxReceivedFiles and MaxReceivedBytes of HKLM
// "Software\OPNVXr"; a missing value, or one below 1, gives the default.
struct ReceiveLimits {
    static constexpr std::int64_t kDefaultMaxFiles = 1000;
    static constexpr std::int64_t kDefaultMaxBytes = std::int64_t(1) << 30;
    std::int64_t maxFiles = kDefaultMaxFiles;
    std::int64_t maxBytes = kDefaultMaxBytes;
};
inline constexpr char kMaxReceivedFilesValue[] = "MaxReceivedFiles";
inline constexpr char kMaxReceivedBytesValue[] = "MaxReceivedBytes";
ReceiveLimits ReceivedFileLimits();

// The files the servers have written into the run directory, each under its path with the size it was announced
// with. A file that replaces one of the same name takes the place of the old one: it counts once, with its new
// size. The receive thread counts; the link client empties it with the run directory, and anyone may read it.
class ReceivedFiles {
public:
    // Whether the run directory can take a file of that path and size within the limits.
    bool Fits(const QString& path, std::int64_t size, const ReceiveLimits& limits) const;
    void Record(const QString& path, std::int64_t size);
    void Forget(const QString& path);
    void Clear();
    std::int64_t Files() const;
    std::int64_t Bytes() const;

private:
    void ForgetLocked(const QString& path);

    mutable std::mutex mutex_;
    std::map<QString, std::int64_t> sizes_;
    std::int64_t bytes_ = 0;
};

class TTCPthreadOwner {
public:
    virtual ~TTCPthreadOwner() = default;
    virtual void PostFromThread(MainMessage message, int wParam) = 0;
    virtual void StatusFromThread(const QString& text) = 0;
};

class TTCPthread {
public:
    // Of the context the thread takes only what it shares with the main thread: the images, the collect ring's
    // lock and the ThreadIdle flag; the run directory is copied when the thread is made.
    // The received files are counted in `received`, and the log lines go to `log`; both must outlive the thread.
    TTCPthread(LinkState& state, RuntimeContext& context, TTCPthreadOwner& owner, ReceivedFiles& received,
               LinkLog& log, ReceiveLimits limits = {});
    ~TTCPthread();
    TTCPthread(const TTCPthread&) = delete;
    TTCPthread& operator=(const TTCPthread&) = delete;

    // Remembers the socket to read from; call before Resume.
    void Bind(platform::BlockingTcpSocket* socket) { socket_ = socket; }
    // Starts the thread running Execute.
    void Resume();
    // Waits until the thread has ended. The socket must have been shut down, or the server must close it.
    void Wait();

    // The receive loop; returns when the connection ends.
    void Execute();

private:
    void Dispatch(const wire::ClientBound& message);
    // Receives one file; false when the connection broke inside it.
    bool ReceiveFile(const std::string& headerLine);
    // Reads until the decoder yields a message; nothing when the connection ends.
    std::optional<wire::ClientBound> ReadMessage();
    // Just before the main window's next 100 ms tick, while it ticks; nothing when it does not.
    std::optional<std::chrono::steady_clock::time_point> NextGather() const;
    void StoreWords(const wire::WordBlock& block);
    void StoreBits(const wire::BitBlock& block);
    void AppendPushedList();
    void LogDrop(const wire::Dropped& dropped);
    void LogRefused(const QString& path, std::int64_t size);

    LinkState& state_;
    WordImage& words_;
    BitImage& bits_;
    std::mutex& collectRingLock_;
    std::atomic<std::uint8_t>& threadIdle_;
    const std::atomic<std::int64_t>& tickNanoseconds_;
    QString runDirectory_;
    TTCPthreadOwner& owner_;
    platform::BlockingTcpSocket* socket_ = nullptr;
    wire::ClientBoundDecoder decoder_;
    std::vector<std::uint8_t> readBuffer_;
    std::thread thread_;
    std::uint32_t loggedDrops_ = 0;   // one bit a drop reason already logged
    ReceiveLimits limits_;
    ReceivedFiles& received_;
    LinkLog& log_;
    // The transfer the link client asked for when it connected runs until the transfer end; a file outside it is
    // a push. A refused transfer is logged once, a refused push each time, up to a limit a connection.
    bool inTransfer_ = true;
    bool transferRefusalLogged_ = false;
    int loggedPushRefusals_ = 0;
    // A transfer end means something only after a file was written: one that follows the last with no file
    // written between (or a flood of them) would load the same project again and again, so it is counted and
    // passed over.
    bool fileSinceTransferEnd_ = false;
    std::uint64_t idleTransferEnds_ = 0;
};

} // namespace tarvo
