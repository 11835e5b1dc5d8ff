// The real Relmont program against hostile local peers: no file descriptors left, clients that ask for the files
// and never read, a flood of word blocks beside a runtime loading its project (with the window shown on a
// virtual display, and headless), floods of every message that makes Relmont log, memo texts of line ends beside
// the window, a link planted under a received file's name, and the quota of received files.
#include "platform/core/registry.h"
#include "tests/file_server/scripted_downloader.h"
#include "tests/fixtures/instrumented_build.h"
#include "tests/fixtures/virtual_display.h"
#include "tests/link_server/meridan_test_support.h"
#include "tools/kit/free_port.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QProcess>
#include <QStandardPaths>
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

using namespace tarvo;
using tarvo::meridan::testing::CpuSeconds;
using tarvo::meridan::testing::HeadlessEnvironment;
using tarvo::meridan::testing::Q;
using tarvo::meridan::testing::RawPeers;
using tarvo::meridan::testing::RelmontProgram;
using tarvo::meridan::testing::ScriptedClient;
using tarvo::meridan::testing::ServedOn;
using tarvo::meridan::testing::ServerProcess;
using tarvo::meridan::testing::TempLocations;
using tarvo::meridan::testing::WaitUntil;
using tarvo::relmont::testing::ScriptedDownloader;
namespace panel = tarvo::wire::panel;

namespace {

// The peak resident memory of the process so far, in MB.
double PeakMegabytes(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

// A build with AddressSanitizer keeps freed blocks in a quarantine of 256 MB that counts as resident and slows the
// program down: Relmont runs without it where a test measures its memory or its time, so the figure is what Relmont
// itself holds (other builds ignore the variable).
QProcessEnvironment WithoutQuarantine()
{
    QProcessEnvironment env;
    const QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ':') + "quarantine_size_mb=0");
    return env;
}

// The most a flood may delay a runtime's load, in this build.
constexpr qint64 kFloodDelayMs = 1000 * fixtures::kBuildSlowdown;

class RelmontHostileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(RelmontProgram())) << RelmontProgram().toStdString();
        port = fixtures::FreeTcpPort();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(platform::OpnvxrKey().writeInt(platform::kFileServerPortValue, port));
    }

    void StartRelmont(rlim_t maxFiles = 0, const QString& display = QString(), const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment env = HeadlessEnvironment();
        env.insert(extra);
        if (!display.isEmpty()) {
            env.insert("DISPLAY", display);
            env.insert("QT_QPA_PLATFORM", "xcb");
        }
        ASSERT_TRUE(relmont.Start(RelmontProgram(), env, QString("port %1").arg(port), maxFiles))
            << relmont.Log().toStdString();
    }

    // What Relmont wrote to standard error so far (its received list too when headless).
    const QString& Log() { return relmont.Log(); }
    bool Served() const { return ServedOn(port); }

    TempLocations loc;
    quint16 port = 0;
    ServerProcess relmont;
};

TEST_F(RelmontHostileTest, WithNoFileDescriptorsLeftAcceptingPausesQuietlyAndResumes)
{
    loc.WriteFile(loc.Path("drive_c") + "/Scenbox.qz6", QByteArray(1000, 'p'));
    ASSERT_TRUE(platform::OpnvxrKey().writeInt("FileServerMaxConnections", 4096));
    ASSERT_TRUE(platform::OpnvxrKey().writeInt("FileServerMaxConnectionsPerAddress", 4096));
    StartRelmont(64);
    ScriptedClient runtime(port);
    ASSERT_EQ(runtime.Transfer().size(), 1u);
    // More connections than Relmont has descriptors: the kernel still completes them, Relmont cannot take them.
    RawPeers peers;
    for (int i = 0; i < 80; ++i)
        ASSERT_TRUE(peers.Connect(port));
    ASSERT_TRUE(WaitUntil([&] { return Log().contains("New connections cannot be accepted"); }, 5000))
        << Log().toStdString();

    const double before = CpuSeconds(relmont.Pid());
    WaitUntil([] { return false; }, 1500);
    const double busy = CpuSeconds(relmont.Pid()) - before;
    EXPECT_LT(busy, 0.3) << "Relmont spins while it cannot accept";
    EXPECT_EQ(Log().count("New connections cannot be accepted"), 1);
    std::cout << "[ figures  ] CPU while out of descriptors: " << busy << " s in 1.5 s\n";

    // Once descriptors are free again the waiting connections are taken and a runtime gets its files.
    peers.CloseAll();
    EXPECT_TRUE(Served()) << Log().toStdString();
    EXPECT_TRUE(Log().contains("New connections are accepted again"));
}

