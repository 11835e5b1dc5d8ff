#include "runtime/services/bwl_form.h"
#include "runtime/services/run_memo_db.h"
#include "platform/media/sql_database.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/held_locks.h"
#include "tests/fixtures/scripted_notifier.h"
#include "tests/fixtures/xlsx_probe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace tarvo;
using fixtures::ScriptedNotifier;
using platform::BoxIcon;

namespace {

const QDateTime kNow(QDate(2026, 12, 16), QTime(8, 30, 5));

// A memo book with three entries and its window, opened.
class RunMemoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (int i = 1; i <= 3; ++i)
            ASSERT_TRUE(db.append(QStringLiteral("2026/12/%1").arg(i), QStringLiteral("07:00:0%1").arg(i),
                                  QStringLiteral("op%1").arg(i), QStringLiteral("entry %1").arg(i)));
        form = std::make_unique<TBWLFrm>(db);
        form->now = [] { return kNow; };
        form->FormShow();
    }
    QString Recorder() const { return form->DBEdit3->text(); }
    QStringList Recorders() const
    {
        QStringList names;
        const auto entries = db.all();
        for (const MemoEntry& e : *entries)
            names << e.recorder;
        return names;
    }
    void TypeContent(const QString& text)
    {
        // As typed: the box's own change signal marks the entry edited.
        form->DBMemo1->clear();
        form->DBMemo1->insertPlainText(text);
    }

    QTemporaryDir dir;
    RunMemoDb db{dir.filePath(QStringLiteral("RunDat/RunMemo.mdb"))};
    ScriptedNotifier notifier;
    std::unique_ptr<TBWLFrm> form;
};

TEST_F(RunMemoTest, OpensOnTheEntryBeforeTheLastAndBrowses)
{
    EXPECT_EQ(form->CurrentIndex(), 1);
    EXPECT_EQ(form->DBEdit1->text(), QStringLiteral("2026/12/2"));
    EXPECT_EQ(form->DBEdit2->text(), QStringLiteral("07:00:02"));
    EXPECT_EQ(Recorder(), QStringLiteral("op2"));
    EXPECT_EQ(form->DBMemo1->toPlainText(), QStringLiteral("entry 2"));
    EXPECT_TRUE(form->Timer1.isActive());
    EXPECT_EQ(form->Label6->text(), QStringLiteral("7 字"));

    form->BitBtn2Click();
    form->BitBtn2Click();   // past the end: stays
    EXPECT_EQ(Recorder(), QStringLiteral("op3"));
    for (int i = 0; i < 3; ++i)
        form->BitBtn1Click();
    EXPECT_EQ(Recorder(), QStringLiteral("op1"));

    // The counter counts characters, not bytes.
    TypeContent(QStringLiteral("温度正常"));
    form->Timer1Timer();
    EXPECT_EQ(form->Label6->text(), QStringLiteral("4 字"));
    form->BitBtn5Click();
    EXPECT_FALSE(form->Timer1.isActive());

    // A book of one entry opens on it; an empty one on nothing.
    QTemporaryDir other;
    RunMemoDb one(other.filePath(QStringLiteral("one.mdb")));
    ASSERT_TRUE(one.append("d", "t", "only", "x"));
    TBWLFrm single(one);
    single.FormShow();
    EXPECT_EQ(single.DBEdit3->text(), QStringLiteral("only"));
    TBWLFrm empty(RunMemoDb(other.filePath(QStringLiteral("empty.mdb"))));
    empty.FormShow();
    EXPECT_EQ(empty.CurrentIndex(), -1);
}

TEST_F(RunMemoTest, EditsAreStoredWhenTheEntryIsLeftOrAtTheNextOpening)
{
    QTest::keyClicks(form->DBEdit3, QStringLiteral("x"));
    TypeContent(QStringLiteral("pump 2 checked"));
    form->BitBtn2Click();
    const auto second = db.entry(db.ids()[1]);
    EXPECT_EQ(second->recorder, QStringLiteral("op2x"));
    EXPECT_EQ(second->content, QStringLiteral("pump 2 checked"));

    // Closed with a pending edit: the next opening stores it.
    QTest::keyClicks(form->DBEdit3, QStringLiteral("y"));
    form->BitBtn5Click();
    form->FormShow();
    EXPECT_EQ(Recorders(), (QStringList{"op1", "op2x", "op3y"}));

    // Typing into an empty book makes its first entry, dated now.
    QTemporaryDir other;
    RunMemoDb empty(other.filePath(QStringLiteral("empty.mdb")));
    TBWLFrm window(empty);
    window.now = [] { return kNow; };
    window.FormShow();
    QTest::keyClicks(window.DBEdit3, QStringLiteral("Li"));
    window.FormShow();
    ASSERT_EQ(empty.ids().size(), 1);
    EXPECT_EQ(empty.all()->front().recorder, QStringLiteral("Li"));
    EXPECT_EQ(empty.all()->front().date, QLocale::system().toString(kNow.date(), QLocale::ShortFormat));
}

