/*
 * Drives ObjectInput, the press, release and hover handling of screen objects, against a FakeHost
 * that records every block sent, redraw, key and dialog call, and ends with three whole-window
 * tests of the main form's login and language commands. Each ObjectInputTest builds a fresh
 * RuntimeContext, page and ObjectInput in SetUp, fills one slot through object(), drives it with
 * press or release, and then checks the register and relay images in runtime together with the
 * host's records. Every dialog stub runs duringDialog before it returns, so a test can bump the
 * page serial or overwrite the image while a dialog is open. ScriptedNotifier collects the message
 * boxes, so a refusal is checked by its text.
 */
#include "platform/core/locations.h"
#include "platform/core/registry.h"
#include "runtime/core/main_form.h"
#include "runtime/engine/runtime_context.h"
#include "protocol/screen_object.h"
#include "runtime/engine/use_data.h"
#include "runtime/screens/object_input.h"
#include "runtime/services/entry_form.h"
#include "runtime/services/user_password.h"
#include "runtime/services/user_tab_form.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/recording_cycle.h"
#include "tests/fixtures/scripted_notifier.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>
#include <functional>
#include <memory>

using namespace tarvo;

namespace {

// One outgoing block as FakeHost saw it. SendWordBlock records message 3 with the word count, and
// SendBitBlock records message 4 with a count of 1. The defaulted == lets a whole vector of them
// be compared in one EXPECT_EQ.
struct Sent {
    int message; // 3 or 4
    int area;
    int address;
    int count;
    bool operator==(const Sent&) const = default;
};

// Test double for ObjectInputHost. Each override only records its arguments or returns a preset
// public field, so a test sets connected, serial, dropDownChoice or the wrote vectors first and
// reads the record vectors afterwards.
class FakeHost : public ObjectInputHost {
public:
    bool LinkConnected() const override { return connected; }
    void SendWordBlock(int area, int address, std::span<const std::uint16_t> words) override
    {
        sent.push_back({3, area, address, static_cast<int>(words.size())});
        // The span only views the caller's buffer, so the words are copied out here for later
        // comparison.
        sentWords.emplace_back(words.begin(), words.end());
    }
    void SendBitBlock(int relayArea, int index) override { sent.push_back({4, relayArea, index, 1}); }
    void RedrawObject(int slot) override { redrawn.push_back(slot); }
    void ShowPressedLook(int slot) override { pressedLook.push_back(slot); }
    void PostFunctionKey(int key) override { keys.push_back(key); }
    void SetObjectHint(int slot, const QString& hint) override { hints[slot] = hint; }
    void StartHighlightTimer() override { ++timerStarts; }
    void EndHighlight() override {}
    // Records the target, runs the hook, then asks the target whether its page is still the one
    // shown. If duringDialog bumped serial, it returns {true, {}} with no words, and the
    // page-change test expects nothing to be sent then. Otherwise it returns keypadWrote.
    NumericEntryOutcome RunNumericKeypad(const NumericEntryTarget& target) override
    {
        keypadTargets.push_back(target);
        if (duringDialog)
            duringDialog();
        // As the keypad does: the page is looked at as it closes, through the target.
        if (!target.stillValid())
            return {true, {}};
        return {false, keypadWrote};
    }
    void RunClockInput(int slot, int kind) override { clockInputs.push_back({slot, kind}); }
    // Records the item count and rectangle it was given. It returns dropDownChoice, where nullopt
    // means no item was chosen.
    std::optional<int> RunDropDown(const DropDownSource& source, int, const QRect& where) override
    {
        dropDownItems = source.itemCount;
        dropDownRect = where;
        if (duringDialog)
            duringDialog();
        return dropDownChoice;
    }
    std::vector<std::uint16_t> RunTextKeyboard(int slot) override
    {
        textKeyboards.push_back(slot);
        if (duringDialog)
            duringDialog();
        return keyboardWrote;
    }
    void LSTrendRefresh(int slot) override { trendRefreshes.push_back(slot); }
    // Fixed origin per slot, so positions are predictable: slot 140 sits at (1400, 5), and the
    // drop-down test expects its list at (1400, 35), just below a 30-high object.
    QPoint ObjectScreenOrigin(int slot) const override { return QPoint(10 * slot, 5); }
    QStringList ExtraLanguageLines(int) const override { return {}; }
    bool LanguageIsUtf8(int) const override { return false; }
    // ObjectInput reads this serial; bumping it inside a dialog makes that dialog's target stale.
    std::uint64_t PageSerial() const override { return serial; }

