#include "platform/core/autorun.h"
#include "platform/core/gbk_text.h"
#include "platform/core/instance_slots.h"
#include "platform/window/message_boxes.h"
#include "platform/media/notifier.h"
#include "platform/core/parent_watch.h"
#include "platform/media/program_starter.h"
#include "platform/core/registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <vector>

namespace tarvo::platform {
namespace {

TEST(InstanceSlots, NinthIsRefusedAndAFreedSlotIsReused)
{
    QTemporaryDir tmp;
    std::vector<std::unique_ptr<InstanceSlots>> running;
    for (int n = 1; n <= 8; ++n) {
        running.push_back(std::make_unique<InstanceSlots>(tmp.path()));
        EXPECT_EQ(running.back()->acquire(), n);
    }
    InstanceSlots ninth(tmp.path());
    EXPECT_EQ(ninth.acquire(), 0);

    running[2].reset();   // runtime 3 exits
    EXPECT_EQ(ninth.acquire(), 3);
    InstanceSlots tenth(tmp.path());
    EXPECT_EQ(tenth.acquire(), 0);
}

TEST(InstanceSlots, SlotOfADeadHolderIsFree)
{
    QTemporaryDir tmp;
    // A lock file left behind by a process that no longer runs.
    QProcess dead;
    dead.start("/bin/true");
    ASSERT_TRUE(dead.waitForStarted());
    const qint64 deadPid = dead.processId();
    ASSERT_TRUE(dead.waitForFinished());
    {
        QFile f(tmp.path() + "/Instance1.lock");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::number(deadPid) + "\nTARVO\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    InstanceSlots slot(tmp.path());
    EXPECT_EQ(slot.acquire(), 1);
}

// A box that no window can show (no program installed its message boxes) is logged: it is taken as read, and a
// question is answered no, so nothing is done that nobody was asked about. A program's boxes are the notifier
// while they live.
TEST(Notifier, WithoutMessageBoxesABoxIsLoggedAndAQuestionAnsweredNo)
{
    SetNotifier(nullptr);
    EXPECT_EQ(Notify().message("TARVO", "notice", BoxIcon::Warning), BoxAnswer::Ok);
    EXPECT_FALSE(Notify().askYesNo("TARVO", "是否退出程序 ？"));
    {
        MessageBoxes boxes;
        EXPECT_EQ(&Notify(), &boxes);
    }
    EXPECT_EQ(Notify().message("TARVO", "question", BoxIcon::Question, BoxButtons::YesNo), BoxAnswer::No);
}

TEST(ProgramStarter, RefusesRelativePathsAndStartsByArgumentList)
{
    QTemporaryDir tmp;
    EXPECT_FALSE(Starter().start("true"));
    EXPECT_FALSE(Starter().start(tmp.path() + "/missing"));
    EXPECT_FALSE(Starter().openDocument(tmp.path() + "/missing.vbs"));

    // An argument with shell characters arrives as one argument, unexpanded.
    const QString out = tmp.path() + "/out; rm -rf $HOME";
    ASSERT_TRUE(Starter().start("/usr/bin/touch", {out}));
    for (int i = 0; i < 200 && !QFile::exists(out); ++i)
        QThread::msleep(10);
    EXPECT_TRUE(QFile::exists(out));
}

TEST(ProgramStarter, NamesItselfToTheStartedProgram)
{
    QTemporaryDir tmp;
    const QString out = tmp.path() + "/starter";
    ASSERT_TRUE(Starter().start("/bin/sh", {"-c", QString("echo \"$%1\" > '%2'").arg(kParentPidVariable, out)}));
    QByteArray written;
    for (int i = 0; i < 300 && !written.endsWith('\n'); ++i) {
        QThread::msleep(10);
        QFile file(out);
        if (file.open(QIODevice::ReadOnly))
            written = file.readAll();
    }
    EXPECT_EQ(written.trimmed().toLongLong(), QCoreApplication::applicationPid());
}

// The watch of the program's starter: told once the starter ends, also when it had ended before the watch began;
// a program without a starter is never told.
TEST(ParentWatch, ToldOnceTheStarterHasEnded)
{
    struct Case {
        const char* name;
        bool starter;
        bool endedBefore;
    };
    const Case cases[] = {{"ends while watched", true, false}, {"ended before", true, true}, {"no starter", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess starter;
        starter.start("/bin/sleep", {"60"});
        ASSERT_TRUE(starter.waitForStarted(3000));
        const qint64 pid = starter.processId();
        if (c.endedBefore) {
            starter.kill();
            starter.waitForFinished(3000);
        }
        ParentWatch watch(c.starter ? pid : 0);
        int told = 0;
        QObject::connect(&watch, &ParentWatch::gone, [&told] { ++told; });
        auto wait = [&](int ms) {
            QElapsedTimer elapsed;
            elapsed.start();
            while (told == 0 && elapsed.elapsed() < ms)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        };
        if (!c.endedBefore) {
            wait(300);
            EXPECT_EQ(told, 0) << "the starter still runs";
            starter.kill();
            starter.waitForFinished(3000);
        }
        wait(c.starter ? 3000 : 500);
        EXPECT_EQ(told, c.starter ? 1 : 0);
    }
}

class AutorunTest : public ::testing::Test {
protected:
    void SetUp() override { qputenv("TARVO_REGISTRY_DIR", tmp.path().toUtf8() + "/registry"); }
    void TearDown() override { qunsetenv("TARVO_REGISTRY_DIR"); }
    QTemporaryDir tmp;
};

TEST_F(AutorunTest, EnableWritesRunValueAndAutostartEntry)
{
    Autorun autorun("TARVO", tmp.path() + "/autostart");
    EXPECT_FALSE(autorun.isOn());
    ASSERT_TRUE(autorun.enable("/opt/my tarvo/TARVO"));
    EXPECT_TRUE(autorun.isOn());
    EXPECT_EQ(AutorunKey().readString("TARVO").value_or(""), "/opt/my tarvo/TARVO");
    QFile entry(autorun.entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains("Exec=\"/opt/my tarvo/TARVO\"\n")) << text.toStdString();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));

    ASSERT_TRUE(autorun.disable());
    EXPECT_FALSE(autorun.isOn());
    EXPECT_FALSE(QFile::exists(autorun.entryPath()));
}

// A file name of the file system goes on the wire in GBK; a name GBK cannot hold (or bytes that are no UTF-8) has
// no wire form rather than a "?" that would name another file.
TEST(GbkFileName, GivesTheGbkBytesOrNothing)
{
    EXPECT_EQ(GbkFileName("Scenbox.qz6"), std::optional<std::string>("Scenbox.qz6"));
    EXPECT_EQ(GbkFileName("\xE8\xAE\xB0\xE5\xBD\x95.db"), std::optional<std::string>("\xBC\xC7\xC2\xBC.db"));   // 记录.db
    EXPECT_EQ(GbkFileName("\xE4\xB9\x97.db"), std::optional<std::string>("\x81\x5C.db"));                     // 乗.db
    EXPECT_EQ(GbkFileName("\xF0\x9F\x98\x80.db"), std::nullopt);   // an emoji
    EXPECT_EQ(GbkFileName("\xFF\xFE.db"), std::nullopt);             // no UTF-8
    EXPECT_EQ(GbkFileName("\xE4\xB9\x97.db"), std::optional<std::string>("\x81\x5C.db")) << "after a refused name";
}

} // namespace
} // namespace tarvo::platform
