// The macro engine over the runtime's images: the loader (hand-assembled files and the builder's), every opcode
// group from tables of cases, sub-macros, the server writes of run mode 1 and the step budget.
#include "protocol/word_frame_decoder.h"
#include "runtime/engine/link_send_path.h"
#include "runtime/engine/macro_engine.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/shared_routines.h"
#include "tools/kit/macro_builder.h"

#include <QStringList>
#include <bit>
#include <chrono>
#include <cstring>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <variant>

using namespace tarvo;
using fixtures::Bit;
using fixtures::Const;
using fixtures::MacroBuilder;
using fixtures::Word;

namespace {

// Stands in for the engine's send path: each message is kept as raw bytes instead of being sent,
// and `connected` decides whether the engine sees a live link. The block-header pair keeps no
// state, because the getter returns a value-initialised header and the setter drops its argument.
class RecordingLink : public LinkSendPath {
public:
    // Cases set this to false to check that a disconnected link gets no server writes, even in run
    // mode 1.
    bool connected = true;
    // Holds one entry per SendLinkMessage call, in call order; tests count sends by its size and
    // clear it themselves, since SetUp does not.
    std::vector<wire::Bytes> sent;
    bool Connected() const override { return connected; }
    void SendLinkMessage(const wire::Bytes& message) override { sent.push_back(message); }
    BlockHeader LastReceivedBlock() const override { return {}; }
    void SetLastReceivedBlock(BlockHeader) override {}

    // The messages sent so far, decoded as the server reads them.
    std::vector<wire::ServerBound> Messages() const
    {
        // A single decoder is fed every recorded message in send order, so the result lists
        // decoded messages in the order they were sent.
        wire::ServerBoundDecoder decoder;
        std::vector<wire::ServerBound> out;
        for (const auto& m : sent) {
            decoder.Feed(m.data(), m.size());
            // Next yields an empty optional once no complete message is left, so this drains
            // everything the last feed finished.
            while (auto message = decoder.Next())
                out.push_back(*message);
        }
        // Tests compare these with std::get on the expected alternative, so a message of the other
        // kind fails the test rather than passing.
        return out;
    }
};

// Builds the expected word write for comparison with a decoded message; the ints are narrowed to
// the 16-bit wire fields, e.g. Words(0, 200, {0x2345, 0x0001}) is area 0, address 200, low word
// first.
wire::WordBlock Words(int area, int address, std::vector<std::uint16_t> words)
{
    return {static_cast<std::uint16_t>(area), static_cast<std::uint16_t>(address), std::move(words)};
}
// A relay write carries one word that is 1 or 0, e.g. Bits(0, 6, true) is relay 6 of area 0 with
// the word {1}.
wire::BitBlock Bits(int area, int address, bool on)
{
    return {static_cast<std::uint16_t>(area), static_cast<std::uint16_t>(address), {static_cast<std::uint16_t>(on)}};
}

// Each test gets a fresh runtime, an engine bound to it, the recording link and a list of reported
// events.
class MacroEngineTest : public ::testing::Test {
protected:
    // Also called again between the cases of a table: the images start empty for each.
    void SetUp() override
    {
        runtime.registers.clear();
        runtime.relays.clear();
        runtime.plcTypes = {};
        // Run mode 1 is the only mode in which writes to the first area go to the link, so every
        // test that counts messages depends on this default.
        runtime.state.RunMode = 1;
        // Rebinding on every SetUp is harmless because the same link object is passed each time;
        // its recorded messages survive SetUp.
        engine->SetLink(&link);
        // Events are reports such as the step-budget message, which the budget test counts and
        // searches for the macro's file name.
        engine->SetEventLog([this](const QString& text) { events << text; });
        // A fixed clock makes the date and time texts deterministic; DateAndTimeTexts swaps in
        // another clock for its second half.
        engine->SetClock([] { return QDateTime(QDate(2024, 3, 5), QTime(9, 7, 8)); });
    }

    std::uint16_t W(int area, int address) const { return runtime.registers.get(area, address); }
    void SetW(int area, int address, std::uint16_t value) { runtime.registers.set(area, address, value); }
    // Stores a 32-bit value as two words, low first: 0x00020001 puts 1 at `address` and 2 at
    // `address + 1`.
    void SetLong(int area, int address, std::uint32_t value)
    {
        SetW(area, address, static_cast<std::uint16_t>(value));
        SetW(area, address + 1, static_cast<std::uint16_t>(value >> 16));
    }
    // The high word is widened before the shift, so the shift happens on 32 bits and the inverse
    // of SetLong is exact.
    std::uint32_t Long(int area, int address) const
    {
        return W(area, address) | static_cast<std::uint32_t>(W(area, address + 1)) << 16;
    }

    // Loads the macro into slot (Initial unless said) and runs it.
    void Run(const MacroBuilder& macro, int slot = kInitialMacroSlot)
    {
        // LoadMacro returns the number of instructions it loaded; matching the builder's count
        // catches a parse that stopped early. A failed ASSERT returns from this helper only, so
        // the macro then does not run.
        const auto data = macro.Data();
        ASSERT_EQ(engine->LoadMacro(slot, data), macro.Count());
        engine->RunMacro(slot);
    }
    // Loads without running, for sub-macro slots or for macros that a test later runs itself with
    // RunMacro.
    void Load(int slot, const MacroBuilder& macro) { ASSERT_EQ(engine->LoadMacro(slot, macro.Data()), macro.Count()); }

