// The controller simulator program: it announces its pseudo-terminal, takes set/get commands on standard input,
// and serves a link opened on that terminal from another process.
#include "link_server/plclink/plc_link.h"
#include "platform/core/registry.h"
#include "tests/fixtures/process_lines.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using tarvo::fixtures::Command;
using tarvo::fixtures::ReadLine;

TEST(PlcSimProgram, ServesALinkAndAnswersCommands)
{
    if (tarvo::fixtures::kRaceCheckerLosesTheStartingThread)
        GTEST_SKIP() << "the race checker cannot follow the link's worker once this thread has started the simulator";
    QTemporaryDir dir;
    // This points the registry at the temporary folder. The simulator started below inherits the
    // environment.
    qputenv("TARVO_REGISTRY_DIR", dir.path().toUtf8());
    QString bin = qEnvironmentVariable("TARVO_BIN_DIR");
    if (bin.isEmpty())
        bin = QCoreApplication::applicationDirPath() + "/../bin"; // tests and programs share the build folder
    QProcess sim;
    sim.start(bin + "/plcsim", {"--station", "3"});
    ASSERT_TRUE(sim.waitForStarted());
    const QString announce = ReadLine(sim);
    ASSERT_TRUE(announce.startsWith("PTY /dev/")) << announce.toStdString();

    EXPECT_EQ(Command(sim, "set hr 10 42 43"), "ok");
    // Reading three registers from 9 gives the unset 9 as 0, followed by the 42 and 43 just set at
    // 10 and 11.
    EXPECT_EQ(Command(sim, "get hr 9 3"), "hr 9 0 42 43");
    EXPECT_TRUE(Command(sim, "set xx 1 1").startsWith("error"));
    // 70000 lies beyond the 16-bit register range, so it is refused.
    EXPECT_TRUE(Command(sim, "set hr 70000 1").startsWith("error"));

    tarvo::platform::RegistryKey ports(tarvo::platform::Hive::LocalMachine, "Software\\OPNVXr\\SerialPorts");
    ASSERT_TRUE(ports.create());
    ASSERT_TRUE(ports.writeString("COM2", announce.mid(4)));
    // The watched register 11 falls inside the two-word read at 10, so that read is what the
    // counter should see.
    EXPECT_EQ(Command(sim, "watch hr 11"), "ok"); // inside the read below
    tarvo::plclink::PlcLink link(1);
    ASSERT_TRUE(link.LinkInitialize(14, 6, 1, 0, 3, 0)) << link.LastError();
    link.SetDeviceID(3);
    link.Read_W_register(10, 2, 3);
    std::vector<std::uint16_t> words(2);
    bool got = false;
    // The reply arrives asynchronously, so this polls up to 300 times at 10 ms, about 3 s, until
    // Retake_W_data hands over the words.
    for (int i = 0; i < 300 && !(got = link.Retake_W_data(words)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(got);
    EXPECT_EQ(words, (std::vector<std::uint16_t>{42, 43}));

    link.Write_B_relay(1, 7, 5);
    QString coil;
    // The coil write is also asynchronous, so this polls the simulator for up to about 1 s until
    // coil 7 reads 1.
    for (int i = 0; i < 100 && (coil = Command(sim, "get coil 7")) != "coil 7 1"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(coil, "coil 7 1");
    // The two requests are the register read and the coil write.
    EXPECT_EQ(Command(sim, "requests"), "requests 2");
    EXPECT_EQ(Command(sim, "reads"), "reads 1"); // the coil write is no read of it
    EXPECT_EQ(Command(sim, "watch hr 12"), "ok");
    // With the watch moved to register 12, outside the 10..11 read, the count is 0.
    EXPECT_EQ(Command(sim, "reads"), "reads 0");

    link.LinkClose();
    sim.write("quit\n");
    EXPECT_TRUE(sim.waitForFinished(3000));
    EXPECT_EQ(sim.exitCode(), 0);
}

} // namespace