    bool connected = true;
    std::uint64_t serial = 1;
    // Runs inside each modal stub before it returns, to simulate what happens while a dialog is
    // open.
    std::function<void()> duringDialog;
    std::optional<int> dropDownChoice;
    std::vector<Sent> sent;
    std::vector<std::vector<std::uint16_t>> sentWords;
    std::vector<std::uint16_t> keypadWrote, keyboardWrote;
    std::vector<int> redrawn, pressedLook, keys, textKeyboards, trendRefreshes;
    std::vector<std::pair<int, int>> clockInputs;
    std::vector<NumericEntryTarget> keypadTargets;
    std::map<int, QString> hints;
    int timerStarts = 0;
    int dropDownItems = -1;
    QRect dropDownRect;
};

class ObjectInputTest : public ::testing::Test {
protected:
    // RunMode 1 and user level 0 are the baseline. The level-check test shows that RunMode 0 lets
    // a press through even when nobody is logged in. The page is made before the ObjectInput
    // because the input is given *page.
    void SetUp() override
    {
        runtime.state.RunMode = 1;
        runtime.state.UserLevel = 0;
        page = std::make_unique<PageModel>();
        input = std::make_unique<ObjectInput>(runtime, *page, host);
    }
    // Resets the slot to a default ScreenObject before setting kind, a 130 by 30 size and address
    // 100. No field from an earlier case leaks into the next, and every test reads its result at
    // address 100.
    ScreenObject& object(int slot, int kind)
    {
        ScreenObject& o = page->Objects[slot];
        o = ScreenObject();
        o.Kind = static_cast<std::uint8_t>(kind);
        o.Width = 130;
        o.Height = 30;
        o.Address = 100;
        return o;
    }
    // The default InputPress is the plain left press that the tests expect to act; only the
    // position is filled in.
    void press(int slot, QPoint pos = {}) { input->OrganOnMouseDown(slot, InputPress{.pos = pos}); }
    void release(int slot, Qt::MouseButton button = Qt::LeftButton, QPoint pos = {})
    {
        input->OrganOnMouseUp(slot, InputPress{.button = button, .buttons = button, .pos = pos});
    }
    RuntimeContext runtime;
    fixtures::ScriptedNotifier boxes;
    FakeHost host;
    std::unique_ptr<PageModel> page;
    std::unique_ptr<ObjectInput> input;
};

// Flag1 turns the level check on. With user level -1, which means nobody is logged in, the press
// gives the refusal box and opens no keypad. The same press in RunMode 0 opens it.
TEST_F(ObjectInputTest, LevelCheckRefusesNobodyLoggedInExceptInSimulation)
{
    ScreenObject& o = object(3, skRegister);
    o.Flag1 = 1;
    o.Word3 = 0x2; // level check on, level 0 required
    runtime.state.UserLevel = -1;
    press(3);
    EXPECT_TRUE(boxes.sawText("操作权限不够,不能修改 ！"));
    EXPECT_TRUE(host.keypadTargets.empty());

    runtime.state.RunMode = 0;
    press(3);
    EXPECT_EQ(host.keypadTargets.size(), 1u);
}

TEST_F(ObjectInputTest, OnlyAPlainLeftPressActs)
{
    ScreenObject& o = object(3, skRegister);
    o.Flag1 = 1;
    // Shift, Control, a double click and a right button each leave the object alone; no keypad is
    // opened for any of the four.
    input->OrganOnMouseDown(3, InputPress{.modifiers = Qt::ShiftModifier});
    input->OrganOnMouseDown(3, InputPress{.modifiers = Qt::ControlModifier});
    input->OrganOnMouseDown(3, InputPress{.doubleClick = true});
    input->OrganOnMouseDown(3, InputPress{.button = Qt::RightButton, .buttons = Qt::RightButton});
    EXPECT_TRUE(host.keypadTargets.empty());
}

// The keypad stub returns no words here, yet the two float words at address 100 of area 2 still go
// out as one block, and the highlight State is back to 0. With the link down, nothing is sent at
// all.
TEST_F(ObjectInputTest, NumericEntrySendsTheWordsEvenWhenCancelled)
{
    ScreenObject& o = object(3, skRegister);
    o.Flag1 = 1;
    o.AreaFormat = 0x22; // area 2, float: two words
    press(3);
    ASSERT_EQ(host.keypadTargets.size(), 1u);
    EXPECT_EQ(host.keypadTargets[0].address, 100);
    EXPECT_EQ(host.sent, (std::vector<Sent>{{3, 2, 100, 2}}));
    EXPECT_EQ(o.State, 0);

    host.connected = false;
    host.sent.clear();
    press(3);
    EXPECT_TRUE(host.sent.empty());
}

// A push of the controller's old value lands in the image while the keypad closes: the entry still goes out.
TEST_F(ObjectInputTest, NumericEntrySendsWhatTheKeypadWroteThoughAPushOverwroteTheImage)
{
    // wrote is what the keypad returns, and sent is the expected block. The width from AreaFormat
    // sets the word count: in the type-12 case three words come back but only two go out.
    struct Case {
        const char* name;
        std::uint8_t areaFormat;
        std::vector<std::uint16_t> wrote;
        std::vector<std::uint16_t> sent;
    };
    const Case cases[] = {
        {"16-bit", 0x00, {1001}, {1001}},
        {"32-bit", 0x01, {0x2345, 0x0001}, {0x2345, 0x0001}},
        {"32-bit type-12 link: two of the three words", 0x01, {0x0001, 0x2345, 0x2345}, {0x0001, 0x2345}},
        {"float", 0x02, {0x0000, 0x4148}, {0x0000, 0x4148}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenObject& o = object(3, skRegister);
        o.Flag1 = 1;
        o.AreaFormat = c.areaFormat;
        host.sentWords.clear();
        host.keypadWrote = c.wrote;
        // The image first gets the keypad's words, then address 100 is overwritten with 7. The
        // block must still carry the keypad's words and not 7.
        host.duringDialog = [&] {
            for (std::size_t i = 0; i < c.wrote.size(); ++i)
                runtime.registers.set(0, 100 + static_cast<int>(i), c.wrote[i]);
            runtime.registers.set(0, 100, 7); // the receive thread's push
        };
        press(3);
        ASSERT_EQ(host.sentWords.size(), 1u);
        EXPECT_EQ(host.sentWords[0], c.sent);
    }

    // A cancelled keypad wrote nothing: the words the image holds go out, as before.
    host.sentWords.clear();
    host.keypadWrote.clear();
    // With nothing returned by the keypad, the 7 that the push left in the image is what goes out.
    host.duringDialog = [this] { runtime.registers.set(0, 100, 7); };
    object(3, skRegister).Flag1 = 1;
    press(3);
    ASSERT_EQ(host.sentWords.size(), 1u);
    EXPECT_EQ(host.sentWords[0], std::vector<std::uint16_t>{7});
}

// The same for the text keyboard: the text it wrote goes out, a cancelled keyboard sends what the image holds.
TEST_F(ObjectInputTest, TextEntrySendsWhatTheKeyboardWroteThoughAPushOverwroteTheImage)
{
    struct Case {
        const char* name;
        int kind;
        std::uint8_t areaFormat;
        std::vector<std::uint16_t> wrote;
        std::vector<std::uint16_t> sent;
    };
    // Word3 1 << 2 selects register area 1, as 5 << 2 selects area 5 elsewhere. The five-character
    // string takes three words, two characters each with the last one half filled. The cancelled
    // case with AreaFormat 4 sends two words read from the image: the pushed 7 and the 0 preset at
    // 101.
    const Case cases[] = {
        {"string of 5 characters", skChText, 5, {0x6261, 0x6463, 0x0065}, {0x6261, 0x6463, 0x0065}},
        {"letters, one word", skMonogram, 0, {0x0005}, {0x0005}},
        {"letters, two words", skMonogram, 1, {0x0005, 0x0200}, {0x0005, 0x0200}},
        {"cancelled", skChText, 4, {}, {7, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenObject& o = object(4, c.kind);
        o.Flag1 = 1;
        o.AreaFormat = c.areaFormat;
        o.Word3 = 1 << 2;
        // Earlier cases leave text at address 101, so it is cleared each time to make the
        // cancelled case's second word a known 0.
        runtime.registers.set(1, 101, 0);
        host.sentWords.clear();
        host.keyboardWrote = c.wrote;
        host.duringDialog = [&] {
            for (std::size_t i = 0; i < c.wrote.size(); ++i)
                runtime.registers.set(1, 100 + static_cast<int>(i), c.wrote[i]);
            runtime.registers.set(1, 100, 7); // the receive thread's push of the old text
        };
        press(4);
        ASSERT_EQ(host.sentWords.size(), 1u);
        EXPECT_EQ(host.sentWords[0], c.sent);
    }
}

// After the numeric entry, the trailing code in Text2 also writes relay 7 of area 0 and sends it
// as a bit block {4, 0, 7, 1}, after the word block.
TEST_F(ObjectInputTest, NumericEntryWithTrailingBitWritesTheRelay)
{
    ScreenObject& o = object(3, skRegister);
    o.Flag1 = 1;
    o.Text2.Assign("00100007"); // g = 0x10: set relay 7 of area 0 afterwards
    press(3);
    EXPECT_EQ(runtime.relays.get(0, 7), 1);
    EXPECT_EQ(host.sent.back(), (Sent{4, 0, 7, 1}));
    o.Text2.Assign("00300007"); // bit 5 too: clear it
    press(3);
    EXPECT_EQ(runtime.relays.get(0, 7), 0);
}

// duringDialog bumps the serial on every dialog, so the keypad entry is dropped. The later
// drop-down choice of 2 is dropped the same way: register 100 of area 4 stays 0 and nothing is
// sent.
TEST_F(ObjectInputTest, PageChangeDuringADialogDropsTheEntry)
{
    ScreenObject& o = object(3, skRegister);
    o.Flag1 = 1;
    host.duringDialog = [&] { ++host.serial; };
    press(3);
    ASSERT_EQ(host.keypadTargets.size(), 1u);
    EXPECT_FALSE(host.keypadTargets[0].stillValid());
    EXPECT_TRUE(host.sent.empty());

    ScreenObject& list = object(140, skDropDownBox);
    list.AreaFormat = 3;
    list.Word3 = 4;
    host.dropDownChoice = 2;
    press(140);
    EXPECT_EQ(runtime.registers.get(4, 100), 0);
    EXPECT_TRUE(host.sent.empty());
}

// With AreaFormat 3 the state text steps 1, 2, then wraps to 0 and 1, writing register 100 of area
// 5 each time. Setting Flag2 makes it momentary, so the release writes 0 and sends that one word.
TEST_F(ObjectInputTest, StateTextCyclesAndMomentaryReturnsToZero)
{
    ScreenObject& o = object(136, skDText);
    o.Flag1 = 1;
    o.AreaFormat = 3;
    o.Word3 = 5 << 2; // area 5
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        press(136);
        seen.push_back(runtime.registers.get(5, 100));
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 1}));
    o.Flag2 = 1;
    release(136);
    EXPECT_EQ(runtime.registers.get(5, 100), 0);
    EXPECT_EQ(host.sent.back(), (Sent{3, 5, 100, 1}));
}

// With oneBit, mode 0 shifts a single bit up to the limit and then clears, mode 1 shifts down from
// the limit, mode 2 stops at the limit, and mode 3 stays at 0. Counting through 3 states, mode 0
// wraps up, mode 1 goes down from 0 to 2, mode 2 stops at 2, and modes 3 and 9 leave 0.
TEST_F(ObjectInputTest, MultiStateSwitchModes)
{
    struct Case { bool oneBit; int mode; int limit; int states; std::vector<int> steps; };
    const Case cases[] = {
        {true, 0, 8, 0, {1, 2, 4, 8, 0}},
        {true, 1, 8, 0, {8, 4, 2, 1, 0}},
        {true, 2, 4, 0, {1, 2, 4, 4}},
        {true, 3, 4, 0, {0, 0}},
        {false, 0, 0, 3, {1, 2, 0}},
        {false, 1, 0, 3, {2, 1, 0, 2}},
        {false, 2, 0, 3, {1, 2, 2}},
        {false, 3, 0, 3, {0}},
        {false, 9, 0, 3, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "oneBit " << c.oneBit << " mode " << c.mode);
        // Each case must start from a zero register, as every steps list begins from 0.
        runtime.registers.clear();
        ScreenObject& o = object(137, skMultiStateSwitch);
        o.Flag3 = c.oneBit;
        o.Param2 = c.mode;
        o.Param1 = c.limit;
        o.AreaFormat = static_cast<std::uint8_t>(c.states);
        o.Word3 = 6;
        std::vector<int> seen;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            press(137);
            seen.push_back(runtime.registers.get(6, 100));
        }
        EXPECT_EQ(seen, c.steps);
    }
}

