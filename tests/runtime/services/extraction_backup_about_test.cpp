/*
 * Drives three service windows by calling their handlers directly and checking files, log text,
 * message boxes and opened locations: the source extraction form, the database backup and restore
 * form, and the about window. Temporary locations hold every file the tests make, the scripted
 * notifier records each message box and supplies the next yes or no answer, and the fake starter
 * records the folders the extraction opens. File choices and URL opening come from callbacks the
 * tests assign on the forms. The backup form's progress runs only when a test calls ProgressTimer,
 * so the tests step it by hand.
 */
#include "platform/core/gbk_text.h"
#include "runtime/engine/project_header.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/services/db_buckup_form.h"
#include "runtime/services/ex_op6_form.h"
#include "runtime/services/vrn_debug_about_form.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/scripted_notifier.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace tarvo;
using fixtures::FakeStarter;
using fixtures::ScriptedNotifier;
using fixtures::TemporaryLocations;
using platform::BoxIcon;

namespace {

void WriteFile(const QString& path, const QByteArray& bytes)
{
    // The parent folders are made first, so a file can be written into a path that does not exist
    // yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // An ASSERT in a void helper ends only the helper, leaving the test to fail on its later
    // checks.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    // An unreadable path yields the text "<missing>" instead of empty bytes, so a file that was
    // never written cannot pass as one with empty content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// --- source extraction ---------------------------------------------------------------------------------------

class ExtractionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime.state.RunDirectory = locations.path(QStringLiteral("run"));
        QDir().mkpath(runtime.state.RunDirectory);
        // The header is all zero except the eight password bytes, which become the password the
        // extraction checks.
        std::array<std::uint8_t, ProjectHeader::Size> header{};
        const QByteArray password("Ab3$xY9z");
        std::copy(password.begin(), password.end(), header.begin() + HeaderOffset::Password);
        runtime.header = ProjectHeader(header);
    }
    // Each source holds its own name, so reading a copied file shows which source it came from.
    void AddSource(const QString& name) { WriteFile(runtime.state.RunDirectory + '/' + name, name.toUtf8()); }
    QStringList LogLines() const { return form.Memo1->toPlainText().split('\n'); }

    TemporaryLocations locations;
    ScriptedNotifier notifier;
    FakeStarter starter;
    RuntimeContext runtime;
    // Members are built in declaration order, so runtime exists before the form that takes it by
    // reference.
    TExOP6Frm form{runtime};
};

TEST_F(ExtractionTest, ShowListsTheSourcesAndTheRightPasswordCopiesAllThree)
{
    // Only the three ".bin" sources of project P1 are listed; Screen.dat and other.bin are left
    // out.
    for (const char* name : {"P1.OP6.bin", "P1.PIC.bin", "P1.M.bin", "Screen.dat", "other.bin"})
        AddSource(QString::fromLatin1(name));
    form.FormShow();
    // Names appear without the ".bin" suffix and in sorted order.
    EXPECT_EQ(LogLines(), (QStringList{"P1.M", "P1.OP6", "P1.PIC"}));
    // The proposed target is the project file's name in the documents folder.
    const QString proposed = QDir(locations.path(QStringLiteral("documents"))).filePath(QStringLiteral("P1.OP6"));
    EXPECT_EQ(form.Edit1->text(), proposed);

    form.Edit2->setText(QStringLiteral("Ab3$xY9z"));
    // With the right password the three sources are copied into a folder named after the target's
    // base name.
    form.BitBtn1Click();
    const QString folder = locations.path(QStringLiteral("documents/P1"));
    EXPECT_EQ(ReadFile(folder + "/P1.OP6"), "P1.OP6.bin");
    EXPECT_EQ(ReadFile(folder + "/P1.PIC"), "P1.PIC.bin");
    EXPECT_EQ(ReadFile(folder + "/P1.M"), "P1.M.bin");
    // mid(3) skips the three listed names; a 36-dash separator follows, then a start and a success
    // line for each file with blank lines between.
    EXPECT_EQ(LogLines().mid(3), (QStringList{QString(36, '-'), "", "开始提取: P1.OP6", "提取成功！", "",
                                              "开始提取: P1.PIC", "提取成功！", "", "开始提取: P1.M", "提取成功！"}));
    // The folder holding the copies is opened once, after the extraction.
    EXPECT_EQ(starter.opened, QStringList{folder});

    // A second extraction meets the files it made: they stay, and no success is logged.
    WriteFile(folder + "/P1.PIC", "kept");
    form.FormShow();
    form.BitBtn1Click();
    EXPECT_EQ(ReadFile(folder + "/P1.PIC"), "kept");
    EXPECT_FALSE(form.Memo1->toPlainText().contains(QStringLiteral("提取成功！")));
    EXPECT_TRUE(form.Memo1->toPlainText().contains(QStringLiteral("开始提取: P1.PIC")));
}

