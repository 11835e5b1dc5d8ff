// The text and pinyin keyboard driven by clicking its buttons by object name: modes, pinyin candidates and
// paging, the byte limit of a character string, letters, free and secret text, input methods.
#include "platform/core/gbk_text.h"
#include "platform/core/input_methods.h"
#include "platform/core/pinyin_index.h"
#include "runtime/engine/runtime_context.h"
#include "protocol/screen_object.h"
#include "runtime/engine/shared_routines.h"
#include "runtime/screens/text_key_form.h"
#include "tests/fixtures/recording_entry_windows.h"
#include "tests/fixtures/scripted_notifier.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tarvo;

namespace {

class FakeInputMethods : public platform::InputMethods {
public:
    FakeInputMethods() { platform::SetInputMethods(this); }
    ~FakeInputMethods() override { platform::SetInputMethods(nullptr); }
    void listInstalled(QObject*, std::function<void(const QStringList&)> done) override { done(names); }
    void activate(const QString& name, QObject*, std::function<void(bool)> done) override
    {
        activated << name;
        done(true);
    }
    void close() override { ++closed; }

    QStringList names{QStringLiteral("pinyin"), QStringLiteral("table:wubi")};
    QStringList activated;
    int closed = 0;
};

class TextKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        keyboard.SetCycle(&cycle);
    }
    QPushButton* button(const QString& name) const
    {
        auto* b = keyboard.findChild<QPushButton*>(name);
        EXPECT_NE(b, nullptr) << name.toStdString();
        return b;
    }
    void click(const QString& name) const { button(name)->click(); }
    void key(int n) const { click(QStringLiteral("Button%1").arg(n)); }
    // Mode 4 letter keys are Button11 ("a") .. Button36 ("z").
    void pinyin(const QString& letters) const
    {
        for (QChar c : letters)
            key(11 + (c.toLatin1() - 'a'));
    }
    void toMode(int mode)
    {
        while (keyboard.mode() != mode)
            click(QStringLiteral("ButtonNext"));
    }
    QStringList candidateKeys() const
    {
        QStringList shown;
        for (int k = 1; k <= 8; ++k)
            shown << keyboard.keyCaption(k);
        return shown;
    }
    static QStringList Chars(const QString& text, int from, int count)
    {
        QStringList chars;
        for (int i = from; i < from + count; ++i)
            chars << (i < text.size() ? QString(text[i]) : QString());
        return chars;
    }
    static TextEntryTarget StringObject(int characters)
    {
        TextEntryTarget t;
        t.slot = 2;
        t.kind = skChText;
        t.areaFormat = characters;
        t.address = 300;
        t.word3 = 1 << 2; // area 1
        return t;
    }

    RuntimeContext runtime;
    FakeInputMethods ime;
    fixtures::ScriptedNotifier boxes;
    TTextKeyFrm keyboard{runtime};
    fixtures::RecordingScreenCycle cycle;
    QStringList& spoken = cycle.spoken;
};

TEST_F(TextKeyboardTest, NextModeCyclesTheFourKeySetsAndSpeaksTheirNames)
{
    keyboard.ShowFreeText(QString());
    toMode(1);
    spoken.clear();
    struct Step { const char* title; const char* key1; const char* key7; const char* key13; const char* key38; };
    const Step steps[] = {
        {"请输入:    [大写]", "1", "7", "A", "Z"},
        {"请输入:    [符号]", "!", "&&", "_", "№"},
        {"请输入:    [拼音]", "", "", "c", ""},
        {"请输入:    [小写]", "1", "7", "a", "z"},
    };
    for (const Step& s : steps) {
        click(QStringLiteral("ButtonNext"));
        SCOPED_TRACE(s.title);
        EXPECT_EQ(keyboard.windowTitle(), QString::fromUtf8(s.title));
        EXPECT_EQ(keyboard.keyCaption(1), QString::fromUtf8(s.key1));
        EXPECT_EQ(keyboard.keyCaption(7), QString::fromUtf8(s.key7));
        EXPECT_EQ(keyboard.keyCaption(13), QString::fromUtf8(s.key13));
        EXPECT_EQ(keyboard.keyCaption(38), QString::fromUtf8(s.key38));
    }
    EXPECT_EQ(spoken, (QStringList{"大写", "符号", "拼音", "小写"}));

    // Typing in each mode: a digit, a letter, the ampersand key types one "&", the space key; spoken by name.
    spoken.clear();
    key(10);                 // "0"
    key(11);                 // "."
    click("ButtonNext");
    key(38);                 // "Z"
    click("ButtonNext");
    key(7);                  // "&&"
    click("Blankey");
    EXPECT_EQ(keyboard.text(), "0.Z& ");
    EXPECT_EQ(spoken, (QStringList{"0", "点", "大写", "Z", "符号", "&", "空格"}));
}