// Another program in the middle of a write to RunMemo.mdb: an edited entry and a new one are taken at once,
// without the window standing still for the driver's wait, and reach the file in order once that write ends. The
// new entry waits in the window until it is left, so nothing is typed into an entry that is not in the table. An
// entry that cannot be read at all (the file kept to another program) takes no typing until it is read again.
TEST_F(RunMemoTest, EntriesSavedWhileAnotherProgramWritesReachTheFileOnceItEnds)
{
    fixtures::DatabaseLockHolder other(db.path());
    ASSERT_TRUE(other.Held());
    QElapsedTimer clock;
    clock.start();
    TypeContent(QStringLiteral("pump 2 checked"));
    form->BitBtn2Click();
    EXPECT_EQ(Recorder(), QStringLiteral("op3"));
    form->BitBtn4Click();
    EXPECT_EQ(form->CurrentIndex(), 3);
    EXPECT_EQ(form->DBEdit1->text(), QLocale::system().toString(kNow.date(), QLocale::ShortFormat));
    EXPECT_EQ(Recorder(), QString());
    QTest::keyClicks(form->DBEdit3, QStringLiteral("Wang"));
    TypeContent(QStringLiteral("valve 7 replaced"));
    form->BitBtn1Click();
    EXPECT_EQ(Recorder(), QStringLiteral("op3"));
    EXPECT_LT(clock.elapsed(), 10000) << "a statement waited for the lock";
    EXPECT_EQ(platform::SqlWriteQueue::Kept(db.path()), 2);

    other.Release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return platform::SqlWriteQueue::Kept(db.path()) == 0; }, 10000));
    EXPECT_EQ(Recorders(), (QStringList{"op1", "op2", "op3", "Wang"}));
    EXPECT_EQ(db.all()->at(1).content, QStringLiteral("pump 2 checked"));
    EXPECT_EQ(db.all()->at(3).content, QStringLiteral("valve 7 replaced"));

    fixtures::DatabaseLockHolder keeper(db.path(), fixtures::DatabaseLockHolder::Mode::Exclusive);
    ASSERT_TRUE(keeper.Held());
    form->BitBtn1Click();
    EXPECT_TRUE(form->DBMemo1->isReadOnly());
    EXPECT_TRUE(form->DBEdit3->isReadOnly());
    keeper.Release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->DBMemo1->isReadOnly(); }, 10000));
    EXPECT_EQ(form->DBMemo1->toPlainText(), QStringLiteral("pump 2 checked"));
}

TEST_F(RunMemoTest, AddNeedsARecorderAndAContent)
{
    struct Case {
        const char* recorder;
        const char* content;
        const char* refusal;   // nullptr: added
    };
    const Case cases[] = {
        {"", "text", "记录员为空白 ！"},
        {"Wang", "", "记录内容为空白 ！"},
        {"Wang", "text", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal ? c.refusal : "added");
        const auto before = db.ids().size();
        notifier.shown.clear();
        form->DBEdit3->clear();
        QTest::keyClicks(form->DBEdit3, QString::fromUtf8(c.recorder));
        TypeContent(QString::fromUtf8(c.content));
        form->BitBtn4Click();
        if (c.refusal) {
            ASSERT_EQ(notifier.shown.size(), 1);
            EXPECT_EQ(notifier.shown[0].text, QString::fromUtf8(c.refusal));
            EXPECT_EQ(notifier.shown[0].caption, QStringLiteral("提示"));
            EXPECT_EQ(notifier.shown[0].icon, BoxIcon::Error);
            EXPECT_EQ(db.ids().size(), before);
            // The edit is cancelled: the entry shows what is stored.
            EXPECT_EQ(Recorder(), db.entry(db.ids()[form->CurrentIndex()])->recorder);
        } else {
            EXPECT_TRUE(notifier.shown.isEmpty());
            ASSERT_EQ(db.ids().size(), before + 1);
            // The edited entry was stored first; the new one is current, dated now and empty.
            EXPECT_EQ(db.entry(db.ids()[1])->recorder, QStringLiteral("Wang"));
            EXPECT_EQ(form->CurrentIndex(), static_cast<int>(before));
            EXPECT_EQ(Recorder(), QString());
            EXPECT_EQ(form->DBEdit2->text(), QLocale::system().toString(kNow.time(), QLocale::LongFormat));
        }
    }
}

