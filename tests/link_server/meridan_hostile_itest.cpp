// The real Meridan program against hostile local peers: a connection that never asked for the files, a flood of
// transfer requests beside a polling runtime, connections of random bytes beside a runtime loading the project,
// more connections than the cap, and no file descriptors left.
#include "meridan_test_support.h"
#include "platform/core/registry.h"
#include "tests/fixtures/instrumented_build.h"
#include "tests/fixtures/raw_peer.h"
#include "tools/kit/free_port.h"
#include "tools/kit/plc_simulator.h"

#include <QProcess>
#include <gmock/gmock.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <random>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

using namespace tarvo;
using namespace tarvo::meridan::testing;
using Table = tarvo::fixtures::PlcSimulator::Table;

namespace {

class MeridanHostileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(MeridanProgram())) << MeridanProgram().toStdString();
        loc.WriteFile(loc.Path("drive_c") + "/Scenbox.qz6", QByteArray(200 * 1024, 'p'));
        port = fixtures::FreeTcpPort();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(platform::OpnvxrKey().writeInt("LinkServerPort", port));
    }
    void TearDown() override { clients.clear(); }

    void StartMeridan(rlim_t maxFiles = 0)
    {
        ASSERT_TRUE(meridan.Start(MeridanProgram(), HeadlessEnvironment(), QString("Open TCP%1 PortSucceed").arg(port),
                                  maxFiles))
            << meridan.Log().toStdString();
    }

    // Meridan's log so far (it logs to standard error when headless).
    const QString& Log() { return meridan.Log(); }

    ScriptedClient& Connect()
    {
        clients.push_back(std::make_unique<ScriptedClient>(port));
        return *clients.back();
    }

    // A runtime that has its files and polls holding register 100 of the simulator on link 1.
    ScriptedClient& PollingRuntime()
    {
        platform::RegistryKey ports(platform::Hive::LocalMachine, "Software\\OPNVXr\\SerialPorts");
        EXPECT_TRUE(ports.writeString("COM1", QString::fromStdString(sim.DevicePath())));
        ScriptedClient& runtime = Connect();
        EXPECT_EQ(runtime.Transfer().size(), 1u);
        std::array<std::uint8_t, wire::kLinkConfigBytes> block{};
        block[10] = 14; // "Modbus RTU Slave" on COM1, station 100, 9600 8N1
        block[4] = 100;
        block[5] = 3;
        block[8] = 2;
        runtime.Send(wire::BuildLinkConfig(block));
        const std::vector<wire::ReadSchemeEntry> scheme{{0, 0, 100, 1}};
        runtime.Send(wire::BuildReadScheme(scheme, {}));
        return runtime;
    }

    bool Served() const { return ServedOn(port); }

    // Waits for a push of holding register 100 carrying the value.
    static bool PushOf(ScriptedClient& runtime, std::uint16_t value)
    {
        for (int i = 0; i < 500; ++i) {
            auto message = runtime.Next(3000);
            if (!message)
                return false;
            if (auto* w = std::get_if<wire::WordBlock>(&*message))
                if (w->area == 0 && w->address == 100 && w->words == std::vector<std::uint16_t>{value})
                    return true;
        }
        return false;
    }

    TempLocations loc;
    quint16 port = 0;
    fixtures::PlcSimulator sim{100};
    ServerProcess meridan;
    std::vector<std::unique_ptr<ScriptedClient>> clients;
};

