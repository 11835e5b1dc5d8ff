/*
 * Implements the mailbox under its one mutex: the owner queues jobs and takes replies, frames and
 * log lines, while the worker waits for jobs and puts results back. Reads carry a number from
 * readSeq_, so StartRead supersedes older reads, and ReadWanted and PutResult let the worker
 * abandon or drop stale ones. Each put that the owner must see rings the bell after the lock is
 * released.
 */
#include "link_server/plclink/link_channel.h"

#include <algorithm>

namespace tarvo::plclink {

namespace {
bool IsRead(const LinkJob& job) { return job.kind == LinkJob::Kind::ReadWords || job.kind == LinkJob::Kind::ReadBits; }
} // namespace

std::uint64_t LinkChannel::StartRead(LinkJob job)
{
    std::lock_guard lock(mutex_);
    // Queued reads are removed, so at most one read is outstanding; writes and other jobs keep
    // their order.
    std::erase_if(jobs_, IsRead);
    result_.reset();
    // The job's tag is the new sequence number. After reads 1 and 2 the next read gets 3, and a
    // late reply tagged 2 is then discarded by PutResult.
    job.tag = ++readSeq_;
    jobs_.push_back(std::move(job));
    wake_.notify_all();
    return readSeq_;
}

void LinkChannel::Post(LinkJob job)
{
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    wake_.notify_all();
}

std::optional<ReadResult> LinkChannel::TakeResult(bool bits)
{
    std::lock_guard lock(mutex_);
    // A reply of the other kind stays in place: a word reply is not handed to a request for bits,
    // nor the reverse.
    if (!result_ || result_->bits != bits)
        return std::nullopt;
    std::optional<ReadResult> taken = std::move(result_);
    result_.reset();
    return taken;
}

std::optional<LinkFrame> LinkChannel::TakeFrame()
{
    std::lock_guard lock(mutex_);
    if (frames_.empty())
        return std::nullopt;
    LinkFrame frame = std::move(frames_.front());
    frames_.pop_front();
    return frame;
}

std::vector<std::string> LinkChannel::TakeMessages()
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    lines.swap(messages_);
    return lines;
}

void LinkChannel::RequestStop()
{
    std::lock_guard lock(mutex_);
    stop_ = true;
    wake_.notify_all();
}

bool LinkChannel::Stopping() const
{
    std::lock_guard lock(mutex_);
    return stop_;
}

std::optional<LinkJob> LinkChannel::WaitJob(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups. After a timeout the checks below decide, and
    // a stop wins over a queued job.
    wake_.wait_for(lock, timeout, [this] { return stop_ || !jobs_.empty(); });
    if (stop_ || jobs_.empty())
        return std::nullopt;
    LinkJob job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
}

std::optional<LinkJob> LinkChannel::TryJob() { return WaitJob(std::chrono::milliseconds(0)); }

bool LinkChannel::ReadWanted(std::uint64_t seq) const
{
    std::lock_guard lock(mutex_);
    return seq == readSeq_;
}

void LinkChannel::PutResult(std::uint64_t seq, ReadResult result)
{
    {
        std::lock_guard lock(mutex_);
        // A reply to a superseded read is dropped, and the bell is not rung.
        if (seq != readSeq_)
            return;
        result_ = std::move(result);
    }
    Arrived();
}

void LinkChannel::PutFrame(LinkFrame frame)
{
    {
        std::lock_guard lock(mutex_);
        // At 64 frames the oldest is dropped. The log line is written only the first time this
        // channel overflows.
        if (frames_.size() >= kMaxFrames) {
            frames_.pop_front();
            if (!framesOverflowLogged_)
                messages_.push_back("Received frames are not taken fast enough: the oldest are dropped");
            framesOverflowLogged_ = true;
        }
        frames_.push_back(std::move(frame));
    }
    Arrived();
}

bool LinkChannel::LineLost() const
{
    std::lock_guard lock(mutex_);
    return lineLost_;
}

void LinkChannel::MarkLineLost(const std::string& reason)
{
    {
        std::lock_guard lock(mutex_);
        // A later failure adds no line and rings no bell.
        if (lineLost_)
            return;
        messages_.push_back("Port error: " + reason);
        lineLost_ = true;
    }
    Arrived();
}

void LinkChannel::Message(std::string line)
{
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(line));
    }
    Arrived();
}

bool LinkChannel::WaitSlaveReply(std::uint64_t id, std::vector<std::uint16_t>& values,
                                 std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Scans the whole queue for the reply to `id`, erasing replies to older frames on the way;
        // other jobs stay queued.
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            if (it->kind == LinkJob::Kind::SlaveReply && it->tag == id) {
                values = std::move(it->words);
                jobs_.erase(it);
                return true;
            }
            if (it->kind == LinkJob::Kind::SlaveReply && it->tag < id)
                it = jobs_.erase(it); // an answer that came too late for its request
            else
                ++it;
        }
        if (stop_ || std::chrono::steady_clock::now() >= deadline)
            return false;
        // Wakes on any notify (a new job or a stop) or at the deadline, and the queue is then
        // scanned again.
        wake_.wait_until(lock, deadline);
    }
}

} // namespace tarvo::plclink
