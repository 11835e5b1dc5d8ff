// The real Meridan program on the port its registry names: one instance per desktop, the transfer to a scripted runtime,
// the end one second after the last client has left, and a Meridan that cannot listen.
#include "meridan_test_support.h"
#include "platform/core/parent_watch.h"
#include "platform/core/registry.h"
#include "tests/fixtures/virtual_display.h"
#include "tools/kit/free_port.h"

#include <QProcess>
#include <QTcpServer>
#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::meridan::testing;

namespace {

// Tries a local connection for at most 200 ms; abort drops the socket without a graceful close.
bool PortAccepts(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    const bool up = probe.waitForConnected(200);
    probe.abort();
    return up;
}

class MeridanProcessTest : public ::testing::Test {
protected:
    // The program must exist. The 3000-byte file in drive_c is what the transfer test expects, and
    // the free port goes into LinkServerPort so the started program listens there.
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(MeridanProgram())) << MeridanProgram().toStdString();
        loc.WriteFile(loc.Path("drive_c") + "/Scenbox.qz6", QByteArray(3000, 'z'));
        port = fixtures::FreeTcpPort();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(platform::OpnvxrKey().writeInt("LinkServerPort", port));
    }
    void TearDown() override
    {
        // Kills a still-running first instance so a failed test leaves no process behind.
        if (first.state() != QProcess::NotRunning) {
            first.kill();
            first.waitForFinished(3000);
        }
    }
    void StartFirst()
    {
        first.setProcessEnvironment(HeadlessEnvironment());
        first.start(MeridanProgram(), {});
        ASSERT_TRUE(first.waitForStarted(5000));
        // Up to 10 s for the port to accept; on failure the program's standard error is shown.
        ASSERT_TRUE(WaitUntil([this] { return PortAccepts(port); }, 10000))
            << first.readAllStandardError().toStdString();
    }
    // The log line the program writes once it listens on port.
    QString Succeeded() const { return QString("Open TCP%1 PortSucceed : ").arg(port); }

    TempLocations loc;
    quint16 port = 0;
    QProcess first;
};

TEST_F(MeridanProcessTest, ASecondStartEndsAtOnceAndQuietly)
{
    StartFirst();
    QProcess second;
    second.setProcessEnvironment(HeadlessEnvironment());
    second.start(MeridanProgram(), {});
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().isEmpty());
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
    // The first instance keeps running while the second quits with no output at all.
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(MeridanProcessTest, ServesATransferThenEndsASecondAfterTheLastClientLeaves)
{
    StartFirst();
    {
        ScriptedClient client(port);
        const auto files = client.Transfer();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].first, "Scenbox.qz6");
        EXPECT_EQ(files[0].second, QByteArray(3000, 'z'));
        client.Send(wire::BuildPageNotice(7));
        client.socket.disconnectFromHost();
    }
    ASSERT_TRUE(first.waitForFinished(5000)) << "Meridan did not end after its last client left";
    EXPECT_EQ(first.exitCode(), 0);
    const QString err = QString::fromUtf8(first.readAllStandardError());
    EXPECT_TRUE(err.contains(Succeeded())) << err.toStdString();
    EXPECT_TRUE(err.contains("< Connect a New Client >"));
    EXPECT_TRUE(err.contains("Page:7"));
    EXPECT_TRUE(err.contains("< Disconnection a Client >"));
    // The registry was saved on the way out.
    EXPECT_EQ(platform::OpnvxrKey().readInt("A1_COM"), 2);
}

TEST_F(MeridanProcessTest, OnTheOffscreenPlatformTheLogGoesToStandardError)
{
    QProcessEnvironment env = HeadlessEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    first.setProcessEnvironment(env);
    first.start(MeridanProgram(), {});
    ASSERT_TRUE(first.waitForStarted(5000));
    ASSERT_TRUE(WaitUntil([this] { return PortAccepts(port); }, 10000));
    QString err;
    // Standard error is read in pieces and added to err, because each read returns only what has
    // come in since the last one.
    EXPECT_TRUE(WaitUntil(
        [&] {
            err += QString::fromUtf8(first.readAllStandardError());
            return err.contains(Succeeded());
        },
        5000))
        << err.toStdString();
}

