/*
 * Loads macro files into fixed slots of decoded instructions and runs them as a small interpreter
 * over the register image and relays held in the runtime context. LoadMacro parses a file into
 * MacroInstruction records and builds a sorted label table per slot. RunMacro zeroes the two block
 * offset words, grants a step budget and calls Execute, which dispatches each opcode to a handler
 * and jumps through the label table. Handlers share pc_, runningSlot_ and stepsLeft_ with Execute,
 * and report bad operands through Refuse, which logs once per slot. Moves, block copies, bit
 * changes and conversions that land in area 0 (or 8) are also sent over the link, but only while
 * the run mode is 1 and the link is connected.
 */
#include "runtime/engine/macro_engine.h"

#include "protocol/word_frame.h"
#include "runtime/engine/fixed_decimal.h"
#include "runtime/engine/link_send_path.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/shared_routines.h"

#include <QDebug>
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>

namespace tarvo {

namespace {

constexpr int kLastCopyWord = 65100;          // block copies and fills end at or before this address
constexpr int kRefusedCopyFirst = 8200;       // a block copy whose end d' + n lies in 8,200 .. 9,999 is refused
constexpr int kRefusedCopyLast = 9999;
constexpr int kSendBlockEnd = 8255;           // opcode 35 sends only words below this
// Opcode 35 sends at most this many words, whatever byte count it is given.
constexpr int kSendBlockMaxWords = 200;
constexpr int kCopySendMaxWords = 30;         // a block copy sends at most its first 30 words
// Opcode 37 clamps its decimal places to this.
constexpr int kMaxDecimals = 5;
// Opcode 47 compares at most this many words.
constexpr int kTextCompareMaxWords = 50;
// Opcode 36 refuses a collected count above this.
constexpr int kCollectRingWords = 256;
constexpr int kWordsPerStep = 32;             // block copies and fills: one extra step every 32 words

// Values are the opcode bytes of a macro file; unlisted members count on by one, so kSubtract is
// 2, kShiftRight 10, kJumpNotEqual 16 and kJumpAndZero 21.
enum Opcode : std::uint8_t {
    kAdd = 1, kSubtract, kMultiply, kDivide, kModulo, kAnd, kOr, kXor, kShiftLeft, kShiftRight,
    kMove = 11, kBlockCopy = 12, kFill = 13, kText = 14,
    kJumpEqual = 15, kJumpNotEqual, kJumpAbove, kJumpAboveOrEqual, kJumpBelow, kJumpBelowOrEqual, kJumpAndZero,
    kJumpAndNotZero = 22,
    kJumpBitSet = 23, kJumpBitClear = 24, kJump = 25, kLabel = 26, kCallSubMacro = 27, kEnd = 28, kEnd2 = 29,
    kSetBit = 30, kResetBit = 31, kToggleBit = 32, kTickCounter = 33,
    kSendBlock = 35, kTakeCollected = 36, kNumberText = 37, kDateText = 38, kTimeText = 39,
    kClearWord = 43, kFromUpperArea = 44, kFloatToInteger = 45, kIntegerToFloat = 46, kTextCompare = 47,
    kToUpperArea = 48,
};

// Low three bits of the area byte: 0 makes the value field a constant, and 1..7 name the word at
// that value in register area selector − 1. Bit operands carry their bit number in the high
// nibble.
constexpr int Selector(const MacroOperand& operand) { return operand.area & 7; }
// Flag bit 0 makes word operands 32-bit: two words, with the low word at the address and the high
// word at address + 1.
constexpr bool Wide(const MacroInstruction& in) { return (in.flags & 1) != 0; }

// Relay area of a bit operand with selector 4, by the link-1 controller type code (selector 3 is always relay
// area 0). Types the table does not name give -1: such a bit operand does nothing.
constexpr std::array<std::int8_t, 23> kSelector4RelayArea{
    5, 5, 5, 5, 5, 5, 5, 5,   // 0..7
    0,                        // 8
    3, 5, 3, 5,               // 9..12
    2, 2, 2,                  // 13..15
    1, 4, 5, 5, 1, 5, 5,      // 16..22
};

// Low and High split a 32-bit value into the words stored at address and address + 1.
std::uint16_t Low(std::uint32_t v) { return static_cast<std::uint16_t>(v & 0xFFFF); }
std::uint16_t High(std::uint32_t v) { return static_cast<std::uint16_t>(v >> 16); }

} // namespace

// The group decides what follows the opcode in a file: three, two or one operands, one operand
// plus text, or nothing. Opcodes not listed (0, 34, 40..42, above 48) are NotStored and take no
// further bytes.
MacroGroup MacroGroupOf(std::uint8_t opcode)
{
    switch (opcode) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10:
    case 12: case 13: case 15: case 16: case 17: case 18: case 19: case 20: case 21: case 22:
    case 37: case 47:
        return MacroGroup::ThreeOperands;
    case 11: case 23: case 24: case 35: case 36: case 44: case 45: case 46: case 48:
        return MacroGroup::TwoOperands;
    case 25: case 26: case 27: case 30: case 31: case 32: case 33: case 38: case 39: case 43:
        return MacroGroup::OneOperand;
    case 14:
        return MacroGroup::Text;
    case 28: case 29:
        return MacroGroup::NoOperands;
    default:
        return MacroGroup::NotStored;
    }
}

