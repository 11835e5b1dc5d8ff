#include "runtime/engine/send_queue.h"

#include <algorithm>

namespace tarvo {

bool SendQueue::Enqueue(std::span<const std::uint8_t> message)
{
    if (message.size() > static_cast<std::size_t>(kSlotBytes))
        return false;
    // Every queued message already went out but the tick that empties the queue has not come yet: start over,
    // or a full queue would overwrite its ninth slot with a message that is then never sent.
    if (next_ == count_) {
        count_ = 0;
        next_ = 0;
    }
    count_ = std::min(count_ + 1, kSlots);
    const int slot = count_ - 1;
    length_[slot] = static_cast<int>(message.size());
    std::copy(message.begin(), message.end(), slot_[slot].begin());
    return true;
}

std::optional<std::span<const std::uint8_t>> SendQueue::Drain()
{
    if (next_ < count_) {
        const int slot = next_++;
        return std::span<const std::uint8_t>(slot_[slot].data(), static_cast<std::size_t>(length_[slot]));
    }
    count_ = 0;
    next_ = 0;
    return std::nullopt;
}

} // namespace tarvo