    RuntimeContext runtime;
    // Members are built in declaration order, so `runtime` already exists when the engine is
    // constructed over it.
    std::unique_ptr<MacroEngine> engine = std::make_unique<MacroEngine>(runtime);
    RecordingLink link;
    QStringList events;
};

// ---- Loader ----------------------------------------------------------------------------------------------------

TEST_F(MacroEngineTest, HandAssembledFileLoadsEveryGroupAndRuns)
{
    // Count 6 at bytes 4..5; bytes 0..3 and 6..15 are not read.
    const std::vector<std::uint8_t> file{
        0xDE, 0xAD, 0xBE, 0xEF, 0x06, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA,
        // move, 32-bit, flags high nibble 0x2: area 0 word 10 := constant 0x2_5_1234 (24 bits)
        0x0B, 0x21, 0x01, 0x0A, 0x00, 0x50, 0x34, 0x12,
        // add: area 2 word 0 := area 0 word 10 + 1 (16 bits)
        0x01, 0x00, 0x03, 0x00, 0x00, 0x01, 0x0A, 0x00, 0x00, 0x01, 0x00,
        // opcode 34: counted, nothing follows
        0x22,
        // text "Hi!" into area 1 word 300
        0x0E, 0x00, 0x02, 0x2C, 0x01, 0x03, 'H', 'i', '!',
        // set bit 5 of area 1 word 400
        0x1E, 0x00, 0x52, 0x90, 0x01,
        // end
        0x1C,
        // after the end: a move that never runs
        0x0B, 0x00, 0x03, 0x05, 0x00, 0x00, 0x63, 0x00};
    // The loader returns the header count only when every counted instruction parses; bytes past
    // the counted ones are not loaded.
    ASSERT_EQ(engine->LoadMacro(kInitialMacroSlot, file), 6);
    // Parsing must keep the whole flags byte, including the high nibble that the 24-bit result
    // checked below depends on.
    EXPECT_EQ(engine->Instruction(0, 0).flags, 0x21);
    // An opcode with no operand bytes still takes an instruction slot of its own.
    EXPECT_EQ(engine->Instruction(0, 2).opcode, 34);
    // The text instruction records its character count, three for "Hi!".
    EXPECT_EQ(engine->Instruction(0, 3).textLength, 3);
    engine->RunMacro(kInitialMacroSlot);
    // The 24-bit constant spans two words: 0x1234 in the low word and 0x0025 in the high word.
    EXPECT_EQ(Long(0, 10), 0x251234u);
    // The 16-bit add reads only the low word: 0x1234 + 1 = 0x1235.
    EXPECT_EQ(W(2, 0), 0x1235);
    // 'H' is 0x48 and 'i' is 0x69; the first character goes into the low byte.
    EXPECT_EQ(W(1, 300), 0x6948);   // "Hi", first character low
    EXPECT_EQ(W(1, 301), 0x0021);   // "!" with a zero high byte
    // The text writes no terminator word, so the word after it stays 0.
    EXPECT_EQ(W(1, 302), 0);
    // Only bit 5 is set, so the word reads 32.
    EXPECT_EQ(W(1, 400), 1 << 5);
    EXPECT_EQ(W(2, 5), 0);
}

// Trace: word 0 starts at 4, and each pass adds 3 to word 1 and takes 1 from word 0. After four
// passes word 0 equals the 0 it is compared with, the jump is not taken, and the marking move
// runs.
TEST_F(MacroEngineTest, HandAssembledLoopCountsDownWithLabelsAndJumps)
{
    const std::vector<std::uint8_t> file{
        0, 0, 0, 0, 0x05, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        // label 7
        0x1A, 0x00, 0x00, 0x07, 0x00,
        // area 0 word 1 := word 1 + 3
        0x01, 0x00, 0x01, 0x01, 0x00, 0x01, 0x01, 0x00, 0x00, 0x03, 0x00,
        // area 0 word 0 := word 0 - 1
        0x02, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00,
        // jump to label 7 while word 0 <> word 7 of area 2 (0): operand 2 is B and names the label
        0x10, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x03, 0x07, 0x00,
        // end of the loop: mark it
        0x0B, 0x00, 0x01, 0x02, 0x00, 0x00, 0xAA, 0x00};
    SetW(0, 0, 4);
    ASSERT_EQ(engine->LoadMacro(kInitialMacroSlot, file), 5);
    engine->RunMacro(kInitialMacroSlot);
    // Four passes × 3 = 12.
    EXPECT_EQ(W(0, 1), 12);
    EXPECT_EQ(W(0, 0), 0);
    EXPECT_EQ(W(0, 2), 0xAA);
}

// Every case loads into the same Clock slot and checks both the returned count and the count the
// engine stores.
TEST_F(MacroEngineTest, DamagedOrOversizedFilesLoadSafely)
{
    MacroBuilder three;
    three.Move(Word(0, 1), Const(1)).Move(Word(0, 2), Const(2)).Move(Word(0, 3), Const(3));
    auto cut = three.Data();
    // With one byte missing, the last instruction is incomplete, and the case expects the whole
    // load to count 0 rather than the two complete moves.
    cut.pop_back();   // the last instruction lacks its last byte

    MacroBuilder many;
    // 600 one-operand instructions exceed the slot capacity; the loader keeps
    // kMacroInstructionSlots of them instead of refusing the file.
    for (int i = 0; i < 600; ++i)
        many.One(43, Const(static_cast<std::uint16_t>(i)));

    // `what` labels a failing case, and `count` is expected both from LoadMacro and from
    // InstructionCount afterwards. Data with an argument is used where the case's header count
    // differs from the instructions built.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        int count;
    } cases[] = {
        {"empty", {}, 0},
        {"shorter than the count", {0, 0, 0, 0, 5}, 0},
        {"count 0", MacroBuilder().Move(Word(0, 1), Const(1)).Data(0), 0},
        {"ends inside an instruction", cut, 0},
        {"count beyond the instructions", three.Data(4), 0},
        {"more than 513", many.Data(), kMacroInstructionSlots},
        {"count above 513 over three instructions", three.Data(60000), 0},
    };
    // Because the slot is reused, a refused load must also replace the earlier count: after the
    // oversized case, the next case still expects 0.
    for (const auto& c : cases) {
        EXPECT_EQ(engine->LoadMacro(kClockMacroSlot, c.file), c.count) << c.what;
        EXPECT_EQ(engine->InstructionCount(kClockMacroSlot), c.count) << c.what;
    }
}

// Fifty of the 60 characters fill words 0..24 of area 2. Word 24 holds characters 49 and 50 ('x' =
// 0x78 twice), and the move after the text still lands, so the parser stepped over all 60 bytes in
// the file.
TEST_F(MacroEngineTest, LongTextKeepsFiftyCharactersAndTheNextInstructionStillParses)
{
    const std::string text(60, 'x');
    MacroBuilder macro;
    macro.Text(Word(2, 0), text).Move(Word(2, 100), Const(7));
    Run(macro);
    EXPECT_EQ(engine->Instruction(0, 0).textLength, kMacroTextBytes);
    EXPECT_EQ(W(2, 24), 0x7878);
    EXPECT_EQ(W(2, 25), 0);         // characters 51..60 are dropped
    EXPECT_EQ(W(2, 100), 7);
}

// Loading reuses a slot's instruction storage; an opcode stored without operands must not leave
// the old second instruction, the move of 2 into word 2, in effect.
TEST_F(MacroEngineTest, NotStoredOpcodesNeverRunThePreviousMacrosInstruction)
{
    Load(kInitialMacroSlot, MacroBuilder().Move(Word(0, 1), Const(1)).Move(Word(0, 2), Const(2)));
    // The new macro's instruction 1 has no operand bytes; in its slot stood the move of word 2.
    for (int opcode : {0, 34, 40, 41, 42, 49, 255}) {
        MacroBuilder next;
        next.Move(Word(0, 1), Const(9)).Bare(opcode);
        // Word 2 is cleared on each pass so that a stale move would show up.
        SetW(0, 2, 0);
        Run(next);
        EXPECT_EQ(W(0, 1), 9) << opcode;
        EXPECT_EQ(W(0, 2), 0) << "opcode " << opcode << " ran the old move";
        // Reloading the two-move macro gives each opcode the same stale instruction 1 to
        // overwrite.
        Load(kInitialMacroSlot, MacroBuilder().Move(Word(0, 1), Const(1)).Move(Word(0, 2), Const(2)));
    }
}

TEST_F(MacroEngineTest, ClearedCountsRunNothing)
{
    Load(kClockMacroSlot, MacroBuilder().One(43, Const(5)));
    engine->ClearCounts();
    // Word 5 of area 1 is set beforehand so that any run touching it would show.
    SetW(1, 5, 3);
    const auto ticks = engine->TickCounter();
    engine->RunClockMacro();
    EXPECT_EQ(W(1, 5), 3);
    EXPECT_EQ(engine->TickCounter(), ticks);   // no Clock macro: the tick counter stays
}

// ---- Arithmetic and logic (1..10) ------------------------------------------------------------------------------

