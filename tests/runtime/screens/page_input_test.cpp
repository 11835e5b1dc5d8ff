// Operator input on a real page form: QTest mouse events on the object controls, scripted entry dialogs, and the
// messages that reach the server link.
#include "platform/core/gbk_text.h"
#include "platform/core/pinyin_index.h"
#include "protocol/word_frame.h"
#include "runtime/engine/project_header.h"
#include "runtime/engine/runtime_context.h"
#include "protocol/screen_object.h"
#include "runtime/screens/numeric_key_form.h"
#include "runtime/screens/object_image.h"
#include "runtime/screens/page_form.h"
#include "runtime/screens/page_input.h"
#include "runtime/screens/screen_context.h"
#include "runtime/screens/text_key_form.h"
#include "tests/fixtures/recording_screen_environment.h"
#include "tests/fixtures/scripted_notifier.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <bit>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace tarvo;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each test gets its own runtime, screen context, keypad and text keyboard. Members are built in
// declaration order, so runtime is ready before screens binds to it, and sent exists before link
// records into it.
class PageInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The user level starts at 0, so an object that asks for level 3 (Word2 = 3 in the level
        // test) is refused.
        runtime.state.RunMode = 1;
        runtime.state.UserLevel = 0;
        // The page controls reach the link and both entry dialogs through screens, so the scripts
        // below drive the very instances that a press opens.
        screens.environment.link = &link;
        screens.dialogs.numericKey = &keypad;
        screens.dialogs.textKey = &textKey;
        model = std::make_unique<PageModel>();
        model->Header.WindowFlag.Assign("N");
        model->Header.PageColor.Assign("16777215");
    }
    ScreenObject& Add(int slot, int kind)
    {
        // The slot is reset to a default object before use, so nothing is left from an earlier
        // case in the same test; address 100 is the one every expected frame below names.
        ScreenObject& o = model->Objects[static_cast<std::size_t>(slot)];
        o = ScreenObject();
        o.Kind = static_cast<std::uint8_t>(kind);
        o.Left = 10;
        o.Top = 10;
        o.Width = 100;
        o.Height = 30;
        o.Address = 100;
        return o;
    }
    std::unique_ptr<TOPDisplay> Form()
    {
        // The form is built over the fixture's model, so changes made to model after this call are
        // not seen by this form but by the next one built.
        auto form = std::make_unique<TOPDisplay>(screens, *model, nullptr);
        form->SetRefreshEnabled(false);
        return form;
    }
    // Types into the keypad once it is open, then presses "确定".
    void ScriptKeypad(const QString& keys, std::function<void()> beforeOk = {})
    {
        // The lambda runs at the next turn of an event loop, which is the keypad's own loop once
        // the test's click has opened it; the script must therefore be queued before that click.
        QTimer::singleShot(0, [this, keys, beforeOk] {
            for (QChar c : keys) {
                // A '.' and a '-' have their own buttons; every other character, digits included,
                // goes through Button7Click with the character itself.
                if (c == '.')
                    keypad.Button3Click();
                else if (c == '-')
                    keypad.Button10Click();
                else
                    keypad.Button7Click(c);
            }
            // This hook runs with the keys typed but not yet confirmed, so a test can change the
            // page under the open keypad.
            if (beforeOk)
                beforeOk();
            keypad.Button8Click();
            // If the keypad is still up after Button8Click, Button14Click closes it, so its loop
            // ends and the mouse click in the test returns.
            if (keypad.isVisible())
                keypad.Button14Click();
        });
    }
    static Bytes WordBlock(int area, int address, std::vector<std::uint16_t> words)
    {
        // The expected frame is made by the same word-block builder that is used for sending, so a
        // comparison checks area, address and words, not the framing.
        return wire::BuildWordBlock(static_cast<std::uint16_t>(area), static_cast<std::uint16_t>(address), words);
    }

    RuntimeContext runtime;
    ScreenContext screens{runtime};
    fixtures::ScriptedNotifier boxes;
    TNumericKeyFrm keypad{runtime};
    TTextKeyFrm textKey{runtime};
    std::unique_ptr<PageModel> model;
    std::vector<Bytes> sent;
    fixtures::RecordingPageLink link{&sent};
};

