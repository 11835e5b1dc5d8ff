/*
 * Maps a slot number to its macro file name, empty outside 0..17.
 */
#include "runtime/engine/macro_slots.h"

namespace tarvo {

QString MacroFileName(int slot)
{
    if (slot == kInitialMacroSlot)
        return QStringLiteral("Initial.bin");
    if (slot == kClockMacroSlot)
        return QStringLiteral("Clock.bin");
    // Slot n is sub-macro n - 1, so slot 2 gives "Sub-macro #1.bin".
    if (slot > kClockMacroSlot && slot < kMacroSlotCount)
        return QStringLiteral("Sub-macro #%1.bin").arg(slot - 1);
    return {};
}

} // namespace tarvo
