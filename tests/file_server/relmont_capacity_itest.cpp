// The real Relmont program against peers that hold a connection and do little with it: each wait of a connection
// (for a request, for the next chunk of a transfer, for the download start after the panel version, for a whole
// header line, for the whole chunk asked for) ends it with a line saying why and runs from the first question, a
// stalled or trickling download gives back its share of the quota, a header line without a name is answered,
// runtimes that hold every place from a few addresses (or one IPv6 network) give way to a new one, and one address
// cannot take every place.
#include "platform/core/registry.h"
#include "tests/file_server/scripted_downloader.h"
#include "tests/fixtures/own_network.h"
#include "tests/fixtures/raw_peer.h"
#include "tests/link_server/meridan_test_support.h"
#include "tools/kit/free_port.h"

#include <QElapsedTimer>
#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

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

using Peer = fixtures::RawPeer;

const QByteArray kTransferEnd("\xCA\xCA\xCA\xCA", 4);

// A runtime from the address asks for the files (the list holds none that exist) and gets them: the transfer end
// comes. False when it is refused or not answered.
bool GetsItsFiles(Peer& runtime)
{
    if (!runtime.Connected() || !runtime.Send(wire::BuildTransferRequest()))
        return false;
    return runtime.ReceivedAtLeast(4, 3000) && runtime.Received().startsWith(kTransferEnd);
}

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
    // Every listed file missing: a transfer ends at once.
    void NoFiles() { ASSERT_TRUE(QFile::remove(loc.Path("drive_c") + "/Scenbox.qz6")); }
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