TEST_F(PageInputTest, NumericEntryWritesTheWordsAndSendsOneWordBlock)
{
    struct Case {
        const char* name; std::uint8_t areaFormat; int decimals; std::uint8_t plcType; const char* typed;
        std::vector<std::uint16_t> sentWords;
    };
    // These are the bit pattern of 12.5f; the float case expects its low half first, then its high
    // half.
    const std::uint32_t f = std::bit_cast<std::uint32_t>(12.5f);
    const Case cases[] = {
        {"16-bit", 0x20, 0, 0, "4660", {0x1234}},
        {"32-bit low word first", 0x21, 0, 0, "74565", {0x2345, 0x0001}},
        {"32-bit high word first", 0x21, 0, 12, "74565", {0x0001, 0x2345}},
        {"float", 0x22, 1, 0, "12.5", {static_cast<std::uint16_t>(f), static_cast<std::uint16_t>(f >> 16)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Registers and sent frames are cleared for each case, so each case sees only the single
        // frame its own entry produced.
        runtime.registers.clear();
        sent.clear();
        // With a PLC type of 12, the 32-bit value 74565 (0x12345) goes out high word first as
        // {0x0001, 0x2345}; with type 0 it goes out as {0x2345, 0x0001}.
        runtime.plcTypes.link1 = c.plcType;
        ScreenObject& o = Add(3, skRegister);
        o.Flag1 = 1;
        o.AreaFormat = c.areaFormat;
        // The low byte holds the decimal count (1 only for the float case), and the high byte is
        // 8.
        o.Word1 = static_cast<std::uint16_t>((8 << 8) | c.decimals);
        o.Param1 = 1000000;
        auto form = Form();
        ScriptKeypad(c.typed);
        // The press lands at (5,5) inside the 100 by 30 control. The keypad script queued above
        // runs inside the dialog this click opens, so the click returns only after the entry is
        // done.
        QTest::mouseClick(form->Image(3), Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_EQ(sent.size(), 1u);
        // The entry must reach the link as one word block, in area 2 at address 100.
        EXPECT_EQ(sent[0], WordBlock(2, 100, c.sentWords));
    }
}

TEST_F(PageInputTest, BitSwitchSendsABitBlock)
{
    ScreenObject& o = Add(5, skBitManipulation);
    // The click alone has to set relay (0,100) to 1 and send a bit block holding that one bit.
    o.AreaFormat = 0x20; // relay area 0, bit 0
    auto form = Form();
    QTest::mouseClick(form->Image(5), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(runtime.relays.get(0, 100), 1);
    // The bit block takes a pointer and a count, here a single bit of value 1.
    const std::uint16_t one = 1;
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], wire::BuildBitBlock(0, 100, {&one, 1}));
}

TEST_F(PageInputTest, LevelRefusalAndModifiedPresses)
{
    ScreenObject& o = Add(3, skRegister);
    o.Flag1 = 1;
    // Word2 asks for level 3 while the fixture's user is at level 0.
    o.Word3 = 0x2;
    o.Word2 = 3; // level 3 required
    auto form = Form();
    // A Shift-click shows no box at all. The plain click that follows is the one that meets the
    // level check.
    QTest::mouseClick(form->Image(3), Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 5));
    EXPECT_TRUE(boxes.shown.isEmpty());
    QTest::mouseClick(form->Image(3), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(boxes.sawText("操作权限不够,不能修改 ！"));
    EXPECT_TRUE(sent.empty());
}

TEST_F(PageInputTest, PageChangeWhileTheKeypadIsOpenDropsTheEntry)
{
    ScreenObject& o = Add(3, skRegister);
    o.Flag1 = 1;
    o.Param1 = 9999;
    auto form = Form();
    std::unique_ptr<TOPDisplay> next;
    // This runs after "42" is typed and before "确定" is pressed, so the entry is confirmed with its
    // page already gone.
    ScriptKeypad("42", [&] {
        // Another page comes up while the keypad is open: its slot 3 holds something else.
        form->deleteLater();
        // The pointer gives up ownership so that only deleteLater frees the old form. The next two
        // lines then put a text object in slot 3 of the shared model and build a new form over it.
        form.release();
        Add(3, skText);
        next = Form();
    });
    // Only the press: the control it went to is gone once the keypad has closed.
    QTest::mousePress(form->Image(3), Qt::LeftButton, {}, QPoint(5, 5));
    // Deferred deletes are flushed, so the old form is truly gone before checking that nothing was
    // written to (0,100) or sent.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(runtime.registers.get(0, 100), 0);
    EXPECT_TRUE(sent.empty());
}

TEST_F(PageInputTest, CharacterStringEntryWritesItsGbkBytesAndSendsItsWords)
{
    ScreenObject& o = Add(4, skChText);
    o.Flag1 = 1;
    // Five bytes fill three words, and the third word carries only the fifth byte.
    o.AreaFormat = 5;          // five bytes: three words
    o.Word3 = 3 << 2;          // area 3
    // Button1 picks the first candidate for "zhong", so zhong[0] is the character the keyboard
    // enters.
    const QString zhong = platform::GetPyIndex(QStringLiteral("zhong"));
    auto form = Form();
    QTimer::singleShot(0, [this] {
        auto click = [this](const char* name) { textKey.findChild<QPushButton*>(name)->click(); };
        click("ButtonNext");   // upper case
        click("Button35");     // "W"
        click("ButtonNext");
        click("ButtonNext");   // pinyin
        for (const char* letter : {"Button36", "Button18", "Button25", "Button24", "Button17"}) // z h o n g
            click(letter);
        click("Button1");      // 中
        click("Button1");      // 中 again: bytes 4 and 5
        // "W" takes 1 GBK byte and each 中 takes 2, which is 5 in all. A third 中 would need 7 bytes
        // and is not taken.
        click("Button1");      // a third would need bytes 6 and 7: refused
        click("BitBtnOK");
    });
    QTest::mouseClick(form->Image(4), Qt::LeftButton, {}, QPoint(5, 5));
    const QByteArray gbk = platform::ToGbk(QStringLiteral("W") + zhong[0] + zhong[0]);
    ASSERT_EQ(gbk.size(), 5);
    auto byte = [&](int i) { return static_cast<std::uint16_t>(static_cast<std::uint8_t>(gbk[i])); };
    // Bytes are packed low byte first, two to a word: words {b0|b1<<8, b2|b3<<8, b4}.
    const std::vector<std::uint16_t> words{static_cast<std::uint16_t>(byte(0) | byte(1) << 8),
                                           static_cast<std::uint16_t>(byte(2) | byte(3) << 8), byte(4)};
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], WordBlock(3, 100, words));
    // The third word sits at address 100 + 2 in area 3 and holds only the last byte.
    EXPECT_EQ(runtime.registers.get(3, 102), byte(4));
    // After the entry, the page's current object is the one that was edited.
    EXPECT_EQ(model->CurrentObject, 4);
}

TEST_F(PageInputTest, LettersEntryCancelledStillSendsTheUnchangedWords)
{
    ScreenObject& o = Add(6, skMonogram);
    o.Flag1 = 1;
    o.AreaFormat = 1;
    o.Word3 = 2 << 2;
    // The word is preset to 0b11; cancelling has to leave it so, and the frame still carries it.
    runtime.registers.set(2, 100, 0b11);
    auto form = Form();
    QTimer::singleShot(0, [this] {
        textKey.findChild<QPushButton*>("Button15")->click();
        textKey.findChild<QPushButton*>("BitBtnNO")->click();
    });
    QTest::mouseClick(form->Image(6), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(sent.size(), 1u);
    // Even after a cancel, the two words of this object go out unchanged, as {0b11, 0}.
    EXPECT_EQ(sent[0], WordBlock(2, 100, {0b11, 0}));
}

} // namespace
