// The project's macro slots and their files: Initial.bin (slot 0), Clock.bin (slot 1) and
// "Sub-macro #" + n + ".bin" (slot n + 1, n = 1..16). The macro engine holds their instructions.
#pragma once

#include <QString>

namespace tarvo {

inline constexpr int kMacroSlotCount = 18;
inline constexpr int kInitialMacroSlot = 0;
inline constexpr int kClockMacroSlot = 1;
inline constexpr int kMacroSourceCapacity = 1048580;   // bytes of the macro source buffer

// File name of a slot's macro: "Initial.bin", "Clock.bin", "Sub-macro #1.bin" .. "Sub-macro #16.bin".
QString MacroFileName(int slot);

} // namespace tarvo
