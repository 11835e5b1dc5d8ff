// Serial port names of the original platform ("COM1".."COM8") and the device paths they stand for on this
// system. The map lives in the registry key HKLM "Software\OPNVXr\SerialPorts" (values COM1..COM8), so a site
// can point a port at a USB adapter and tests can point it at a pseudo-terminal.
#pragma once

#include <QString>

namespace tarvo::platform {

inline constexpr int kSerialPortCount = 8;

// Device path of "COM<number>" (1..8): the registry value when it is set and not empty, else /dev/ttyS<number-1>.
// An empty string for a number outside 1..8.
QString SerialDevicePath(int number);

} // namespace tarvo::platform
