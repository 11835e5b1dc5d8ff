// The state of one runtime set up at start and shared by the main window's units (a member of the RuntimeContext).
// Only ThreadIdle and TickNanoseconds are touched by the receive thread; everything else belongs to the main thread.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>

namespace tarvo {

struct RuntimeState {
    int InstanceNumber = 1;            // 1..8
    int RunMode = 1;                   // 0 simulation, 1 local runtime with Meridan, 2 network client
    QString RunDirectory;              // <system dir>/OPNVXr/Run<n>, no trailing slash
    QString DataDirectory;             // record buffer and alarm files, trailing slash
    std::int8_t UserLevel = -1;        // -1: nobody logged in
    bool PasswordManagement = false;
    bool Chinese = false;
    bool SpeechAvailable = false;
    std::uint8_t RemoteExitRequested = 0;
    std::atomic<std::uint8_t> ThreadIdle{1};   // 0 while the receive thread handles a message
    // When the main window's 100 ms tick last ran (steady clock, nanoseconds; 0: not yet). The receive thread
    // gathers what arrives between ticks and stores it just before the next one.
    std::atomic<std::int64_t> TickNanoseconds{0};
    int CurrentPage = 0;
};

} // namespace tarvo
