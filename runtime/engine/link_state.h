// Counters and flags of the server link, shared by the main thread and the receive thread without a lock: each
// is one atomic value.
#pragma once

#include <atomic>
#include <cstdint>

namespace tarvo {

// Start and count of a word block: written by the receive thread and read by the main thread as one value, so a
// reader never sees the start of one block with the count of another.
// Four-aligned, so the atomic copy in LinkState is one plain load and store for every compiler: clang calls
// the atomic library for a struct aligned to two, which the programs do not link.
struct alignas(4) BlockHeader {
    std::uint16_t start = 0;
    std::uint16_t count = 0;
    bool operator==(const BlockHeader&) const = default;
};

struct LinkState {
    static constexpr int kAliveTicks = 30;          // 15 s of 500 ms ticks
    static constexpr int kConnectStartTicks = 10;   // 5 s for the connect itself
    static constexpr int kConnectTicks = 60;        // 30 s without progress after the connect or between chunks

    std::atomic<std::uint8_t> TransferRunning{0};  // 1 while the receive thread is inside one file
    std::atomic<int> LinkAliveTicks{0};            // renewed by every message and chunk, counted down by the timer
    std::atomic<int> ConnectWatchdogTicks{0};
    std::atomic<BlockHeader> LastBlock{};          // header of the last word block received (recipe read)
    static_assert(std::atomic<BlockHeader>::is_always_lock_free);
};

} // namespace tarvo