TEST_F(MeridanHostileTest, AConnectionThatNeverAskedForTheFilesCanNeitherWriteARegisterNorMoveALink)
{
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    StartMeridan();
    ScriptedClient& runtime = PollingRuntime();
    sim.Set(Table::HoldingRegisters, 100, 11);
    ASSERT_TRUE(PushOf(runtime, 11)) << Log().toStdString();

    ScriptedClient& stranger = Connect();
    stranger.Send(wire::BuildWordBlock(0, 200, std::vector<std::uint16_t>{77}));
    stranger.Send(wire::BuildBitBlock(0, 9, std::vector<std::uint16_t>{1}));
    std::array<std::uint8_t, wire::kLinkConfigBytes> moved{};
    moved[10] = 14;
    moved[126] = 2; // COM3
    stranger.Send(wire::BuildLinkConfig(moved));
    ASSERT_TRUE(WaitUntil([&] { return Log().contains("has not asked for the files: its messages are dropped"); }))
        << Log().toStdString();

    // The runtime's own write goes through, and link 1 still polls the simulator on COM1.
    runtime.Send(wire::BuildWordBlock(0, 201, std::vector<std::uint16_t>{5}));
    ASSERT_TRUE(WaitUntil([&] { return sim.Get(Table::HoldingRegisters, 201) == 5; }));
    sim.Set(Table::HoldingRegisters, 100, 12);
    EXPECT_TRUE(PushOf(runtime, 12));
    EXPECT_EQ(sim.Get(Table::HoldingRegisters, 200), 0);
    EXPECT_EQ(sim.Get(Table::Coils, 9), 0);
    EXPECT_FALSE(Log().contains("OpenPort (3)"));
    EXPECT_EQ(Log().count("has not asked for the files"), 1);
}

TEST_F(MeridanHostileTest, AFloodOfTransferRequestsDoesNotHoldUpThePushesToAnotherRuntime)
{
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    StartMeridan();
    ScriptedClient& runtime = PollingRuntime();
    ASSERT_TRUE(PushOf(runtime, 0)) << Log().toStdString();

    // The time between pushes of the polled register, worst case, over a while.
    auto worstGap = [&](int forMs, const std::function<void()>& meanwhile) {
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, worst = 0;
        while (clock.elapsed() < forMs) {
            if (meanwhile)
                meanwhile();
            auto message = runtime.Next(1000);
            if (message && std::holds_alternative<wire::WordBlock>(*message)) {
                worst = std::max(worst, clock.elapsed() - last);
                last = clock.elapsed();
            }
        }
        return std::max(worst, clock.elapsed() - last);
    };
    const qint64 quiet = worstGap(1000, {});

    // 80 KB of transfer requests on one connection, then more while the runtime is watched.
    ScriptedClient& flooder = Connect();
    QByteArray flood;
    for (int i = 0; i < 20000; ++i)
        flood += Q(wire::BuildTransferRequest());
    flooder.Send(flood);
    const qint64 flooded = worstGap(2000, [&] {
        flooder.Send(flood.left(4096));
        flooder.socket.readAll();
    });
    // One poll cycle of one entry is a few 10 ms ticks; the bound leaves room for a loaded machine.
    EXPECT_LT(flooded, quiet + 300) << "quiet " << quiet << " ms, flooded " << flooded << " ms";
    EXPECT_EQ(Log().count("< Connect a New Client >"), 2) << "the flood started one transfer only";
}

TEST_F(MeridanHostileTest, AtTheConnectionCapANewConnectionIsRefusedAndMeridanStaysIdle)
{
    ASSERT_TRUE(platform::OpnvxrKey().create());
    ASSERT_TRUE(platform::OpnvxrKey().writeInt("MaxClientConnections", 4));
    StartMeridan();
    ScriptedClient& runtime = Connect();
    ASSERT_EQ(runtime.Transfer().size(), 1u);
    for (int i = 0; i < 3; ++i)
        Connect();
    for (int i = 0; i < 20; ++i) {
        ScriptedClient refused(port);
        ASSERT_TRUE(WaitUntil([&] { return refused.socket.state() == QAbstractSocket::UnconnectedState; }))
            << "connection " << i << " beyond the cap was not closed";
    }
    EXPECT_TRUE(WaitUntil([&] { return Log().contains("< Connection cap 4 reached: 127.0.0.1:"); }))
        << Log().toStdString();
    EXPECT_EQ(Log().count("Connection cap 4 reached"), 1);

    const double before = CpuSeconds(meridan.Pid());
    WaitUntil([] { return false; }, 1000);
    EXPECT_LT(CpuSeconds(meridan.Pid()) - before, 0.3) << "Meridan is busy while at the cap";

    // A place that comes free is taken again, once Meridan has seen the connection go.
    clients.pop_back();
    EXPECT_TRUE(Served());
}