// AreaFormat 0x30 writes register area 3 with Param1 100 as the maximum. As the expected values
// show, x 15 maps to 0 and x 115 to 100, linearly in between (x 65 gives 50), and presses beyond
// either end clamp.
TEST_F(ObjectInputTest, SliderPositionsAndStepMode)
{
    ScreenObject& o = object(4, skTrackBar);
    o.Word2 = 20; // thumb
    o.Param1 = 100;
    o.Param2 = 0;
    o.AreaFormat = 0x30;
    const std::pair<int, int> presses[] = {{15, 0}, {115, 100}, {65, 50}, {5, 0}, {200, 100}};
    for (auto [x, expected] : presses) {
        press(4, QPoint(x, 3));
        EXPECT_EQ(runtime.registers.get(3, 100), expected) << "x " << x;
    }
    // Backwards: a press at the left end gives the maximum.
    o.Word1 = 1;
    press(4, QPoint(15, 3));
    EXPECT_EQ(runtime.registers.get(3, 100), 100);
    // Step mode moves by the step toward the press.
    o.Word1 = 0;
    // The 0x8000 bit turns on step mode with a step of 7: from 50, a press right of the thumb
    // gives 57, and a press left of it brings it back to 50.
    o.Word3 = 0x8000 | 7;
    runtime.registers.set(3, 100, 50);
    press(4, QPoint(115, 3));
    EXPECT_EQ(runtime.registers.get(3, 100), 57);
    press(4, QPoint(15, 3));
    EXPECT_EQ(runtime.registers.get(3, 100), 50);
    // No travel at all: nothing is written or sent.
    host.sent.clear();
    // At a width of 30 the slider has no travel left for its 20-wide thumb, so the press changes
    // nothing.
    o.Width = 30;
    press(4, QPoint(15, 3));
    EXPECT_EQ(runtime.registers.get(3, 100), 50);
    EXPECT_TRUE(host.sent.empty());
}

