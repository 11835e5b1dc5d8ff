// The instrument simulator program: it announces one pseudo-terminal a meter, echoes and answers command lines
// from its script, and takes script changes and knobs on standard input.
#include "link_server/instruments/vrn_comm_driver.h"
#include "platform/core/registry.h"
#include "tests/fixtures/process_lines.h"
#include "tests/link_server/meridan_test_support.h"

#include <QCoreApplication>
#include <QProcess>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::meridan::instruments;

namespace {

using tarvo::fixtures::Command;
using tarvo::fixtures::ReadLine;

// What comes back for one command line within the time given.
std::string Ask(TVRNCommDriver& driver, const std::string& line, std::size_t expectedSize, int timeoutMs = 3000)
{
    // Received bytes are cleared first so that leftovers from an earlier exchange do not count
    // toward expectedSize.
    driver.ClearReceived();
    driver.SendText(line);
    // This polls until at least expectedSize bytes have arrived or the time runs out, then returns
    // whatever came in. A port that stays silent therefore yields an empty string.
    meridan::testing::WaitUntil(
        [&] {
            driver.PollReceive();
            return std::size_t(driver.ReceivedLength()) >= expectedSize;
        },
        timeoutMs);
    return driver.TakeReceivedText();
}

QString Program()
{
    // TARVO_BIN_DIR overrides the default, which is the bin folder beside the test executable's
    // folder.
    QString bin = qEnvironmentVariable("TARVO_BIN_DIR");
    if (bin.isEmpty())
        bin = QCoreApplication::applicationDirPath() + "/../bin";
    return bin + "/instsim";
}

TEST(InstSimProgram, AnswersFromItsScriptAndTakesItsCommands)
{
    meridan::testing::TempLocations loc;
    QProcess sim;
    // The simulator prints one "PTY /dev/..." line for each meter, in the order the meters are
    // named.
    sim.start(Program(), {"--split", "2", "lcr", "ir"});
    ASSERT_TRUE(sim.waitForStarted());
    const QString lcr = ReadLine(sim);
    const QString ir = ReadLine(sim);
    ASSERT_TRUE(lcr.startsWith("PTY /dev/")) << lcr.toStdString();
    ASSERT_TRUE(ir.startsWith("PTY /dev/")) << ir.toStdString();

    platform::RegistryKey ports(platform::Hive::LocalMachine, "Software\\OPNVXr\\SerialPorts");
    ASSERT_TRUE(ports.create());
    // mid(4) drops the four characters of "PTY " and keeps the device path, which the driver then
    // finds under the COM name.
    ASSERT_TRUE(ports.writeString("COM3", lcr.mid(4)));
    ASSERT_TRUE(ports.writeString("COM6", ir.mid(4)));
    TVRNCommDriver first, second;
    first.SetComPort(TComPortNumber::pnCOM3);
    second.SetComPort(TComPortNumber::pnCOM6);
    ASSERT_TRUE(first.OpenPort());
    ASSERT_TRUE(second.OpenPort());

    // 11 bytes are the 6 of the echoed "FREQ?\n" plus the 5 of "1000\n".
    EXPECT_EQ(Ask(first, "FREQ?\n", 11), "FREQ?\n1000\n");
    // 27 bytes are the 6-byte echo plus the 21 bytes of "1.25000E+09,500,PASS\n".
    EXPECT_EQ(Ask(second, "FETC?\n", 27), "FETC?\n1.25000E+09,500,PASS\n");
    EXPECT_EQ(Ask(first, "VOLT 1.5\n", 9), "VOLT 1.5\n"); // a setting: its echo alone

    EXPECT_EQ(Command(sim, "answer 1 FREQ? 120"), "ok");
    // After the script change, the answer "120\n" is 4 bytes, so 6 + 4 = 10.
    EXPECT_EQ(Ask(first, "FREQ?\n", 10), "FREQ?\n120\n");
    // Only meters 1 and 2 exist, so meter 3 is refused.
    EXPECT_TRUE(Command(sim, "answer 3 FREQ? 1").startsWith("error"));
    EXPECT_TRUE(Command(sim, "bogus 1").startsWith("error"));
    // The log of meter 1 runs to several lines: Command returns the first, ReadLine takes the
    // rest, and "ok" closes it.
    EXPECT_EQ(Command(sim, "log 1"), "1: FREQ?");
    EXPECT_EQ(ReadLine(sim), "1: VOLT 1.5");
    EXPECT_EQ(ReadLine(sim), "1: FREQ?");
    EXPECT_EQ(ReadLine(sim), "ok");

    // With "*" the change reaches the second meter too, whose echo comes back as "XOLT?" for the
    // "VOLT?" that was sent.
    EXPECT_EQ(Command(sim, "echo * wrong"), "ok");
    EXPECT_EQ(Ask(second, "VOLT?\n", 10), "XOLT?\n500\n");
    EXPECT_EQ(Command(sim, "silent 1 on"), "ok");
    // A silent meter sends neither echo nor answer, so even a single byte never arrives within 300
    // ms.
    EXPECT_EQ(Ask(first, "FREQ?\n", 1, 300), "");

    sim.write("quit\n");
    EXPECT_TRUE(sim.waitForFinished(3000));
    EXPECT_EQ(sim.exitCode(), 0);
}

TEST(InstSimProgram, EndsInOrderOnAStopSignalWhileItsInputIsOpen)
{
    // The same shutdown is checked for each of the three stop signals.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        QProcess sim;
        sim.start(Program(), {"lcr"});
        ASSERT_TRUE(sim.waitForStarted());
        ASSERT_TRUE(ReadLine(sim).startsWith("PTY /dev/"));
        // Waiting for a command: standard input stays open.
        ASSERT_EQ(Command(sim, "delay 1 0"), "ok");
        ::kill(static_cast<pid_t>(sim.processId()), signal);
        // The process must end by itself with a normal exit and code 0, not hang on its still-open
        // standard input.
        EXPECT_TRUE(sim.waitForFinished(10000));
        EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(sim.exitCode(), 0);
        // If the process outlived the wait, it is killed so the next iteration starts without it.
        if (sim.state() != QProcess::NotRunning) {
            sim.kill();
            sim.waitForFinished(5000);
        }
    }
}

} // namespace