TEST_F(MacroEngineTest, ArithmeticOnSixteenAndThirtyTwoBits)
{
    // Opcodes 1..10 as the results show: add, subtract, multiply, divide, remainder, and, or, xor,
    // shift left, shift right. Dividing by zero gives A and the remainder by zero gives 0. Shifts
    // use the low 5 bits of B on both widths: 32 shifts by 0, and 63 by 31.
    struct Case {
        int opcode;
        bool wide;
        std::uint32_t a, b, result;
    } cases[] = {
        {1, false, 65535, 1, 0},              {1, false, 1200, 34, 1234},
        {2, false, 0, 1, 65535},              {3, false, 300, 300, 90000 & 0xFFFF},
        {4, false, 7, 0, 7},                  {4, false, 7, 2, 3},
        {5, false, 7, 0, 0},                  {5, false, 7, 3, 1},
        {6, false, 0xF0F0, 0xFF00, 0xF000},   {7, false, 0xF0F0, 0x0F00, 0xFFF0},
        {8, false, 0xFFFF, 0x0F0F, 0xF0F0},   {9, false, 1, 15, 0x8000},
        {9, false, 1, 16, 0},                 {9, false, 1, 33, 2},   // low 5 bits of B: 33 shifts by 1
        {10, false, 0x8000, 15, 1},           {10, false, 0x8000, 32, 0x8000},
        {1, true, 0x0001FFFF, 1, 0x00020000}, {2, true, 0, 1, 0xFFFFFFFF},
        {3, true, 70000, 70000, 70000u * 70000u}, {4, true, 0x12345678, 0, 0x12345678},
        {5, true, 0x12345678, 0, 0},          {5, true, 100000, 30000, 10000},
        {9, true, 1, 31, 0x80000000},         {10, true, 0x80000000, 63, 1},
        {8, true, 0xFFFF0000, 0x00FFFF00, 0xFF00FF00},
    };
    for (const auto& c : cases) {
        // Re-running SetUp clears the images, so each case starts from zero words.
        SetUp();
        // A is stored at words 10..11 and B at words 20..21 of area 0; 16-bit cases read only the
        // low words.
        SetLong(0, 10, c.a);
        SetLong(0, 20, c.b);
        SetW(2, 31, 0x5555);   // beside a 16-bit result
        Run(MacroBuilder().Three(c.opcode, Word(2, 30), Word(0, 10), Word(0, 20), c.wide));
        const std::uint32_t got = c.wide ? Long(2, 30) : W(2, 30);
        EXPECT_EQ(got, c.result) << "opcode " << c.opcode << (c.wide ? " 32" : " 16") << " a " << c.a << " b " << c.b;
        // A 16-bit result must leave the word after it untouched; 0x5555 would be overwritten by a
        // high word.
        if (!c.wide) {
            EXPECT_EQ(W(2, 31), 0x5555) << "a 16-bit result wrote the next word";
        }
    }
    EXPECT_TRUE(link.sent.empty());   // arithmetic is never sent
}

// 65535 + 10 = 65545 on 32 bits shows that the constant is read as unsigned 65535, not −1.
TEST_F(MacroEngineTest, ConstantsAreSixteenBitsUnsignedAndAConstantDestinationDoesNothing)
{
    SetW(0, 5, 10);
    Run(MacroBuilder()
            .Three(1, Word(3, 0), Const(65535), Word(0, 5), true)   // 65535 + 10 on 32 bits
            .Three(1, Const(3), Word(0, 5), Const(1))                // destination is a constant
            .Move(Const(4), Const(1))
            .Three(1, Word(3, 10), Word(0, 5), Const(1)));           // the macro goes on after them
    EXPECT_EQ(Long(3, 0), 65545u);
    // Words 3 and 4 stay 0, so a constant destination is not treated as an address to write.
    EXPECT_EQ(W(0, 3), 0);
    EXPECT_EQ(W(0, 4), 0);
    // 10 + 1 = 11 shows that the macro ran on past the ignored instructions.
    EXPECT_EQ(W(3, 10), 11);
}

// Word 65,100 is the last word of an area here; an operand that would reach past it makes the
// whole instruction do nothing.
TEST_F(MacroEngineTest, OperandsPastTheEndOfTheirAreaDoNothing)
{
    SetW(0, 65100, 9);
    Run(MacroBuilder()
            .Move(Word(2, 0), Word(0, 65100))                 // the last word: fine
            .Move(Word(2, 1), Word(0, 65100), true)           // its high word would be 65,101
            .Move(Word(2, 65101), Const(1))                   // past the area
            .Move(Word(2, 65100), Const(1), true)
            .One(43, Const(65535))
            .Move(Word(2, 2), Const(3)));
    EXPECT_EQ(W(2, 0), 9);
    // The 32-bit read would need word 65,101, so nothing at all is written, not even the low word.
    EXPECT_EQ(W(2, 1), 0);
    EXPECT_EQ(W(2, 65100), 0);
    EXPECT_EQ(W(2, 2), 3);
}

// ---- Moves and their server writes (11, 44, 48) ----------------------------------------------------------------

TEST_F(MacroEngineTest, MoveConstantIsTwentyFourBits)
{
    SetW(2, 11, 0x7777);
    Run(MacroBuilder().MoveConstant(Word(2, 0), 0xABCDEF, true).MoveConstant(Word(2, 10), 0xABCDEF));
    EXPECT_EQ(W(2, 0), 0xCDEF);
    EXPECT_EQ(W(2, 1), 0x00AB);
    EXPECT_EQ(W(2, 10), 0xCDEF);
    EXPECT_EQ(W(2, 11), 0x7777);
}

// Trace: the first move sends 5, and the second is unchanged and sends nothing. The 32-bit
// constant goes as one block, low word first, and the area 2 move is stored but not sent.
TEST_F(MacroEngineTest, MovesToTheFirstAreaAreSentOnceWhileTheValueChanges)
{
    MacroBuilder macro;
    macro.Move(Word(0, 100), Const(5)).Move(Word(0, 100), Const(5)).MoveConstant(Word(0, 200), 0x12345, true)
        .Move(Word(2, 100), Const(6));   // other areas are not sent
    Run(macro);
    auto messages = link.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(std::get<wire::WordBlock>(messages[0]), Words(0, 100, {5}));
    EXPECT_EQ(std::get<wire::WordBlock>(messages[1]), Words(0, 200, {0x2345, 0x0001}));
    // The same values again: stored already, nothing sent.
    engine->RunMacro(kInitialMacroSlot);
    // On the second run every value already matches the image, so no message is added.
    EXPECT_EQ(link.Messages().size(), 2u);
}

// Each of the six instructions makes one change that is sent when writes are allowed: a word, a
// word bit, a relay, a block copy, a send block of two words and a selector write into area 8.
TEST_F(MacroEngineTest, ServerWritesOnlyInRunModeOneWhileConnected)
{
    struct Case {
        int runMode;
        bool connected;
        bool sent;
    } cases[] = {{1, true, true}, {1, false, false}, {0, true, false}, {2, true, false}};
    for (const auto& c : cases) {
        SetUp();
        link.sent.clear();
        runtime.state.RunMode = c.runMode;
        link.connected = c.connected;
        // Word 7 starts as 0xFF00, so setting bit 0 is a change.
        SetW(0, 7, 0xFF00);
        // The copy puts 4 into word 20 of area 0, which differs from the 0 there.
        SetW(2, 0, 4);
        Run(MacroBuilder()
                .Move(Word(0, 1), Const(1))
                .One(30, Bit(1, 7, 0))
                .One(30, Bit(3, 9))
                .Three(12, Word(0, 20), Word(2, 0), Const(1))
                .Two(35, Word(0, 20), Const(4))
                .Two(48, fixtures::Selector(1, 5), Const(2)));
        // Storing does not depend on the mode or the link; only sending does.
        EXPECT_EQ(W(0, 1), 1);   // stored in every mode
        EXPECT_EQ(W(8, 5), 2);
        EXPECT_EQ(link.sent.size(), c.sent ? 6u : 0u) << "run mode " << c.runMode << " connected " << c.connected;
    }
}