// A wait runs from the first question: a peer that repeats it, or sends other messages meanwhile, is served each
// time and still closed when the wait is over. A runtime that has all its files may stay quiet for good.
TEST_F(RelmontCapacityTest, RepeatedQuestionsDoNotRenewAWait)
{
    SetValue("FileServerRequestWaitSeconds", 2);
    SetValue("FileServerWatchdogSeconds", 3);
    SetValue("FileServerPanelAnswerSeconds", 4);
    Start();

    const std::uint8_t memo[] = {'h', 'i'};
    const struct {
        const char* what;
        wire::Bytes first;    // sent once at the start
        wire::Bytes repeated; // then every 400 ms
        qsizetype replyBytes; // what each repeat is answered with
        const char* reason;
        int waitMs;
    } cases[] = {
        {"page notices", {}, wire::BuildPageNotice(4), 0, "asked for nothing within 2000 ms", 2000},
        {"curve requests", {}, wire::BuildCurveRequest({1, 0, 4, 77, 0, 0, 0, 0}), 6 * 4 + 24,
         "asked for nothing within 2000 ms", 2000},
        {"memo texts", {}, wire::BuildMemoText(3, memo), 0, "asked for nothing within 2000 ms", 2000},
        {"panel queries", {}, panel::BuildPanelQuery(), 6, "sent no download start after the panel version within 4000 ms",
         4000},
        {"panel queries each followed by a refused download", {},
         [] {
             wire::Bytes round = panel::BuildPanelQuery();
             const wire::Bytes start = panel::BuildDownloadStart(0);
             round.insert(round.end(), start.begin(), start.end());
             for (const char c : std::string("3|..\r\n"))
                 round.push_back(std::uint8_t(c));
             return round;
         }(),
         6 + 4 + 6, "sent no download start after the panel version within 4000 ms", 4000},
        {"transfer requests while the transfer runs", wire::BuildTransferRequest(), wire::BuildTransferRequest(),
         -1, "asked for no chunk of its transfer within 3000 ms", 3000},
        {"chunk requests for nothing", wire::BuildTransferRequest(), wire::BuildChunkRequest(0), 0,
         "asked for no chunk of its transfer within 3000 ms", 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype before = Log().count(c.reason);
        Peer peer(port);
        ASSERT_TRUE(peer.Connected());
        QElapsedTimer clock;
        clock.start();
        if (!c.first.empty())
            peer.Send(c.first);
        if (!c.first.empty())
            peer.Open(100);
        const qsizetype afterFirst = peer.Received().size();
        int sent = 0;
        bool closed = false;
        while (!closed && clock.elapsed() < c.waitMs + 3000) {
            closed = !peer.Send(c.repeated);
            sent += closed ? 0 : 1;
            closed = closed || peer.ClosedWithin(400);
        }
        const qint64 lasted = clock.elapsed();
        EXPECT_TRUE(closed) << "still open after " << lasted << " ms of repeats";
        EXPECT_GE(lasted, c.waitMs - 200) << "closed before its wait was over";
        EXPECT_LE(lasted, c.waitMs + 1500) << "the repeats renewed the wait";
        if (c.replyBytes >= 0) {
            // Each repeat that came while the connection was open was served.
            EXPECT_GE(peer.Received().size() - afterFirst, (sent - 1) * c.replyBytes);
        }
        EXPECT_TRUE(WaitUntil([&] { return Log().count(c.reason) == before + 1; }, 2000)) << Log().toStdString();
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

// Runtimes that got their files and stay silent, as many as there are places, from a few addresses: each address
// holds its share at most (a further one takes the place of that address's longest-idle runtime), and once every
// place is taken the longest-idle one gives its place to a new runtime, which is served.
TEST_F(RelmontCapacityTest, SilentRuntimesFromAFewAddressesDoNotKeepANewOneOut)
{
    NoFiles();
    Start();
    const struct {
        const char* what;
        std::vector<const char*> addresses;
        int each;
        const char* logged; // a line that shows which bound bit
    } cases[] = {
        {"16 from each of two addresses", {"127.0.0.2", "127.0.0.3"}, 16, "127.0.0.2 already holds 10 connections"},
        {"10 from each of four addresses", {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}, 10,
         "Connection cap 32 reached"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<Peer>> silent;
        for (const char* address : c.addresses)
            for (int i = 0; i < c.each; ++i) {
                silent.push_back(std::make_unique<Peer>(port, address));
                EXPECT_TRUE(GetsItsFiles(*silent.back())) << address << " #" << i + 1;
            }
        EXPECT_TRUE(WaitUntil([&] { return Log().contains(c.logged); }, 2000)) << Log().right(3000).toStdString();
        const auto open = [&] {
            int n = 0;
            for (const auto& p : silent)
                n += p->Open(0) ? 1 : 0;
            return n;
        };
        const int held = open();
        EXPECT_LE(held, 32);
        Peer late(port);
        EXPECT_TRUE(GetsItsFiles(late)) << "a new runtime is kept out";
        WaitUntil([] { return false; }, 300);
        EXPECT_EQ(open(), held == 32 ? 31 : held) << "not just one runtime gave way for the new one";
    }
}

// The same from 32 addresses of one IPv6 network, in a network of the test's own: the network holds one share.
TEST_F(RelmontCapacityTest, SilentRuntimesOfOneIpv6NetworkDoNotKeepANewOneOut)
{
    std::string why;
    if (!fixtures::EnterOwnNetwork(&why))
        GTEST_SKIP() << why << " (IPv6 addresses of the test's own need root)";
    for (int i = 1; i <= 32; ++i)
        ASSERT_TRUE(fixtures::AddLoopbackAddress6(QString("fd00:50::%1").arg(i, 0, 16).toLatin1(), 64, &why)) << why;
    NoFiles();
    Start();
    std::vector<std::unique_ptr<Peer>> silent;
    for (int i = 1; i <= 32; ++i) {
        silent.push_back(std::make_unique<Peer>(port, QString("fd00:50::%1").arg(i, 0, 16).toLatin1().constData()));
        EXPECT_TRUE(GetsItsFiles(*silent.back())) << "fd00:50::" << i;
    }
    EXPECT_TRUE(WaitUntil([&] { return Log().contains("fd00:50::/64 already holds 10 connections"); }, 2000))
        << Log().right(3000).toStdString();
    int held = 0;
    for (const auto& p : silent)
        held += p->Open(0) ? 1 : 0;
    EXPECT_EQ(held, 10) << "the network holds one share";
    Peer v6(port, "::1");
    EXPECT_TRUE(GetsItsFiles(v6)) << "a runtime of another network is kept out";
    Peer v4(port, "127.0.0.1");
    EXPECT_TRUE(GetsItsFiles(v4)) << "an IPv4 runtime is kept out";
}

// When every place is taken, the runtime that has been quiet the longest gives way; a connection that has not yet
// got its files never does, so once only such connections are left a new one is refused.
TEST_F(RelmontCapacityTest, WhenEveryPlaceIsTakenTheLongestIdleRuntimeGivesWay)
{
    SetValue("FileServerMaxConnections", 4);
    Start();
    // Three runtimes with their files (the archive too), one whose transfer runs.
    auto runtime = [&] {
        auto peer = std::make_unique<Peer>(port);
        peer->Send(wire::BuildTransferRequest());
        peer->Open(300);
        for (int sent = 0; sent < 10000; sent += 2048) {
            peer->Send(wire::BuildChunkRequest(std::uint16_t(std::min(2048, 10000 - sent))));
            peer->Open(100);
        }
        EXPECT_TRUE(peer->ReceivedAtLeast(2 + 19 + 10000 + 4, 2000));
        EXPECT_TRUE(peer->Received().endsWith(kTransferEnd));
        WaitUntil([] { return false; }, 50);
        return peer;
    };
    auto a = runtime();
    auto b = runtime();
    auto c = runtime();
    Peer loading(port);
    loading.Send(wire::BuildTransferRequest());
    loading.Open(300);
    // a is now quiet the longest; b speaks last.
    b->Send(wire::BuildPageNotice(3));
    WaitUntil([] { return false; }, 300);

    // Each new connection takes the place of the runtime quiet the longest: a, then c, then b.
    const struct {
        Peer* givesWay;
        std::vector<Peer*> stay;
    } order[] = {{a.get(), {b.get(), c.get()}}, {c.get(), {b.get()}}, {b.get(), {}}};
    std::vector<std::unique_ptr<Peer>> newcomers;
    for (const auto& step : order) {
        newcomers.push_back(std::make_unique<Peer>(port));
        EXPECT_TRUE(step.givesWay->ClosedWithin(2000)) << "the longest-idle runtime stays";
        for (Peer* other : step.stay)
            EXPECT_TRUE(other->Open(0)) << "a runtime that was not the longest idle gave way";
        EXPECT_TRUE(newcomers.back()->Open(0));
    }
    EXPECT_TRUE(loading.Open(0)) << "a runtime whose transfer runs gave way";
    EXPECT_TRUE(WaitUntil([&] { return Log().contains("Connection cap 4 reached: 客户0 (127.0.0.1:"); }, 2000))
        << Log().toStdString();
    // Only connections without their files are left: the next one is refused.
    Peer refused(port);
    EXPECT_TRUE(refused.ClosedWithin(2000));
    for (const auto& n : newcomers)
        EXPECT_TRUE(n->Open(0));
}

// Two peers trickle: a download that announced the whole quota and sends 2 KB a second, a transfer that asks for
// 200 bytes a second. Meanwhile the download's share of the quota is held; after a window below the least rate both
// are closed, and the share is free again for a good download.
TEST_F(RelmontCapacityTest, TricklingDownloadsAndTransfersAreDroppedAndTheQuotaFreed)
{
    SetValue("FileServerReceiveQuotaMB", 1);
    SetValue("FileServerMinKBPerSecond", 8);
    Start();
    // A whole download of the size: the first progress answered (0 when refused).
    auto downloadOf = [&](int size, const std::string& name) {
        ScriptedDownloader d(port);
        d.Send(panel::BuildDownloadStart(0));
        d.NextAs<panel::DownloadAccept>();
        d.Send(panel::BuildHeaderLine(size, name));
        for (auto answer = d.Next(); answer; answer = d.Next()) {
            if (const auto* progress = std::get_if<panel::DownloadProgress>(&*answer))
                return int(progress->percent);
            if (const auto* request = std::get_if<panel::PanelChunkRequest>(&*answer)) {
                d.socket.write(QByteArray(request->length, 'g'));
                d.socket.flush();
            }
        }
        return -1;
    };

    Peer download(port);
    download.Send(panel::BuildDownloadStart(0));
    ASSERT_TRUE(download.ReceivedAtLeast(4, 2000));
    download.Send(panel::BuildHeaderLine(1024 * 1024, "trickle.bin"));
    Peer transfer(port);
    transfer.Send(wire::BuildTransferRequest());

    QElapsedTimer clock;
    clock.start();
    qint64 downloadClosed = -1, transferClosed = -1, nextSend = 1000;
    bool refusedMeanwhile = false;
    while ((downloadClosed < 0 || transferClosed < 0) && clock.elapsed() < 20000) {
        if (downloadClosed < 0 && !download.Open(50))
            downloadClosed = clock.elapsed();
        if (transferClosed < 0 && !transfer.Open(50))
            transferClosed = clock.elapsed();
        if (clock.elapsed() >= nextSend) {
            nextSend += 1000;
            // One chunk of the download for each request, a second late.
            if (downloadClosed < 0 && download.Received().size() >= 4 + 4)
                download.Send(QByteArray(2048, 't'));
            if (transferClosed < 0)
                transfer.Send(wire::BuildChunkRequest(200));
        }
        if (!refusedMeanwhile && clock.elapsed() > 2000) {
            refusedMeanwhile = true;
            EXPECT_EQ(downloadOf(512 * 1024, "early.bin"), 0) << "the trickle's share of the quota was not held";
        }
    }
    EXPECT_GE(downloadClosed, 9000) << "closed before a whole window";
    EXPECT_LE(downloadClosed, 15000);
    EXPECT_GE(transferClosed, 9000) << "closed before a whole window";
    EXPECT_LE(transferClosed, 15000);
    EXPECT_TRUE(WaitUntil([&] { return Log().count("less than 8 KB a second: disconnected") == 2; }, 2000))
        << Log().toStdString();
    EXPECT_EQ(downloadOf(1024 * 1024, "good.bin"), 1) << Log().toStdString();
    EXPECT_FALSE(QFileInfo::exists(loc.Path("drive_c") + "/收到trickle.bin"));
}

// A header line whose size is a number but whose name is no name a file can have is answered as failed at once, so
// the downloader does not wait for its own watchdog; a line without a size is not answered.
TEST_F(RelmontCapacityTest, AHeaderLineWithoutANameIsAnsweredAsFailed)
{
    Start();
    const struct {
        const char* line;
        bool answered;
    } cases[] = {{"3|", true}, {"3|..", true}, {"3|folder/", true}, {"x|a.bin", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ScriptedDownloader d(port);
        d.Send(panel::BuildDownloadStart(0));
        d.NextAs<panel::DownloadAccept>();
        d.socket.write(QByteArray(c.line) + "\r\n");
        d.socket.flush();
        const auto answer = d.Next(c.answered ? 2000 : 500);
        if (c.answered) {
            ASSERT_TRUE(answer && std::holds_alternative<panel::DownloadProgress>(*answer));
            EXPECT_EQ(std::get<panel::DownloadProgress>(*answer).percent, 0);
        } else {
            EXPECT_FALSE(answer.has_value());
        }
    }
    EXPECT_EQ(Log().count("更新失败: 文件名无效"), 3) << Log().toStdString();
    EXPECT_TRUE(QDir(loc.Path("drive_c")).entryList({"收到*"}, QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace
