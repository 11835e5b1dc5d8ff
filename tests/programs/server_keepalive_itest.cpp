// Both servers, the real programs, against a peer that vanishes without a word (its machine lost power, its cable
// was pulled): it got its files, then stops answering anything, even the keepalive probes, and sends no FIN. The
// server finds it and closes its end within the keepalive time, with a line in its log, while a quiet, healthy
// runtime beside it stays connected.
#include "platform/core/registry.h"
#include "tests/fixtures/raw_peer.h"
#include "tests/link_server/meridan_test_support.h"
#include "tools/kit/free_port.h"

#include <QElapsedTimer>
#include <gmock/gmock.h>

#include <iostream>

using namespace tarvo;
using tarvo::meridan::testing::HeadlessEnvironment;
using tarvo::meridan::testing::MeridanProgram;
using tarvo::meridan::testing::Q;
using tarvo::meridan::testing::ScriptedClient;
using tarvo::meridan::testing::ServerProcess;
using tarvo::meridan::testing::TempLocations;
using tarvo::meridan::testing::WaitUntil;

namespace {

struct Server {
    const char* name;
    const char* portValue;
    const char* keepAliveValue;
    const char* ready; // the log line that says it listens, with the port
};

TEST(ServerKeepalive, APeerThatVanishesIsClosedWithinTheKeepaliveTimeWhileAQuietOneStays)
{
    const Server servers[] = {
        {"Relmont", "FileServerPort", "FileServerKeepAliveSeconds", "port %1"},
        {"Meridan", "LinkServerPort", "ClientKeepAliveSeconds", "Open TCP%1 PortSucceed"},
    };
    constexpr int kKeepAliveSeconds = 4;
    for (const Server& s : servers) {
        SCOPED_TRACE(s.name);
        TempLocations loc;
        loc.WriteFile(loc.Path("drive_c") + "/Scenbox.qz6", QByteArray(3000, 'p'));
        const quint16 port = fixtures::FreeTcpPort();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(platform::OpnvxrKey().writeInt(s.portValue, port));
        ASSERT_TRUE(platform::OpnvxrKey().writeInt(s.keepAliveValue, kKeepAliveSeconds));
        ServerProcess server;
        const QString program = QFileInfo(MeridanProgram()).dir().absoluteFilePath(s.name);
        ASSERT_TRUE(server.Start(program, HeadlessEnvironment(), QString(s.ready).arg(port))) << server.Log().toStdString();

        ScriptedClient quiet(port);
        ASSERT_EQ(quiet.Transfer().size(), 1u);

        // The peer asks for the files and takes the first answer; the server's words are acknowledged.
        fixtures::RawPeer vanishing(port);
        ASSERT_TRUE(vanishing.Connected());
        vanishing.Send(wire::BuildTransferRequest());
        ASSERT_TRUE(vanishing.ReceivedAtLeast(2, 3000));
        WaitUntil([] { return false; }, 200);
        ASSERT_TRUE(fixtures::ServerHolds(port, vanishing.LocalPort()));
        ASSERT_TRUE(vanishing.Deafen());
        QElapsedTimer clock;
        clock.start();

        EXPECT_TRUE(WaitUntil([&] { return !fixtures::ServerHolds(port, vanishing.LocalPort()); },
                              (kKeepAliveSeconds + 4) * 1000))
            << "the vanished peer still holds its place after " << clock.elapsed() << " ms";
        const qint64 found = clock.elapsed();
        EXPECT_GE(found, (kKeepAliveSeconds - 2) * 1000) << "closed before the keepalive could tell";
        std::cout << "[ figures  ] " << s.name << ": a vanished peer closed after " << found << " ms (keepalive "
                  << kKeepAliveSeconds << " s)\n";
        const QString lost = QString("< 127.0.0.1:%1 lost: ").arg(vanishing.LocalPort());
        EXPECT_TRUE(WaitUntil([&] { return server.Log().contains(lost); }, 2000)) << server.Log().toStdString();

        // The quiet runtime answered every probe and stays, beyond the keepalive time too.
        WaitUntil([] { return false; }, 1000);
        EXPECT_EQ(quiet.socket.state(), QAbstractSocket::ConnectedState);
        EXPECT_TRUE(fixtures::ServerHolds(port, quiet.socket.localPort()));
        EXPECT_EQ(server.process.state(), QProcess::Running);
    }
}

} // namespace