TEST_F(RelmontHostileTest, ClientsThatAskForTheFilesAndNeverReadCannotTakeRelmontsMemory)
{
    QFile archive(loc.Path("drive_c") + "/Scenbox.qz6");
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly) && archive.resize(32 * 1024 * 1024));
    archive.close();
    ASSERT_TRUE(platform::OpnvxrKey().writeInt("FileServerMaxConnections", 256));
    ASSERT_TRUE(platform::OpnvxrKey().writeInt("FileServerMaxConnectionsPerAddress", 256));
    StartRelmont(0, QString(), WithoutQuarantine());

    // 200 clients each ask for 8 MB of the archive and read none of it.
    QByteArray asks = Q(wire::BuildTransferRequest());
    for (int i = 0; i < 128; ++i)
        asks += Q(wire::BuildChunkRequest(65535));
    RawPeers peers;
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(peers.Connect(port));
        ASSERT_TRUE(RawPeers::SendAll(peers.Last(), asks));
    }
    ASSERT_TRUE(WaitUntil([&] { return Log().contains("holds the most unsent data"); }, 10000))
        << Log().toStdString();
    WaitUntil([] { return false; }, 2000);
    const double peak = PeakMegabytes(relmont.Pid());
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 400) << "peak resident memory in MB";
    std::cout << "[ figures  ] peak resident memory with 200 non-reading clients: " << peak << " MB\n";
    EXPECT_TRUE(Served()) << "a well-behaved runtime is still served";
}

// A runtime loads a 1 MB archive while another connection floods Relmont with 2 MB of word blocks: with the
// window shown the load is delayed by well under a second, and headless the log stays far smaller than the flood.
TEST_F(RelmontHostileTest, AFloodOfWordBlocksDoesNotHoldUpATransferNorFloodTheLog)
{
    const QByteArray content(1024 * 1024, 'a');
    loc.WriteFile(loc.Path("drive_c") + "/Scenbox.qz6", content);
    QByteArray flood;
    const std::uint16_t one[] = {7};
    while (flood.size() < 2 * 1024 * 1024)
        flood += Q(wire::BuildWordBlock(0, 2110, one));

    for (const bool window : {true, false}) {
        SCOPED_TRACE(window ? "window shown" : "headless");
        fixtures::VirtualDisplay display;
        if (window && !display.Start()) {
            ADD_FAILURE() << "no virtual display (Xvfb) for the window";
            continue;
        }
        relmont.log.clear();
        StartRelmont(0, window ? display.Name() : QString(), WithoutQuarantine());
        if (window) {
            EXPECT_TRUE(WaitUntil([&] { return display.Shows("NVX Server V1.20"); }, 10000)) << "window not shown";
        }

        auto timedLoad = [&] {
            QElapsedTimer clock;
            clock.start();
            ScriptedClient runtime(port);
            const auto files = runtime.Transfer();
            EXPECT_EQ(files.size(), 1u);
            EXPECT_TRUE(!files.empty() && files[0].second == content);
            return clock.elapsed();
        };
        const qint64 quiet = timedLoad();
        const qsizetype logBefore = Log().toUtf8().size();

        RawPeers flooder;
        ASSERT_TRUE(flooder.Connect(port));
        std::thread sender([fd = flooder.Last(), &flood] { RawPeers::SendAll(fd, flood); });
        const qint64 flooded = timedLoad();
        sender.join();
        EXPECT_LT(flooded, quiet + kFloodDelayMs) << "quiet " << quiet << " ms, flooded " << flooded << " ms";
        std::cout << "[ figures  ] " << (window ? "window" : "headless") << ": 1 MB load " << quiet
                  << " ms quiet, " << flooded << " ms beside a 2 MB word-block flood\n";
        if (!window) {
            // The flood is read to its end; the log grew by a small part of it.
            WaitUntil([] { return false; }, 1500);
            const qsizetype logged = Log().toUtf8().size() - logBefore;
            EXPECT_TRUE(Log().contains("more lines in a second, not shown")) << Log().right(2000).toStdString();
            EXPECT_LT(logged, flood.size() / 20) << "log bytes for " << flood.size() << " bytes of blocks";
            std::cout << "[ figures  ] headless log: " << logged << " bytes for " << flood.size()
                      << " bytes of word blocks\n";
        }
        relmont.Stop();
    }
}

