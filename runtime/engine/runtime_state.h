// The state of one runtime set up at start and shared by the main window's units (a member of the RuntimeContext).
// Only ThreadIdle is touched by the receive thread; everything else belongs to the main thread.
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
    int CurrentPage = 0;
};

} // namespace tarvo