TEST_F(RunMemoTest, DeleteAsksFirst)
{
    notifier.answerNext(false);
    form->BitBtn3Click();
    EXPECT_EQ(db.ids().size(), 3);
    EXPECT_EQ(notifier.shown.back().text, QStringLiteral("删除的内容不能被恢复，是否删除？"));
    EXPECT_EQ(notifier.shown.back().caption, QStringLiteral("确认删除"));
    notifier.answerNext(true);
    form->BitBtn3Click();
    EXPECT_EQ(Recorders(), (QStringList{"op1", "op3"}));
    EXPECT_EQ(Recorder(), QStringLiteral("op3"));
}

TEST_F(RunMemoTest, ExcelExportWritesTheWholeTableAsText)
{
    if (!fixtures::XlsxProbeAvailable())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    // A content that looks like a formula or a number stays the text it is.
    ASSERT_TRUE(db.append(QStringLiteral("2026/12/4"), QStringLiteral("07:00:04"), QStringLiteral("张三"),
                          QStringLiteral("=SUM(A1:A9)")));
    form->FormShow();
    const QString chosen = dir.filePath(QStringLiteral("memo"));
    form->chooseExportFile = [&] { return chosen; };

    notifier.answerNext(false);
    form->BitBtn7Click();
    EXPECT_FALSE(QFileInfo::exists(chosen + ".xlsx"));

    form->BitBtn7Click();
    ASSERT_TRUE(QFileInfo::exists(chosen + ".xlsx"));
    EXPECT_EQ(notifier.shown.back().text, QStringLiteral("数据成功导出") + chosen + ".xlsx");
    EXPECT_EQ(notifier.shown.back().caption, QStringLiteral("Hello"));
    EXPECT_TRUE(form->BitBtn7->isEnabled());
    EXPECT_FALSE(form->Panel3->isVisible());
    QString error;
    const QJsonObject sheet = fixtures::ProbeXlsx(chosen + ".xlsx", &error);
    ASSERT_FALSE(sheet.isEmpty()) << error.toStdString();
    const QJsonObject cells = sheet["cells"].toObject();
    const auto cell = [&](const char* at) { return cells[QString::fromLatin1(at)].toObject(); };
    EXPECT_EQ(cell("B1")["value"].toString(), QStringLiteral("BWL"));
    EXPECT_EQ(cell("B1")["size"].toDouble(), 14);
    EXPECT_EQ(cell("A3")["value"].toString(), QStringLiteral("date"));
    EXPECT_EQ(cell("C3")["value"].toString(), QStringLiteral("记录员"));
    EXPECT_EQ(cell("D3")["value"].toString(), QStringLiteral("内容"));
    EXPECT_EQ(cell("B4")["value"].toString(), QStringLiteral("07:00:01"));
    EXPECT_EQ(cell("C7")["value"].toString(), QStringLiteral("张三"));
    EXPECT_EQ(cell("D7")["value"].toString(), QStringLiteral("=SUM(A1:A9)"));
    EXPECT_EQ(cell("D7")["type"].toString(), QStringLiteral("s"));
    EXPECT_EQ(cell("D7")["size"].toDouble(), 10);
    EXPECT_EQ(sheet["rows"].toInt(), 7);
    EXPECT_GE(sheet["widths"].toObject()["D"].toDouble(), 11);

    // A name that ends in ".xlsx" keeps it; a file that cannot be written is reported and the button comes back.
    form->chooseExportFile = [&] { return dir.filePath(QStringLiteral("again.XLSX")); };
    form->BitBtn7Click();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("again.XLSX"))));
    form->chooseExportFile = [&] { return dir.filePath(QStringLiteral("no/such/folder/memo")); };
    form->BitBtn7Click();
    EXPECT_EQ(notifier.shown.back().icon, BoxIcon::Error);
    EXPECT_TRUE(form->BitBtn7->isEnabled());
}

TEST_F(RunMemoTest, PrintWritesTheCurrentEntry)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    const QString pdf = dir.filePath(QStringLiteral("memo.pdf"));
    bool cancel = true;
    form->choosePrinter = [&](QPrinter& printer) {
        EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return !cancel;
    };
    form->BitBtn6Click();
    EXPECT_FALSE(QFileInfo::exists(pdf));
    cancel = false;
    ASSERT_TRUE(db.update(db.ids()[1], QStringLiteral("op2"), QStringLiteral("line one\nline two")));
    form->FormShow();
    form->BitBtn6Click();
    QProcess text;
    text.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(20000));
    // Compared with runs of blanks taken as one: the text extraction does not keep the exact spacing.
    const QString printed = QString::fromUtf8(text.readAllStandardOutput()).simplified();
    for (const QString& expected :
         {QStringLiteral("运行备忘录打印"), QStringLiteral("登记日期: 2026/12/2  时间: 07:00:02"),
          QStringLiteral("记 录 员: op2"), QString(86, '_'), QStringLiteral("line one"), QStringLiteral("line two")})
        EXPECT_TRUE(printed.contains(expected.simplified())) << expected.toStdString() << "\n" << printed.toStdString();
}

} // namespace