TEST_F(ExtractionTest, WrongPasswordOrNoProjectCopiesNothing)
{
    struct Case {
        const char* typed;
        bool withProject;
        const char* logged;
    };
    const Case cases[] = {
        {"ab3$xy9z", true, "源文件超级密码错误!"},    // the case counts
        {"Ab3$xY9", true, "源文件超级密码错误!"},     // all eight characters
        {"", true, "源文件超级密码错误!"},
        {"Ab3$xY9z", false, "没有可提取的文件!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The run folder is emptied before each case, so no source from an earlier case is left
        // behind.
        QDir(runtime.state.RunDirectory).removeRecursively();
        QDir().mkpath(runtime.state.RunDirectory);
        if (c.withProject)
            AddSource(QStringLiteral("P1.OP6.bin"));
        form.FormShow();
        form.Edit2->setText(QString::fromLatin1(c.typed));
        form.BitBtn1Click();
        // The last two log lines are the separator and the case's message.
        EXPECT_EQ(LogLines().mid(LogLines().size() - 2), (QStringList{QString(36, '-'), QString::fromUtf8(c.logged)}));
        EXPECT_FALSE(QDir(locations.path(QStringLiteral("documents/P1"))).exists());
    }
    EXPECT_TRUE(starter.opened.isEmpty());
}

TEST_F(ExtractionTest, ChosenTargetNamesTheFolderAndTheFiles)
{
    AddSource(QStringLiteral("P1.OP6.bin"));
    AddSource(QStringLiteral("P1.M.bin"));
    form.FormShow();
    const QString chosen = locations.path(QStringLiteral("out/Line2.OP6"));
    // The callback receives the proposed path and its return becomes the target, which then names
    // both the folder and the copied files.
    form.chooseTarget = [&](const QString& proposed) {
        EXPECT_TRUE(proposed.endsWith(QStringLiteral("P1.OP6")));
        return chosen;
    };
    form.BitBtn2Click();
    EXPECT_EQ(form.Edit1->text(), chosen);
    form.Edit2->setText(QStringLiteral("Ab3$xY9z"));
    form.BitBtn1Click();
    EXPECT_EQ(ReadFile(locations.path(QStringLiteral("out/Line2/Line2.OP6"))), "P1.OP6.bin");
    EXPECT_EQ(ReadFile(locations.path(QStringLiteral("out/Line2/Line2.M"))), "P1.M.bin");
    // No PIC file is made because no PIC source was added.
    EXPECT_FALSE(QFileInfo::exists(locations.path(QStringLiteral("out/Line2/Line2.PIC"))));
}

// --- database backup and restore -----------------------------------------------------------------------------

class BackupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        current = dir.filePath(QStringLiteral("Annal1.db"));
        WriteFile(current, "current records");
        // The current file gets owner read and write only, so the restore test can check that a
        // source's mode is not carried over.
        QFile::setPermissions(current, QFile::ReadOwner | QFile::WriteOwner);
        // FormShow takes the current file from the text between "FileName:" and the next ';' in
        // the list description.
        form.SetListDescription(QStringLiteral("FileName:%1;Table:x\nsecond line").arg(current));
        form.FormShow();
    }
    QString Chosen(const QString& name) const { return dir.filePath(name); }
    // Steps the progress bar as its timer would until the backup or restore has finished.
    void RunProgress()
    {
        // The cap of 1000 steps keeps a form that never stops being busy from hanging the test.
        while (form.Busy() && steps < 1000) {
            form.ProgressTimer();
            ++steps;
        }
    }

    QTemporaryDir dir;
    QString current;
    int steps = 0;
    ScriptedNotifier notifier;
    TDbBuckupFrm form;
};

TEST_F(BackupTest, HintNamesTheCurrentFileAndAHintWithoutItKeepsIt)
{
    EXPECT_EQ(form.CurrentFile(), current);
    for (const char* hint : {"no file here", "FileName:/x/y.db without end", ""}) {
        form.SetListDescription(QString::fromLatin1(hint));
        form.FormShow();
        EXPECT_EQ(form.CurrentFile(), current) << hint;
    }
    form.SetListDescription(QStringLiteral("FileName:/data/other.db;"));
    form.FormShow();
    EXPECT_EQ(form.CurrentFile(), QStringLiteral("/data/other.db"));
}