// In every case here the area is the selector plus 7: selector 0 gives area 7, 1 gives area 8, 2
// gives area 9 and 7 gives area 14. Of these, only area 8 writes are sent.
TEST_F(MacroEngineTest, UpperAreasAreReachedThroughTheSelector)
{
    SetLong(8, 40, 0x00020001);   // selector 1: area 8
    SetW(14, 3, 77);              // selector 7: area 14
    Run(MacroBuilder()
            .Two(44, Word(0, 10), fixtures::Selector(1, 40), true)
            .Two(44, Word(2, 10), fixtures::Selector(7, 3))
            .Two(48, fixtures::Selector(1, 50), Word(0, 10), true)    // into area 8: sent
            .Two(48, fixtures::Selector(2, 50), Const(9))             // into area 9: not sent
            .Two(48, fixtures::Selector(0, 50), Const(4)));           // selector 0: area 7
    EXPECT_EQ(Long(0, 10), 0x00020001u);
    EXPECT_EQ(W(2, 10), 77);
    EXPECT_EQ(Long(8, 50), 0x00020001u);
    EXPECT_EQ(W(9, 50), 9);
    EXPECT_EQ(W(7, 50), 4);
    // The two messages come from the 32-bit read into area 0 word 10 and the write into area 8;
    // the area 2 and area 9 writes are not sent.
    auto messages = link.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(std::get<wire::WordBlock>(messages[0]), Words(0, 10, {1, 2}));
    EXPECT_EQ(std::get<wire::WordBlock>(messages[1]), Words(8, 50, {1, 2}));
    link.sent.clear();
    engine->RunMacro(kInitialMacroSlot);   // nothing changed: nothing sent
    EXPECT_TRUE(link.sent.empty());
}

// ---- Block copy, fill, text (12, 13, 14) -----------------------------------------------------------------------

TEST_F(MacroEngineTest, BlockCopyAddsTheOffsetWordsAndRefusesTheGuardedRanges)
{
    // The operand addresses have the offset words added: the destination offset sits at
    // BlockOffsets and the source offset at the word after it. In these cases, a copy is refused
    // when d' + n falls in 8,200..9,999 or d' + n or a' + n passes 65,100.
    struct Case {
        int destination;
        int source;
        int count;
        bool copied;
    } cases[] = {
        {100, 200, 10, true},
        {8150, 200, 150, false},   // d' + n = 8,300 with d' below 8,200
        {9990, 200, 10, true},     // d' + n = 10,000
        {8190, 200, 10, false},    // d' + n = 8,200
        {9989, 200, 10, false},    // d' + n = 9,999
        {65090, 200, 10, true},    // d' + n = 65,100
        {65091, 200, 10, false},
        {100, 65091, 10, false},   // a' + n = 65,101
        {100, 200, 0, true},
    };
    for (const auto& c : cases) {
        SetUp();
        for (int i = 0; i < 10; ++i)
            SetW(3, c.source + i, static_cast<std::uint16_t>(1000 + i));
        // The offsets are set by the macro itself: every run starts them at 0.
        SetW(1, SystemArea::BlockOffsets, 999);
        // Trace for the first case: destination offset 50 + operand 50 = 100, and source offset
        // 193 + operand 7 = 200.
        Run(MacroBuilder()
                .Move(Word(1, SystemArea::BlockOffsets), Const(static_cast<std::uint16_t>(c.destination - 50)))
                .Move(Word(1, SystemArea::BlockOffsets + 1), Const(static_cast<std::uint16_t>(c.source - 7)))
                .Three(12, Word(4, 50), Word(3, 7), Const(static_cast<std::uint16_t>(c.count))));
        // The first destination word reading 1000 marks a copy. With n = 0 nothing can be seen, so
        // that case only checks that nothing was written.
        const bool copied = c.count > 0 && W(4, c.destination) == 1000;
        EXPECT_EQ(copied, c.copied && c.count > 0) << "d' " << c.destination << " a' " << c.source << " n " << c.count;
        if (copied) {
            EXPECT_EQ(W(4, c.destination + c.count - 1), 1000 + c.count - 1);
        }
    }
}

// All 40 copied words are stored in area 0, but the message carries only the first 30, starting at
// the destination address.
TEST_F(MacroEngineTest, BlockCopyIntoTheFirstAreaSendsItsFirstThirtyChangedWords)
{
    for (int i = 0; i < 40; ++i)
        SetW(2, i, static_cast<std::uint16_t>(i + 1));
    MacroBuilder macro;
    macro.Three(12, Word(0, 500), Word(2, 0), Const(40));
    Run(macro);
    auto messages = link.Messages();
    ASSERT_EQ(messages.size(), 1u);
    const auto& block = std::get<wire::WordBlock>(messages[0]);
    EXPECT_EQ(block.address, 500);
    ASSERT_EQ(block.words.size(), 30u);
    EXPECT_EQ(block.words[29], 30);
    EXPECT_EQ(W(0, 539), 40);
    // The copy writes the same values again, so nothing changes and nothing is sent.
    engine->RunMacro(kInitialMacroSlot);   // nothing changed the second time
    EXPECT_EQ(link.Messages().size(), 1u);
}

TEST_F(MacroEngineTest, BlockCopyFromOrToAConstantDoesNothing)
{
    SetW(0, 0, 5);
    // A constant source and a constant destination are both ignored: area 2 stays 0 and area 0
    // keeps its 5.
    Run(MacroBuilder().Three(12, Word(2, 0), Const(0), Const(3)).Three(12, Const(0), Word(0, 0), Const(3)));
    EXPECT_EQ(W(2, 0), 0);
    EXPECT_EQ(W(0, 0), 5);
}

TEST_F(MacroEngineTest, FillStaysInsideItsArea)
{
    // The second fill would need words 65,090..65,100 and one more, so none of it is written. The
    // fill into area 0 is stored but not sent.
    Run(MacroBuilder()
            .Three(13, Word(2, 10), Const(0xABCD), Const(3))
            .Three(13, Word(2, 65090), Const(1), Const(11))     // would pass 65,100
            .Three(13, Word(0, 5), Const(2), Const(2)));
    EXPECT_EQ(W(2, 10), 0xABCD);
    EXPECT_EQ(W(2, 12), 0xABCD);
    EXPECT_EQ(W(2, 13), 0);
    EXPECT_EQ(W(2, 65090), 0);
    EXPECT_EQ(W(0, 6), 2);
    EXPECT_TRUE(link.sent.empty());   // a fill is not sent
}