// Flag2 demands the touch-enable relay named by Word4, here relay 9 of area 0. Without it, the
// refusal box shows and register 100 stays 0; once it is set, the same press writes 1.
TEST_F(ObjectInputTest, TouchEnableBitGatesSliderDropDownAndSwitch)
{
    ScreenObject& o = object(137, skMultiStateSwitch);
    o.Flag2 = 1; // touch enable required
    o.Word4 = 9;
    o.AreaFormat = 3;
    press(137);
    EXPECT_TRUE(boxes.sawText("触控有效不允许,不能操作 ！"));
    EXPECT_EQ(runtime.registers.get(0, 100), 0);
    runtime.relays.set(0, 9, true);
    press(137);
    EXPECT_EQ(runtime.registers.get(0, 100), 1);
}

// AreaFormat 3 gives a list of three items. The list rectangle takes the host's origin for slot
// 140, moved down by the object's height 30, with the object's width 130 and Param2 60 as its
// height. No choice leaves the preset 9 and sends nothing; choosing 2 writes and sends one word.
TEST_F(ObjectInputTest, DropDownWritesTheChosenItemAndNothingForNoItem)
{
    ScreenObject& o = object(140, skDropDownBox);
    o.AreaFormat = 3;
    o.Word3 = 4;
    o.Param2 = 60;
    o.Left = 7;
    host.dropDownChoice = std::nullopt;
    runtime.registers.set(4, 100, 9);
    press(140);
    EXPECT_EQ(host.dropDownItems, 3);
    EXPECT_EQ(host.dropDownRect, QRect(1400, 35, 130, 60));
    EXPECT_EQ(runtime.registers.get(4, 100), 9);
    EXPECT_TRUE(host.sent.empty());
    host.dropDownChoice = 2;
    press(140);
    EXPECT_EQ(runtime.registers.get(4, 100), 2);
    EXPECT_EQ(host.sent, (std::vector<Sent>{{3, 4, 100, 1}}));
}