TEST_F(BackupTest, BackupCopiesAndAnExistingTargetIsReplacedOnlyOnYes)
{
    const QString target = Chosen(QStringLiteral("backup.db"));
    form.chooseBackupFile = [&] { return target; };
    form.SpeedButton2Click();
    RunProgress();
    EXPECT_EQ(ReadFile(target), "current records");
    EXPECT_EQ(notifier.shown.back().text, QStringLiteral("数据库备份成功！"));
    EXPECT_EQ(notifier.shown.back().caption, QStringLiteral("备份数据"));
    EXPECT_EQ(form.ProgressBar1->value(), 100);
    // A full run from the click to the end takes 102 timer steps, with the bar ending at 100.
    EXPECT_EQ(steps, 102);

    WriteFile(target, "older backup");
    // Declining the overwrite question leaves the older backup untouched.
    notifier.answerNext(false);
    form.SpeedButton2Click();
    RunProgress();
    EXPECT_EQ(ReadFile(target), "older backup");
    EXPECT_EQ(notifier.shown.back().text, QStringLiteral("存在数据库重名，是否覆盖？"));

    notifier.answerNext(true);
    form.SpeedButton2Click();
    RunProgress();
    EXPECT_EQ(ReadFile(target), "current records");

    // An empty choice cancels the backup without any message box.
    form.chooseBackupFile = [] { return QString(); };
    const auto boxes = notifier.shown.size();
    form.SpeedButton2Click();
    RunProgress();
    EXPECT_EQ(notifier.shown.size(), boxes);
}

// The bar steps on a timer: until it reaches the copy point nothing is copied, and meanwhile the window can
// neither be closed nor start another copy.
TEST_F(BackupTest, TheCopyWaitsForTheBarAndTheWindowStaysWhileItSteps)
{
    const QString target = Chosen(QStringLiteral("backup.db"));
    int asked = 0;
    form.chooseBackupFile = [&] {
        ++asked;
        return target;
    };
    form.show();
    form.SpeedButton2Click();
    ASSERT_TRUE(form.Busy());
    // Fifty steps bring the bar to 50 and the file is still not copied.
    for (int i = 0; i < 50; ++i)
        form.ProgressTimer();
    EXPECT_EQ(form.ProgressBar1->value(), 50);
    EXPECT_FALSE(QFileInfo::exists(target));
    // The close, a second backup and a restore all come while the form is busy: it stays visible,
    // the file is chosen only once, and the restore button stays disabled.
    form.reject();
    form.SpeedButton2Click();
    form.SpeedButton1Click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(form.SpeedButton1->isEnabled());

    // The 51st step performs the copy, and no message is shown yet.
    form.ProgressTimer(); // the copy
    EXPECT_EQ(ReadFile(target), "current records");
    EXPECT_TRUE(notifier.shown.isEmpty());
    RunProgress();
    // The close asked for while busy takes effect once the run ends.
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.SpeedButton1->isEnabled());
    EXPECT_EQ(notifier.shown.back().text, QStringLiteral("数据库备份成功！"));
}

