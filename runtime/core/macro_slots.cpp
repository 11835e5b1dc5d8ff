/*
 * Maps macro slots to file names and keeps one process-wide slot array and loader, both
 * function-local statics built on first use. LoadMacro forwards to whichever loader SetMacroLoader
 * installed last.
 */
#include "runtime/core/macro_slots.h"

namespace tarvo {

QString MacroFileName(int slot)
{
    if (slot == kInitialMacroSlot)
        return QStringLiteral("Initial.bin");
    if (slot == kClockMacroSlot)
        return QStringLiteral("Clock.bin");
    // Example: slot 2 gives "Sub-macro #1.bin" and slot 17 gives "Sub-macro #16.bin". Slots
    // outside 0..17 give an empty name.
    if (slot > kClockMacroSlot && slot < kMacroSlotCount)
        return QStringLiteral("Sub-macro #%1.bin").arg(slot - 1);
    return {};
}

std::array<MacroSlot, kMacroSlotCount>& MacroSlots()
{
    static std::array<MacroSlot, kMacroSlotCount> macroSlots;
    return macroSlots;
}

namespace {
MacroLoader& Loader()
{
    static MacroLoader loader;
    return loader;
}
} // namespace

void SetMacroLoader(MacroLoader loader)
{
    Loader() = std::move(loader);
}

int LoadMacro(int slot, const QByteArray& source)
{
    return Loader() ? Loader()(slot, source) : 0;
}

} // namespace tarvo