// A download whose name is a link is refused and the link's target stays as it was; the received files together
// stay within the quota, downloads under way counted, a file that replaces another counted once.
TEST_F(RelmontHostileTest, APlantedLinkIsNotFollowedAndTheQuotaHolds)
{
    ASSERT_TRUE(platform::OpnvxrKey().writeInt("FileServerReceiveQuotaMB", 1));
    const QString target = loc.Path("program") + "/precious.txt";
    loc.WriteFile(target, "precious");
    const QString drive = loc.Path("drive_c") + "/";
    ASSERT_TRUE(QFile::link(target, drive + "收到Evil.bin"));
    StartRelmont();

    // Starts a download of a file of that size under that name; the panel's first answer.
    auto start = [&](ScriptedDownloader& d, int size, const std::string& name) {
        d.Send(panel::BuildDownloadStart(0));
        d.NextAs<panel::DownloadAccept>();
        d.Send(panel::BuildHeaderLine(size, name));
        return d.Next();
    };
    auto failed = [](const std::optional<panel::FromPanel>& answer) {
        return answer && std::holds_alternative<panel::DownloadProgress>(*answer) &&
               std::get<panel::DownloadProgress>(*answer).percent == 0;
    };
    auto sendWhole = [&](int size, const std::string& name) {
        ScriptedDownloader d(port);
        d.Send(panel::BuildDownloadStart(0));
        d.NextAs<panel::DownloadAccept>();
        d.SendFile(QByteArray(size, 'f'), name);
        return d.NextAs<panel::DownloadProgress>().percent == 1;
    };

    {
        ScriptedDownloader d(port);
        EXPECT_TRUE(failed(start(d, 5, "Evil.bin"))) << "a download through a link is answered as failed";
    }
    EXPECT_TRUE(QFileInfo(drive + "收到Evil.bin").isSymLink());
    QFile precious(target);
    ASSERT_TRUE(precious.open(QIODevice::ReadOnly));
    EXPECT_EQ(precious.readAll(), "precious");

    EXPECT_TRUE(sendWhole(600 * 1024, "a.bin"));
    {
        ScriptedDownloader d(port);
        EXPECT_TRUE(failed(start(d, 600 * 1024, "b.bin"))) << "600 KB more does not fit beside 600 KB";
    }
    EXPECT_FALSE(QFileInfo::exists(drive + "收到b.bin"));
    EXPECT_TRUE(sendWhole(700 * 1024, "a.bin")) << "a replacement counts once";
    EXPECT_EQ(QFileInfo(drive + "收到a.bin").size(), 700 * 1024);

    // A download under way holds its share: 700 + 300 KB fit, 100 KB more do not.
    ScriptedDownloader first(port);
    const auto firstAnswer = start(first, 300 * 1024, "c.bin");
    EXPECT_TRUE(firstAnswer && std::holds_alternative<panel::PanelChunkRequest>(*firstAnswer));
    ScriptedDownloader second(port);
    EXPECT_TRUE(failed(start(second, 100 * 1024, "d.bin")));
}

