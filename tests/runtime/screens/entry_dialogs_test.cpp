/*
 * Exercises the numeric keypad, the clock input dialog and the drop-down list mostly through their
 * handler methods, with Qt test events only for the hour box and the minute spin. The keypad
 * fixture builds a TNumericKeyFrm over one RuntimeContext, so the registers and PLC type settings
 * put into that context are what the keypad reads on FormShow and writes on OK. A ScriptedNotifier
 * records the message boxes shown. Each keypad test calls FormShow with a target before typing,
 * then presses OK (Button8Click) and checks registers, written words and messages. RecordingClock
 * installs itself as the system clock setter for its lifetime and holds each request until Answer,
 * so the clock tests can check the dialog both before and after the system replies.
 */
#include "platform/core/system_clock.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/screens/clock_input_form.h"
#include "runtime/screens/down_list_form.h"
#include "runtime/screens/numeric_key_form.h"
#include "tests/fixtures/recording_entry_windows.h"
#include "tests/fixtures/scripted_notifier.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStringEncoder>
#include <QTest>
#include <bit>
#include <gtest/gtest.h>

using namespace tarvo;

namespace {

// Members are built in declaration order, so runtime exists before pad, which is constructed from
// it.
class KeypadTest : public ::testing::Test {
protected:
    // Digits go through Button7Click with the character itself, the point through Button3Click and
    // the minus through Button10Click; any other character is skipped.
    void type(const QString& keys)
    {
        for (QChar c : keys) {
            if (c.isDigit())
                pad.Button7Click(c);
            else if (c == '.')
                pad.Button3Click();
            else if (c == '-')
                pad.Button10Click();
        }
    }
    // The area format byte carries the register area in its high nibble and the word format in its
    // low one, as the tests bear out: 0x20 reads area 2, 0x30 writes area 3, and a low nibble of
    // 0, 1 or 2 means one 16-bit word, two words or a float. Decimals go in word1, the sign in
    // flag2, the minimum in param2 and the maximum in param1.
    static NumericEntryTarget target(std::uint8_t areaFormat, int decimals, bool isSigned, int min, int max)
    {
        NumericEntryTarget t;
        t.slot = 4;
        t.areaFormat = areaFormat;
        t.address = 100;
        t.word1 = static_cast<std::uint16_t>(decimals);
        t.flag2 = isSigned;
        t.param2 = min;
        t.param1 = max;
        return t;
    }
    RuntimeContext runtime;
    fixtures::ScriptedNotifier boxes;
    TNumericKeyFrm pad{runtime};
};

TEST_F(KeypadTest, OpensWithTheRegisterValueAndRange)
{
    // 65531 read as a signed 16-bit word is -5, which one decimal shows as -0.5; the limits -100
    // and 100 likewise show as -10.0 and 10.0.
    runtime.registers.set(2, 100, 65531);
    pad.FormShow(target(0x20, 1, true, -100, 100));
    EXPECT_EQ(pad.trueText(), "-0.5");
    EXPECT_EQ(pad.rangeText(), "-10.0~10.0");
    EXPECT_TRUE(pad.pointEnabled());
    EXPECT_TRUE(pad.minusEnabled());

    // Unsigned, no decimals: "." and "-" are off.
    pad.FormShow(target(0x20, 0, false, 0, 65535));
    // The same word, unsigned and without decimals, is shown as it stands.
    EXPECT_EQ(pad.trueText(), "65531");
    EXPECT_FALSE(pad.pointEnabled());
    EXPECT_FALSE(pad.minusEnabled());
}

TEST_F(KeypadTest, KeysEditTheText)
{
    // Area 0, one 16-bit word, two decimals, signed.
    pad.FormShow(target(0x00, 2, true, -99999, 99999));
    pad.Button3Click();
    EXPECT_EQ(pad.trueText(), "0"); // "." on an empty keypad shows 0
    pad.Button3Click();
    EXPECT_EQ(pad.trueText(), "0.");
    // Button11 empties the text so the digits start afresh; Button5 further down removes the last
    // character.
    pad.Button11Click();
    type("12345678901");
    EXPECT_EQ(pad.trueText(), "12345678901"); // an 11th digit is accepted
    pad.Button7Click('2');
    EXPECT_EQ(pad.trueText(), "12345678901"); // a 12th is not
    pad.Button5Click();
    EXPECT_EQ(pad.trueText(), "1234567890");
    pad.Button10Click();
    EXPECT_EQ(pad.trueText(), "1234567890"); // "-" only on an empty text
}

TEST_F(KeypadTest, OkWritesEachValueFormat)
{
    // w100 to w102 are the words expected at addresses 100 to 102 of area 3 after OK; the limits
    // default to plus or minus 100000.
    struct Case {
        const char* name; std::uint8_t areaFormat; int decimals; bool isSigned; std::uint8_t plcType;
        const char* typed; std::uint16_t w100, w101, w102; int min = -100000; int max = 100000;
    };
    // The float case expects the bit pattern of 12.5f split low word first: the low half at 100,
    // the high half at 101.
    const float f125 = 12.5f;
    const auto fbits = std::bit_cast<std::uint32_t>(f125);
    // Worked values: 12.345 with two decimals is cut to 1234, not rounded; -7 is 0xFFF9 in 16
    // bits; 74565 is 0x00012345, written 0x2345 then 0x0001, while PLC type 12 on the link writes
    // 0x0001 then 0x2345 and repeats 0x2345 at 102.
    const Case cases[] = {
        {"16-bit, third decimal cut", 0x30, 2, false, 0, "12.345", 1234, 0, 0},
        {"16-bit signed negative", 0x30, 0, true, 0, "-7", 0xFFF9, 0, 0, -30000, 30000},
        {"32-bit low word first", 0x31, 0, false, 0, "74565", 0x2345, 0x0001, 0},
        {"32-bit type-12 link", 0x31, 0, false, 12, "74565", 0x0001, 0x2345, 0x2345},
        {"float with decimals", 0x32, 1, false, 0, "12.5", static_cast<std::uint16_t>(fbits),
         static_cast<std::uint16_t>(fbits >> 16), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so the words a format does not write read back as 0.
        runtime.registers.clear();
        runtime.plcTypes.link1 = c.plcType;
        pad.FormShow(target(c.areaFormat, c.decimals, c.isSigned, c.min, c.max));
        type(c.typed);
        pad.Button8Click();
        EXPECT_TRUE(pad.written());
        EXPECT_EQ(runtime.registers.get(3, 100), c.w100);
        EXPECT_EQ(runtime.registers.get(3, 101), c.w101);
        EXPECT_EQ(runtime.registers.get(3, 102), c.w102);
        // What the entry sends afterwards: the words written, from the address on.
        const std::size_t n = (c.areaFormat & 0x0F) == 0 ? 1 : c.plcType == 12 ? 3 : 2;
        const std::vector<std::uint16_t> words{c.w100, c.w101, c.w102};
        EXPECT_EQ(pad.writtenWords(), std::vector<std::uint16_t>(words.begin(), words.begin() + n));
    }
    // None of the valid entries raises a message box.
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(KeypadTest, RefusalsKeepTheKeypadOpenAndWriteNothing)
{
    // The register starts at 5 so that any refused entry that still wrote would show in the last
    // check.
    runtime.registers.set(0, 100, 5);
    pad.FormShow(target(0x00, 1, false, 0, 500));
    // With one decimal, 50.1 is 501, above the maximum of 500; the refusal also empties the text,
    // so the next typing starts from nothing.
    type("50.1");
    pad.Button8Click();
    EXPECT_TRUE(boxes.sawText("输入不在范围内 ！"));
    EXPECT_EQ(pad.trueText(), "");
    // An over-long entry with decimals is refused, not stored as 0.
    type("9999999999.");
    pad.Button8Click();
    EXPECT_TRUE(boxes.sawText("设定值超限 ！"));
    // Without decimals an empty entry cannot convert either.
    pad.FormShow(target(0x00, 0, false, 0, 500));
    // Button11 leaves the text empty before OK is pressed.
    pad.Button11Click();
    pad.Button8Click();
    // One message for each of the three refusals, and no write among them.
    EXPECT_EQ(boxes.shown.size(), 3);
    EXPECT_FALSE(pad.written());
    EXPECT_EQ(runtime.registers.get(0, 100), 5);
}

TEST_F(KeypadTest, LimitsFromRegistersTakeTheObjectsWidthAndSign)
{
    // Words 200/201 hold the minimum, 202/203 the maximum (low word first); a signed object reads them signed.
    struct Case {
        const char* name;
        std::uint8_t areaFormat;
        bool isSigned;
        // The limits as they sit in their register pair; expectedMin and expectedMax are the
        // values they must be read as.
        std::uint32_t min, max;
        std::int64_t expectedMin, expectedMax;
        const char* typed;
        bool accepted;
    };
    // Worked values: 0xFFE2 is -30 as a signed 16-bit word and 65506 unsigned; 0xFFFFFF9C is -100
    // as signed 32 bits, so -101 is refused; 0xFFFF0000 is -65536.
    const Case cases[] = {
        {"signed 16-bit", 0x10, true, 0xFFE2, 30, -30, 30, "-12", true},
        {"unsigned 16-bit", 0x10, false, 0xFFE2, 0xFFF0, 65506, 65520, "65510", true},
        {"signed 32-bit", 0x11, true, 0xFFFFFF9C, 100, -100, 100, "-50", true},
        {"signed 32-bit, entry below", 0x11, true, 0xFFFFFF9C, 100, -100, 100, "-101", false},
        {"signed 32-bit, both negative", 0x11, true, 0xFFFF0000, 0xFFFFFFFF, -65536, -1, "-2", true},
        {"unsigned 32-bit", 0x11, false, 0x10, 0x80000000, 16, 0x80000000, "70000", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runtime.registers.clear();
        boxes.shown.clear();
        // With word3 bit 0x4 and flag3 both set, the minimum 200 and maximum 202 are register
        // addresses in area 1, the high nibble of area format 0x10 or 0x11.
        auto t = target(c.areaFormat, 0, c.isSigned, 200, 202); // params are register addresses here
        t.word3 = 0x4;
        t.flag3 = true;
        // Each limit is split low word first, with the low half at the lower address.
        runtime.registers.set(1, 200, static_cast<std::uint16_t>(c.min));
        runtime.registers.set(1, 201, static_cast<std::uint16_t>(c.min >> 16));
        runtime.registers.set(1, 202, static_cast<std::uint16_t>(c.max));
        runtime.registers.set(1, 203, static_cast<std::uint16_t>(c.max >> 16));
        pad.FormShow(t);
        EXPECT_EQ(pad.minimum(), c.expectedMin);
        EXPECT_EQ(pad.maximum(), c.expectedMax);
        // With no decimals the range text is the two integers joined by a tilde.
        EXPECT_EQ(pad.rangeText(), QString("%1~%2").arg(c.expectedMin).arg(c.expectedMax));
        type(c.typed);
        pad.Button8Click();
        EXPECT_EQ(pad.written(), c.accepted);
        // The range message appears exactly when the entry is refused.
        EXPECT_EQ(boxes.sawText("输入不在范围内 ！"), !c.accepted);
    }
}

// Bit 0x8 of word3 marks a password entry.
TEST_F(KeypadTest, PasswordObjectShowsStarsAndIsNeverSpoken)
{
    fixtures::RecordingScreenCycle cycle;
    QStringList& spoken = cycle.spoken;
    // The keypad reports what it speaks to the recording cycle, which collects it in spoken.
    pad.SetCycle(&cycle);
    auto t = target(0x00, 0, false, 0, 9999);
    t.word3 = 0x8;
    pad.FormShow(t);
    type("1234");
    EXPECT_EQ(pad.shownText(), "****");
    EXPECT_EQ(pad.trueText(), "1234");
    EXPECT_TRUE(spoken.isEmpty());
    pad.Button8Click();
    // The stars only change what is shown: OK still writes the true text to area 0.
    EXPECT_EQ(runtime.registers.get(0, 100), 1234);

    // With the password bit cleared, each key is spoken, the point by its own word.
    t.word3 = 0;
    pad.FormShow(t);
    type("7.");
    EXPECT_EQ(spoken, QStringList({"7", "点"}));
}

// Records each requested time and holds its answer until the test gives it.
class RecordingClock : public platform::SystemClockSetter {
public:
    // The setter is registered only while this object lives, so each test's clock stays in its own
    // scope.
    RecordingClock() { platform::SetSystemClock(this); }
    ~RecordingClock() override { platform::SetSystemClock(nullptr); }
    // Records the request and keeps the completion callback without calling it, so the answer
    // arrives only when the test calls Answer.
    void setLocalTime(const QDateTime& local, QObject*, Done done) override
    {
        requested << local;
        pending = std::move(done);
    }
    // Fails the test if nothing is pending. The callback is taken out of pending before it runs,
    // so a request made from inside the callback is kept rather than wiped; it receives allow and,
    // on refusal, a reason text.
    void Answer()
    {
        ASSERT_TRUE(pending);
        std::exchange(pending, nullptr)(allow, allow ? QString() : QStringLiteral("not permitted"));
    }
    QList<QDateTime> requested;
    Done pending;
    bool allow = true;
};

TEST(ClockInput, DateAndTimeObjectsSetTheClockFromTheSpinsAndTheMomentShown)
{
    fixtures::ScriptedNotifier boxes;
    RecordingClock clock;
    TClockInputFrm dialog;
    const QDateTime shown(QDate(2026, 3, 4), QTime(5, 6, 7));

    // Kind 10 sets the date, with the year in spin 1 up to 2099 and the hour panel hidden; kind 11
    // sets the time, with spin 1 as the hour. Each request keeps the parts of the shown moment
    // that are not on the dialog: year 2030 and day 15 give 2030-03-15 05:06:07, and hour 23 gives
    // 2026-03-04 23:06:07.
    dialog.FormShow(1, 10, shown);
    EXPECT_FALSE(dialog.hourPanelVisible());
    EXPECT_EQ(dialog.label(2)->text(), "年/Year");
    EXPECT_EQ(dialog.spin(1)->maximum(), 2099);
    EXPECT_EQ(dialog.spin(1)->value(), 2026);
    dialog.spin(1)->setValue(2030);
    dialog.spin(3)->setValue(15);
    dialog.BitBtnOKClick();
    clock.Answer();
    dialog.FormShow(1, 11, shown);
    EXPECT_EQ(dialog.label(3)->text(), "分/Min.");
    dialog.spin(1)->setValue(23);
    dialog.BitBtnOKClick();
    clock.Answer();
    ASSERT_EQ(clock.requested.size(), 2);
    EXPECT_EQ(clock.requested[0], QDateTime(QDate(2030, 3, 15), QTime(5, 6, 7)));
    EXPECT_EQ(clock.requested[1], QDateTime(QDate(2026, 3, 4), QTime(23, 6, 7)));
    EXPECT_TRUE(boxes.shown.isEmpty());

    // A refused request shows one box opening with the failure text.
    clock.allow = false;
    dialog.FormShow(1, 11, shown);
    dialog.BitBtnOKClick();
    clock.Answer();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].text.startsWith("设置系统时间失败 ！"));
}

// The system answers later: the dialog stays up with its buttons off and cannot be cancelled or pressed again;
// the answer reports a refusal and then closes it.
TEST(ClockInput, TheDialogWaitsForTheSystemsAnswerWithoutHoldingTheEventLoop)
{
    fixtures::ScriptedNotifier boxes;
    RecordingClock clock;
    clock.allow = false;
    TClockInputFrm dialog;
    dialog.FormShow(1, 11, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    dialog.show();
    // The first OK sends one request and leaves the dialog waiting with both buttons off.
    dialog.BitBtnOKClick();
    EXPECT_TRUE(dialog.settingClock());
    EXPECT_FALSE(dialog.findChild<QPushButton*>("BitBtnOK")->isEnabled());
    EXPECT_FALSE(dialog.findChild<QPushButton*>("BitBtnNO")->isEnabled());
    // Neither cancelling nor a second OK acts while waiting: the dialog stays up, no second
    // request goes out and no box appears.
    dialog.reject();
    dialog.BitBtnOKClick();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(clock.requested.size(), 1);
    EXPECT_TRUE(boxes.shown.isEmpty());

    // The answer ends the wait and closes the dialog as accepted even on refusal. The box joins
    // the failure text and the reason with a carriage return, and the cancel button is enabled
    // again.
    clock.Answer();
    EXPECT_FALSE(dialog.settingClock());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].text, "设置系统时间失败 ！\rnot permitted");
    EXPECT_TRUE(dialog.findChild<QPushButton*>("BitBtnNO")->isEnabled());
}

TEST(ClockInput, HourBoxTakesDigitsOnlyAndPadsOnLeaving)
{
    TClockInputFrm dialog;
    // The letter is dropped and the digit kept; a focus-out then pads the digit to two places.
    QTest::keyClicks(dialog.timerH(), "a7");
    EXPECT_EQ(dialog.timerH()->text(), "7");
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(dialog.timerH(), &out);
    EXPECT_EQ(dialog.timerH()->text(), "07");
}

TEST(ClockInput, ClicksTakeTheOnScreenKeyboardWhenOneIsSet)
{
    TClockInputFrm dialog;
    dialog.FormShow(1, 11, QDateTime(QDate(2026, 1, 2), QTime(10, 20, 30)));
    dialog.show();
    QStringList asked;
    // Records each text it is given and answers 45 for the minute box's 20; anything else gets no
    // answer, which the dialog treats as cancelled.
    fixtures::ScriptedKeyboard keyboard([&](const QString& text, bool secret) -> std::optional<QString> {
        EXPECT_FALSE(secret); // the date and time boxes are never a secret entry
        asked << text;
        return text == QLatin1String("20") ? std::optional<QString>("45") : std::nullopt;
    });
    dialog.SetScreenKeyboard(&keyboard);
    // The click goes to the spin's inner line edit; spin 2 holds the minutes, 20 at the time
    // shown.
    auto* minutes = dialog.spin(2)->findChild<QLineEdit*>();
    ASSERT_NE(minutes, nullptr);
    QTest::mouseClick(minutes, Qt::LeftButton);
    EXPECT_EQ(dialog.spin(2)->value(), 45);
    dialog.timerH()->setText("08");
    QTest::mouseClick(dialog.timerH(), Qt::LeftButton); // cancelled: the box keeps its text
    EXPECT_EQ(dialog.timerH()->text(), "08");
    EXPECT_EQ(asked, (QStringList{"20", "08"}));
}

TEST(DropDown, ItemsByLanguageAndClicks)
{
    DropDownSource source;
    source.itemCount = 2;
    // The first two languages are byte items whose four trailing characters are not shown:
    // "Stop0000" shows as "Stop", and "Run 0001" keeps its trailing space. The first language's
    // bytes are GBK and are decoded for display.
    source.language1Items = {QStringEncoder("GBK").encode(QStringLiteral("启动")) + "0002", "Stop0000"};
    source.language2Items = {"Run 0001", "Halt0003"};
    source.language3Lines = {"zero", "one", "two"};
    source.language4Lines = {"uno", "dos", "tres"};
    EXPECT_EQ(DropDownItems(source, 0), QStringList({"启动", "Stop"}));
    EXPECT_EQ(DropDownItems(source, 1), QStringList({"Run ", "Halt"}));
    // The third and fourth languages take their texts from the line lists, and the expected lists
    // show these are not taken in list order.
    EXPECT_EQ(DropDownItems(source, 2), QStringList({"one", "zero"}));
    EXPECT_EQ(DropDownItems(source, 3), QStringList({"uno", "tres"}));
    // No items gives an empty list whatever the language.
    source.itemCount = 0;
    EXPECT_TRUE(DropDownItems(source, 0).isEmpty());

    TDownListFrm list;
    source.itemCount = 2;
    // Showing the list again drops the earlier choice, so the click at -1 that follows leaves
    // none.
    list.FormShow(source, 0);
    EXPECT_EQ(list.list()->count(), 2);
    list.ListBox1Click(1);
    EXPECT_EQ(list.chosen(), 1);
    list.FormShow(source, 0);
    list.ListBox1Click(-1); // a click below the items chooses nothing
    EXPECT_FALSE(list.chosen().has_value());
}

} // namespace
