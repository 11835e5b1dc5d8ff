// The mailbox between a link's owner (the scheduler's thread) and the link's worker thread: queued requests,
// the reply of the current read, received frames and log lines. Every member is guarded by one mutex. The worker
// rings the owner's bell after each reply, frame, log line or port failure it puts in.
#pragma once

#include "link_server/plclink/link_codes.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::plclink {

struct LinkJob {
    enum class Kind { ReadWords, ReadBits, WriteWords, WriteBit, SlaveReply, RawWrite, Station };
    Kind kind = Kind::ReadWords;
    int station = 0;
    int address = 0; // controller address, the table offset already added
    int count = 0;
    ModbusTable table = ModbusTable::HoldingRegisters;
    std::vector<std::uint16_t> words; // data of a write, values of a slave reply
    std::uint64_t tag = 0;            // read sequence, or the frame a slave reply answers
};

struct LinkFrame {
    std::vector<std::uint16_t> words;
    std::uint64_t id = 0;
};

struct ReadResult {
    bool bits = false;
    std::vector<std::uint16_t> words;
    std::vector<std::uint8_t> bitValues;
};

class LinkChannel {
public:
    static constexpr std::size_t kMaxFrames = 64;

    // The owner's bell, set before the worker starts; rung on the worker's thread outside the lock.
    explicit LinkChannel(std::function<void()> arrived = {}) : arrived_(std::move(arrived)) {}

    // --- owner side
    // Queues a read and returns its sequence number. Reads still waiting in the queue and an untaken reply are
    // dropped: only the newest read matters.
    std::uint64_t StartRead(LinkJob job);
    void Post(LinkJob job);
    // The reply of the newest read, once, when it is complete and of the asked kind.
    std::optional<ReadResult> TakeResult(bool bits);
    std::optional<LinkFrame> TakeFrame();
    std::vector<std::string> TakeMessages();
    void RequestStop();
    bool LineLost() const;

    // --- worker side
    bool Stopping() const;
    // The next job; nothing after the timeout or when stopping.
    std::optional<LinkJob> WaitJob(std::chrono::milliseconds timeout);
    std::optional<LinkJob> TryJob();
    // True while `seq` is still the newest read (a superseded read need not be finished).
    bool ReadWanted(std::uint64_t seq) const;
    void PutResult(std::uint64_t seq, ReadResult result);
    // Keeps the newest kMaxFrames frames; an older one is dropped with a log line.
    void PutFrame(LinkFrame frame);
    void Message(std::string line);
    // The port failed: logs why (once) and marks the line lost for the owner.
    void MarkLineLost(const std::string& reason);
    // Waits for the slave reply to frame `id`, dropping replies to older frames; false on timeout or stop.
    bool WaitSlaveReply(std::uint64_t id, std::vector<std::uint16_t>& values, std::chrono::milliseconds timeout);

private:
    void Arrived() const
    {
        if (arrived_)
            arrived_();
    }

    const std::function<void()> arrived_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::deque<LinkJob> jobs_;
    std::uint64_t readSeq_ = 0;
    std::optional<ReadResult> result_;
    std::deque<LinkFrame> frames_;
    bool framesOverflowLogged_ = false;
    bool lineLost_ = false;
    std::vector<std::string> messages_;
};

} // namespace tarvo::plclink