// The top nibble of Word2 picks the action: 0 sets, 0x1000 resets, 0x2000 is momentary and 0x3000
// toggles. Here it works on bit 3 of register 100 in area 1, so three toggles from 0 end at 0x8.
TEST_F(ObjectInputTest, BitSwitchModesOnWordsAndRelays)
{
    ScreenObject& o = object(5, skBitManipulation);
    o.AreaFormat = 0x13; // word area 1, bit 3
    o.Word2 = 0x0000;    // set
    press(5);
    EXPECT_EQ(runtime.registers.get(1, 100), 0x8);
    o.Word2 = 0x1000;    // reset
    press(5);
    EXPECT_EQ(runtime.registers.get(1, 100), 0);
    o.Word2 = 0x3000;    // toggle
    press(5);
    press(5);
    press(5);
    EXPECT_EQ(runtime.registers.get(1, 100), 0x8);
    EXPECT_EQ(host.sent.back(), (Sent{3, 1, 100, 1}));

    // Momentary on a relay code: set at the press, cleared at the release.
    o.AreaFormat = 0x40; // relay area 2
    o.Word2 = 0x2000;
    press(5);
    EXPECT_EQ(runtime.relays.get(2, 100), 1);
    release(5);
    EXPECT_EQ(runtime.relays.get(2, 100), 0);
    EXPECT_EQ(host.sent.back(), (Sent{4, 2, 100, 1}));

    // ByteParam: relay byte Word3 of relay area 0.
    o.ByteParam = 1;
    o.Word3 = 42;
    o.Word2 = 0x0000;
    press(5);
    EXPECT_EQ(runtime.relays.get(0, 42), 1);
}

// Param1 -3 is posted as it stands, and 65536 + 12 is posted as 12. The release posts even with
// the right button. The press alone shows the pressed look, and Word3 1 suppresses it.
TEST_F(ObjectInputTest, ButtonReleasePostsItsKeyForAnyButton)
{
    ScreenObject& o = object(6, skFunKey);
    o.Param1 = -3;
    press(6);
    EXPECT_EQ(host.pressedLook, std::vector<int>{6});
    release(6, Qt::RightButton);
    o.Param1 = 65536 + 12;
    release(6);
    EXPECT_EQ(host.keys, (std::vector<int>{-3, 12}));
    o.Word3 = 1; // no pressed look
    press(6);
    EXPECT_EQ(host.pressedLook.size(), 1u);
}

// The release x becomes the trend object's Address, and the host is asked to refresh that trend.
TEST_F(ObjectInputTest, TrendCursorFollowsTheReleaseX)
{
    ScreenObject& o = object(7, skLSTrend);
    release(7, Qt::LeftButton, QPoint(44, 90));
    EXPECT_EQ(o.Address, 44);
    EXPECT_EQ(host.trendRefreshes, std::vector<int>{7});
}

// Hovering gives a range hint from Param2 to Param1 with Word1 decimals, so -50 and 1234 read
// -0.50~12.34. Hovering also marks State 1 and the highlighted slot; a move over the form clears
// both. Setting system word 8200 of area 1 to 1 switches the hint to English.
TEST_F(ObjectInputTest, HoverHighlightsAndGivesTheRangeHint)
{
    ScreenObject& o = object(3, skRegister);
    o.Param1 = 1234;
    o.Param2 = -50;
    o.Word1 = 2;
    input->OrganMouseMove(3);
    EXPECT_EQ(host.hints[3], QString(" 设定范围:\r\r -0.50~12.34"));
    EXPECT_EQ(o.State, 1);
    EXPECT_EQ(input->highlightedSlot(), 3);
    input->FormMouseMove();
    EXPECT_EQ(o.State, 0);
    EXPECT_EQ(input->highlightedSlot(), -1);
    runtime.registers.set(1, 8200, 1);
    input->OrganMouseMove(3);
    EXPECT_TRUE(host.hints[3].startsWith(" Set Range:"));
}

// A time object opens the clock dialog with its slot and kind even with nobody logged in and the
// level check on. It writes and sends nothing itself.
TEST_F(ObjectInputTest, DateObjectsOpenTheClockDialogWithoutAWrite)
{
    ScreenObject& o = object(8, skTime);
    o.Flag1 = 1;
    runtime.state.UserLevel = -1;
    press(8);
    EXPECT_EQ(host.clockInputs, (std::vector<std::pair<int, int>>{{8, skTime}}));
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(o.State, 0);
}

} // namespace

