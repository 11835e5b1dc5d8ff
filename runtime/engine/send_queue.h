// Messages held back while a file transfer holds the server link: up to nine, sent one per 500 ms tick once the
// transfer pauses. When nine are waiting, each further message replaces the ninth.
#pragma once

#include "protocol/word_frame.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace tarvo {

class SendQueue {
public:
    static constexpr int kSlots = 9;
    // A slot holds the largest message the runtime sends: a block of 5,000 words, or a memo of 9,000 bytes.
    static constexpr int kSlotBytes = 2 * wire::kMaxBlockWords + 10 > wire::kMaxClientMessageBytes
                                          ? 2 * wire::kMaxBlockWords + 10
                                          : wire::kMaxClientMessageBytes;

    // Queues a message; false (nothing queued) when it is longer than a slot.
    bool Enqueue(std::span<const std::uint8_t> message);
    // The next message to write, oldest first, or nothing once every queued message went out (the queue is then
    // emptied).
    std::optional<std::span<const std::uint8_t>> Drain();

    int Count() const { return count_; }
    int Next() const { return next_; }

private:
    int count_ = 0;     // messages queued, 0..9
    int next_ = 0;      // messages already written, 0..count
    std::array<int, kSlots> length_{};
    std::array<std::array<std::uint8_t, kSlotBytes>, kSlots> slot_{};
};

} // namespace tarvo