// Two characters per word, first character low: "AB" becomes 0x4241. An odd length leaves a zero
// high byte, and no terminator word is written.
TEST_F(MacroEngineTest, TextIsWrittenTwoCharactersAWordWithoutATerminator)
{
    SetW(2, 2, 0x9999);
    SetW(2, 12, 0x9999);
    Run(MacroBuilder().Text(Word(2, 0), "ABCD").Text(Word(2, 10), "xyz").Text(Word(2, 65100), "toolong"));
    EXPECT_EQ(W(2, 0), 0x4241);
    EXPECT_EQ(W(2, 1), 0x4443);
    EXPECT_EQ(W(2, 2), 0x9999);
    EXPECT_EQ(W(2, 11), 0x007A);
    EXPECT_EQ(W(2, 12), 0x9999);
    // Text that would pass the end of the area is not written at all.
    EXPECT_EQ(W(2, 65100), 0);
}

// ---- Jumps (15..25) --------------------------------------------------------------------------------------------

// The tail of a jump test: not jumped, word 0 of area 2 := 1 and the macro ends; at label `label`, it := 2.
MacroBuilder& JumpTail(MacroBuilder& macro, int label)
{
    // The builder is returned so that a test can pass the whole chain straight to Run.
    return macro.Move(Word(2, 0), Const(1)).End().Label(label).Move(Word(2, 0), Const(2));
}

// As the cases show, 15 jumps on equal, 16 on not equal, 17 on greater, 18 on greater or equal, 19
// on less and 20 on less or equal. 21 jumps when A and B share no bits, and 22 when they share
// some.
TEST_F(MacroEngineTest, ComparisonsJumpOnSixteenOrThirtyTwoBitsUnsigned)
{
    // A is operand 1 and B operand 2; the label is operand 2's own field, here B's address 5.
    struct Case {
        int opcode;
        bool wide;
        std::uint32_t a, b;
        bool jumps;
    } cases[] = {
        {15, false, 5, 5, true},          {15, false, 5, 6, false},
        {16, false, 5, 6, true},          {16, false, 5, 5, false},
        {17, false, 0xFFFF, 1, true},     {17, false, 1, 1, false},    // unsigned: 0xFFFF is not -1
        {18, false, 1, 1, true},          {18, false, 0, 1, false},
        {19, false, 1, 0xFFFF, true},     {19, false, 2, 1, false},
        {20, false, 1, 1, true},          {20, false, 2, 1, false},
        {21, false, 0xF0, 0x0F, true},    {21, false, 0xF0, 0x10, false},
        {22, false, 0xF0, 0x10, true},    {22, false, 0xF0, 0x0F, false},
        {17, true, 0x00010000, 0x0000FFFF, true},    // the high words decide
        {17, false, 0x00010000, 0x0000FFFF, false},  // 16 bits: 0 > 0xFFFF is false
        {15, true, 0x00010005, 0x00020005, false},
        {15, false, 0x00010005, 0x00020005, true},
        {19, true, 0x7FFFFFFF, 0x80000000, true},
    };
    for (const auto& c : cases) {
        SetUp();
        SetLong(0, 10, c.a);
        // B is stored at word 5, so its address 5 also names label 5, the label JumpTail is given
        // below.
        SetLong(0, 5, c.b);
        MacroBuilder macro;
        // Operand 1 is not used by the comparisons, so a constant 0 fills it.
        macro.Three(c.opcode, Const(0), Word(0, 10), Word(0, 5), c.wide);
        Run(JumpTail(macro, 5));
        EXPECT_EQ(W(2, 0), c.jumps ? 2 : 1) << "opcode " << c.opcode << (c.wide ? " 32" : " 16") << " a " << c.a
                                             << " b " << c.b;
    }
}

TEST_F(MacroEngineTest, LabelsJumpsAndTheEnd)
{
    // A constant B is compared by value and names the label too.
    MacroBuilder constant;
    constant.Three(15, Const(0), Const(9), Const(9));
    Run(JumpTail(constant, 9));
    EXPECT_EQ(W(2, 0), 2);

    // Two labels with one number: execution continues after the first.
    SetUp();
    // Trace: the jump goes to the first label 4 and adds 1 to word 1, then the end stops the run.
    // Word 0 is never written, and the second label's add of 100 never runs.
    Run(MacroBuilder()
            .Jump(4)
            .Move(Word(2, 0), Const(1))
            .Label(4)
            .Three(1, Word(2, 1), Word(2, 1), Const(1))
            .End()
            .Label(4)
            .Three(1, Word(2, 1), Word(2, 1), Const(100)));
    EXPECT_EQ(W(2, 0), 0);
    EXPECT_EQ(W(2, 1), 1);

    // A missing label ends the macro.
    SetUp();
    // There is no label 3, so the jump ends the macro before the move.
    Run(MacroBuilder().Jump(3).Move(Word(2, 0), Const(1)));
    EXPECT_EQ(W(2, 0), 0);

    // Opcodes 28 and 29 end it.
    for (int end : {28, 29}) {
        SetUp();
        Run(MacroBuilder().Bare(end).Move(Word(2, 0), Const(1)));
        EXPECT_EQ(W(2, 0), 0) << end;
    }
}

// ---- Bits (23, 24, 30..32) -------------------------------------------------------------------------------------

TEST_F(MacroEngineTest, BitOperandsReachWordsAndTheRelayAreaOfTheControllerType)
{
    // Selector 1 addresses a bit of an area 0 word and selector 2 a bit of an area 1 word.
    // Selector 3 addresses relay area 0, with an index that depends on the type: type 9 gives 9 ×
    // 16 + 4 = 148, and types 11 and 12 give 9 × 8 + bit. Selector 4 picks the relay area from the
    // type.
    struct Case {
        int selector;
        int type;
        int address;
        int bit;
        bool relay;
        int area;    // register area, or relay area
        int index;   // word address, or relay index
        bool sent;
    } cases[] = {
        {1, 0, 7, 3, false, 0, 7, true},
        {2, 0, 7, 15, false, 1, 7, false},
        {3, 0, 9, 4, true, 0, 9, true},      // word-addressed type: the bit number is ignored
        {3, 9, 9, 4, true, 0, 148, true},    // 16 bits a word
        {3, 12, 9, 4, true, 0, 76, true},    // 8 bits a word
        {4, 0, 9, 0, true, 5, 9, false},
        {4, 8, 9, 0, true, 0, 9, true},
        {4, 9, 9, 2, true, 3, 9, false},     // type 9 addresses bits only in relay areas 0 and 1
        {4, 11, 9, 2, true, 3, 9, false},     // and type 11 only in 0..2
        {3, 11, 9, 2, true, 0, 74, true},
        {4, 14, 9, 0, true, 2, 9, false},
        {4, 16, 9, 0, true, 1, 9, false},
        {4, 17, 9, 0, true, 4, 9, false},
        {4, 22, 9, 0, true, 5, 9, false},
    };
    for (const auto& c : cases) {
        SetUp();
        link.sent.clear();
        // The bit operands read the controller type from link1; SetUp resets it between cases.
        runtime.plcTypes.link1 = static_cast<std::uint8_t>(c.type);
        MacroBuilder macro;
        macro.One(30, Bit(c.selector, static_cast<std::uint16_t>(c.address), c.bit));
        Run(macro);
        // The message is built once and streamed into every expectation of the case.
        const auto where = ::testing::Message() << "selector " << c.selector << " type " << c.type;
        if (c.relay) {
            EXPECT_EQ(runtime.relays.get(c.area, c.index), 1) << where;
        } else {
            EXPECT_EQ(W(c.area, c.index), 1 << c.bit) << where;
        }
        const auto messages = link.Messages();
        ASSERT_EQ(messages.size(), c.sent ? 1u : 0u) << where;
        // Relay changes go as bit blocks; word bits go as a word block carrying the whole word.
        if (c.sent && c.relay) {
            EXPECT_EQ(std::get<wire::BitBlock>(messages[0]), Bits(0, c.index, true)) << where;
        }
        if (c.sent && !c.relay) {
            const auto word = static_cast<std::uint16_t>(1 << c.bit);
            EXPECT_EQ(std::get<wire::WordBlock>(messages[0]), Words(0, c.index, {word})) << where;
        }
    }
}