// A resolved bit operand. For a register bit, area and index pick the word and bit picks the bit
// in it; for a relay, area is the relay area, index the relay, and bit stays unused.
struct MacroEngine::BitRef {
    bool relay = false;
    int area = 0;
    int index = 0;   // word address, or relay index
    int bit = 0;     // bit of the word
};

// Each slot is given its full length of default instructions up front, so a load overwrites in
// place and Instruction can index any slot.
MacroEngine::MacroEngine(RuntimeContext& context) : context_(context)
{
    for (auto& slot : slots_)
        slot.resize(kMacroInstructionSlots);
}

// ---- Loading ---------------------------------------------------------------------------------------------------

namespace {

// Reads the bytes of a macro file in order; every read is checked against the file's end.
class MacroReader {
public:
    // The position starts past the header; each read advances it by one byte.
    explicit MacroReader(std::span<const std::uint8_t> bytes, std::size_t position) : bytes_(bytes), pos_(position) {}
    // Returns false at the end without touching *out, so the caller sees a truncated file.
    bool Byte(std::uint8_t* out)
    {
        if (pos_ >= bytes_.size())
            return false;
        *out = bytes_[pos_++];
        return true;
    }
    // An operand is three bytes: the area byte, then the value little-endian, so 05 34 12 gives
    // area 5 and value 0x1234.
    bool Operand(MacroOperand* out)
    {
        std::uint8_t low = 0, high = 0;
        if (!Byte(&out->area) || !Byte(&low) || !Byte(&high))
            return false;
        out->value = static_cast<std::uint16_t>(low | high << 8);
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_;
};

// After the opcode come one flags byte and the group's operands; a text instruction then adds a
// count byte and that many bytes. Text past kMacroTextBytes is still read and then dropped, so the
// next instruction starts at the right byte.
bool ReadInstruction(MacroReader& reader, MacroInstruction* in)
{
    if (!reader.Byte(&in->opcode))
        return false;
    int operands = 0;
    switch (MacroGroupOf(in->opcode)) {
    case MacroGroup::ThreeOperands: operands = 3; break;
    case MacroGroup::TwoOperands: operands = 2; break;
    case MacroGroup::OneOperand: operands = 1; break;
    case MacroGroup::Text: operands = 1; break;
    case MacroGroup::NoOperands:
    case MacroGroup::NotStored:
        // Nothing follows; a not-stored opcode keeps its fresh, empty slot and does nothing.
        return true;
    }
    if (!reader.Byte(&in->flags))
        return false;
    for (int k = 0; k < operands; ++k)
        if (!reader.Operand(&in->operands[static_cast<std::size_t>(k)]))
            return false;
    if (MacroGroupOf(in->opcode) == MacroGroup::Text) {
        std::uint8_t count = 0;
        if (!reader.Byte(&count))
            return false;
        for (int i = 0; i < count; ++i) {
            std::uint8_t c = 0;
            if (!reader.Byte(&c))
                return false;
            if (i < kMacroTextBytes)
                in->text[static_cast<std::size_t>(i)] = c;
        }
        in->textLength = static_cast<std::uint8_t>(std::min<int>(count, kMacroTextBytes));
    }
    return true;
}

} // namespace

// The slot's count, labels and once-only log flags are reset before parsing, so a failed load
// leaves count 0 and Execute sees no instructions, even though old ones stay in the vector.
int MacroEngine::LoadMacro(int slot, std::span<const std::uint8_t> source)
{
    if (slot < 0 || slot >= kMacroSlotCount)
        return 0;
    const auto s = static_cast<std::size_t>(slot);
    counts_[s] = 0;
    labels_[s].clear();
    refusalLogged_[s] = false;
    overrunReported_[s] = false;
    const QString name = MacroFileName(slot);
    if (source.size() < 6) {
        if (!source.empty())
            qWarning().noquote() << name << "is" << source.size() << "bytes, too short for a macro, and is not loaded";
        return 0;
    }
    // Bytes 4 and 5 hold the instruction count, little-endian; the other header bytes are not
    // examined here.
    const int declared = source[4] | source[5] << 8;
    if (declared == 0)
        return 0;
    // A larger declared count loads only the first kMacroInstructionSlots instructions and ignores
    // the rest of the file.
    const int count = std::min(declared, kMacroInstructionSlots);
    if (declared > kMacroInstructionSlots)
        qWarning().noquote() << name << "declares" << declared << "instructions; the first"
                             << kMacroInstructionSlots << "are loaded";

    MacroReader reader(source, kMacroHeaderBytes);
    auto& instructions = slots_[s];
    // Any truncation rejects the whole macro; instructions written so far stay in the vector, but
    // with counts_ left at 0.
    for (int i = 0; i < count; ++i) {
        // A fresh instruction each time, so NotStored opcodes and any fields a group does not read
        // stay at their defaults.
        MacroInstruction in;
        if (!ReadInstruction(reader, &in)) {
            qWarning().noquote() << name << "ends inside instruction" << i << "of" << count << "and is not loaded";
            return 0;
        }
        instructions[static_cast<std::size_t>(i)] = in;
    }

    auto& labels = labels_[s];
    // Pairs each label number with its instruction index; sorting by number lets LabelIndex use a
    // binary search.
    for (int i = 0; i < count; ++i) {
        const MacroInstruction& in = instructions[static_cast<std::size_t>(i)];
        if (in.opcode == kLabel)
            labels.emplace_back(in.operands[0].value, i);
    }
    // Stable: of two labels with one number, the first stays first.
    std::stable_sort(labels.begin(), labels.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The count is set only after the whole file parsed.
    counts_[s] = count;
    return count;
}

// Unloads every macro at once without freeing the instruction vectors, and rearms the refusal and
// overrun logs.
void MacroEngine::ClearCounts()
{
    counts_.fill(0);
    for (auto& labels : labels_)
        labels.clear();
    refusalLogged_.fill(false);
    overrunReported_.fill(false);
}

int MacroEngine::InstructionCount(int slot) const
{
    return slot >= 0 && slot < kMacroSlotCount ? counts_[static_cast<std::size_t>(slot)] : 0;
}

// An out-of-range slot or index gets a shared default instruction. An index past the loaded count
// but inside the slot returns whatever the vector holds there.
const MacroInstruction& MacroEngine::Instruction(int slot, int index) const
{
    static const MacroInstruction none;
    if (slot < 0 || slot >= kMacroSlotCount || index < 0 || index >= kMacroInstructionSlots)
        return none;
    return slots_[static_cast<std::size_t>(slot)][static_cast<std::size_t>(index)];
}

// ---- Running ---------------------------------------------------------------------------------------------------

void MacroEngine::RunMacro(int slot)
{
    if (slot < 0 || slot >= kMacroSlotCount)
        return;
    // Both block offset words are zeroed at each top-level run, so offsets a macro sets for opcode
    // 12 last only for that run and its sub-macro.
    context_.registers.set(SystemArea::Area, SystemArea::BlockOffsets, 0);
    context_.registers.set(SystemArea::Area, SystemArea::BlockOffsets + 1, 0);
    // One budget covers the macro and any sub-macro it calls.
    stepsLeft_ = stepBudget_;
    // Execute returns false only when the budget ran out.
    if (!Execute(slot, false)) {
        const auto s = static_cast<std::size_t>(slot);
        // Reported once per slot until a reload or ClearCounts. The text goes to the eventLog_
        // callback when one is set, otherwise to the context's event list.
        if (!overrunReported_[s]) {
            overrunReported_[s] = true;
            const QString text = QStringLiteral("宏 %1 运行超过 %2 步,已中止 ！").arg(MacroFileName(slot)).arg(stepBudget_);
            qWarning().noquote() << MacroFileName(slot) << "ran past its budget of" << stepBudget_
                                 << "steps and was stopped";
            if (eventLog_)
                eventLog_(text);
            else
                context_.events.Add_OccurrenceItems(text);
        }
    }
    // An overrun leaves stepsLeft_ negative, which counts as 0: with a budget of 1,000 and
    // stepsLeft_ at −5, this records 1,000.
    lastRunSteps_ = stepBudget_ - std::max(stepsLeft_, 0);
}

// The tick counter that opcode 33 stores advances only while the clock macro is loaded.
void MacroEngine::RunClockMacro()
{
    if (InstructionCount(kClockMacroSlot) <= 0)
        return;
    ++tickCounter_;
    RunMacro(kClockMacroSlot);
}

// Charges cost against the shared budget and fails once it goes negative, so a run may use exactly
// the budget: with 3 left, three one-step instructions pass and the fourth fails.
bool MacroEngine::Step(int cost)
{
    stepsLeft_ -= cost;
    return stepsLeft_ >= 0;
}

// Binary search for the first instruction carrying the label. Execute's ++pc_ then resumes just
// after the label. An unknown label returns the count, and the ++ takes pc_ past the count, so the
// macro ends as if it reached End.
int MacroEngine::LabelIndex(int slot, std::uint16_t label) const
{
    const auto& labels = labels_[static_cast<std::size_t>(slot)];
    const auto it = std::lower_bound(labels.begin(), labels.end(), label,
                                     [](const auto& entry, std::uint16_t number) { return entry.first < number; });
    if (it == labels.end() || it->first != label)
        return counts_[static_cast<std::size_t>(slot)];
    return it->second;
}

// runningSlot_ tells Refuse which slot to log against. The Restore guard puts the caller's slot
// back on every return, so refusals after a sub-macro call are logged against the caller again.
bool MacroEngine::Execute(int slot, bool subMacro)
{
    const auto s = static_cast<std::size_t>(slot);
    const int count = counts_[s];
    const std::vector<MacroInstruction>& program = slots_[s];
    const int callerSlot = runningSlot_;
    runningSlot_ = slot;
    struct Restore {
        int& running;
        int slot;
        ~Restore() { running = slot; }
    } restore{runningSlot_, callerSlot};

    // pc_ is a member so that jumps and Refuse can see it; each instruction, labels included,
    // costs one step before it runs.
    for (pc_ = 0; pc_ < count; ++pc_) {
        if (!Step(1))
            return false;
        const MacroInstruction& in = program[static_cast<std::size_t>(pc_)];
        const auto& ops = in.operands;
        switch (in.opcode) {
        case kAdd: case kSubtract: case kMultiply: case kDivide: case kModulo:
        case kAnd: case kOr: case kXor: case kShiftLeft: case kShiftRight:
            Arithmetic(in);
            break;
        case kMove: Move(in); break;
        case kBlockCopy: BlockCopy(in); break;
        case kFill: Fill(in); break;
        case kText: Text(in); break;
        case kJumpEqual: case kJumpNotEqual: case kJumpAbove: case kJumpAboveOrEqual:
        case kJumpBelow: case kJumpBelowOrEqual: case kJumpAndZero: case kJumpAndNotZero: {
            std::uint32_t a = 0, b = 0;
            // An operand that cannot be read leaves the jump untaken.
            if (!ReadValue(ops[1], Wide(in), &a) || !ReadValue(ops[2], Wide(in), &b))
                break;
            bool jump = false;
            switch (in.opcode) {
            case kJumpEqual: jump = a == b; break;
            case kJumpNotEqual: jump = a != b; break;
            case kJumpAbove: jump = a > b; break;
            case kJumpAboveOrEqual: jump = a >= b; break;
            case kJumpBelow: jump = a < b; break;
            case kJumpBelowOrEqual: jump = a <= b; break;
            case kJumpAndZero: jump = (a & b) == 0; break;
            default: jump = (a & b) != 0; break;
            }
            // The label number is operand 2's own field, whatever its selector.
            if (jump)
                pc_ = LabelIndex(slot, ops[2].value);
            break;
        }
        case kJumpBitSet: case kJumpBitClear: {
            BitRef bit;
            if (!ResolveBit(ops[0], &bit))
                break;
            // Opcode 23 jumps on a set bit and 24 on a clear one; an unresolvable bit operand does
            // neither.
            if (BitValue(bit) == (in.opcode == kJumpBitSet))
                pc_ = LabelIndex(slot, ops[1].value);
            break;
        }
        case kJump:
            pc_ = LabelIndex(slot, ops[0].value);
            break;
        case kCallSubMacro: {
            // One level only: a sub-macro's own calls are ignored.
            if (subMacro)
                break;
            // The low byte plus one picks the slot, so slot 0 is never called: value 4 calls slot
            // 5.
            const int target = (ops[0].value & 0xFF) + 1;
            if (target >= kMacroSlotCount) {
                Refuse("calls a sub-macro beyond 16");
                break;
            }
            // Execute restarts pc_ at 0 for the callee, so the caller's position is saved and put
            // back. A budget overrun inside the sub-macro also ends the caller.
            const int caller = pc_;
            if (!Execute(target, true))
                return false;
            pc_ = caller;
            break;
        }
        // End finishes only the current level; after a sub-macro's End its caller goes on.
        case kEnd: case kEnd2:
            return true;
        case kSetBit: case kResetBit: case kToggleBit: ChangeBit(in); break;
        case kTickCounter: TickToWords(in); break;
        case kSendBlock: SendBlock(in); break;
        case kTakeCollected: TakeCollected(in); break;
        case kNumberText: NumberText(in); break;
        case kDateText: DateText(in, false); break;
        case kTimeText: DateText(in, true); break;
        case kClearWord: ClearWord(in); break;
        case kFromUpperArea: FromUpperArea(in); break;
        case kFloatToInteger: FloatToInteger(in); break;
        case kIntegerToFloat: IntegerToFloat(in); break;
        case kTextCompare: TextCompare(in); break;
        case kToUpperArea: ToUpperArea(in); break;
        default:
            // Labels, and the opcodes that do nothing (0, 34, 40..42, above 48).
            break;
        }
        // Block copies and fills charge extra steps inside their handlers; this stops the run
        // after an overrun they caused.
        if (stepsLeft_ < 0)
            return false;
    }
    return true;
}

// pc_ still points at the running slot's current instruction, so the log names the instruction
// that was refused.
void MacroEngine::Refuse(const char* why)
{
    const auto s = static_cast<std::size_t>(runningSlot_);
    if (refusalLogged_[s])
        return;
    refusalLogged_[s] = true;
    const MacroInstruction& in = slots_[s][static_cast<std::size_t>(pc_)];
    qWarning().noquote() << MacroFileName(runningSlot_) << "instruction" << pc_ << "(opcode" << int{in.opcode} << ")"
                         << why << "and does nothing; further refusals of this macro are not logged";
}

// ---- Operands --------------------------------------------------------------------------------------------------

bool MacroEngine::ServerWriteApplies() const
{
    // Sending needs a link object, RunMode 1 and a connected link; without them writes stay local.
    return link_ != nullptr && context_.state.RunMode == 1 && link_->Connected();
}

// One word block message holding the words from address onward.
void MacroEngine::SendWords(int area, int address, std::span<const std::uint16_t> words)
{
    if (!ServerWriteApplies() || words.empty())
        return;
    link_->SendLinkMessage(
        wire::BuildWordBlock(static_cast<std::uint16_t>(area), static_cast<std::uint16_t>(address), words));
}

// A bit block that carries one word, 1 or 0.
void MacroEngine::SendBit(int relayArea, int index, bool bit)
{
    if (!ServerWriteApplies())
        return;
    const std::uint16_t words[1] = {static_cast<std::uint16_t>(bit ? 1 : 0)};
    link_->SendLinkMessage(
        wire::BuildBitBlock(static_cast<std::uint16_t>(relayArea), static_cast<std::uint16_t>(index), words));
}

// The whole range is checked before anything is read. A wide read joins two words: 0x5678 at
// address and 0x1234 at address + 1 give 0x12345678.
bool MacroEngine::ReadAt(int area, int address, bool wide, std::uint32_t* value)
{
    const WordImage& image = context_.registers;
    if (!image.validRange(area, address, wide ? 2 : 1)) {
        Refuse("reads a word outside its area");
        return false;
    }
    *value = image.get(area, address);
    if (wide)
        *value |= static_cast<std::uint32_t>(image.get(area, address + 1)) << 16;
    return true;
}

// Selector 0 gives the 16-bit value field, zero-extended even for wide reads; selector 2 with
// value 100 reads word 100 of area 1.
bool MacroEngine::ReadValue(const MacroOperand& operand, bool wide, std::uint32_t* value)
{
    const int s = Selector(operand);
    if (s == 0) {
        *value = operand.value;
        return true;
    }
    return ReadAt(s - 1, operand.value, wide, value);
}

bool MacroEngine::StoreAt(int area, int address, bool wide, std::uint32_t value)
{
    WordImage& image = context_.registers;
    if (!image.validRange(area, address, wide ? 2 : 1)) {
        Refuse("writes a word outside its area");
        return false;
    }
    image.set(area, address, Low(value));
    if (wide)
        image.set(area, address + 1, High(value));
    return true;
}

// Stores locally and never sends; arithmetic and opcode 33 write through here.
bool MacroEngine::Store(const MacroOperand& destination, bool wide, std::uint32_t value)
{
    const int s = Selector(destination);
    if (s == 0) {
        Refuse("has a constant as its destination");
        return false;
    }
    return StoreAt(s - 1, destination.value, wide, value);
}

// Only opcode 48 reaches area 8 and only the others area 0, so one rule serves both.
bool MacroEngine::StoreAndSend(int area, int address, bool wide, std::uint32_t value)
{
    // The mask makes a narrow value match the single word it is compared with below.
    if (!wide)
        value &= 0xFFFF;
    const bool toServer = (area == 0 || area == 8) && ServerWriteApplies();
    if (!toServer)
        return StoreAt(area, address, wide, value);
    // When sending applies, an unchanged value is neither written nor sent, so repeating a move
    // makes no traffic.
    std::uint32_t current = 0;
    if (!ReadAt(area, address, wide, &current))
        return false;
    if (current == value)
        return true;
    StoreAt(area, address, wide, value);
    // Both words are built, but a narrow store sends only the first.
    const std::uint16_t words[2] = {Low(value), High(value)};
    SendWords(area, address, std::span<const std::uint16_t>(words, wide ? 2 : 1));
    return true;
}

bool MacroEngine::StoreAndSend(const MacroOperand& destination, bool wide, std::uint32_t value)
{
    if (Selector(destination) == 0) {
        Refuse("has a constant as its destination");
        return false;
    }
    return StoreAndSend(Selector(destination) - 1, destination.value, wide, value);
}

// Selectors 1 and 2 address a bit of a word in register area 0 or 1. Selectors 3 and 4 address a
// relay through BitIndexForType, using the link-1 controller type.
bool MacroEngine::ResolveBit(const MacroOperand& operand, BitRef* bit)
{
    const int s = Selector(operand);
    // High nibble of the area byte: the bit within the word, or the number handed to
    // BitIndexForType for relays.
    const int number = operand.area >> 4;
    if (s == 1 || s == 2) {
        if (!context_.registers.valid(s - 1, operand.value)) {
            Refuse("tests or changes a bit of a word outside its area");
            return false;
        }
        *bit = {false, s - 1, operand.value, number};
        return true;
    }
    if (s == 3 || s == 4) {
        const int type = context_.plcTypes.link1;
        int relayArea = 0;
        if (s == 4)
            relayArea = type >= 0 && type < static_cast<int>(kSelector4RelayArea.size())
                            ? kSelector4RelayArea[static_cast<std::size_t>(type)]
                            : -1;
        if (relayArea < 0) {
            Refuse("names a relay area the controller type has not");
            return false;
        }
        const int index = BitIndexForType(type, relayArea, operand.value, number);
        if (!context_.relays.valid(relayArea, index)) {
            Refuse("names a relay outside its area");
            return false;
        }
        *bit = {true, relayArea, index, 0};
        return true;
    }
    // Covers selectors 0 and 5..7.
    Refuse("has a bit operand with a selector other than 1..4");
    return false;
}

bool MacroEngine::BitValue(const BitRef& bit) const
{
    if (bit.relay)
        return context_.relays.get(bit.area, bit.index) != 0;
    return (context_.registers.get(bit.area, bit.index) >> bit.bit & 1) != 0;
}

// Read-modify-write of one bit: word 0x0004 with bit 0 turned on becomes 0x0005.
void MacroEngine::SetBitValue(const BitRef& bit, bool on)
{
    if (bit.relay) {
        context_.relays.set(bit.area, bit.index, on);
        return;
    }
    const std::uint16_t word = context_.registers.get(bit.area, bit.index);
    const auto mask = static_cast<std::uint16_t>(1u << bit.bit);
    context_.registers.set(bit.area, bit.index, static_cast<std::uint16_t>(on ? word | mask : word & ~mask));
}

// ---- Instructions ----------------------------------------------------------------------------------------------

void MacroEngine::Arithmetic(const MacroInstruction& in)
{
    // Results wrap at 32 bits, and a narrow Store keeps only the low word: 0xFFFF + 1 stores 0,
    // and 0 − 1 stores 0xFFFF. A shift uses only the low 5 bits of its count, so a shift by 33
    // shifts by 1.
    const bool wide = Wide(in);
    std::uint32_t a = 0, b = 0;
    if (!ReadValue(in.operands[1], wide, &a) || !ReadValue(in.operands[2], wide, &b))
        return;
    std::uint32_t r = 0;
    switch (in.opcode) {
    case kAdd: r = a + b; break;
    case kSubtract: r = a - b; break;
    case kMultiply: r = a * b; break;
    // A divisor 0 counts as 1: x div 0 = x, x mod 0 = 0.
    case kDivide: r = a / (b == 0 ? 1 : b); break;
    case kModulo: r = a % (b == 0 ? 1 : b); break;
    case kAnd: r = a & b; break;
    case kOr: r = a | b; break;
    case kXor: r = a ^ b; break;
    case kShiftLeft: r = a << (b & 31); break;
    default: r = a >> (b & 31); break;
    }
    Store(in.operands[0], wide, r);
}

void MacroEngine::Move(const MacroInstruction& in)
{
    const MacroOperand& d = in.operands[0];
    const MacroOperand& a = in.operands[1];
    const bool wide = Wide(in);
    std::uint32_t value = 0;
    // With area byte 0x30 (selector 0, nibble 3), value 0x0010 and flags 0x21, the value is 0x10 +
    // 3 × 65536 + 2 × 1048576 = 0x230010.
    if (Selector(a) == 0) {
        // A constant source is 24 bits: the value field, area byte bits 4..7 and flag bits 4..7 above it.
        value = a.value + static_cast<std::uint32_t>(a.area >> 4) * 65536u +
                static_cast<std::uint32_t>(in.flags >> 4) * 1048576u;
    } else if (!ReadValue(a, wide, &value)) {
        return;
    }
    // A narrow destination keeps only the low 16 bits of a 24-bit constant.
    StoreAndSend(d, wide, value);
}

void MacroEngine::BlockCopy(const MacroInstruction& in)
{
    const MacroOperand& d = in.operands[0];
    const MacroOperand& a = in.operands[1];
    std::uint32_t n32 = 0;
    if (!ReadValue(in.operands[2], Wide(in), &n32))
        return;
    if (Selector(d) == 0 || Selector(a) == 0) {
        Refuse("copies a block from or to a constant");
        return;
    }
    WordImage& image = context_.registers;
    const std::int64_t n = n32;
    // The first block offset word shifts the destination and the second shifts the source.
    const std::int64_t to = d.value + std::int64_t{image.get(SystemArea::Area, SystemArea::BlockOffsets)};
    const std::int64_t from = a.value + std::int64_t{image.get(SystemArea::Area, SystemArea::BlockOffsets + 1)};
    const std::int64_t end = to + n;
    // A copy past kLastCopyWord, or one ending in the refused band, returns without Refuse:
    // destination 8,190 with 20 words ends at 8,210 and is dropped.
    if (end > kLastCopyWord || from + n > kLastCopyWord || (end >= kRefusedCopyFirst && end <= kRefusedCopyLast))
        return;
    // n / 32 extra steps, so 100 words cost 3 more; after an overrun nothing is copied.
    if (!Step(static_cast<int>(n / kWordsPerStep)))
        return;
    const int toArea = Selector(d) - 1, fromArea = Selector(a) - 1;
    bool changed = false;
    for (std::int64_t i = 0; i < n; ++i) {
        const int t = static_cast<int>(to + i);
        const std::uint16_t v = image.get(fromArea, static_cast<int>(from + i));
        // Only differing words are written, and whether any differed decides whether anything is
        // sent.
        if (image.get(toArea, t) != v) {
            image.set(toArea, t, v);
            changed = true;
        }
    }
    // Only a changed copy into area 0 is sent, and then the first 30 words from the destination
    // start go out, whether or not those particular words changed.
    if (toArea == 0 && changed && ServerWriteApplies()) {
        std::array<std::uint16_t, kCopySendMaxWords> words{};
        const int sent = static_cast<int>(std::min<std::int64_t>(n, kCopySendMaxWords));
        for (int i = 0; i < sent; ++i)
            words[static_cast<std::size_t>(i)] = image.get(0, static_cast<int>(to) + i);
        SendWords(0, static_cast<int>(to), std::span<const std::uint16_t>(words.data(), static_cast<std::size_t>(sent)));
    }
}

// Writes the low 16 bits of value into n consecutive words. Unlike a block copy, it adds no block
// offsets and sends nothing.
void MacroEngine::Fill(const MacroInstruction& in)
{
    const MacroOperand& d = in.operands[0];
    std::uint32_t value = 0, n32 = 0;
    if (!ReadValue(in.operands[1], Wide(in), &value) || !ReadValue(in.operands[2], Wide(in), &n32))
        return;
    if (Selector(d) == 0) {
        Refuse("fills a constant");
        return;
    }
    const std::int64_t n = n32;
    // An oversized fill returns without Refuse.
    if (d.value + n > kLastCopyWord)
        return;
    // Costs the same as a block copy: one extra step every 32 words.
    if (!Step(static_cast<int>(n / kWordsPerStep)))
        return;
    WordImage& image = context_.registers;
    for (std::int64_t i = 0; i < n; ++i)
        image.set(Selector(d) - 1, static_cast<int>(d.value + i), Low(value));
}

void MacroEngine::Text(const MacroInstruction& in)
{
    const MacroOperand& d = in.operands[0];
    if (Selector(d) == 0) {
        Refuse("writes a text to a constant");
        return;
    }
    const int area = Selector(d) - 1;
    // A 5-byte text needs (5 + 1) / 2 = 3 words.
    if (!context_.registers.validRange(area, d.value, (in.textLength + 1) / 2)) {
        Refuse("writes a text past the end of its area");
        return;
    }
    WriteTextToRegisters(context_.registers, area,
                         QByteArrayView(reinterpret_cast<const char*>(in.text.data()), in.textLength), d.value,
                         in.textLength);
}

// A bit that already has the wanted value is neither written nor sent. Only area 0 changes are
// sent: a relay as a bit message, a register bit as its whole word.
void MacroEngine::ChangeBit(const MacroInstruction& in)
{
    BitRef bit;
    if (!ResolveBit(in.operands[0], &bit))
        return;
    const bool before = BitValue(bit);
    const bool after = in.opcode == kSetBit ? true : in.opcode == kResetBit ? false : !before;
    if (before == after)
        return;
    SetBitValue(bit, after);
    if (bit.area != 0)
        return;
    if (bit.relay) {
        SendBit(0, bit.index, after);
    } else {
        const std::uint16_t word[1] = {context_.registers.get(0, bit.index)};
        SendWords(0, bit.index, word);
    }
}

// Always writes two words, whatever the flag, and never sends.
void MacroEngine::TickToWords(const MacroInstruction& in)
{
    Store(in.operands[0], true, tickCounter_);
}

// Operand 1 is a byte count rounded up to words, so 7 bytes send 4 words, capped at 200. The words
// are read from the operand's area but always sent as area 0 at the same address.
void MacroEngine::SendBlock(const MacroInstruction& in)
{
    const MacroOperand& d = in.operands[0];
    std::uint32_t bytes = 0;
    if (!ReadValue(in.operands[1], Wide(in), &bytes))
        return;
    if (Selector(d) == 0) {
        Refuse("sends a block of a constant");
        return;
    }
    const int n = static_cast<int>(std::min<std::int64_t>((std::int64_t{bytes} + 1) / 2, kSendBlockMaxWords));
    // A block reaching kSendBlockEnd is dropped without Refuse.
    if (d.value + n > kSendBlockEnd || !ServerWriteApplies())
        return;
    std::array<std::uint16_t, kSendBlockMaxWords> words{};
    const int area = Selector(d) - 1;
    for (int i = 0; i < n; ++i)
        words[static_cast<std::size_t>(i)] = context_.registers.get(area, d.value + i);
    SendWords(0, d.value, std::span<const std::uint16_t>(words.data(), static_cast<std::size_t>(n)));
}

// Copies CollectCount words from the ring at CollectBuffer to d and stores the count at a, all in
// the system area. The selector of a only decides whether to copy: with 0 the ring is just
// emptied.
void MacroEngine::TakeCollected(const MacroInstruction& in)
{
    const MacroOperand& d = in.operands[0];
    const MacroOperand& a = in.operands[1];
    WordImage& image = context_.registers;
    constexpr int area = SystemArea::Area;
    // The receive thread appends to the ring under the same lock, so no word it collects between the copy and
    // the clearing of the count is lost.
    const std::lock_guard lock(context_.collectRingLock);
    if (Selector(a) > 0) {
        const int count = image.get(area, SystemArea::CollectCount);
        if (count > kCollectRingWords || !image.valid(area, a.value) || !image.validRange(area, d.value, count)) {
            // Nothing is copied, but the ring is emptied all the same, as the instruction always does.
            Refuse("takes the collected words to a place outside area 1");
        } else {
            image.set(area, a.value, static_cast<std::uint16_t>(count));
            for (int i = 0; i < count; ++i)
                image.set(area, d.value + i, image.get(area, SystemArea::CollectBuffer + i));
        }
    }
    // Cleared in every case, so the next collected word goes to the start of the ring.
    image.set(area, SystemArea::CollectCount, 0);
}

void MacroEngine::NumberText(const MacroInstruction& in)
{
    const MacroOperand& d = in.operands[0];
    const MacroOperand& a = in.operands[1];
    const bool wide = Wide(in);
    std::uint32_t raw = 0, decimals = 0;
    if (!ReadValue(a, wide, &raw) || !ReadValue(in.operands[2], wide, &decimals))
        return;
    // A constant is unsigned; a word is signed at its width.
    qint64 value = raw;
    if (Selector(a) != 0)
        value = wide ? qint64{static_cast<std::int32_t>(raw)} : qint64{static_cast<std::int16_t>(raw)};
    const int places = static_cast<int>(std::min<std::uint32_t>(decimals, kMaxDecimals));
    QString text = places > 0 ? FormatFixedDecimal(value, places) : QString::number(value);
    // Padded on the right with spaces to 8 characters, or 12 when wide; a longer text keeps its
    // full length.
    text = text.leftJustified(wide ? 12 : 8, QLatin1Char(' '));
    const int n = static_cast<int>(text.size());
    // The text always goes to the system area; d's selector is not consulted.
    if (!context_.registers.validRange(SystemArea::Area, d.value, (n + 1) / 2)) {
        Refuse("writes a number text past the end of area 1");
        return;
    }
    WriteTextToRegisters(context_.registers, SystemArea::Area, QByteArrayView(text.toLatin1()), d.value, n);
}

void MacroEngine::DateText(const MacroInstruction& in, bool time)
{
    const MacroOperand& d = in.operands[0];
    // A now_ callback replaces the system clock when it is set.
    const QDateTime now = now_ ? now_() : QDateTime::currentDateTime();
    const QByteArray text = time ? now.time().toString(QStringLiteral("H:mm:ss")).toLatin1()
                                 : now.date().toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
    // The date is followed by a zero word, the time by a zero byte: the field is one character longer than the
    // text for the time, two for the date.
    const int n = static_cast<int>(text.size()) + (time ? 1 : 2);
    if (!context_.registers.validRange(SystemArea::Area, d.value, (n + 1) / 2)) {
        Refuse("writes a date or time text past the end of area 1");
        return;
    }
    WriteTextToRegisters(context_.registers, SystemArea::Area, QByteArrayView(text), d.value, n);
}

void MacroEngine::ClearWord(const MacroInstruction& in)
{
    // Writes word operands[0].value of the system area whatever its selector, and never sends.
    StoreAt(SystemArea::Area, in.operands[0].value, false, 0);
}

void MacroEngine::FromUpperArea(const MacroInstruction& in)
{
    const MacroOperand& a = in.operands[1];
    std::uint32_t value = 0;
    // The source area is 7 + selector, so selector 1 reads area 8; the destination follows the
    // usual selector rule.
    if (ReadAt(7 + Selector(a), a.value, Wide(in), &value))
        StoreAndSend(in.operands[0], Wide(in), value);
}

bool MacroEngine::ConversionSource(const MacroInstruction& in, std::uint32_t* bits)
{
    if (Selector(in.operands[1]) == 0 || Selector(in.operands[0]) == 0) {
        Refuse("converts from or to a constant");
        return false;
    }
    // Two words, low first, whatever the 32-bit flag says.
    return ReadValue(in.operands[1], true, bits);
}

void MacroEngine::FloatToInteger(const MacroInstruction& in)
{
    std::uint32_t bits = 0;
    if (!ConversionSource(in, &bits))
        return;
    // The two words are taken as the bit pattern of an IEEE single.
    const float x = std::bit_cast<float>(bits);
    if (!std::isfinite(x)) {
        Refuse("converts a float that is not a number");
        return;
    }
    // Nearest integer, a tie to the even one; the sign is applied to the rounded magnitude.
    const double magnitude = std::nearbyint(std::fabs(static_cast<double>(x)));
    const double rounded = x < 0 ? -magnitude : magnitude;
    // Checked in double, so a float such as 2^31 is refused rather than cast out of range.
    if (rounded < std::numeric_limits<std::int32_t>::min() || rounded > std::numeric_limits<std::int32_t>::max()) {
        Refuse("converts a float beyond the 32-bit integers");
        return;
    }
    StoreAndSend(in.operands[0], true, static_cast<std::uint32_t>(static_cast<std::int32_t>(rounded)));
}

void MacroEngine::IntegerToFloat(const MacroInstruction& in)
{
    std::uint32_t bits = 0;
    if (!ConversionSource(in, &bits))
        return;
    // The words are taken as a signed 32-bit integer; values above 2^24 may round in the float.
    const float x = static_cast<float>(static_cast<std::int32_t>(bits));
    StoreAndSend(in.operands[0], true, std::bit_cast<std::uint32_t>(x));
}

// Operand values are addresses in the system area, with their selectors ignored, and operand 2's
// value is the word count itself. Comparing 3 words at 100 with 3 at 200 writes the result to word
// 103, and a count of 0 writes 1.
void MacroEngine::TextCompare(const MacroInstruction& in)
{
    const int to = in.operands[0].value, from = in.operands[1].value;
    const int n = std::min<int>(in.operands[2].value, kTextCompareMaxWords);
    const WordImage& image = context_.registers;
    constexpr int area = SystemArea::Area;
    if (!image.validRange(area, to, n + 1) || !image.validRange(area, from, n)) {
        Refuse("compares texts past the end of area 1");
        return;
    }
    bool equal = true;
    for (int i = 0; i < n && equal; ++i)
        equal = image.get(area, to + i) == image.get(area, from + i);
    // The result word is written locally and never sent.
    context_.registers.set(area, to + n, equal ? 1 : 0);
}

void MacroEngine::ToUpperArea(const MacroInstruction& in)
{
    const MacroOperand& d = in.operands[0];
    std::uint32_t value = 0;
    if (!ReadValue(in.operands[1], Wide(in), &value))
        return;
    // The destination area is 7 + selector; StoreAndSend sends only when that comes to area 8,
    // which is selector 1.
    StoreAndSend(7 + Selector(d), d.value, Wide(in), value);
}

} // namespace tarvo