TEST_F(TextKeyboardTest, PinyinSyllableShowsCandidatesAndPagesByEight)
{
    keyboard.ShowFreeText(QString());
    toMode(4);
    const QString zhong = platform::GetPyIndex(QStringLiteral("zhong"));
    ASSERT_GT(zhong.size(), 16);
    EXPECT_TRUE(zhong.startsWith(QStringLiteral("中"))); // the most frequent first

    pinyin("zhon");
    EXPECT_EQ(keyboard.windowTitle(), "请输入:    [拼音]    >zhon");
    EXPECT_EQ(candidateKeys(), Chars(QString(), 0, 8)); // not a syllable yet: no candidates
    pinyin("g");
    EXPECT_EQ(keyboard.windowTitle(), "请输入:    [拼音]    >zhong");
    EXPECT_EQ(candidateKeys(), Chars(zhong, 0, 8));
    EXPECT_TRUE(keyboard.text().isEmpty()); // letters type nothing
    EXPECT_EQ(spoken.last(), "g");

    key(10); // "→"
    EXPECT_EQ(candidateKeys(), Chars(zhong, 8, 8));
    EXPECT_EQ(keyboard.windowTitle(), "请输入:    [拼音]    >"); // paging ends the syllable, not its candidates
    EXPECT_EQ(spoken.last(), "下翻页");
    const int lastPage = (static_cast<int>(zhong.size()) - 1) / 8;
    for (int i = 0; i < 5; ++i)
        key(10);
    EXPECT_EQ(keyboard.candidatePage(), lastPage); // never past the last candidate
    key(9); // "←"
    EXPECT_EQ(keyboard.candidatePage(), lastPage - 1);
    for (int i = 0; i < 5; ++i)
        key(9);
    EXPECT_EQ(keyboard.candidatePage(), 0);
    EXPECT_EQ(spoken.last(), "上翻页");

    key(2); // the second candidate
    EXPECT_EQ(keyboard.text(), QString(zhong[1]));

    // A seventh letter starts a new syllable; "删除" takes back a letter and looks up again.
    pinyin("zhuang");
    EXPECT_EQ(keyboard.syllable(), "zhuang");
    pinyin("h");
    EXPECT_EQ(keyboard.syllable(), "h");
    pinyin("ao");
    EXPECT_EQ(candidateKeys(), Chars(platform::GetPyIndex("hao"), 0, 8));
    click("BitBtn1");
    EXPECT_EQ(keyboard.syllable(), "ha");
    EXPECT_EQ(candidateKeys(), Chars(platform::GetPyIndex("ha"), 0, 8));
    EXPECT_EQ(keyboard.text(), QString(zhong[1])); // the text untouched while a syllable is typed
    click("BitBtn1");
    click("BitBtn1");
    click("BitBtn1"); // no syllable left: deletes the character
    EXPECT_TRUE(keyboard.text().isEmpty());
}

TEST_F(TextKeyboardTest, PinyinTableReadings)
{
    struct Case { const char* syllable; const char* first; };
    const Case cases[] = {{"de", "的"}, {"shi", "是"}, {"lv", "绿"}, {"lve", "略"}, {" GUO     ", "国"}, {"a", "阿"}};
    for (const Case& c : cases)
        EXPECT_TRUE(platform::GetPyIndex(c.syllable).contains(QString::fromUtf8(c.first))) << c.syllable;
    EXPECT_TRUE(platform::GetPyIndex("zzz").isEmpty());
    EXPECT_TRUE(platform::GetPyIndex("").isEmpty());
    // Every candidate is one GB2312 character of two bytes.
    for (const QString& s : platform::PinyinSyllables()) {
        const QString chars = platform::GetPyIndex(s);
        ASSERT_FALSE(chars.isEmpty()) << s.toStdString();
        EXPECT_EQ(platform::ToGbk(chars).size(), 2 * chars.size()) << s.toStdString();
    }
}

