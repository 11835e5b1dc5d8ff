// Memo boxes: the file forms they read, the default text a new file starts with, reloads on a change on disk,
// saving and the memo message on leaving or Enter, over-long texts and the edit guard.
#include "runtime/engine/project_header.h"
#include "runtime/engine/registers.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/screens/memo_object.h"
#include "runtime/screens/page_form.h"
#include "runtime/screens/screen_context.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/recording_screen_environment.h"
#include "tests/fixtures/scripted_notifier.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QStringEncoder>
#include <QAction>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace tarvo;

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(MemoFiles, ReadsUtf16EitherWayRoundAndTheAnsiCodePage)
{
    const QString text = QStringLiteral("温度 ok");
    EXPECT_EQ(DecodeMemoFile(EncodeMemoUtf16(text)), text);
    EXPECT_EQ(EncodeMemoUtf16(QStringLiteral("A温")), QByteArray("\xFF\xFE" "A\0" "\x29\x6E", 6));
    EXPECT_EQ(DecodeMemoFile(QByteArray("\xFE\xFF" "\0A" "\x6E\x29", 6)), QStringLiteral("A温"));
    EXPECT_EQ(DecodeMemoFile(QByteArray("\xCE\xC2\xB6\xC8 ok")), text);   // GBK
}

// A loaded text file is UTF-8 when it is valid UTF-8 with bytes beyond ASCII; GBK text, which is seldom valid
// UTF-8, and the marked forms read as before.
TEST(MemoFiles, LoadedTextFilesTellUtf8FromGbk)
{
    const struct {
        const char* what;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"UTF-8", "UTF8\xE6\xB5\x8B\xE8\xAF\x95\xE8\xA1\x8C", QStringLiteral("UTF8测试行")},
        {"UTF-8 with its mark", "\xEF\xBB\xBF\xE6\xB8\xA9 ok", QStringLiteral("温 ok")},
        {"UTF-8 outside the BMP", "\xF0\x9F\x98\x80 \xED\x95\x9C", QStringLiteral("😀 한")},
        {"GBK", "UTF8\xB2\xE2\xCA\xD4\xD0\xD0", QStringLiteral("UTF8测试行")},
        {"GBK Chinese", "\xCE\xC2\xB6\xC8 ok", QStringLiteral("温度 ok")},
        {"ASCII", "plain ok", QStringLiteral("plain ok")},
        {"UTF-16LE", QByteArray("\xFF\xFE" "A\0" "\x29\x6E", 6), QStringLiteral("A温")},
        {"UTF-16BE", QByteArray("\xFE\xFF" "\0A" "\x6E\x29", 6), QStringLiteral("A温")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecodeLoadedTextFile(c.bytes), c.text);
    }
    // The run directory's memo file takes the UTF-8 mark too.
    EXPECT_EQ(DecodeMemoFile("\xEF\xBB\xBF\xE6\xB8\xA9"), QStringLiteral("温"));
}

class MemoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime_.state.RunDirectory = locations_.path(QStringLiteral("run"));
        QDir().mkpath(runtime_.state.RunDirectory);
        runtime_.state.RunMode = 0;
        model_ = std::make_unique<PageModel>();
        model_->Header.WindowFlag.Assign("N");
        model_->Header.PageColor.Assign("16777215");
        screens_.environment.link = &link_;
    }
    void TearDown() override { form_.reset(); }

    ScreenObject& AddMemo(int slot, int number)
    {
        ScreenObject& o = model_->Objects[std::size_t(slot)];
        o = ScreenObject();
        o.Kind = skMemo;
        o.Left = 10;
        o.Top = 10;
        o.Width = 200;
        o.Height = 100;
        o.Color1 = 0xFFFFFF;
        o.Word1 = std::uint16_t(number);
        o.Flag1 = 1;
        return o;
    }
    TMemoBox* Show(int slot)
    {
        form_ = std::make_unique<TOPDisplay>(screens_, *model_, nullptr);
        form_->SetRefreshEnabled(false);
        return form_->findChild<TMemoBox*>("NewMemo" + QString::number(slot));
    }
    QString File(const QString& name) const { return runtime_.state.RunDirectory + '/' + name; }
    QByteArray Read(const QString& name) const
    {
        QFile f(File(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void Write(const QString& name, const QByteArray& bytes, int secondsAhead)
    {
        QFile f(File(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.setFileTime(QDateTime::currentDateTime().addSecs(secondsAhead), QFileDevice::FileModificationTime);
    }
    static void Enter(TMemoBox* box)
    {
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(box, &in);
    }
    // The operator replaces the whole text.
    static void Type(TMemoBox* box, const QString& text)
    {
        box->selectAll();
        box->insertPlainText(text);
    }
    static void Leave(TMemoBox* box)
    {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(box, &out);
    }

    RuntimeContext runtime_;
    ScreenContext screens_{runtime_};
    fixtures::TemporaryLocations locations_;
    std::unique_ptr<PageModel> model_;
    std::unique_ptr<TOPDisplay> form_;
    bool connected_ = true;
    std::vector<Bytes> sent_;
    fixtures::RecordingPageLink link_{&sent_, &connected_};
};

TEST_F(MemoTest, NewMemoStartsItsFileWithTheDefaultTextOfItsSlotsBlock)
{
    for (int k = 1; k <= 210; ++k) {
        model_->ShortTexts[ListTextBase(149) + k].Assign("a");
        model_->ShortTexts[ListTextBase(150) + k].Assign("b");
    }
    AddMemo(149, 1);
    AddMemo(150, 2);
    TMemoBox* box = Show(149);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->Rich());
    EXPECT_EQ(Read("BW_1.Txt"), QByteArray(200, 'a'));   // ANSI text: the language's font code is below 2
    EXPECT_EQ(Read("BW_2.Txt"), QByteArray(40, 'b'));
    EXPECT_TRUE(box->toPlainText().isEmpty());
    form_->Timer1Timer();
    EXPECT_EQ(box->toPlainText(), QString(200, 'a'));
    EXPECT_FALSE(box->Modified());

    // In languages 2 and 3 the box is a plain memo.
    runtime_.registers.set(SystemArea::Area, SystemArea::Language, 2);
    EXPECT_FALSE(Show(149)->Rich());
}

TEST_F(MemoTest, ChangedFileReloadsOnTheNextTickButNeverOverAnUnsavedEdit)
{
    Write("bw_3.TXT", EncodeMemoUtf16(QStringLiteral("first")), -10);   // a name in other case is found
    AddMemo(5 + kFirstListSlot, 3);
    TMemoBox* box = Show(140);
    form_->Timer1Timer();
    EXPECT_EQ(box->toPlainText(), "first");
    EXPECT_FALSE(QFile::exists(File("BW_3.Txt")));

    Write("bw_3.TXT", QByteArray("\xCE\xC2\xB6\xC8"), -5);   // replaced by a transfer, as ANSI text
    form_->Timer1Timer();
    EXPECT_EQ(box->toPlainText(), QStringLiteral("温度"));

    // An operator typing while the file changes keeps the text; the next save writes it.
    Enter(box);
    box->moveCursor(QTextCursor::End);
    box->insertPlainText(" mine");
    Write("bw_3.TXT", EncodeMemoUtf16(QStringLiteral("theirs")), -2);
    form_->Timer1Timer();
    EXPECT_EQ(box->toPlainText(), QStringLiteral("温度 mine"));
    Leave(box);
    EXPECT_EQ(DecodeMemoFile(Read("bw_3.TXT")), QStringLiteral("温度 mine"));
    form_->Timer1Timer();
    EXPECT_EQ(box->toPlainText(), QStringLiteral("温度 mine"));
}

TEST_F(MemoTest, EnterSavesAndSendsOnceAndAnOverlongTextWaitsUntilItFits)
{
    AddMemo(140, 9);
    TMemoBox* box = Show(140);
    form_->Timer1Timer();
    Enter(box);
    Type(box, QStringLiteral("hi"));
    ASSERT_TRUE(box->Modified());
    QKeyEvent enter(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(box, &enter);
    // Code 5, memo 9, two bytes, their XOR, then the text two bytes a word, low byte first.
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0], (Bytes{0x05, 0x00, 0x09, 0x00, 0x02, 0x00, 0x0E, 0x00, 'h', 'i'}));
    EXPECT_EQ(Read("BW_9.Txt"), QByteArray("\xFF\xFE" "h\0i\0", 6));
    Leave(box);
    EXPECT_EQ(sent_.size(), 1u);

    // Over 9,000 UTF-8 bytes: nothing sent or saved, the text stays and is saved once it fits.
    Type(box, QString(3001, QChar(0x6E29)));
    Leave(box);
    EXPECT_EQ(sent_.size(), 1u);
    EXPECT_EQ(Read("BW_9.Txt"), QByteArray("\xFF\xFE" "h\0i\0", 6));
    EXPECT_TRUE(box->Modified());
    Type(box, QString(3000, QChar(0x6E29)));
    Leave(box);
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_EQ(sent_[1].size(), 8u + 9000u);
    EXPECT_EQ(DecodeMemoFile(Read("BW_9.Txt")), QString(3000, QChar(0x6E29)));

    // With the link down the file alone is written.
    connected_ = false;
    Type(box, QStringLiteral("offline"));
    Leave(box);
    EXPECT_EQ(sent_.size(), 2u);
    EXPECT_EQ(DecodeMemoFile(Read("BW_9.Txt")), "offline");
}

// Outside simulation a level-0 user, or nobody, may not edit. The refusal box takes the focus, so the memo loses it
// while the box is up: the change is taken back before, and leaving saves and sends nothing.
TEST_F(MemoTest, RefusedEditIsTakenBackBeforeItsBoxSoNothingIsSavedOrSent)
{
    fixtures::ScriptedNotifier notifier;
    const QByteArray old("\xBE\xC9 old");   // "旧 old" as GBK text
    for (const int language : {0, 2}) {       // the rich-text box, the plain memo
        SCOPED_TRACE(language);
        runtime_.registers.set(SystemArea::Area, SystemArea::Language, static_cast<std::uint16_t>(language));
        runtime_.state.RunMode = 1;
        runtime_.state.UserLevel = 0;
        Write("BW_4.Txt", old, -10);
        AddMemo(140, 4);
        TMemoBox* box = Show(140);
        form_->Timer1Timer();
        sent_.clear();   // the page's read scheme
        Enter(box);
        box->moveCursor(QTextCursor::End);
        notifier.shown.clear();
        notifier.whileNextBoxIsUp([box] { Leave(box); });
        QTest::keyClick(box, Qt::Key_X);
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(notifier.shown.size(), 1);
        EXPECT_EQ(notifier.shown[0].text, QStringLiteral("管理员未成功登录,不能修改 ！"));
        EXPECT_EQ(notifier.shown[0].icon, platform::BoxIcon::Error);
        EXPECT_EQ(box->toPlainText(), QStringLiteral("旧 old"));
        EXPECT_FALSE(box->Modified());
        EXPECT_EQ(Read("BW_4.Txt"), old);
        EXPECT_TRUE(sent_.empty());

        // A user of level 1 may.
        runtime_.state.UserLevel = 1;
        Enter(box);
        box->moveCursor(QTextCursor::End);
        QTest::keyClick(box, Qt::Key_Y);
        Leave(box);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(notifier.shown.size(), 1);
        EXPECT_EQ(DecodeMemoFile(Read("BW_4.Txt")), QStringLiteral("旧 oldy"));
        EXPECT_EQ(sent_.size(), 1u);
        sent_.clear();
    }
}

TEST_F(MemoTest, ConditionWordHidesTheMemoAndMenuCommandsActOnTheEnteredMemo)
{
    ScreenObject& o = AddMemo(140, 6);
    o.Word3 = 0x04 | (2 << 4);   // shown while word 30 of area 2 holds 7
    o.Address = 30;
    o.AreaFormat = 7;
    Write("BW_6.Txt", EncodeMemoUtf16(QStringLiteral("text")), -10);
    TMemoBox* box = Show(140);
    form_->Timer1Timer();
    EXPECT_TRUE(box->isHidden());
    runtime_.registers.set(2, 30, 7);
    form_->Timer1Timer();
    EXPECT_FALSE(box->isHidden());
    EXPECT_EQ(box->toPlainText(), "text");

    QMenu* menu = form_->findChild<QMenu*>("PopupMenu2");
    ASSERT_NE(menu, nullptr);
    auto* selectAll = menu->findChild<QAction*>("ItemSelectAll");
    auto* remove = menu->findChild<QAction*>("ItemDelete");
    ASSERT_TRUE(selectAll && remove);
    selectAll->trigger();   // no memo entered yet: nothing happens
    EXPECT_FALSE(box->textCursor().hasSelection());
    Enter(box);
    selectAll->trigger();
    remove->trigger();
    EXPECT_TRUE(box->toPlainText().isEmpty());
}

// The pop-up's file commands in both kinds of box: a loaded file shows its own text whatever its form, and what a
// box exports loads back whole.
TEST_F(MemoTest, PopupLoadsEveryTextFormAndExportsWhatLoadsBackWhole)
{
    struct Case {
        int language;   // system word 8200: 0 and 1 make the rich-text box, 2 and 3 the plain memo
        bool rich;
    };
    for (const Case c : {Case{0, true}, Case{1, true}, Case{2, false}, Case{3, false}}) {
        SCOPED_TRACE(c.language);
        runtime_.registers.set(SystemArea::Area, SystemArea::Language, std::uint16_t(c.language));
        AddMemo(140, 3);
        Write("BW_3.Txt", EncodeMemoUtf16(QStringLiteral("old")), -10);
        TMemoBox* box = Show(140);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->Rich(), c.rich);
        form_->Timer1Timer();
        Enter(box);
        QStringList answers;
        screens_.memoFileDialog = [&answers](bool) { return answers.isEmpty() ? QString() : answers.takeFirst(); };
        auto run = [&](int tag, const QString& name) {
            answers << File(name);
            box->RunMenuCommand(tag);
        };
        const QString text = QStringLiteral("温度 {ok}\n第二行");
        const QByteArray gbk = "\xCE\xC2\xB6\xC8 {ok}\n\xB5\xDA\xB6\xFE\xD0\xD0";
        const QString world = QStringLiteral("备忘录 한국어 Ελληνικά 😀\nسلام\n");

        // Text files of every form load as their text.
        const struct {
            const char* name;
            QByteArray bytes;
        } loads[] = {
            {"gbk.txt", gbk},
            {"utf8.txt", text.toUtf8()},
            {"utf8-mark.txt", "\xEF\xBB\xBF" + text.toUtf8()},
            {"utf16le.txt", EncodeMemoUtf16(text)},
            {"utf16be.txt", QByteArray("\xFE\xFF", 2) + QByteArray(QStringEncoder(QStringEncoder::Utf16BE)(text))},
        };
        for (const auto& load : loads) {
            SCOPED_TRACE(load.name);
            Write(load.name, load.bytes, 0);
            Type(box, QStringLiteral("x"));
            run(6, load.name);
            EXPECT_EQ(box->toPlainText(), text);
        }
        // A rich-text document is read as its text, told by its content even under a .txt name.
        Write("word.txt", "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fcharset134 SimSun;}}\\f0 \\'d6\\'d0\\par line}", 0);
        run(6, "word.txt");
        EXPECT_EQ(box->toPlainText(), QStringLiteral("中\nline"));

        // Whatever the name, the rich-text box exports a rich-text document and the plain memo text.
        for (const char* name : {"out.txt", "out.RTF"}) {
            SCOPED_TRACE(name);
            for (const QString& shown : {text, world}) {
                Type(box, shown);
                run(7, name);
                const QByteArray saved = Read(name);
                EXPECT_EQ(saved.startsWith("{\\rtf1"), c.rich);
                Type(box, QStringLiteral("x"));
                run(6, name);
                EXPECT_EQ(box->toPlainText(), shown);
            }
        }
        if (!c.rich) {
            // The plain memo writes GBK while the text fits it, UTF-16LE with its mark once it does not, and
            // UTF-16LE after it loaded a UTF-16 file; a GBK load makes it GBK again.
            run(6, "gbk.txt");
            run(7, "plain.txt");
            EXPECT_EQ(Read("plain.txt"), gbk);
            Type(box, world);
            run(7, "plain.txt");
            EXPECT_EQ(Read("plain.txt"), EncodeMemoUtf16(world));
            run(6, "utf16le.txt");
            run(7, "wide-out.txt");
            EXPECT_EQ(Read("wide-out.txt"), EncodeMemoUtf16(text));
            run(6, "utf8.txt");
            run(7, "narrow-out.txt");
            EXPECT_EQ(Read("narrow-out.txt"), gbk);
        }
        // Cancelled dialogs change nothing.
        const QString before = box->toPlainText();
        box->RunMenuCommand(6);
        box->RunMenuCommand(7);
        EXPECT_EQ(box->toPlainText(), before);
        form_.reset();
    }
}

} // namespace
