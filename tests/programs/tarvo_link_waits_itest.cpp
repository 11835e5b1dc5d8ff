// TARVO in run mode 2 against servers that do not answer as a server should: a station that drops the connect's
// SYNs (switched off, or behind a firewall), and a server that accepts and then reads nothing while the operator
// keeps writing. The main window's event loop keeps turning (the probe's 20 ms timer keeps firing and the probe
// answers), and SIGTERM ends TARVO within 2 s.
#include "tests/fixtures/end_to_end_rig.h"
#include "tests/fixtures/scripted_link_server.h"
#include "tests/fixtures/window_answers.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

using fixtures::EndToEndRig;
using fixtures::ExpectEndsOnSigterm;
using fixtures::ExpectTheLoopTurns;

TEST(TarvoLinkWaits, AConnectToAStationThatDropsItsSynsLeavesTheWindowRunning)
{
    fixtures::UnansweringListener station;
    ASSERT_TRUE(station.Ready());
    EndToEndRig rig;
    QString error;
    ASSERT_TRUE(rig.useFileServerPort(static_cast<quint16>(station.Port()), &error)) << error.toStdString();
    // Without TARVO.ini full-screen display is on: the runtime connects as soon as it has started.
    ASSERT_TRUE(rig.startTarvo(&error)) << error.toStdString();
    ASSERT_TRUE(rig.waitForAnswer(QStringLiteral("link"), QStringLiteral("link connecting"), 10000))
        << rig.ask(QStringLiteral("link")).toStdString() << "\n"
        << rig.tarvoLog().toStdString();
    ExpectTheLoopTurns(rig);
    EXPECT_EQ(rig.ask(QStringLiteral("link")), QStringLiteral("link connecting"));
    ExpectEndsOnSigterm(rig, "connecting");
}

TEST(TarvoLinkWaits, WritesToAServerThatReadsNothingLeaveTheWindowRunning)
{
    fixtures::ScriptedLinkServer server;
    ASSERT_TRUE(server.Listening());
    EndToEndRig rig;
    QString error;
    ASSERT_TRUE(rig.useFileServerPort(static_cast<quint16>(server.Port()), &error)) << error.toStdString();
    ASSERT_TRUE(rig.startTarvo(&error)) << error.toStdString();
    ASSERT_TRUE(server.Accept(15000)) << rig.tarvoLog().toStdString();
    // The transfer request; from now on the server reads nothing more.
    ASSERT_TRUE(server.Read());
    ASSERT_TRUE(rig.waitForAnswer(QStringLiteral("link"), QStringLiteral("link connected"), 10000));

    // Written until some wait for the server: the probe answers, so no write held the main thread.
    const QStringList filled = rig.ask(QStringLiteral("fill"), 20000).split(' ');
    ASSERT_EQ(filled.size(), 3) << filled.join(' ').toStdString();
    EXPECT_EQ(filled[0], QLatin1String("filled"));
    EXPECT_GT(filled[2].toLongLong(), 0) << "nothing waits for the server";
    ExpectTheLoopTurns(rig);
    EXPECT_EQ(rig.ask(QStringLiteral("link")), QStringLiteral("link connected"));
    ExpectEndsOnSigterm(rig, "writes waiting");
    EXPECT_TRUE(rig.tarvoLog().contains("bytes written that the server had not taken"))
        << rig.tarvoLog().toStdString();
}

} // namespace
} // namespace tarvo