TEST_F(TextKeyboardTest, CharacterStringTakesWholeGbkCharactersUpToItsBytes)
{
    WriteTextToRegisters(runtime.registers, 1, QStringLiteral("old"), 300, 5);
    keyboard.ShowForObject(StringObject(5));
    EXPECT_EQ(keyboard.text(), "old");
    EXPECT_EQ(keyboard.mode(), 1);
    EXPECT_EQ(keyboard.maximumBytes(), 5);

    toMode(4);
    pinyin("zhong");
    key(1); // 中: the first key replaces the shown text
    pinyin("guo");
    key(1); // 国: four bytes now
    pinyin("ren");
    key(1); // 人 would need bytes 5 and 6: refused whole
    EXPECT_EQ(keyboard.text(), "中国");
    click("ButtonNext"); // lower case
    key(13);             // "a" fits the fifth byte
    key(14);             // nothing fits any more
    EXPECT_EQ(keyboard.text(), "中国a");
    click("BitBtnOK");
    EXPECT_TRUE(keyboard.wrote());
    const QByteArray gbk = platform::ToGbk(QStringLiteral("中国a"));
    ASSERT_EQ(gbk.size(), 5);
    auto word = [&](int i) { return static_cast<std::uint16_t>(static_cast<std::uint8_t>(gbk[i]) |
                                                               (i + 1 < gbk.size() ? static_cast<std::uint8_t>(gbk[i + 1]) << 8 : 0)); };
    EXPECT_EQ(runtime.registers.get(1, 300), word(0));
    EXPECT_EQ(runtime.registers.get(1, 301), word(2));
    EXPECT_EQ(runtime.registers.get(1, 302), word(4));
    EXPECT_EQ(keyboard.writtenWords(), (std::vector<std::uint16_t>{word(0), word(2), word(4)}));
    EXPECT_EQ(spoken.last(), "您输入了:中国a");
}

TEST_F(TextKeyboardTest, ClickingIntoTheTextKeepsItAndTypedTextIsCutBetweenCharacters)
{
    WriteTextToRegisters(runtime.registers, 1, QStringLiteral("ab"), 300, 4);
    keyboard.ShowForObject(StringObject(4));
    keyboard.show();
    auto* edit = keyboard.findChild<QLineEdit*>("Edit1");
    QTest::mouseClick(edit, Qt::LeftButton);
    key(15); // "c" appended, not replacing
    EXPECT_EQ(keyboard.text(), "abc");
    // A paste or a physical keyboard may overrun the field: it is cut to whole characters.
    edit->setText(QString());
    for (const QString& typed : {QStringLiteral("x"), QStringLiteral("中"), QStringLiteral("国")}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
        QCoreApplication::sendEvent(edit, &press);
    }
    EXPECT_EQ(keyboard.text(), "x中");
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(keyboard.wrote());
    EXPECT_TRUE(keyboard.writtenWords().empty());
    EXPECT_EQ(runtime.registers.get(1, 300), 'a' | ('b' << 8)); // cancelled: registers untouched
}

TEST_F(TextKeyboardTest, LettersOpenInUpperCaseAndWriteTheirMask)
{
    keyboard.ShowFreeText("");
    toMode(3);
    TextEntryTarget t;
    t.kind = skMonogram;
    t.areaFormat = 1;
    t.address = 50;
    t.word3 = 2 << 2;
    t.letters = "B";
    keyboard.ShowForObject(t);
    EXPECT_EQ(keyboard.mode(), 2);
    EXPECT_EQ(keyboard.text(), "B");
    EXPECT_FALSE(button("Button1")->isEnabled());
    EXPECT_FALSE(button("Button11")->isEnabled()); // "."
    EXPECT_FALSE(button("Button12")->isEnabled());
    EXPECT_FALSE(button("ButtonNext")->isEnabled());
    EXPECT_FALSE(button("Blankey")->isEnabled());
    EXPECT_TRUE(button("Button13")->isEnabled());
    key(15); // "C" replaces the shown letters
    key(13); // "A"
    key(38); // "Z": bit 25 lands in the second word
    click("BitBtnOK");
    EXPECT_EQ(runtime.registers.get(2, 50), 0b101);
    EXPECT_EQ(runtime.registers.get(2, 51), 1 << 9);
    EXPECT_EQ(keyboard.writtenWords(), (std::vector<std::uint16_t>{0b101, 1 << 9}));

    // A free-text use afterwards has every key again.
    keyboard.ShowFreeText("x");
    EXPECT_TRUE(button("Button1")->isEnabled());
    EXPECT_TRUE(button("ButtonNext")->isEnabled());
}