// Trace: bit 8 is already set in 0x0100, so nothing is sent; clearing it sends the word 0. The
// relay toggles on and then off, each change sent, and resetting the already-off relay sends
// nothing. Selectors 0 and 5 and index 15,001 are ignored.
TEST_F(MacroEngineTest, SetResetAndToggleSendOnlyChanges)
{
    SetW(0, 4, 0x0100);
    Run(MacroBuilder()
            .One(30, Bit(1, 4, 8))    // already set: nothing
            .One(31, Bit(1, 4, 8))    // cleared: sent
            .One(32, Bit(3, 6))       // relay on: sent
            .One(32, Bit(3, 6))       // and off again: sent
            .One(31, Bit(3, 6))       // already off: nothing
            .One(30, Bit(0, 6))       // selector 0 is no bit operand
            .One(30, Bit(5, 6))
            .One(30, Bit(3, 15001))); // past the relay area
    EXPECT_EQ(W(0, 4), 0);
    EXPECT_EQ(runtime.relays.get(0, 6), 0);
    const auto messages = link.Messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(std::get<wire::WordBlock>(messages[0]), Words(0, 4, {0}));
    EXPECT_EQ(std::get<wire::BitBlock>(messages[1]), Bits(0, 6, true));
    EXPECT_EQ(std::get<wire::BitBlock>(messages[2]), Bits(0, 6, false));
}

TEST_F(MacroEngineTest, BitJumpsTestSetAndClear)
{
    // 23 jumps when the bit is set and 24 when it is clear; each case runs once on a word bit and
    // once on a relay.
    struct Case {
        int opcode;
        bool set;
        bool jumps;
    } cases[] = {{23, true, true}, {23, false, false}, {24, true, false}, {24, false, true}};
    for (const auto& c : cases) {
        for (bool relay : {false, true}) {
            SetUp();
            if (relay)
                runtime.relays.set(0, 12, c.set);
            else
                SetW(1, 12, c.set ? 1 << 9 : 0);
            MacroBuilder macro;
            // Selector 2 reaches bit 9 of word 12 in area 1; selector 3 reaches relay 12, as in
            // the type 0 case above.
            macro.Two(c.opcode, relay ? Bit(3, 12) : Bit(2, 12, 9), Const(8));
            Run(JumpTail(macro, 8));
            EXPECT_EQ(W(2, 0), c.jumps ? 2 : 1) << c.opcode << " set " << c.set << " relay " << relay;
        }
    }
}

// ---- Sub-macros (27) -------------------------------------------------------------------------------------------

TEST_F(MacroEngineTest, SubMacrosRunOneLevelDeepAndReturnToTheirCaller)
{
    // Sub-macro 2 (slot 3): counts, calls sub-macro 1 (ignored), copies with the caller's offsets, ends early.
    Load(3, MacroBuilder()
                .Three(1, Word(2, 0), Word(2, 0), Const(1))
                .Call(1)
                .Three(12, Word(2, 10), Word(2, 0), Const(1))
                .End()
                .Move(Word(2, 99), Const(99)));
    Load(2, MacroBuilder().Move(Word(2, 50), Const(50)));
    // Trace: both calls add 1 to word 0, and each copies word 0 to word 10 + 5. The source offset
    // was never set, so the copy reads word 0 itself. The nested Call(1) does nothing, and End
    // returns to the caller.
    Run(MacroBuilder()
            .Move(Word(1, SystemArea::BlockOffsets), Const(5))
            .Call(2)
            .Call(2)
            .Call(17)   // slot 18 does not exist
            .Move(Word(2, 1), Const(1)));
    EXPECT_EQ(W(2, 0), 2);
    EXPECT_EQ(W(2, 15), 2);     // d' = 10 + 5: the sub-macro keeps the caller's offsets
    EXPECT_EQ(W(2, 50), 0);     // the nested call was ignored
    EXPECT_EQ(W(2, 99), 0);     // the sub-macro's end returned to the caller
    EXPECT_EQ(W(2, 1), 1);      // which went on
    // The caller's offset word still holds 5 after the sub-macros ran.
    EXPECT_EQ(W(1, SystemArea::BlockOffsets), 5);
    engine->RunMacro(kInitialMacroSlot);
    // The images are not cleared between runs, so the counts go on from 2 to 4.
    EXPECT_EQ(W(2, 0), 4);
}

// ---- Tick counter, send block, collected list (33, 35, 36) -----------------------------------------------------

TEST_F(MacroEngineTest, TheClockMacroCountsItsTicks)
{
    // The counter goes up before opcode 33 stores it, so after three ticks the stored value is
    // start + 3.
    Load(kClockMacroSlot, MacroBuilder().One(33, Word(2, 0)));
    const std::uint32_t start = engine->TickCounter();
    engine->RunClockMacro();
    engine->RunClockMacro();
    engine->RunClockMacro();
    EXPECT_EQ(engine->TickCounter(), start + 3);
    EXPECT_EQ(Long(2, 0), start + 3);   // two words, low first
    engine->RunMacro(kClockMacroSlot);  // a run of its own does not count a tick
    // The plain run stored the same start + 3, which shows that RunMacro leaves the counter alone.
    EXPECT_EQ(Long(2, 0), start + 3);
}

TEST_F(MacroEngineTest, SendBlockSendsWordsAsTheFirstAreaWithoutStoring)
{
    for (int i = 0; i < 210; ++i)
        SetW(3, 100 + i, static_cast<std::uint16_t>(i));
    // A byte count is rounded up to words and capped at 200: 5 bytes give 3 words, and 401 bytes
    // give 200. Address 8,251 is refused while 8,250 is sent, and 0 bytes send nothing.
    struct Case {
        std::uint16_t address;
        std::uint16_t bytes;
        int words;   // -1: nothing sent
    } cases[] = {{100, 5, 3}, {100, 6, 3}, {100, 401, 200}, {100, 60000, 200}, {8250, 10, 5}, {8251, 10, -1},
                 {100, 0, -1}};
    // No SetUp between cases: the source words set above stay in place for every case.
    for (const auto& c : cases) {
        link.sent.clear();
        Run(MacroBuilder().Two(35, Word(3, c.address), Const(c.bytes)));
        const auto messages = link.Messages();
        if (c.words < 0) {
            EXPECT_TRUE(messages.empty()) << c.address << " " << c.bytes;
            continue;
        }
        ASSERT_EQ(messages.size(), 1u) << c.address << " " << c.bytes;
        const auto& block = std::get<wire::WordBlock>(messages[0]);
        // The words go as area 0 at the source address, whatever area they were read from.
        EXPECT_EQ(block.area, 0);
        EXPECT_EQ(block.address, c.address);
        EXPECT_EQ(static_cast<int>(block.words.size()), c.words);
        EXPECT_EQ(block.words[0], W(3, c.address));
    }
    // A send block does not store anything in area 0.
    EXPECT_EQ(W(0, 100), 0);
}