TEST_F(BackupTest, RestoreReplacesTheCurrentFileKeepingItsMode)
{
    const QString source = Chosen(QStringLiteral("saved.db"));
    WriteFile(source, "saved records");
    QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    form.chooseRestoreFile = [&] { return source; };

    // The first restore is declined, so the current file keeps its records.
    notifier.answerNext(false);
    form.SpeedButton1Click();
    RunProgress();
    EXPECT_EQ(ReadFile(current), "current records");

    form.SpeedButton1Click();
    RunProgress();
    EXPECT_EQ(ReadFile(current), "saved records");
    // Owner, group and other bits (the "user" bits repeat the owner's for the running user).
    EXPECT_EQ(QFile::permissions(current) & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(notifier.shown.back().text, QStringLiteral("数据库还原成功！"));
    EXPECT_EQ(notifier.shown.back().caption, QStringLiteral("还原数据"));
    // No temporary file stays beside the target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

TEST_F(BackupTest, FailedRestoreOrBackupKeepsTheOldFile)
{
    // A source that cannot be read.
    form.chooseRestoreFile = [&] { return Chosen(QStringLiteral("missing.db")); };
    form.SpeedButton1Click();
    RunProgress();
    EXPECT_EQ(ReadFile(current), "current records");
    EXPECT_EQ(notifier.shown.back().text, QStringLiteral("警告：数据库还原失败！"));
    EXPECT_EQ(notifier.shown.back().caption, QStringLiteral("读取错误"));
    EXPECT_EQ(notifier.shown.back().icon, BoxIcon::Warning);

    // A source that opens but cannot be read to its end (a folder): the copy stops and the current file is
    // neither removed nor changed.
    const QString folder = Chosen(QStringLiteral("folder.db"));
    QDir().mkpath(folder);
    form.chooseRestoreFile = [&] { return folder; };
    form.SpeedButton1Click();
    RunProgress();
    EXPECT_EQ(ReadFile(current), "current records");
    EXPECT_EQ(notifier.shown.back().text, QStringLiteral("警告：数据库还原失败！"));
    // The folder source leaves only the current file among the plain files, so no partial copy
    // stays.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Annal1.db"});

    // A backup into a folder that does not exist.
    form.chooseBackupFile = [&] { return Chosen(QStringLiteral("no/such/folder/b.db")); };
    form.SpeedButton2Click();
    RunProgress();
    EXPECT_EQ(notifier.shown.back().text, QStringLiteral("警告：数据库备份失败！"));
    EXPECT_EQ(notifier.shown.back().caption, QStringLiteral("存盘错误"));
}

// --- about window ----------------------------------------------------------------------------------------------

TEST(AboutTest, CreationClearsTheRemoteExitWordAndShowsTheSettingsTexts)
{
    RuntimeContext runtime;
    // The remote exit word is set before the window is made, so the check after shows that
    // construction clears it.
    runtime.registers.set(SystemArea::Area, SystemArea::RemoteExit, 7);
    TVRNDebugAboutFrm about(runtime);
    EXPECT_EQ(runtime.registers.get(SystemArea::Area, SystemArea::RemoteExit), 0);
    EXPECT_EQ(about.Label1->text(), QStringLiteral("TARVO For NET V5.60"));
    // The instance number becomes the window title.
    about.SetInstanceNumber(3);
    EXPECT_EQ(about.windowTitle(), QStringLiteral("3"));
    TarvoSettings& s = runtime.settings;
    s.Email = QStringLiteral("help@plant.example");
    s.Http = QStringLiteral("www.plant.example/panel");
    s.AuxMark = QStringLiteral("5+");
    s.Company = QStringLiteral("工厂");
    // The settings change after construction and the labels still show them, so they are read when
    // the window is shown.
    about.show();
    EXPECT_EQ(about.Label5->text(), s.Email);
    EXPECT_EQ(about.Label7->text(), QStringLiteral("5+"));
    EXPECT_EQ(about.Label8->text(), QStringLiteral("工厂"));
}

TEST(AboutTest, LinksOpenOnlyAsMailOrWebAddresses)
{
    RuntimeContext runtime;
    TVRNDebugAboutFrm about(runtime);
    QList<QUrl> opened;
    // The callback records each URL instead of opening it, so the test sees exactly what each
    // click would open.
    about.openUrl = [&](const QUrl& url) {
        opened << url;
        return true;
    };
    struct Case {
        const char* email;
        const char* http;
        const char* mailUrl;   // empty: refused
        const char* webUrl;
    };
    // A bare mail address gains the mailto scheme and a bare host gains http; explicit mailto and
    // https stay as given, and every other scheme, or a mail address carrying a query, opens
    // nothing.
    const Case cases[] = {
        {"help@plant.example", "www.plant.example", "mailto:help@plant.example", "http://www.plant.example"},
        {"mailto:help@plant.example", "https://plant.example/a?b=1", "mailto:help@plant.example",
         "https://plant.example/a?b=1"},
        {"file:///etc/passwd", "file:///etc/passwd", "", ""},
        {"a@b.example?attach=/etc/passwd", "javascript:alert(1)", "", ""},
        {"/usr/bin/xterm", "smb://server/share", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email);
        opened.clear();
        runtime.settings.Email = QString::fromLatin1(c.email);
        runtime.settings.Http = QString::fromLatin1(c.http);
        about.Label5Click();
        about.Label6Click();
        QStringList expected;
        if (*c.mailUrl)
            expected << QString::fromLatin1(c.mailUrl);
        if (*c.webUrl)
            expected << QString::fromLatin1(c.webUrl);
        ASSERT_EQ(opened.size(), expected.size());
        for (int i = 0; i < opened.size(); ++i) {
            const bool mail = opened[i].scheme() == QStringLiteral("mailto");
            // Mail URLs are compared without their query, because the opened mail link also
            // carries a subject and a body.
            EXPECT_EQ(opened[i].toString(mail ? QUrl::RemoveQuery : QUrl::None), expected[i]);
        }
        // Whatever was accepted, only mailto, http and https schemes may be opened.
        for (const QUrl& url : opened)
            EXPECT_TRUE(url.scheme() == "mailto" || url.scheme() == "http" || url.scheme() == "https");
    }
    // The mail link carries the product's subject and the body prompt.
    runtime.settings = TarvoSettings();
    const QUrl mail = about.ContactUrl();
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    EXPECT_TRUE(mail.query(QUrl::FullyDecoded).contains(QStringLiteral("subject=欢迎使用 TARVO")));
    EXPECT_TRUE(mail.query(QUrl::FullyDecoded).contains(QStringLiteral("body=您的意见:")));
}

} // namespace