// Floods of messages that each make Relmont log: repeated download starts, transfer requests while every listed
// file is missing, memo texts of nothing but line ends, blocks of 5000 words, blocks beyond the limits. Each
// connection's log is bounded by its share of lines and bytes a second, with a count of what was left out naming
// the connection; a warning names the peer and the area; every line on standard error carries its time.
TEST_F(RelmontHostileTest, EveryLogFloodOfAConnectionIsBounded)
{
    // The runtime that checks Relmont after each flood gets this file; the record files are missing.
    loc.WriteFile(loc.Path("drive_c") + "/Scenbox.qz6", QByteArray(1000, 'p'));
    // Most floods come from a connection that asks for nothing, which is closed once its request wait is over: the
    // wait is made long enough for a slow machine to send a whole flood.
    ASSERT_TRUE(platform::OpnvxrKey().writeInt("FileServerRequestWaitSeconds", 600));
    StartRelmont();

    const std::vector<std::uint16_t> many(5000, 7);
    QByteArray outside; // a word block of 5001 words: beyond the limits, read whole and dropped
    {
        std::vector<std::uint16_t> words{3, 0, 5001, 0};
        words.resize(4 + 5001, 0);
        std::uint16_t check = 0;
        for (std::uint16_t w : words)
            check ^= w;
        words.push_back(check);
        for (std::uint16_t w : words)
            outside.append(char(w & 0xFF)).append(char(w >> 8));
    }
    const struct {
        const char* what;
        QByteArray message;
        bool noFiles; // every listed file is missing meanwhile
    } floods[] = {
        {"download starts", Q(panel::BuildDownloadStart(1)) + "\r\n", false},
        {"transfer requests while the listed files are missing", Q(wire::BuildTransferRequest()), true},
        {"memo texts of line ends", Q(wire::BuildMemoText(1, wire::Bytes(wire::kMaxMemoBytes, '\n'))), false},
        {"blocks of 5000 words", Q(wire::BuildWordBlock(0, 0, many)), false},
        {"blocks beyond the limits", outside, false},
    };
    const QString archive = loc.Path("drive_c") + "/Scenbox.qz6";
    for (const auto& f : floods) {
        SCOPED_TRACE(f.what);
        if (f.noFiles) {
            ASSERT_TRUE(QFile::rename(archive, archive + ".away"));
        }
        QByteArray flood;
        while (flood.size() < 2 * 1024 * 1024)
            flood += f.message;
        const qsizetype before = Log().toUtf8().size();
        const qsizetype leftOutBefore = Log().count("more lines in a second, not shown");
        RawPeers flooder;
        ASSERT_TRUE(flooder.Connect(port));
        QElapsedTimer clock;
        clock.start();
        // The flooder reads what it is sent, so only the log can hold Relmont back.
        std::thread drain([fd = flooder.Last()] {
            char buffer[65536];
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
        });
        EXPECT_TRUE(RawPeers::SendAll(flooder.Last(), flood));
        // Read to its end: the last message's lines, or the count of those left out, come within a second or so.
        EXPECT_TRUE(WaitUntil([&] { return Log().count("more lines in a second, not shown") > leftOutBefore; }, 10000));
        WaitUntil([] { return false; }, 1500);
        const qsizetype logged = Log().toUtf8().size() - before;
        EXPECT_LT(logged, flood.size() / 10) << "log bytes for " << flood.size() << " bytes";
        std::cout << "[ figures  ] " << f.what << ": " << logged << " bytes of log for " << flood.size()
                  << " bytes in " << clock.elapsed() << " ms\n";
        ::shutdown(flooder.Last(), SHUT_RDWR);
        drain.join();
        flooder.CloseAll();
        if (f.noFiles) {
            ASSERT_TRUE(QFile::rename(archive + ".away", archive));
        }
        EXPECT_TRUE(Served()) << "a runtime is served after the flood";
    }

    EXPECT_TRUE(Log().contains("File not sent")) << "the missing files were not logged at all";
    const QRegularExpression leftOut(R"(< \d+ more lines in a second, not shown; \d+ of them from 127\.0\.0\.1:\d+ >)");
    EXPECT_TRUE(leftOut.match(Log()).hasMatch()) << "the count names the connection";
    const QRegularExpression warning(
        R"(message 3 from a client at 127\.0\.0\.1:\d+ dropped: outside the limits \(area 0, address 0, count 5001\))");
    EXPECT_TRUE(warning.match(Log()).hasMatch()) << Log().right(3000).toStdString();
    const QRegularExpression stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )");
    const QStringList lines = Log().split('\n', Qt::SkipEmptyParts);
    EXPECT_GT(lines.size(), 10);
    for (const QString& line : lines)
        if (!stamp.match(line).hasMatch()) {
            ADD_FAILURE() << "a line without its time: " << line.toStdString();
            break;
        }
}

// Eight connections send memo texts of nothing but line ends while the window is shown: Relmont's memory grows
// little over what it held after a quiet load, and a runtime that loads meanwhile is hardly delayed.
TEST_F(RelmontHostileTest, LineEndMemosDoNotSwellTheWindowNorHoldItUp)
{
    const QByteArray content(1024 * 1024, 'a');
    loc.WriteFile(loc.Path("drive_c") + "/Scenbox.qz6", content);
    fixtures::VirtualDisplay display;
    ASSERT_TRUE(display.Start()) << "no virtual display (Xvfb) for the window";
    StartRelmont(0, display.Name(), WithoutQuarantine());
    ASSERT_TRUE(WaitUntil([&] { return display.Shows("NVX Server V1.20"); }, 10000)) << "window not shown";

    auto timedLoad = [&] {
        QElapsedTimer clock;
        clock.start();
        ScriptedClient runtime(port);
        const auto files = runtime.Transfer();
        EXPECT_TRUE(files.size() == 1 && files[0].second == content);
        return clock.elapsed();
    };
    const qint64 quiet = timedLoad();
    const double before = PeakMegabytes(relmont.Pid());

    QByteArray flood;
    const QByteArray memo = Q(wire::BuildMemoText(1, wire::Bytes(wire::kMaxMemoBytes, '\n')));
    while (flood.size() < 2 * 1024 * 1024)
        flood += memo;
    RawPeers flooders;
    std::vector<std::thread> senders;
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(flooders.Connect(port));
        senders.emplace_back([fd = flooders.Last(), &flood] { RawPeers::SendAll(fd, flood); });
    }
    WaitUntil([] { return false; }, 500);
    const qint64 flooded = timedLoad();
    for (std::thread& t : senders)
        t.join();
    WaitUntil([] { return false; }, 1500);
    const double peak = PeakMegabytes(relmont.Pid());
    EXPECT_LT(flooded, quiet + kFloodDelayMs) << "quiet " << quiet << " ms, flooded " << flooded << " ms";
    ASSERT_GT(before, 0);
    // Laying the memos out in the window took some 80 to 110 MB more; what the flood may add is far below that.
    EXPECT_LT(peak - before, 40) << "peak resident memory " << before << " MB after the quiet load, " << peak
                                 << " MB after the flood";
    std::cout << "[ figures  ] 1 MB load " << quiet << " ms quiet, " << flooded
              << " ms beside 8 x 2 MB of line-end memos; peak resident memory " << before << " MB before, " << peak
              << " MB after\n";
}