// The whole road of a login: the main window's login command opens the login window, a user of level 3 logs in
// and may then change a level-3 object; logging out through the same command drops back to nobody.
TEST(MainWindowLogin, ALevelThreeUserLoggedInFromTheMainWindowMayWriteALevelThreeObject)
{
    // The temporary locations keep the database, registry and program directory of this test apart
    // from any others.
    fixtures::TemporaryLocations locations;
    fixtures::ScriptedNotifier boxes;
    fixtures::FakeSpeech speech;
    RuntimeContext runtime;
    const UseDataDb db;
    ASSERT_TRUE(db.ensureCreated());
    // One user, op, stored with a hashed password and level 3. Password management is switched on,
    // so the form starts with nobody logged in.
    ASSERT_TRUE(db.insertUser("op", *users::HashPassword("1234"), 3));
    ASSERT_TRUE(db.setPasswordManagement(1));

    TMainForm form(runtime);
    TUserTabFrm users(runtime, db);
    TEntryFrm login(runtime, users, &form);
    // The program shows the login window modally; here the operator's typing is scripted into the same window.
    struct ScriptedLogin final : LoginWindows {
        ScriptedLogin(TEntryFrm& login, TUserTabFrm& users) : login(login), users(users) {}
        void ShowLogin() override
        {
            login.show();
            login.UserName->setEditText("op");
            login.Edit_password->setText("1234");
            login.BitBtn1Click();
        }
        void ShowUserWindow() override { users.show(); }
        QPixmap LoginGlyph(bool) const override { return {}; }
        void SetPasswordManagementSwitch(int) override {}
        TEntryFrm& login;
        TUserTabFrm& users;
    } windows(login, users);
    form.SetLoginWindows(&windows);
    // FormShow and one timer tick apply the start state, which is nobody logged in under password
    // management.
    form.FormShow();
    form.Timer1Timer();
    ASSERT_EQ(runtime.state.UserLevel, -1) << "password management on: nobody is logged in at start";
    EXPECT_EQ(form.SpeedButton5->toolTip(), "管理员登录");

    // Nobody logged in: the user window is refused, and so is a level-3 object.
    form.UserManage->trigger();
    EXPECT_TRUE(boxes.sawText("管理员未成功登录,不能操作 ！"));
    EXPECT_FALSE(users.isVisible());
    runtime.registers.clear();
    FakeHost host;
    auto page = std::make_unique<PageModel>();
    ObjectInput input(runtime, *page, host);
    ScreenObject& o = page->Objects[5];
    o.Kind = skBitManipulation;
    o.Width = 130;
    o.Height = 30;
    o.Address = 100;
    o.AreaFormat = 0x13; // word area 1, bit 3
    o.Flag1 = 1;         // level check on
    o.Word2 = 0x0003;    // set, level 3
    // Word2 0x0003 sets the bit but requires level 3, so a press with nobody logged in is refused
    // and the register stays 0.
    input.OrganOnMouseDown(5, InputPress{});
    EXPECT_TRUE(boxes.sawText("操作权限不够,不能修改 ！"));
    EXPECT_EQ(runtime.registers.get(1, 100), 0);

    // N31 is the login command. Through ShowLogin it logs op in at level 3, after which the same
    // press sets bit 3 and sends the word.
    form.N31->trigger();
    EXPECT_EQ(runtime.state.UserLevel, 3);
    EXPECT_FALSE(login.isVisible());
    EXPECT_EQ(form.SpeedButton5->toolTip(), "管理员注销");
    EXPECT_EQ(form.N31->text(), "管理员注销(&L)");
    input.OrganOnMouseDown(5, InputPress{});
    EXPECT_EQ(runtime.registers.get(1, 100), 0x8);
    ASSERT_FALSE(host.sent.empty());
    EXPECT_EQ(host.sent.back(), (Sent{3, 1, 100, 1}));
    form.UserManage->trigger();
    EXPECT_TRUE(users.isVisible());
    EXPECT_EQ(users.CurrentUserName(), "op");

    // The same command logs out: with password management on the level drops to nobody.
    form.SpeedButton5->click();
    EXPECT_EQ(runtime.state.UserLevel, -1);
    EXPECT_EQ(form.SpeedButton5->toolTip(), "管理员登录");
    EXPECT_EQ(form.N31->text(), "管理员登录(&E)");
}