TEST_F(MacroEngineTest, TakingTheCollectedListCopiesAndEmptiesTheRing)
{
    // The count sits at CollectCount, with the words from CollectBuffer on.
    SetW(1, SystemArea::CollectCount, 3);
    for (int i = 0; i < 3; ++i)
        SetW(1, SystemArea::CollectBuffer + i, static_cast<std::uint16_t>(0x100 + i));
    // Operand 1 receives the list and operand 2 the count; the checks find both in area 1,
    // whatever the operands' area.
    Run(MacroBuilder().Two(36, Word(2, 600), Word(2, 599)));
    EXPECT_EQ(W(1, 599), 3);
    EXPECT_EQ(W(1, 600), 0x100);
    EXPECT_EQ(W(1, 602), 0x102);
    EXPECT_EQ(W(1, SystemArea::CollectCount), 0);

    // A constant as operand 1 only empties the ring.
    SetW(1, SystemArea::CollectCount, 2);
    SetW(1, 600, 0);
    // With a constant for operand 1, nothing is copied, but the count is still reset.
    Run(MacroBuilder().Two(36, Word(2, 600), Const(599)));
    EXPECT_EQ(W(1, 600), 0);
    EXPECT_EQ(W(1, SystemArea::CollectCount), 0);

    // A refused take copies nothing and still empties the ring.
    struct Refused {
        int count, countTarget, listTarget;
    };
    // A count of 257 is too large; a count target of 65,535 is past the area; a list of 3 at
    // 65,099 would need word 65,101.
    for (const Refused c : {Refused{257, 599, 600}, Refused{3, 65535, 600}, Refused{3, 599, 65099}}) {
        SetW(1, SystemArea::CollectCount, static_cast<std::uint16_t>(c.count));
        SetW(1, 599, 0x5555);
        SetW(1, 600, 0x5555);
        Run(MacroBuilder().Two(36, Word(2, static_cast<std::uint16_t>(c.listTarget)),
                               Word(2, static_cast<std::uint16_t>(c.countTarget))));
        EXPECT_EQ(W(1, SystemArea::CollectCount), 0) << c.count << " " << c.countTarget << " " << c.listTarget;
        EXPECT_EQ(W(1, 599), 0x5555);
        EXPECT_EQ(W(1, 600), 0x5555);
    }
}

TEST_F(MacroEngineTest, TakingTheCollectedListWaitsForTheReceiveThreadsAppend)
{
    SetW(1, SystemArea::CollectCount, 1);
    SetW(1, SystemArea::CollectBuffer, 0x11);
    Load(kInitialMacroSlot, MacroBuilder().Two(36, Word(2, 700), Word(2, 699)));
    // Holding collectRingLock plays the receive thread mid-append; the macro thread must block
    // until it is released.
    std::unique_lock appending(runtime.collectRingLock);
    std::thread macro([this] { engine->RunMacro(kInitialMacroSlot); });
    // The sleep gives the macro thread time to reach the lock before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The receive thread is in the middle of an append: the macro must not have taken the ring yet.
    EXPECT_EQ(W(1, SystemArea::CollectCount), 1);
    SetW(1, SystemArea::CollectBuffer + 1, 0x22);
    SetW(1, SystemArea::CollectCount, 2);
    appending.unlock();
    macro.join();
    // The macro took the ring only after the unlock, so it copied both words: count 2, with 0x22
    // in its second word.
    EXPECT_EQ(W(1, 699), 2);
    EXPECT_EQ(W(1, 701), 0x22);
    EXPECT_EQ(W(1, SystemArea::CollectCount), 0);
}

// ---- Texts (37, 38, 39, 47) and clearing (43) ------------------------------------------------------------------

TEST_F(MacroEngineTest, NumberTextsAsTheKeypadFormatsThem)
{
    // A 16-bit text is 8 characters wide and a 32-bit text 12, padded with spaces. A word is read
    // as signed and a constant as unsigned, and at most 5 decimals are shown.
    struct Case {
        std::uint32_t value;
        bool constant;
        bool wide;
        std::uint16_t decimals;
        const char* text;
    } cases[] = {
        {1234, false, false, 2, "12.34   "},
        {0xFFFB, false, false, 1, "-0.5    "},          // a word is signed
        {0xFFFB, true, false, 1, "6553.1  "},           // a constant is not
        {42, false, false, 0, "42      "},
        {static_cast<std::uint32_t>(-123456), false, true, 3, "-123.456    "},
        {1234567, false, true, 7, "12.34567    "},      // at most 5 decimals
        {0x80000000, false, true, 0, "-2147483648 "},
        {0x8000, false, false, 5, "-0.32768"},
        {7, false, false, 3, "0.007   "},
    };
    for (const auto& c : cases) {
        SetUp();
        SetLong(0, 10, c.value);
        const auto a = c.constant ? Const(static_cast<std::uint16_t>(c.value)) : Word(0, 10);
        // D's selector does not matter: the text always goes to area 1.
        Run(MacroBuilder().Three(37, Word(4, 300), a, Const(c.decimals), c.wide));
        // The length check guards the table itself, so a mistyped expected text fails the test
        // rather than passing.
        const int length = static_cast<int>(std::strlen(c.text));
        EXPECT_EQ(ReadTextFromRegisters(runtime.registers, 1, 300, 16), QByteArray(c.text))
            << c.value << " " << c.decimals;
        EXPECT_EQ(length, c.wide ? 12 : 8);
    }
}

TEST_F(MacroEngineTest, DateAndTimeTexts)
{
    // The guard words show that the date text ends with one zero word and the time text with its
    // zero byte, and nothing writes beyond them.
    SetW(1, 106, 0x9999);
    SetW(1, 204, 0x9999);
    // Both texts go to area 1 at the operand's address, though the operands name area 0.
    Run(MacroBuilder().One(38, Word(0, 100)).One(39, Word(0, 200)));
    EXPECT_EQ(ReadTextFromRegisters(runtime.registers, 1, 100, 20), QByteArray("2024-03-05"));
    EXPECT_EQ(W(1, 105), 0);        // followed by a zero word
    EXPECT_EQ(W(1, 106), 0x9999);
    EXPECT_EQ(ReadTextFromRegisters(runtime.registers, 1, 200, 20), QByteArray("9:07:08"));
    // The seven-character time ends in word 203: '8' (0x38) in the low byte and the zero in the
    // high byte.
    EXPECT_EQ(W(1, 203), 0x0038);   // "8" and the ending zero byte
    EXPECT_EQ(W(1, 204), 0x9999);

    engine->SetClock([] { return QDateTime(QDate(2024, 12, 31), QTime(13, 0, 0)); });
    engine->RunMacro(kInitialMacroSlot);
    EXPECT_EQ(ReadTextFromRegisters(runtime.registers, 1, 200, 20), QByteArray("13:00:00"));
    // An eight-character time fills four words, so its terminator is a whole zero word.
    EXPECT_EQ(W(1, 204), 0);        // eight characters: the zero byte takes a word
}