TEST_F(MeridanHostileTest, WithNoFileDescriptorsLeftAcceptingPausesQuietlyAndResumes)
{
    ASSERT_TRUE(platform::OpnvxrKey().create());
    ASSERT_TRUE(platform::OpnvxrKey().writeInt("MaxClientConnections", 4096));
    StartMeridan(64);
    ScriptedClient& runtime = Connect();
    ASSERT_EQ(runtime.Transfer().size(), 1u);
    // More connections than Meridan has descriptors: the kernel still completes them, Meridan cannot take them.
    for (int i = 0; i < 80; ++i)
        Connect();
    ASSERT_TRUE(WaitUntil([&] { return Log().contains("New connections cannot be accepted"); }, 5000))
        << Log().toStdString();

    const double before = CpuSeconds(meridan.Pid());
    WaitUntil([] { return false; }, 1500);
    EXPECT_LT(CpuSeconds(meridan.Pid()) - before, 0.3) << "Meridan spins while it cannot accept";
    EXPECT_EQ(Log().count("New connections cannot be accepted"), 1);

    // Once descriptors are free again the waiting connections are taken and a runtime gets its files.
    while (clients.size() > 1)
        clients.pop_back();
    EXPECT_TRUE(Served()) << Log().toStdString();
    EXPECT_TRUE(Log().contains("New connections are accepted again"));
}

// Eight peers send random bytes as fast as they can, connecting again each time they are closed, while a runtime
// loads the project: each connection is closed after a few kilobytes that are no message, and the runtime's load is
// hardly slower than without them.
TEST_F(MeridanHostileTest, ConnectionsOfRandomBytesAreClosedWhileARuntimeLoads)
{
    StartMeridan();
    // Holds Meridan up between the loads (it ends once its last client has gone).
    ScriptedClient& holder = Connect();
    ASSERT_EQ(holder.Transfer().size(), 1u);
    auto timedLoad = [&] {
        QElapsedTimer clock;
        clock.start();
        ScriptedClient runtime(port);
        const auto files = runtime.Transfer();
        EXPECT_TRUE(files.size() == 1 && files[0].second.size() == 200 * 1024);
        return clock.elapsed();
    };
    const qint64 quiet = timedLoad();

    QByteArray noise(64 * 1024, '\0');
    std::mt19937 random(50);
    for (char& b : noise)
        b = char(random());
    std::atomic<bool> stop{false};
    std::atomic<int> closed{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < 8; ++i)
        senders.emplace_back([&, from = i * 4096] {
            // The senders share this process with the runtime being timed: they must not starve it.
            ::setpriority(PRIO_PROCESS, ::gettid(), 19);
            while (!stop) {
                fixtures::RawPeer peer(port);
                if (!peer.Connected())
                    continue;
                for (qsizetype at = from; !stop; at = (at + 4096) % noise.size()) {
                    if (!peer.Send(noise.mid(at, 4096))) {
                        ++closed;
                        break;
                    }
                }
            }
        });
    WaitUntil([] { return false; }, 500);
    const double cpuBefore = CpuSeconds(meridan.Pid());
    const qint64 flooded = timedLoad();
    const double cpu = CpuSeconds(meridan.Pid()) - cpuBefore;
    stop = true;
    for (std::thread& t : senders)
        t.join();

    EXPECT_GE(closed.load(), 8) << "connections of random bytes are parsed at leisure";
    EXPECT_TRUE(WaitUntil([&] { return Log().contains("bytes in a row that are no message: disconnected"); }))
        << Log().right(2000).toStdString();
    EXPECT_LT(flooded, quiet + 1000 * fixtures::kBuildSlowdown)
        << "quiet " << quiet << " ms, beside random bytes " << flooded << " ms";
    std::cout << "[ figures  ] 200 KB load " << quiet << " ms quiet, " << flooded << " ms beside 8 peers of random "
              << "bytes (" << closed.load() << " of their connections closed, Meridan " << cpu << " s of CPU)\n";
    EXPECT_TRUE(holder.socket.state() == QAbstractSocket::ConnectedState);
}

} // namespace