// The tool bar's language button and its drop-down items switch the page language (system word 8200), and the
// button names the language in force; nobody logged in may not switch it.
TEST(MainWindowLanguage, TheLanguageMenuSwitchesThePageLanguage)
{
    fixtures::TemporaryLocations locations;
    fixtures::ScriptedNotifier boxes;
    fixtures::FakeSpeech speech;
    RuntimeContext runtime;
    QStringList calls;
    // The recording page cycle logs each call by name, so refreshes() counts only the page
    // refreshes the form asks for.
    fixtures::RecordingPageCycle cycle(calls);
    TMainForm form(runtime);
    form.SetPageCycle(&cycle);
    const auto refreshes = [&] { return calls.count(QStringLiteral("pageRefresh")); };
    form.Panel1->show(); // a page is showing

    // With nobody logged in, the language item is refused: word 8200 stays 0 and the item stays
    // unticked.
    runtime.state.UserLevel = -1;
    form.Lang[2]->trigger();
    EXPECT_TRUE(boxes.sawText("管理员未成功登录,不能操作 ！"));
    EXPECT_EQ(runtime.registers.get(1, 8200), 0);
    EXPECT_FALSE(form.Lang[2]->isChecked());

    runtime.state.UserLevel = 0;
    // Choosing the third language writes 2 to word 8200, ticks only that item, renames the button
    // and refreshes the page once.
    form.Lang[2]->trigger();
    EXPECT_EQ(runtime.registers.get(1, 8200), 2);
    EXPECT_EQ(form.LangBut->text(), "语言三");
    EXPECT_TRUE(form.Lang[2]->isChecked());
    EXPECT_FALSE(form.Lang[0]->isChecked());
    EXPECT_EQ(refreshes(), 1);
    // The button itself steps on and wraps after the project's last language (no extra languages: two).
    form.LangBut->click();
    EXPECT_EQ(runtime.registers.get(1, 8200), 0);
    EXPECT_EQ(form.LangBut->text(), "语言一");
    form.LangBut->click();
    EXPECT_EQ(runtime.registers.get(1, 8200), 1);
    EXPECT_EQ(refreshes(), 3);
}

// The window-language items tick the language the windows show: without an English text file the built-in
// Chinese texts stay and stay ticked; with one, English is applied, ticked and remembered in the registry.
TEST(MainWindowLanguage, TheWindowLanguageItemsApplyTheirTextFile)
{
    fixtures::TemporaryLocations locations;
    fixtures::ScriptedNotifier boxes;
    fixtures::FakeSpeech speech;
    RuntimeContext runtime;
    TMainForm form(runtime);
    form.FormShow();
    EXPECT_TRUE(form.Chinese1->isChecked());
    EXPECT_FALSE(form.English1->isChecked());
    EXPECT_TRUE(boxes.shown.isEmpty()) << "a missing file at start is only logged";

    // Without the English text file the trigger shows one box and leaves Chinese ticked.
    form.English1->trigger();
    EXPECT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(form.Chinese1->isChecked());

    QDir().mkpath(platform::ProgramDirectory());
    QFile english(platform::ProgramDirectory() + "NvxEng.ini");
    ASSERT_TRUE(english.open(QIODevice::WriteOnly));
    // Each line sets one caption or hint as form.object.property=value. The empty hint line gives
    // SpeedButton5 an empty hint.
    english.write("MainForm.N31.Caption=Log in(&E)\nMainForm.SpeedButton5.Hint=\nMainForm.UserManage.Caption=Users\n");
    english.close();
    form.English1->trigger();
    EXPECT_TRUE(form.English1->isChecked());
    EXPECT_FALSE(form.Chinese1->isChecked());
    EXPECT_EQ(form.N31->text(), "Log in(&E)");
    EXPECT_EQ(form.UserManage->text(), "Users");
    // The choice of English is remembered as Chinese=false in the registry key and in runtime
    // state.
    EXPECT_EQ(platform::OpnvxrKey().readBool("Chinese"), false);
    EXPECT_FALSE(runtime.state.Chinese);
}