TEST_F(MacroEngineTest, TextCompareAndClearWord)
{
    WriteTextToRegisters(runtime.registers, 1, QByteArrayView("ABCDEF"), 100, 6);
    WriteTextToRegisters(runtime.registers, 1, QByteArrayView("ABCDEX"), 200, 6);
    // Word 300 holds 5 so that the clear at the end shows.
    SetW(1, 300, 5);
    // Opcode 47 compares n words and writes 1 for equal or 0 for different into area 1 at the
    // destination address + n. n = 3 reaches the differing "F"/"X", and n = 0 compares nothing and
    // gives 1.
    struct Case {
        std::uint16_t n;
        int result;   // at word 100 + n
    } cases[] = {{2, 1}, {3, 0}, {0, 1}};
    for (const auto& c : cases) {
        Run(MacroBuilder().Three(47, Word(2, 100), Word(2, 200), Const(c.n)));
        EXPECT_EQ(W(1, 100 + c.n), c.result) << c.n;
        // The result overwrote a word of the first text, so the text is restored before the next
        // case.
        WriteTextToRegisters(runtime.registers, 1, QByteArrayView("ABCDEF"), 100, 6);
    }
    // The length is capped at 50 words.
    Run(MacroBuilder().Three(47, Word(2, 1000), Word(2, 2000), Const(70)));
    // Seventy is capped to 50 words of equal zero words, so the 1 lands at 1000 + 50 and word 1070
    // stays 0.
    EXPECT_EQ(W(1, 1050), 1);
    EXPECT_EQ(W(1, 1070), 0);

    Run(MacroBuilder().One(43, Word(0, 300)));
    EXPECT_EQ(W(1, 300), 0);
}

// ---- Conversions (45, 46) --------------------------------------------------------------------------------------

TEST_F(MacroEngineTest, FloatToIntegerRoundsHalfToEvenAndSkipsWhatIsNoNumber)
{
    // Ties round to the even integer, so 2.5 gives 2 and −3.5 gives −4. −2^31 fits exactly, but
    // 2^31, larger values, NaN and the infinities leave the destination as it was.
    struct Case {
        float value;
        std::optional<std::int32_t> result;   // none: the destination stays
    } cases[] = {
        {-2.6f, -3}, {2.5f, 2}, {3.5f, 4}, {-2.5f, -2}, {-3.5f, -4}, {0.49f, 0}, {1e9f, 1000000000},
        {-2147483648.0f, std::numeric_limits<std::int32_t>::min()},
        {2147483648.0f, std::nullopt}, {3e9f, std::nullopt},
        {std::numeric_limits<float>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<float>::infinity(), std::nullopt},
        {-std::numeric_limits<float>::infinity(), std::nullopt},
    };
    for (const auto& c : cases) {
        SetUp();
        // The float's bits are stored as two words, low first, like any 32-bit value.
        SetLong(0, 10, std::bit_cast<std::uint32_t>(c.value));
        SetLong(2, 20, 0x5A5A5A5A);
        // Two words whatever the 32-bit flag says.
        Run(MacroBuilder().Two(45, Word(2, 20), Word(0, 10), false));
        EXPECT_EQ(Long(2, 20), c.result ? static_cast<std::uint32_t>(*c.result) : 0x5A5A5A5Au) << c.value;
    }
    SetUp();
    SetLong(0, 10, std::bit_cast<std::uint32_t>(-2.6f));
    Run(MacroBuilder().Two(45, Word(2, 20), Word(0, 10)));
    // With the wide flag left to its default, −2.6 rounds to −3, stored as 0xFFFD and 0xFFFF.
    EXPECT_EQ(W(2, 20), 0xFFFD);
    EXPECT_EQ(W(2, 21), 0xFFFF);
}

TEST_F(MacroEngineTest, IntegerToFloatAndTheirServerWrites)
{
    // Area 2 is not sent, so only the results in area 0 produce messages.
    SetLong(2, 10, static_cast<std::uint32_t>(-1));
    SetLong(2, 12, 16777217);
    Run(MacroBuilder()
            .Two(46, Word(0, 20), Word(2, 10))
            .Two(46, Word(2, 30), Word(2, 12))
            .Two(45, Word(0, 40), Word(0, 20))
            .Two(46, Word(0, 50), Const(3)));    // a constant source does nothing
    EXPECT_EQ(Long(0, 20), std::bit_cast<std::uint32_t>(-1.0f));
    // 16,777,217 needs 25 bits, more than a float's significand holds, so it rounds to 16,777,216.
    EXPECT_EQ(Long(2, 30), std::bit_cast<std::uint32_t>(16777216.0f));
    // Converting −1.0 back gives −1, which is 0xFFFF in both words.
    EXPECT_EQ(Long(0, 40), 0xFFFFFFFFu);
    EXPECT_EQ(Long(0, 50), 0u);
    auto messages = link.Messages();
    ASSERT_EQ(messages.size(), 2u);
    // The bits of −1.0f are 0xBF800000, sent low word first.
    EXPECT_EQ(std::get<wire::WordBlock>(messages[0]), Words(0, 20, {0x0000, 0xBF80}));
    EXPECT_EQ(std::get<wire::WordBlock>(messages[1]), Words(0, 40, {0xFFFF, 0xFFFF}));
    link.sent.clear();
    engine->RunMacro(kInitialMacroSlot);
    // The second run writes the same values again, so nothing is sent.
    EXPECT_TRUE(link.sent.empty());   // unchanged values are not written again
}

// ---- Step budget -----------------------------------------------------------------------------------------------

TEST_F(MacroEngineTest, AMacroThatNeverEndsIsStoppedAndReportedOnce)
{
    // The loop body is three instructions, so a budget of 1,000 steps leaves room for more than
    // 300 adds before the stop.
    engine->SetStepBudget(1000);
    Load(kClockMacroSlot, MacroBuilder().Label(1).Three(1, Word(2, 0), Word(2, 0), Const(1)).Jump(1));
    engine->RunClockMacro();
    // The run stops exactly at the budget.
    EXPECT_EQ(engine->LastRunSteps(), 1000);
    EXPECT_GT(W(2, 0), 300);
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events[0].contains(QStringLiteral("Clock.bin"))) << events[0].toStdString();
    engine->RunClockMacro();
    // A second run over budget adds no event; the report comes once per load.
    EXPECT_EQ(events.size(), 1);   // once per load

    // A sub-macro that never ends stops its caller too.
    Load(2, MacroBuilder().Label(1).Jump(1));
    // The event names the file of the macro that was run, Initial.bin, not the slot of the
    // sub-macro that looped.
    Load(kInitialMacroSlot, MacroBuilder().Call(1).Move(Word(2, 5), Const(5)));
    engine->RunMacro(kInitialMacroSlot);
    EXPECT_EQ(W(2, 5), 0);
    EXPECT_EQ(events.size(), 2);
    EXPECT_TRUE(events[1].contains(QStringLiteral("Initial.bin")));

    // Block copies count their words: 40 copies of 6,400 words take 40 × 201 steps.
    Load(kInitialMacroSlot, MacroBuilder()
                                .Label(1)
                                .Three(12, Word(2, 10000), Word(3, 10000), Const(6400))
                                .Three(1, Word(2, 1), Word(2, 1), Const(1))
                                .Jump(1));
    SetW(2, 1, 0);
    // If a 6,400-word copy counted as a single step, the loop would make thousands of passes.
    // Counting 201 steps per copy keeps the pass count in word 1 below 50.
    engine->SetStepBudget(10000);
    engine->RunMacro(kInitialMacroSlot);
    EXPECT_LT(W(2, 1), 50);
}

} // namespace
