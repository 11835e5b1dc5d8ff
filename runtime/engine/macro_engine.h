// The macro engine: loads a project's macro files into 18 fixed instruction slots (Initial, Clock, sub-macros
// 1..16) and interprets them on the main thread over the runtime's images. Changed words and bits of
// the first register and relay areas go to the server as word and bit blocks, only in run mode 1 while the link
// is connected. A run is bounded by a step budget, so a macro that never ends cannot hang the runtime.
#pragma once

#include "runtime/engine/macro_slots.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace tarvo {

class LinkSendPath;
class RuntimeContext;

inline constexpr int kMacroInstructionSlots = 513;   // instructions a macro slot holds
inline constexpr int kMacroTextBytes = 50;           // characters of an opcode 14 text that are kept
inline constexpr int kMacroHeaderBytes = 16;         // the instructions start here in a macro file

// One operand: the area byte (bits 0..2 the selector, bits 4..7 a bit number or constant bits 16..19) and the
// 16-bit value field.
struct MacroOperand {
    std::uint8_t area = 0;
    std::uint16_t value = 0;
    bool operator==(const MacroOperand&) const = default;
};

struct MacroInstruction {
    std::uint8_t opcode = 0;
    std::uint8_t flags = 0;   // bit 0: 32-bit operation; bits 4..7: constant bits 20..23 of a move
    std::array<MacroOperand, 3> operands{};
    std::uint8_t textLength = 0;   // opcode 14 only
    std::array<std::uint8_t, kMacroTextBytes> text{};
    bool operator==(const MacroInstruction&) const = default;
};

// Operand bytes that follow an opcode byte in a macro file, by the opcode's group.
enum class MacroGroup { ThreeOperands, TwoOperands, OneOperand, Text, NoOperands, NotStored };
MacroGroup MacroGroupOf(std::uint8_t opcode);

class MacroEngine {
public:
    // Instructions a single run may execute (sub-macros included) before it is stopped. Block copies and fills
    // also count one step for every 32 words they move.
    static constexpr int kDefaultStepBudget = 100000;

    // Runs over the images of the context and reads its run mode; a run that overran its budget is reported in
    // its recent-events list unless a caller sets another log.
    explicit MacroEngine(RuntimeContext& context);
    MacroEngine(const MacroEngine&) = delete;
    MacroEngine& operator=(const MacroEngine&) = delete;

    // The server link's send path; null (or not connected, or a run mode other than 1) sends nothing.
    void SetLink(LinkSendPath* link) { link_ = link; }
    // Where a run that overran its budget is reported (the recent-events list unless a caller sets another).
    void SetEventLog(std::function<void(const QString&)> log) { eventLog_ = std::move(log); }
    // The clock of the date and time texts (the PC clock unless a test sets another).
    void SetClock(std::function<QDateTime()> now) { now_ = std::move(now); }
    void SetStepBudget(int steps) { stepBudget_ = steps; }

    // Reads a macro file into a slot 0..17 and returns the slot's instruction count. A file that ends inside an
    // instruction loads as no macro (count 0); more than 513 instructions keep the first 513. Both are logged.
    int LoadMacro(int slot, std::span<const std::uint8_t> source);
    // Every slot's count to 0: no macro runs until the next load stores it again.
    void ClearCounts();
    int InstructionCount(int slot) const;
    const MacroInstruction& Instruction(int slot, int index) const;

    // Runs macro slot 0..17 from its first instruction, with the block offsets (area 1 words 8244, 8245) set
    // to 0 first.
    void RunMacro(int slot);
    // The 100 ms tick's part: when the Clock macro has instructions, the tick counter goes up by one and the
    // Clock macro runs.
    void RunClockMacro();
    std::uint32_t TickCounter() const { return tickCounter_; }
    // Instructions executed by the last run (sub-macros included), for tests and benchmarks.
    int LastRunSteps() const { return lastRunSteps_; }

private:
    struct BitRef;
    // Runs one slot; false when the run is to end altogether (budget spent).
    bool Execute(int slot, bool subMacro);
    // The index after which execution continues for a jump to label number, or the count when there is none.
    int LabelIndex(int slot, std::uint16_t label) const;
    bool Step(int cost);

    bool ServerWriteApplies() const;
    void SendWords(int area, int address, std::span<const std::uint16_t> words);
    void SendBit(int relayArea, int index, bool bit);

    bool ReadAt(int area, int address, bool wide, std::uint32_t* value);
    bool ReadValue(const MacroOperand& operand, bool wide, std::uint32_t* value);
    bool Store(const MacroOperand& destination, bool wide, std::uint32_t value);
    bool StoreAt(int area, int address, bool wide, std::uint32_t value);
    // Stores at an area-0 destination as a write to the server: an unchanged value is not stored again, a
    // changed one is stored and sent. Other areas just store.
    bool StoreAndSend(int area, int address, bool wide, std::uint32_t value);
    // The same at a destination operand; a constant destination does nothing.
    bool StoreAndSend(const MacroOperand& destination, bool wide, std::uint32_t value);
    bool ResolveBit(const MacroOperand& operand, BitRef* bit);
    bool BitValue(const BitRef& bit) const;
    void SetBitValue(const BitRef& bit, bool on);

    void Arithmetic(const MacroInstruction& in);
    void Move(const MacroInstruction& in);
    void BlockCopy(const MacroInstruction& in);
    void Fill(const MacroInstruction& in);
    void Text(const MacroInstruction& in);
    void ChangeBit(const MacroInstruction& in);
    void TickToWords(const MacroInstruction& in);
    void SendBlock(const MacroInstruction& in);
    void TakeCollected(const MacroInstruction& in);
    void NumberText(const MacroInstruction& in);
    void DateText(const MacroInstruction& in, bool time);
    void ClearWord(const MacroInstruction& in);
    void FromUpperArea(const MacroInstruction& in);
    // The two words at operand 1 of a conversion; false for a constant source or destination.
    bool ConversionSource(const MacroInstruction& in, std::uint32_t* bits);
    void FloatToInteger(const MacroInstruction& in);
    void IntegerToFloat(const MacroInstruction& in);
    void TextCompare(const MacroInstruction& in);
    void ToUpperArea(const MacroInstruction& in);

    // An instruction that names a word outside its area does nothing; the first one of a slot is logged.
    void Refuse(const char* why);

    std::array<std::vector<MacroInstruction>, kMacroSlotCount> slots_;
    std::array<int, kMacroSlotCount> counts_{};
    // Per slot: label number and index of the first label instruction with it, sorted by number.
    std::array<std::vector<std::pair<std::uint16_t, int>>, kMacroSlotCount> labels_;
    std::array<bool, kMacroSlotCount> refusalLogged_{};
    std::array<bool, kMacroSlotCount> overrunReported_{};

    RuntimeContext& context_;
    LinkSendPath* link_ = nullptr;
    std::function<void(const QString&)> eventLog_;
    std::function<QDateTime()> now_;
    int stepBudget_ = kDefaultStepBudget;

    std::uint32_t tickCounter_ = 0;
    int stepsLeft_ = 0;
    int lastRunSteps_ = 0;
    int runningSlot_ = 0;
    int pc_ = 0;
};

} // namespace tarvo
