/*
 * Fixed 30-slot write queue: Add fills slots in order, and Next hands them out with 1-based
 * positions, emptying the queue once all are read.
 */
#include "link_server/core/link_write_queue.h"

namespace tarvo::meridan {

void WriteQueue::Add(WriteEntry entry)
{
    if (fill_ < kCapacity)
        ++fill_;
    entries_[fill_ - 1] = std::move(entry);
}

std::optional<std::pair<int, WriteEntry>> WriteQueue::Next()
{
    if (readIndex_ >= fill_)
        return std::nullopt;
    ++readIndex_;
    std::pair<int, WriteEntry> next{readIndex_, entries_[readIndex_ - 1]};
    if (readIndex_ >= fill_)
        fill_ = readIndex_ = 0;
    return next;
}

} // namespace tarvo::meridan