TEST_F(MeridanProcessTest, EndedFromOutsideItSavesItsSettingsAndExitsCleanly)
{
    StartFirst();
    ScriptedClient client(port);
    ASSERT_EQ(client.Transfer().size(), 1u);
    // terminate sends SIGTERM, which must still give a normal exit with code 0 and the saved
    // registry value.
    first.terminate(); // SIGTERM
    ASSERT_TRUE(first.waitForFinished(5000)) << "Meridan did not end on SIGTERM";
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(platform::OpnvxrKey().readInt("A1_COM"), 2);
}

TEST_F(MeridanProcessTest, ABusyPortIsReportedAndTheProgramEnds)
{
    // Holding the port in this process makes the program's listen fail; the headless environment
    // means no box, so it ends at once with code 1.
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(platform::OpnvxrKey().writeInt("LinkServerPort", squatter.serverPort()));
    QProcess meridan;
    meridan.setProcessEnvironment(HeadlessEnvironment());
    meridan.start(MeridanProgram(), {});
    ASSERT_TRUE(meridan.waitForFinished(5000));
    EXPECT_EQ(meridan.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(meridan.readAllStandardError())
                    .contains(QString("TCP%1 PortAlreadyEngross, OrTaboo, AffirmAfterTry 。").arg(squatter.serverPort())));
}

// With a window, the busy port's box "OpenPortError" waits for the operator, but not past the runtime that started
// this Meridan: a second Meridan beside a shared one (another registry folder, the same port) must not stay once its
// runtime has gone. One started by hand waits on.
TEST_F(MeridanProcessTest, ABoxForABusyPortEndsWithTheRuntimeThatStartedIt)
{
    fixtures::VirtualDisplay display;
    ASSERT_TRUE(display.Start()) << "no virtual display (Xvfb) for the box";
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(platform::OpnvxrKey().writeInt("LinkServerPort", squatter.serverPort()));

    struct Case {
        const char* name;
        bool starter;          // started by a runtime that names itself
        bool starterGoneFirst; // the runtime had ended before Meridan looked
        bool ends;             // Meridan ends once the runtime has ended
    };
    const Case cases[] = {
        {"the runtime ends while the box is shown", true, false, true},
        {"the runtime had ended already", true, true, true},
        {"started by hand", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A long sleep plays the starting runtime; only its process ID matters, passed through
        // kParentPidVariable when the case names a starter.
        QProcess runtime; // stands in for the TARVO that started Meridan
        runtime.start("/bin/sleep", {"60"});
        ASSERT_TRUE(runtime.waitForStarted(3000));
        const qint64 runtimePid = runtime.processId();
        if (c.starterGoneFirst) {
            runtime.kill();
            runtime.waitForFinished(3000);
        }
        QProcessEnvironment env = HeadlessEnvironment();
        env.insert("DISPLAY", display.Name());
        env.insert("QT_QPA_PLATFORM", "xcb");
        if (c.starter)
            env.insert(platform::kParentPidVariable, QString::number(runtimePid));
        QProcess meridan;
        meridan.setProcessEnvironment(env);
        meridan.start(MeridanProgram(), {});
        ASSERT_TRUE(meridan.waitForStarted(5000));
        QString err;
        // Stops waiting once the box's name appears or the program has already ended, which
        // happens when its starter was gone before it looked.
        ASSERT_TRUE(WaitUntil(
            [&] {
                err += QString::fromUtf8(meridan.readAllStandardError());
                return err.contains("OpenPortError") || meridan.state() == QProcess::NotRunning;
            },
            10000));
        EXPECT_TRUE(err.contains(QString("TCP%1 PortAlreadyEngross").arg(squatter.serverPort()))) << err.toStdString();
        // With the starter still alive the box must stay up for 1.5 s, and only then is the
        // runtime killed.
        if (!c.starterGoneFirst) {
            // The box is up and waits.
            EXPECT_FALSE(meridan.waitForFinished(1500));
            runtime.kill();
            runtime.waitForFinished(3000);
        }
        // Waits longer only where an end is expected; a program started by hand is checked for 1.5
        // s and then killed.
        const bool ended = meridan.waitForFinished(c.ends ? 5000 : 1500);
        EXPECT_EQ(ended, c.ends);
        if (ended) {
            EXPECT_EQ(meridan.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(meridan.exitCode(), 1);
        } else {
            meridan.kill();
            meridan.waitForFinished(3000);
        }
    }
}

} // namespace