TEST_F(TextKeyboardTest, FreeTextReturnsTheTextOnlyOnOk)
{
    QTimer::singleShot(0, [this] {
        key(13); // appended: a free text is not replaced by the first key
        click("BitBtnOK");
    });
    EXPECT_EQ(keyboard.EditText("host"), std::optional<QString>("hosta"));
    QTimer::singleShot(0, [this] {
        key(13);
        click("BitBtnNO");
    });
    EXPECT_EQ(keyboard.EditText("host"), std::nullopt);
    EXPECT_EQ(keyboard.hintText(), "host"); // "取消" leaves the hint as it was

    keyboard.ShowFreeText(QString(120, 'x'));
    EXPECT_EQ(keyboard.text().size(), 100);
}

TEST_F(TextKeyboardTest, SecretEntryIsNeitherSpokenNorShownNorKept)
{
    QTimer::singleShot(0, [this] {
        EXPECT_EQ(keyboard.findChild<QLineEdit*>("Edit1")->echoMode(), QLineEdit::Password);
        key(13);
        key(1);
        click("BitBtn1");
        key(2);
        click("BitBtnOK");
    });
    EXPECT_EQ(keyboard.EditText(QString(), true), std::optional<QString>("a2"));
    EXPECT_TRUE(spoken.isEmpty());
    EXPECT_TRUE(keyboard.text().isEmpty());
    EXPECT_TRUE(keyboard.hintText().isEmpty());
    EXPECT_TRUE(keyboard.findChild<QLineEdit*>("Edit1")->toolTip().isEmpty());

    keyboard.ShowFreeText("name");
    EXPECT_EQ(keyboard.findChild<QLineEdit*>("Edit1")->echoMode(), QLineEdit::Normal);
}

TEST_F(TextKeyboardTest, InputMethodPanelActivatesAndClosing)
{
    TTextKeyFrm withMethods(runtime); // lists the methods at creation
    auto* combo = withMethods.findChild<QComboBox*>("ComboBox1");
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentText(), "pinyin");
    withMethods.findChild<QPushButton*>("BitBtn3")->click();
    EXPECT_TRUE(withMethods.findChild<QWidget*>("Panel1")->isVisibleTo(&withMethods));
    withMethods.findChild<QPushButton*>("Button39")->click();
    EXPECT_EQ(ime.activated, QStringList{"pinyin"});
    EXPECT_FALSE(withMethods.findChild<QWidget*>("Panel1")->isVisibleTo(&withMethods));

    // The answer comes through the event loop.
    auto openIme = [](const QString& name) {
        int result = -1;
        TTextKeyFrm::funOpenIME(name, [&](int r) { result = r; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result != -1; }, 1000)) << name.toStdString();
        return result;
    };
    EXPECT_EQ(openIme("  "), 0);
    EXPECT_EQ(openIme("cangjie"), 0);
    EXPECT_TRUE(boxes.sawText("指定的\"cangjie\"输入法不存在"));
    EXPECT_EQ(openIme(" table:wubi "), 1);
    ime.names.clear();
    EXPECT_EQ(openIme("pinyin"), 0); // nothing installed: no message either
    EXPECT_EQ(boxes.shown.size(), 1);

    const int closedBefore = ime.closed;
    withMethods.ShowFreeText("");
    withMethods.reject();
    EXPECT_GT(ime.closed, closedBefore); // closing the keyboard switches the input method off
}

} // namespace
