// The whole log of each real server (Meridan, Relmont, headless: their standard error) under 32 connections that
// flood it with messages it logs, and a stream of connections that come, log a little and go: the lines and
// bytes a second stay within the registry's total, the lines left out are counted, and a runtime is still served.
#include "platform/core/registry.h"
#include "tests/link_server/meridan_test_support.h"
#include "tools/kit/free_port.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <gmock/gmock.h>

#include <atomic>
#include <iostream>
#include <thread>

using namespace tarvo;
using tarvo::meridan::testing::HeadlessEnvironment;
using tarvo::meridan::testing::MeridanProgram;
using tarvo::meridan::testing::Q;
using tarvo::meridan::testing::RawPeers;
using tarvo::meridan::testing::RelmontProgram;
using tarvo::meridan::testing::ServedOn;
using tarvo::meridan::testing::ServerProcess;
using tarvo::meridan::testing::TempLocations;
using tarvo::meridan::testing::WaitUntil;

namespace {

struct Server {
    const char* name;
    QString (*program)();
    const char* portValue;
    const char* linesValue;
    const char* kbValue;
    std::vector<const char*> capValues; // raised so the 32 flooders, the churn and the runtime all get in
    // Meridan logs a connection's messages once it asked for the files; Relmont logs them from anyone.
    bool asksFirst;
    // The start of each standard error line before the line itself (Relmont writes the time).
    QRegularExpression stamp;
};

TEST(ServerLog, TheWholeLogStaysWithinItsTotalUnderThirtyTwoFloodingConnections)
{
    constexpr int kLines = 100;
    constexpr int kKB = 4;
    const Server servers[] = {
        {"Meridan", MeridanProgram, "LinkServerPort", "LinkServerLogLinesPerSecond", "LinkServerLogKBPerSecond",
         {"MaxClientConnections"}, true, QRegularExpression("^")},
        {"Relmont", RelmontProgram, "FileServerPort", "FileServerLogLinesPerSecond", "FileServerLogKBPerSecond",
         {"FileServerMaxConnections", "FileServerMaxConnectionsPerAddress"}, false,
         QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )")},
    };
    for (const Server& server : servers) {
        SCOPED_TRACE(server.name);
        TempLocations loc;
        loc.WriteFile(loc.Path("drive_c") + "/Scenbox.qz6", QByteArray(1000, 'p'));
        const quint16 port = fixtures::FreeTcpPort();
        ASSERT_NE(port, 0);
        const platform::RegistryKey key = platform::OpnvxrKey();
        ASSERT_TRUE(key.create());
        ASSERT_TRUE(key.writeInt(server.portValue, port));
        ASSERT_TRUE(key.writeInt(server.linesValue, kLines));
        ASSERT_TRUE(key.writeInt(server.kbValue, kKB));
        for (const char* cap : server.capValues)
            ASSERT_TRUE(key.writeInt(cap, 128));
        ServerProcess process;
        ASSERT_TRUE(process.Start(server.program(), HeadlessEnvironment(), QString::number(port)))
            << process.Log().toStdString();
        // A runtime that has its files keeps Meridan running while the others come and go.
        tarvo::meridan::testing::ScriptedClient runtime(port);
        ASSERT_EQ(runtime.Transfer().size(), 1u);

        // Each of 32 connections sends 1 MB of page notices (two lines each), after its request for the files.
        QByteArray notices;
        while (notices.size() < 1024 * 1024)
            notices += Q(wire::BuildPageNotice(7));
        const QByteArray ask = server.asksFirst ? Q(wire::BuildTransferRequest()) : QByteArray();
        RawPeers flooders;
        std::vector<int> fds;
        std::vector<std::thread> threads;
        for (int i = 0; i < 32; ++i) {
            ASSERT_TRUE(flooders.Connect(port));
            fds.push_back(flooders.Last());
            threads.emplace_back([fd = fds.back(), bytes = ask + notices] { RawPeers::SendAll(fd, bytes); });
        }
        // Connections that come, log a little and go, a few hundred a second.
        std::atomic<bool> stop = false;
        std::atomic<int> churned = 0;
        threads.emplace_back([&] {
            while (!stop) {
                RawPeers one;
                if (one.Connect(port) && RawPeers::SendAll(one.Last(), ask + Q(wire::BuildPageNotice(8))))
                    ++churned;
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });

        // The log of three seconds of flood, read as it comes.
        WaitUntil([&] { return process.Log(), false; }, 500);
        const qsizetype from = process.Log().size();
        QElapsedTimer clock;
        clock.start();
        WaitUntil([&] { return process.Log(), false; }, 3000);
        const double seconds = double(clock.elapsed()) / 1000;
        const QString flood = process.Log().mid(from);
        const bool served = ServedOn(port);
        stop = true;
        for (const int fd : fds)
            ::shutdown(fd, SHUT_RDWR);
        for (std::thread& t : threads)
            t.join();

        QStringList lines = flood.split('\n');
        lines.removeLast(); // the part after the last line end
        qint64 bytes = 0;
        for (QString& line : lines)
            bytes += line.remove(server.stamp).toUtf8().size() + 1;
        // Whole seconds the window touches, each with its one line of what was left out.
        const double windows = seconds + 1;
        EXPECT_LE(lines.size(), windows * (kLines + 1)) << flood.right(2000).toStdString();
        EXPECT_LE(bytes, windows * (kKB * 1024 + 120));
        EXPECT_GT(lines.size(), kLines) << "the flood hardly reached the log";
        EXPECT_TRUE(flood.contains("more lines in a second, not shown")) << flood.right(2000).toStdString();
        EXPECT_TRUE(served) << "a runtime is served during the flood";
        EXPECT_GT(churned, 32);
        std::cout << "[ figures  ] " << server.name << ": " << lines.size() << " lines, " << bytes << " bytes in "
                  << seconds << " s of 32 floods and " << churned << " connections come and gone\n";
    }
}

} // namespace
