// Counters and flags of the server link, shared by the main thread and the receive thread without a lock: each
// is one atomic value.
#pragma once

#include <atomic>
#include <cstdint>

namespace tarvo {

struct LinkState {
    static constexpr int kAliveTicks = 30;          // 15 s of 500 ms ticks
    static constexpr int kConnectStartTicks = 10;   // 5 s for the connect itself
    static constexpr int kConnectTicks = 60;        // 30 s without progress after the connect or between chunks

    std::atomic<std::uint8_t> TransferRunning{0};  // 1 while the receive thread is inside one file
    std::atomic<int> LinkAliveTicks{0};            // renewed by every message and chunk, counted down by the timer
    std::atomic<int> ConnectWatchdogTicks{0};
    std::atomic<std::uint16_t> LastBlockStart{0};  // header of the last word block received (recipe read)
    std::atomic<std::uint16_t> LastBlockCount{0};
};

} // namespace tarvo
