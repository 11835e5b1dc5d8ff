// The project's macro files as loaded into their slots: Initial.bin (slot 0), Clock.bin (slot 1) and
// "Sub-macro #" + n + ".bin" (slot n + 1, n = 1..16). The macro engine turns a slot's source into instructions
// through the loader it installs; until one is installed every instruction count stays 0.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <functional>

namespace tarvo {

inline constexpr int kMacroSlotCount = 18;
inline constexpr int kInitialMacroSlot = 0;
inline constexpr int kClockMacroSlot = 1;
inline constexpr int kMacroSourceCapacity = 1048580;   // bytes of the macro source buffer

// File name of a slot's macro: "Initial.bin", "Clock.bin", "Sub-macro #1.bin" .. "Sub-macro #16.bin".
QString MacroFileName(int slot);

struct MacroSlot {
    bool present = false;      // the file existed in the project
    QByteArray source;         // the file as read
    int instructionCount = 0;  // as the macro engine reported it
};

std::array<MacroSlot, kMacroSlotCount>& MacroSlots();

// The macro engine's loader: parses source into slot and returns the slot's instruction count.
using MacroLoader = std::function<int(int slot, const QByteArray& source)>;
void SetMacroLoader(MacroLoader loader);
// Runs the installed loader (0 without one).
int LoadMacro(int slot, const QByteArray& source);

} // namespace tarvo