// Zero-byte downloads under new names, pipelined on four connections, into a drive that already holds thousands
// of received files: they stop at the count bound (the files there before count), every later one is answered as
// failed, and a downloader's version query is meanwhile answered as quickly as ever, since no download lists the
// folder.
TEST_F(RelmontHostileTest, ZeroByteDownloadsStopAtTheFileCountWhileAGoodRoundTripStaysShort)
{
    const QString drive = loc.Path("drive_c") + "/";
    constexpr int kBefore = 3000;
    constexpr int kBound = kBefore + 200;
    for (int i = 0; i < kBefore; ++i)
        loc.WriteFile(drive + QString("收到old%1.bin").arg(i), QByteArray());
    ASSERT_TRUE(platform::OpnvxrKey().writeInt("FileServerReceiveMaxFiles", kBound));
    StartRelmont();

    // A downloader asking for the panel version, as Flashor does first.
    ScriptedDownloader good(port);
    auto roundTrip = [&] {
        QElapsedTimer clock;
        clock.start();
        good.Send(panel::BuildPanelQuery());
        EXPECT_EQ(good.NextAs<panel::PanelVersion>().version, 1);
        return double(clock.nsecsElapsed()) / 1e6;
    };
    const double quiet = roundTrip();

    RawPeers flooders;
    std::vector<int> fds;
    std::vector<std::thread> threads;
    std::atomic<int> refusals = 0;
    for (int peer = 0; peer < 4; ++peer) {
        QByteArray downloads;
        for (int i = 0; i < 1000; ++i)
            downloads += Q(panel::BuildDownloadStart(0)) +
                         Q(panel::BuildHeaderLine(0, QString("new%1_%2.bin").arg(peer).arg(i).toStdString()));
        ASSERT_TRUE(flooders.Connect(port));
        const int fd = flooders.Last();
        fds.push_back(fd);
        // Each flooder reads its answers, so only the disk bound can stop its downloads.
        threads.emplace_back([fd, &refusals] {
            panel::PanelDecoder answers;
            char buffer[65536];
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
                answers.Feed(reinterpret_cast<const std::uint8_t*>(buffer), std::size_t(n));
                while (const auto answer = answers.Next())
                    if (const auto* p = std::get_if<panel::DownloadProgress>(&*answer); p && p->percent == 0)
                        ++refusals;
            }
        });
        threads.emplace_back([fd, downloads] { RawPeers::SendAll(fd, downloads); });
    }

    std::vector<double> trips;
    QElapsedTimer flood;
    flood.start();
    while (flood.elapsed() < 3000 || (refusals < 4000 - 200 && flood.elapsed() < 20000)) {
        trips.push_back(roundTrip());
        Log(); // Relmont's log is read as it comes, as a terminal would
    }
    const auto received = QDir(drive).entryList({"收到*"}, QDir::Files).size();
    for (const int fd : fds)
        ::shutdown(fd, SHUT_RDWR);
    flooders.CloseAll();
    for (std::thread& t : threads)
        t.join();

    EXPECT_EQ(received, kBound);
    EXPECT_EQ(refusals, 4000 - 200);
    std::sort(trips.begin(), trips.end());
    ASSERT_FALSE(trips.empty());
    const double median = trips[trips.size() / 2];
    EXPECT_LT(median, 50) << "ms";
    EXPECT_LT(trips.back(), 1000) << "ms";
    std::cout << "[ figures  ] version query round trip " << quiet << " ms quiet; beside the downloads " << median
              << " ms median, " << trips.back() << " ms worst of " << trips.size() << "\n";
}

} // namespace
