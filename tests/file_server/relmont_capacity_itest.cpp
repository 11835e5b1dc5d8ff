// The real Relmont program against peers that hold a connection and do little with it: each wait of a connection
// (for any request, for the next chunk of a transfer, for the download start after the panel version, for a whole
// header line, for the whole chunk asked for) ends it with a line saying why, a stalled download gives back its
// share of the quota, a connection that keeps asking stays, and one address cannot take every place.
#include "platform/core/registry.h"
#include "tests/file_server/scripted_downloader.h"
#include "tests/link_server/meridan_test_support.h"
#include "tools/kit/free_port.h"

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

using namespace tarvo;
using tarvo::meridan::testing::HeadlessEnvironment;
using tarvo::meridan::testing::Q;
using tarvo::meridan::testing::ServerProcess;
using tarvo::meridan::testing::TempLocations;
using tarvo::meridan::testing::WaitUntil;
using tarvo::relmont::testing::ScriptedDownloader;
namespace panel = tarvo::wire::panel;

namespace {

QString RelmontProgram() { return QFileInfo(tarvo::meridan::testing::MeridanProgram()).dir().absoluteFilePath("Relmont"); }

// A plain socket from a chosen loopback address; it reads and throws away what comes, and tells when the other
// side closed.
class Peer {
public:
    Peer(quint16 port, const char* from = "127.0.0.1")
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Peer() { ::close(fd_); }
    bool Connected() const { return connected_; }
    void Send(const QByteArray& bytes) { ::send(fd_, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL); }
    void Send(const wire::Bytes& bytes) { Send(Q(bytes)); }
    // Reads what is there, waiting at most ms; false once the other side has closed.
    bool Open(int ms = 0)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return true;
        char buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            received_.append(buffer, qsizetype(n));
        return n > 0 || (n < 0 && errno == EAGAIN);
    }
    // Keeps reading until the other side closes; false when it is still open after ms.
    bool ClosedWithin(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms)
            if (!Open(50))
                return true;
        return false;
    }
    const QByteArray& Received() const { return received_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    QByteArray received_;
};

class RelmontCapacityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(RelmontProgram())) << RelmontProgram().toStdString();
        port = fixtures::FreeTcpPort();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(platform::OpnvxrKey().writeInt(platform::kFileServerPortValue, port));
        loc.WriteFile(loc.Path("drive_c") + "/Scenbox.qz6", QByteArray(10000, 'p'));
    }
    void SetValue(const char* name, int value) { ASSERT_TRUE(platform::OpnvxrKey().writeInt(name, value)); }
    void Start()
    {
        ASSERT_TRUE(relmont.Start(RelmontProgram(), HeadlessEnvironment(), QString("port %1").arg(port)))
            << relmont.Log().toStdString();
    }
    const QString& Log() { return relmont.Log(); }

    TempLocations loc;
    quint16 port = 0;
    ServerProcess relmont;
};

// Each way of holding a connection while doing nothing ends at its own wait; until then the connection stays.
TEST_F(RelmontCapacityTest, ConnectionsThatStallAreClosedAtTheirWaitWithTheReason)
{
    // Each "open for" ends a second or more before its wait is over, so a test held up by a busy machine still
    // tells a wait that ran out early from one that ran out in time.
    SetValue("FileServerRequestWaitSeconds", 2);
    SetValue("FileServerWatchdogSeconds", 4);
    SetValue("FileServerPanelAnswerSeconds", 6);
    SetValue("FileServerReceiveQuotaMB", 1);
    Start();

    const QByteArray slowLine = Q(panel::BuildHeaderLine(100, "slow.bin"));
    struct Case {
        const char* what;
        std::function<void(Peer&)> script; // what the peer sends before it stalls
        const char* reason;                // the log line's reason
        int openForMs;                     // the connection is still open this long after the script
        int closedWithinMs;                // and closed within this long after it
    };
    const Case cases[] = {
        {"connects and sends nothing", [](Peer&) {}, "asked for nothing within 2000 ms", 1000, 4000},
        {"asks for the files and never for a chunk", [](Peer& p) { p.Send(wire::BuildTransferRequest()); },
         "asked for no chunk of its transfer within 4000 ms", 2500, 5000},
        {"takes one chunk and stalls",
         [](Peer& p) {
             p.Send(wire::BuildTransferRequest());
             p.Open(300);
             p.Send(wire::BuildChunkRequest(2048));
         },
         "asked for no chunk of its transfer within 4000 ms", 2500, 5000},
        {"sends only the panel query", [](Peer& p) { p.Send(panel::BuildPanelQuery()); },
         "sent no download start after the panel version within 6000 ms", 4500, 5000},
        {"sends its header line a byte at a time",
         [&](Peer& p) {
             p.Send(panel::BuildDownloadStart(0));
             for (int i = 0; i < 12 && p.Open(0); ++i) {
                 p.Send(slowLine.mid(i, 1));
                 p.Open(400);
             }
         },
         "sent no whole header line within 4000 ms", 0, 4000},
        {"announces the whole quota and sends ten bytes",
         [](Peer& p) {
             p.Send(panel::BuildDownloadStart(0));
             p.Open(300);
             p.Send(panel::BuildHeaderLine(1024 * 1024, "big.bin"));
             p.Open(300);
             p.Send(QByteArray(10, 'b'));
         },
         "sent not the whole chunk asked for within 4000 ms", 2500, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype before = Log().count(c.reason);
        Peer peer(port);
        ASSERT_TRUE(peer.Connected());
        c.script(peer);
        if (c.openForMs > 0) {
            EXPECT_FALSE(peer.ClosedWithin(c.openForMs)) << "closed before its wait was over";
        }
        EXPECT_TRUE(peer.ClosedWithin(c.closedWithinMs)) << "still open";
        EXPECT_TRUE(WaitUntil([&] { return Log().count(c.reason) == before + 1; }, 2000)) << Log().toStdString();
    }

    // The stalled download gave its share back: a download of the whole quota is taken.
    ScriptedDownloader downloader(port);
    downloader.Send(panel::BuildDownloadStart(0));
    downloader.NextAs<panel::DownloadAccept>();
    downloader.SendFile(QByteArray(1024 * 1024, 'w'), "whole.bin");
    EXPECT_EQ(downloader.NextAs<panel::DownloadProgress>().percent, 1) << Log().toStdString();
    EXPECT_FALSE(QFileInfo::exists(loc.Path("drive_c") + "/收到big.bin"));
}

// Curve requests, memo texts and page notices are served from any connection: each keeps the connection while it
// comes, for as long as it keeps coming; a runtime that has its files stays when it goes quiet.
TEST_F(RelmontCapacityTest, EveryValidRequestCountsAsAsking)
{
    SetValue("FileServerRequestWaitSeconds", 2);
    SetValue("FileServerWatchdogSeconds", 3);
    Start();

    const std::uint8_t memo[] = {'h', 'i'};
    const struct {
        const char* what;
        wire::Bytes request;
        qsizetype replyBytes; // what each request is answered with
    } cases[] = {
        {"curve requests", wire::BuildCurveRequest({1, 0, 4, 77, 0, 0, 0, 0}), 6 * 4 + 24},
        {"memo texts", wire::BuildMemoText(3, memo), 0},
        {"page notices", wire::BuildPageNotice(4), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Peer peer(port);
        ASSERT_TRUE(peer.Connected());
        for (int i = 0; i < 8; ++i) {
            peer.Send(c.request);
            ASSERT_FALSE(peer.ClosedWithin(500)) << "closed after " << i + 1 << " requests";
        }
        EXPECT_EQ(peer.Received().size(), 8 * c.replyBytes);
        EXPECT_TRUE(peer.ClosedWithin(4000)) << "a connection that stopped asking stays";
    }

    // A runtime that has all its files may stay quiet for good.
    Peer runtime(port);
    runtime.Send(wire::BuildTransferRequest());
    runtime.Open(300);
    for (int sent = 0; sent < 10000; sent += 2048) {
        runtime.Send(wire::BuildChunkRequest(std::uint16_t(std::min(2048, 10000 - sent))));
        runtime.Open(100);
    }
    EXPECT_FALSE(runtime.ClosedWithin(4500)) << Log().toStdString();
}

// One address holds at most its cap of connections; the others are served meanwhile, and the address gets a place
// again once one of its connections goes.
TEST_F(RelmontCapacityTest, OneAddressCannotTakeEveryPlace)
{
    SetValue("FileServerMaxConnectionsPerAddress", 3);
    Start();
    auto served = [&](const char* from) {
        Peer runtime(port, from);
        runtime.Send(wire::BuildTransferRequest());
        WaitUntil([&] { return !runtime.Open(50) || runtime.Received().size() >= 2; }, 3000);
        return runtime.Received().startsWith(QByteArray("\x01\x00", 2));
    };

    std::vector<std::unique_ptr<Peer>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<Peer>(port));
        held.back()->Send(wire::BuildCurveRequest({1, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_TRUE(held.back()->Open(300));
    }
    Peer refused(port);
    EXPECT_TRUE(refused.ClosedWithin(2000)) << "a fourth connection from the same address is taken";
    EXPECT_TRUE(WaitUntil([&] { return Log().contains("127.0.0.1 already holds 3 connections"); }, 2000))
        << Log().toStdString();
    EXPECT_TRUE(served("127.0.0.2")) << "another address is not served";
    for (const auto& p : held)
        EXPECT_TRUE(p->Open(0)) << "a connection under the cap was closed";

    held.pop_back();
    EXPECT_TRUE(WaitUntil([&] { return served("127.0.0.1"); }, 3000)) << "the address gets no place back";
}

} // namespace
