// Link client against a scripted server on a free loopback port: file transfer into the run directory, pushes
// into the images, the send queue during a transfer, the watchdogs, reconnect and the connect error path.
#include "platform/registry.h"
#include "runtime/core/link_client.h"
#include "runtime/core/runtime_context.h"
#include "tests/fixtures/scripted_link_server.h"
#include "tests/fixtures/scripted_notifier.h"
#include "tests/runtime/core/link_test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tarvo {
namespace {

using fixtures::ScriptedLinkServer;
using testing::EventTexts;
using testing::WaitUntil;

// Fills size bytes with a sequence fixed by position and seed, so each file gets its own contents
// and a byte-exact comparison catches a chunk written at the wrong offset or into the wrong file.
// Since 131 × 256 is a multiple of 256, the i * 131 term repeats every 256 bytes; the i >> 8 term
// shifts each 256-byte block by one, so with seed 1 byte 0 is 17 and byte 256 is 18.
wire::Bytes Pattern(std::size_t size, unsigned seed)
{
    wire::Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
    return bytes;
}

// Reads a whole file from dir. A file that cannot be opened reads as the text "<missing>", so a
// refused or absent file is checked with the same equality as a stored one.
QByteArray ReadRunFile(const QString& dir, const QString& name)
{
    QFile f(dir + QLatin1Char('/') + name);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// Copies the bytes of a wire buffer into a QByteArray so a Pattern can be compared with what
// ReadRunFile returned.
QByteArray AsQBytes(const wire::Bytes& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), b.size()); }

// Each test gets its own runtime, temporary locations, scripted server on a loopback port and
// client, so files, registers and events start empty every time.
class LinkClientIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Run mode 2 is the mode in which a failed connect to the local host offers to start the
        // local server, as FailedConnectOffersTheLocalServerInRunModeTwo expects. The server must
        // already listen so its port can be handed to the host before the client is built.
        runtime.state.RunMode = 2;
        ASSERT_TRUE(server.Listening());
        host.UsePort(server.Port());
        client = std::make_unique<LinkClient>(runtime, host, UseDataDb(locations.useDataPath()));
        // The waiter only records each requested pause in waits, so a test can check the pauses
        // asked for, such as the single 2688 in ReconnectEmptiesTheRunDirectoryAndStartsAgain.
        client->SetWaiter([this](int ms) { waits.push_back(ms); });
    }
    // Destroys the client first, while the server, host and runtime it uses are all still alive.
    void TearDown() override { client.reset(); }

    // Connects and reads the transfer request on the server side.
    void ConnectAndAccept()
    {
        // GoToNewClick connects before it returns, so Connected can be asserted at once. The
        // server then accepts, and the first message it reads must be the transfer request. The
        // host then shows the transfer-start status with connect disabled.
        client->GoToNewClick();
        ASSERT_TRUE(client->Connected());
        ASSERT_TRUE(server.Accept());
        auto request = server.Read();
        ASSERT_TRUE(request);
        EXPECT_EQ(*request, wire::ServerBound(wire::TransferRequest{}));
        EXPECT_EQ(host.status, QStringLiteral(" 开始总传。。。"));
        EXPECT_FALSE(host.connectEnabled);
    }
    void EndTransfer()
    {
        // The client posts TransferDone with 0 from its receive thread, hence the wait; tests that
        // index host.posted count this as the first posted message.
        ASSERT_TRUE(server.Write(wire::BuildTransferEnd()));
        ASSERT_TRUE(WaitUntil([&] { return !host.posted.isEmpty(); }));
        EXPECT_EQ(host.posted.back(), qMakePair(MainMessage::TransferDone, 0));
    }
    // Pushes a marker block and waits until the receive thread stored it, so everything sent before is handled.
    void Sync(std::uint16_t marker)
    {
        const std::uint16_t word[] = {marker};
        // Area 15, word 65000 serves only as a marker. Because the receive thread handles messages
        // in order, seeing the marker in the registers means every earlier block, header or
        // message has been handled.
        ASSERT_TRUE(server.Write(wire::BuildWordBlock(15, 65000, word)));
        ASSERT_TRUE(WaitUntil([&] { return runtime.registers.get(15, 65000) == marker; }));
    }

    // runtime comes first because locations is built with a pointer to it, and member initialisers
    // run in declaration order.
    RuntimeContext runtime;
    testing::TempLocations locations{&runtime};
    fixtures::ScriptedNotifier notifier;
    fixtures::FakeStarter starter;
    testing::RecordingLinkHost host;
    ScriptedLinkServer server;
    std::unique_ptr<LinkClient> client;
    // Pauses asked of the waiter, in call order.
    std::vector<int> waits;
};

TEST_F(LinkClientIntegrationTest, FilesLandByteExactInTheRunDirectory)
{
    ConnectAndAccept();
    struct File {
        const char* name;
        std::size_t size;
        std::vector<int> requests;
    };
    // Each entry lists the chunk sizes the client must ask for. Chunks are at most 2048 bytes, so
    // 2049 bytes take 2048 + 1 and 5000 take 2048 + 2048 + 904, while an empty file still takes
    // one request of 0.
    const File files[] = {
        {"Empty.bin", 0, {0}},
        {"Scenbox.qz6", 2048, {2048}},
        {"Link1.Dat", 2049, {2048, 1}},
        {"Link2.Dat", 5000, {2048, 2048, 904}},
    };
    unsigned seed = 1;
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        // ServeFile sends the header, answers each chunk request with the next part of the pattern
        // and returns the sizes the client asked for.
        auto requests = server.ServeFile(f.name, Pattern(f.size, seed++));
        ASSERT_TRUE(requests);
        EXPECT_EQ(*requests, f.requests);
    }
    // A name with directories is reduced to its bare name.
    ASSERT_TRUE(server.ServeFile("..\\..\\sub/../Alarm.db", Pattern(10, 9)));
    EndTransfer();
    // Once the end arrives the status shows the completed text and connect is enabled again.
    EXPECT_EQ(host.status, QStringLiteral(" 总传完成..."));
    // The first and the last position of a file are shown; those between at most every 100 ms.
    EXPECT_TRUE(host.statuses.contains(QStringLiteral(" 当前传输位置2048/大小5000")));
    EXPECT_TRUE(host.statuses.contains(QStringLiteral(" 当前传输位置5000/大小5000")));
    EXPECT_TRUE(host.connectEnabled);

    seed = 1;
    for (const auto& f : files)
        EXPECT_EQ(ReadRunFile(locations.runDirectory, f.name), AsQBytes(Pattern(f.size, seed++))) << f.name;
    EXPECT_EQ(ReadRunFile(locations.runDirectory, "Alarm.db"), AsQBytes(Pattern(10, 9)));
    // The count is four files from the table plus Alarm.db. The filter includes Dirs, so a
    // subdirectory made from the ..\\..\\sub/../ path would raise it.
    EXPECT_EQ(QDir(locations.runDirectory).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).size(), 5);
    // TransferRunning is back to 0 after the end, so the send queue may drain again.
    EXPECT_EQ(client->State().TransferRunning.load(), 0);
}

TEST_F(LinkClientIntegrationTest, UnusableFileHeaderAbandonsTheFileOnly)
{
    ConnectAndAccept();
    // Each header is unusable: a name of "..", an empty name, a size that is not a number, a
    // negative size and a name with a control byte.
    for (const char* line : {"12|..", "12|", "x12|a.bin", "-1|a.bin", "12|a\x01.bin"}) {
        SCOPED_TRACE(line);
        // A file header is the two bytes 0x01 0x00 followed by "size|name" and CR LF. The explicit
        // length 2 keeps the zero byte, where the plain C string constructor would stop at it.
        const std::string text = std::string("\x01\x00", 2) + line + "\r\n";
        const wire::Bytes header(text.begin(), text.end());
        ASSERT_TRUE(server.Write(header));
        // No chunk request follows; the link goes on.
        EXPECT_FALSE(server.Read(200));
    }
    // The marker shows that the receive thread still parses after the five rejected headers and
    // that none of them left a transfer running.
    Sync(1);
    EXPECT_EQ(client->State().TransferRunning.load(), 0);
    ASSERT_TRUE(server.ServeFile("ok.bin", Pattern(3, 3)));
    EndTransfer();
    EXPECT_EQ(ReadRunFile(locations.runDirectory, "ok.bin"), AsQBytes(Pattern(3, 3)));
    // Only ok.bin exists, so no rejected header created a file, not even an empty one.
    EXPECT_EQ(QDir(locations.runDirectory).entryList(QDir::Files | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("ok.bin")});
}

TEST_F(LinkClientIntegrationTest, AReceivedFileReplacesALinkInTheRunDirectoryInsteadOfWritingThroughIt)
{
    // outside is a directory next to the run directory, holding kept.bin with the text "kept". The
    // test later checks that this file was never written.
    const QString outside = locations.locations.path(QStringLiteral("outside"));
    QDir().mkpath(outside);
    QFile kept(outside + "/kept.bin");
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("kept");
    kept.close();
    struct Planted {
        const char* name;
        bool hard;
        QString target;
    };
    const Planted planted[] = {
        {"Scenbox.qz6", false, outside + "/kept.bin"},   // a link to a file elsewhere
        {"Link1.Dat", false, outside + "/new.bin"},      // a link to a file not there yet
        {"Link2.Dat", true, outside + "/kept.bin"},      // a second name of a file elsewhere
    };
    for (const Planted& p : planted) {
        const QByteArray target = QFile::encodeName(p.target);
        const QByteArray link = QFile::encodeName(locations.runDirectory + '/' + p.name);
        // POSIX link and symlink both return 0 on success. Afterwards each planted name in the run
        // directory points at, or shares, a file outside it.
        ASSERT_EQ(p.hard ? ::link(target.constData(), link.constData()) : ::symlink(target.constData(), link.constData()), 0)
            << p.name;
    }
    ConnectAndAccept();
    unsigned seed = 1;
    for (const Planted& p : planted)
        ASSERT_TRUE(server.ServeFile(p.name, Pattern(3000, seed++))) << p.name;
    EndTransfer();

    // The outside file keeps its text and the dangling link's target was never created. So no
    // write followed a link or went into the hard-linked file.
    EXPECT_EQ(ReadRunFile(outside, "kept.bin"), QByteArray("kept"));
    EXPECT_FALSE(QFileInfo::exists(outside + "/new.bin"));
    seed = 1;
    for (const Planted& p : planted) {
        const QFileInfo file(locations.runDirectory + '/' + p.name);
        // Each name is now a plain file holding the pattern served for it. For the hard link, the
        // unchanged kept.bin shows that the name got a new file rather than the shared one being
        // overwritten.
        EXPECT_FALSE(file.isSymLink()) << p.name;
        EXPECT_EQ(ReadRunFile(locations.runDirectory, p.name), AsQBytes(Pattern(3000, seed++))) << p.name;
    }
}

// File names arrive in GBK: "记录.db", and "乗.db" whose second byte is "\\".
TEST_F(LinkClientIntegrationTest, AFileNamedInGbkIsStoredUnderItsCharacters)
{
    ConnectAndAccept();
    ASSERT_TRUE(server.ServeFile("\xBC\xC7\xC2\xBC.db", Pattern(10, 1)));
    ASSERT_TRUE(server.ServeFile("\x81\x5C.db", Pattern(20, 2)));
    EndTransfer();
    // Both files are found under their decoded names in the run directory itself. So the 0x5C byte
    // inside the second name was not taken as a path separator.
    EXPECT_EQ(ReadRunFile(locations.runDirectory, QStringLiteral("记录.db")), AsQBytes(Pattern(10, 1)));
    EXPECT_EQ(ReadRunFile(locations.runDirectory, QStringLiteral("乗.db")), AsQBytes(Pattern(20, 2)));
}

TEST_F(LinkClientIntegrationTest, FilesBeyondTheCapsOfATransferAreRefusedAndTheLinkGoesOn)
{
    // The caps for one transfer are at most 2 files and 5000 bytes. They are written to the
    // registry before connecting, so the client's transfer sees them.
    ASSERT_TRUE(platform::OpnvxrKey().writeInt(kMaxReceivedFilesValue, 2));
    ASSERT_TRUE(platform::OpnvxrKey().writeInt(kMaxReceivedBytesValue, 5000));
    ConnectAndAccept();
    struct Sent {
        const char* name;
        std::size_t size;
        bool kept;
    };
    // Trace: a.bin takes 2000 of the 5000 bytes. b.bin would bring the total to 5001 and is
    // refused. c.bin brings it to exactly 5000, so the byte cap is inclusive and a refused file
    // does not count. d.bin is refused as a third file even with 0 bytes.
    const Sent sent[] = {
        {"a.bin", 2000, true},
        {"b.bin", 3001, false},   // 5,001 bytes together
        {"c.bin", 3000, true},    // 5,000
        {"d.bin", 0, false},      // a third file
    };
    unsigned seed = 1;
    for (const Sent& f : sent) {
        // A refused file is still asked for chunk by chunk, so the server reaches the next file.
        const auto requests = server.ServeFile(f.name, Pattern(f.size, seed++));
        ASSERT_TRUE(requests) << f.name;
    }
    EndTransfer();
    seed = 1;
    for (const Sent& f : sent) {
        const QByteArray expected = f.kept ? AsQBytes(Pattern(f.size, seed)) : QByteArray("<missing>");
        EXPECT_EQ(ReadRunFile(locations.runDirectory, f.name), expected) << f.name;
        ++seed;
    }
    EXPECT_EQ(client->State().TransferRunning.load(), 0);

    // The next transfer has its caps afresh.
    host.posted.clear();
    // If the earlier 5000 bytes still counted, 4000 more would break the byte cap. Storing e.bin
    // shows the totals start again.
    ASSERT_TRUE(server.ServeFile("e.bin", Pattern(4000, 9)));
    EndTransfer();
    EXPECT_EQ(ReadRunFile(locations.runDirectory, "e.bin"), AsQBytes(Pattern(4000, 9)));
}

TEST(ReceivedFileLimits, ComeFromTheRegistryWithSoundDefaults)
{
    fixtures::TemporaryLocations locations;
    // With no value written, the defaults apply.
    EXPECT_EQ(ReceivedFileLimits().maxFiles, ReceiveLimits::kDefaultMaxFiles);
    EXPECT_EQ(ReceivedFileLimits().maxBytes, ReceiveLimits::kDefaultMaxBytes);
    const platform::RegistryKey key = platform::OpnvxrKey();
    ASSERT_TRUE(key.writeInt(kMaxReceivedFilesValue, 7));
    // 3 << 32 is beyond 32 bits, so the byte cap must be read and held as a 64-bit value.
    ASSERT_TRUE(key.writeInt(kMaxReceivedBytesValue, 3LL << 32));
    EXPECT_EQ(ReceivedFileLimits().maxFiles, 7);
    EXPECT_EQ(ReceivedFileLimits().maxBytes, 3LL << 32);
    // Nothing below one file or one byte: a value of 0 or less, or no number, keeps the default.
    ASSERT_TRUE(key.writeInt(kMaxReceivedFilesValue, 0));
    ASSERT_TRUE(key.writeString(kMaxReceivedBytesValue, QStringLiteral("lots")));
    EXPECT_EQ(ReceivedFileLimits().maxFiles, ReceiveLimits::kDefaultMaxFiles);
    EXPECT_EQ(ReceivedFileLimits().maxBytes, ReceiveLimits::kDefaultMaxBytes);
}

TEST_F(LinkClientIntegrationTest, PushesLandInTheImages)
{
    ConnectAndAccept();
    EndTransfer();
    // The words written to area 2 from word 100 land at words 100, 101 and 102.
    const std::uint16_t words[] = {11, 22, 33};
    const std::uint16_t bits[] = {0x0001, 0x0100, 0x00FF, 0x0000};
    ASSERT_TRUE(server.Write(wire::BuildWordBlock(2, 100, words)));
    // Relay 51 is set beforehand so that the 0x0100 word visibly clears it, rather than leaving it
    // untouched.
    runtime.relays.set(3, 51, true);
    ASSERT_TRUE(server.Write(wire::BuildBitBlock(3, 50, bits)));
    // A block whose check is wrong is dropped; the next message still parses.
    wire::Bytes bad = wire::BuildWordBlock(0, 7, words);
    // Flipping one bit of byte 9 spoils the frame; registers 0/7 and 0/8 staying 0 below show that
    // none of it was stored.
    bad[9] ^= 0x40;
    ASSERT_TRUE(server.Write(bad));
    ASSERT_TRUE(server.Write(wire::BuildPageChange(12)));
    Sync(1);

    EXPECT_EQ(runtime.registers.get(2, 100), 11);
    EXPECT_EQ(runtime.registers.get(2, 101), 22);
    EXPECT_EQ(runtime.registers.get(2, 102), 33);
    EXPECT_EQ(runtime.relays.get(3, 50), 1);
    EXPECT_EQ(runtime.relays.get(3, 51), 0); // 0x0100: only the low byte counts
    EXPECT_EQ(runtime.relays.get(3, 52), 1);
    EXPECT_EQ(runtime.relays.get(3, 53), 0);
    EXPECT_EQ(runtime.registers.get(0, 7), 0);
    EXPECT_EQ(runtime.registers.get(0, 8), 0);
    // TransferDone was the first message posted, so the page change is the second.
    ASSERT_TRUE(WaitUntil([&] { return host.posted.size() == 2; }));
    EXPECT_EQ(host.posted[1], qMakePair(MainMessage::PageChange, 12));

    // The pushed list at word 20000 (count 4, itself included) adds three entries to the ring of area 1.
    runtime.registers.set(1, 25000, 0x0100 | 254);
    const std::uint16_t list[] = {4, 701, 702, 703};
    ASSERT_TRUE(server.Write(wire::BuildWordBlock(1, 20000, list)));
    // A port error is posted to the host with its number, as the third message.
    ASSERT_TRUE(server.Write(wire::BuildPortError(3)));
    Sync(2);
    // The low byte of word 25000 is the next slot of a 256-entry ring starting at word 25001.
    // Starting at 254, the entries go to slots 254, 255 and 0. The word ends at 1, and the 0x0100
    // above the low byte is gone.
    EXPECT_EQ(runtime.registers.get(1, 25001 + 254), 701);
    EXPECT_EQ(runtime.registers.get(1, 25001 + 255), 702);
    EXPECT_EQ(runtime.registers.get(1, 25001 + 0), 703);
    EXPECT_EQ(runtime.registers.get(1, 25000), 1);
    // LastBlock holds the newest word block, which is the Sync marker written after the list.
    EXPECT_EQ(client->State().LastBlock.load().start, 65000); // the marker block was the last
    ASSERT_TRUE(WaitUntil([&] { return host.posted.size() == 3; }));
    EXPECT_EQ(host.posted[2], qMakePair(MainMessage::PortError, 3));
}

TEST_F(LinkClientIntegrationTest, WritesDuringATransferDrainOneATickOnceTheFilePauses)
{
    ConnectAndAccept();
    // The header makes the client ask for the first 2048-byte chunk and marks the transfer
    // running.
    ASSERT_TRUE(server.Write(wire::BuildFileHeader(4096, "Scenbox.qz6")));
    auto first = server.Read();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, wire::ServerBound(wire::ChunkRequest{2048}));
    ASSERT_EQ(client->State().TransferRunning.load(), 1);
    // Ten page notices are queued while the file is still running.
    for (int i = 1; i <= 10; ++i)
        client->SendLinkMessage(wire::BuildPageNotice(static_cast<std::uint16_t>(i)));
    // While the file runs the timer sends nothing.
    client->Timer500msTimer();
    ASSERT_TRUE(server.Write(Pattern(2048, 1)));
    auto second = server.Read();
    ASSERT_TRUE(second);
    // After the first chunk, the next thing the server reads must be the second chunk request, not
    // a queued notice.
    EXPECT_EQ(*second, wire::ServerBound(wire::ChunkRequest{2048})) << "a queued message went out inside the file";
    ASSERT_TRUE(server.Write(Pattern(2048, 2)));
    // After the last chunk of this file, TransferRunning drops to 0 without any transfer end.
    ASSERT_TRUE(WaitUntil([&] { return client->State().TransferRunning.load() == 0; }));

    std::vector<int> pages;
    // Each tick's reads end with -1 in pages, so the expected list shows what each tick sent. Tick
    // 2 waits 300 because it carries two messages.
    for (int tick = 0; tick < 12; ++tick) {
        client->Timer500msTimer();
        if (tick == 2) // a write while the queue drains goes out at once, ahead of the older ones
            client->SendLinkMessage(wire::BuildPageNotice(99));
        while (auto m = server.Read(tick == 2 ? 300 : 100))
            pages.push_back(std::get<wire::PageNotice>(*m).page);
        pages.push_back(-1); // tick boundary
    }
    // One queued notice goes out per tick from tick 0, with 99 right after 3 on tick 2. From tick
    // 9 on, ticks send nothing and the queue ends empty.
    const std::vector<int> expected{1, -1, 2, -1, 3, 99, -1, 4, -1, 5, -1, 6, -1, 7, -1, 8, -1, 10, -1, -1, -1, -1};
    EXPECT_EQ(pages, expected);
    EXPECT_EQ(client->Queue().Count(), 0);
}

TEST_F(LinkClientIntegrationTest, SilentServerTripsTheConnectWatchdogAfterThirtySeconds)
{
    ConnectAndAccept();
    // Sixty ticks of 500 ms make thirty seconds without a transfer end. The link stays up and
    // connect stays disabled.
    for (int tick = 0; tick < 60; ++tick)
        client->Timer500msTimer();
    EXPECT_TRUE(client->Connected());
    EXPECT_FALSE(host.connectEnabled);
    // The sixty-first tick trips the watchdog: the client disconnects, connect is enabled again
    // and the status shows the host-lost text.
    client->Timer500msTimer();
    EXPECT_FALSE(client->Connected());
    EXPECT_TRUE(host.connectEnabled);
    const QString lost = QStringLiteral("主机[ 127.0.0.1 ]断开！");
    EXPECT_EQ(host.status, lost);
    // Logged once by the watchdog and once by the disconnect itself.
    EXPECT_EQ(EventTexts(runtime.events), (QStringList{lost, lost}));
    // The server sees that the client closed the socket.
    EXPECT_TRUE(server.WaitClientClosed());
}

TEST_F(LinkClientIntegrationTest, LinkWatchReportsSilenceAndRecovery)
{
    ConnectAndAccept();
    EndTransfer();
    // The first tick after the transfer shows the connecting status.
    client->Timer500msTimer();
    EXPECT_EQ(host.status, QStringLiteral(" 连接中。。。"));
    for (int tick = 1; tick < 30; ++tick)
        client->Timer500msTimer();
    EXPECT_EQ(host.status, QStringLiteral(" 连接中。。。"));
    // The thirty-first tick without a block from the server switches to the broken-link status and
    // logs one interruption event.
    client->Timer500msTimer();
    EXPECT_EQ(host.status, QStringLiteral(" 断线中。。。"));
    EXPECT_EQ(EventTexts(runtime.events), QStringList{QStringLiteral("主机[ 127.0.0.1 ]中断！")});
    EXPECT_TRUE(client->Connected()); // silence does not close the link

    // A block from the server counts as traffic. The next tick restores the connecting status and
    // logs the recovery event.
    Sync(5);
    client->Timer500msTimer();
    EXPECT_EQ(host.status, QStringLiteral(" 连接中。。。"));
    EXPECT_EQ(EventTexts(runtime.events).last(), QStringLiteral("主机[ 127.0.0.1 ]恢复！"));

    // The server closing the link ends the receive thread; the link watch later reports the silence.
    server.CloseClient();
    // ThreadIdle reaching 1 shows that the receive thread has ended.
    ASSERT_TRUE(WaitUntil([&] { return runtime.state.ThreadIdle.load() == 1; }));
    // Thirty-one ticks repeat the silence count, so the broken-link status returns, since no block
    // can arrive any more.
    for (int tick = 0; tick < 31; ++tick)
        client->Timer500msTimer();
    EXPECT_EQ(host.status, QStringLiteral(" 断线中。。。"));
}

TEST_F(LinkClientIntegrationTest, ReconnectEmptiesTheRunDirectoryAndStartsAgain)
{
    ConnectAndAccept();
    ASSERT_TRUE(server.ServeFile("Scenbox.qz6", Pattern(100, 1)));
    EndTransfer();
    // A nested directory with a file inside, so emptying the run directory must reach below its
    // top level.
    QDir(locations.runDirectory).mkpath(QStringLiteral("sub/deeper"));
    QFile extra(locations.runDirectory + QStringLiteral("/sub/deeper/x.bin"));
    ASSERT_TRUE(extra.open(QIODevice::WriteOnly));
    extra.close();

    runtime.events.Clear();
    // A second GoToNewClick while connected first disconnects, which logs the lost text twice. It
    // then empties the run directory, logs the cleanup event, asks for one pause and connects
    // again with a new transfer request.
    client->GoToNewClick();
    ASSERT_TRUE(server.Accept());
    auto request = server.Read();
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, wire::ServerBound(wire::TransferRequest{}));
    const QString lost = QStringLiteral("主机[ 127.0.0.1 ]断开！");
    EXPECT_EQ(EventTexts(runtime.events), (QStringList{lost, lost, QStringLiteral("清理数据成功 ！")}));
    EXPECT_TRUE(QDir(locations.runDirectory).exists());
    // The run directory itself stays, empty even of hidden entries.
    EXPECT_TRUE(QDir(locations.runDirectory).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_EQ(waits, std::vector<int>{2688});
}

TEST_F(LinkClientIntegrationTest, HostNameIsLookedUpInTheServerList)
{
    UseDataDb db(locations.useDataPath());
    ASSERT_TRUE(db.ensureCreated());
    ASSERT_TRUE(db.addServerIfUnknown(QStringLiteral("127.0.0.1")));
    host.hostBox = QStringLiteral("127.0.0.1");
    ConnectAndAccept();
    // Host returns the address that the box text maps to in the server list.
    EXPECT_EQ(client->Host(), QStringLiteral("127.0.0.1"));
    EndTransfer();

    // After the project loaded: the success event and the hint; a known text adds no row.
    client->ProjectLoadedOverLink();
    EXPECT_EQ(EventTexts(runtime.events).last(), QStringLiteral("主机[ 127.0.0.1 ]连接成功！"));
    EXPECT_EQ(host.hint, QStringLiteral("127.0.0.1"));
    // The host list is unchanged and the database still holds a single row for the known text.
    EXPECT_TRUE(host.hostList.isEmpty());
    EXPECT_EQ(db.serverNames(), QStringList{QStringLiteral("127.0.0.1")});
}

TEST_F(LinkClientIntegrationTest, UnknownHostTextIsAddedToTheServerListAfterLoading)
{
    ConnectAndAccept();
    EndTransfer();
    client->ProjectLoadedOverLink();
    // The host text goes into the host list and is stored in the server list with its address.
    EXPECT_EQ(host.hostList, QStringList{QStringLiteral("127.0.0.1")});
    EXPECT_EQ(UseDataDb(locations.useDataPath()).serverIpForName(QStringLiteral("127.0.0.1")),
              std::optional<QString>(QStringLiteral("127.0.0.1")));
}

TEST_F(LinkClientIntegrationTest, FailedConnectOffersTheLocalServerInRunModeTwo)
{
    // A port nobody listens on: take a free one and close it again.
    int deadPort = 0;
    {
        // The probe server's port is free while it lives; once the probe is destroyed, nobody
        // listens on it.
        ScriptedLinkServer probe;
        deadPort = probe.Port();
    }
    host.UsePort(deadPort);
    // "Localhost" with a capital L is taken for the local PC. So the failed connect shows the
    // warning and then asks whether to start the local server.
    host.hostBox = QStringLiteral("Localhost");
    notifier.answerNext(true);  // start the local server
    notifier.answerNext(false); // the second try fails too: no
    client->GoToNewClick();

    // Four boxes are shown in all; the first three are checked: the warning, the question, and the
    // warning of the second failed try.
    ASSERT_EQ(notifier.shown.size(), 4);
    EXPECT_EQ(notifier.shown[0].text, QStringLiteral("无法连接服务器，请稍后重试 ！"));
    EXPECT_EQ(notifier.shown[0].caption, QStringLiteral("TARVO"));
    EXPECT_EQ(notifier.shown[0].icon, platform::BoxIcon::Warning);
    EXPECT_EQ(notifier.shown[1].text, QStringLiteral("是否启用本地服务器连接 ？"));
    EXPECT_EQ(notifier.shown[2].text, QStringLiteral("无法连接服务器，请稍后重试 ！"));
    // Answering yes starts Relmont once, and each failed try logs the failure event, two in all.
    ASSERT_EQ(starter.started.size(), 1);
    EXPECT_TRUE(starter.started[0].first.endsWith(QStringLiteral("/Relmont")));
    EXPECT_EQ(EventTexts(runtime.events), (QStringList{QStringLiteral("连接服务器失败或者对方已经中断传输！"),
                                          QStringLiteral("连接服务器失败或者对方已经中断传输！")}));
    // After both tries, connect is enabled again and the client is not connected.
    EXPECT_TRUE(host.connectEnabled);
    EXPECT_FALSE(client->Connected());

    // Written in lower case, the host is not taken for the local PC: no question.
    notifier.shown.clear();
    host.hostBox = QStringLiteral("localhost");
    client->GoToNewClick();
    ASSERT_EQ(notifier.shown.size(), 1);
    EXPECT_EQ(notifier.shown[0].text, QStringLiteral("无法连接服务器，请稍后重试 ！"));
}

TEST(LinkClientStartup, RunModeOneWaitsForAServerThatIsStillStarting)
{
    RuntimeContext runtime;
    testing::TempLocations locations(&runtime);
    fixtures::ScriptedNotifier notifier;
    fixtures::FakeStarter starter;
    testing::RecordingLinkHost host;
    runtime.state.RunMode = 1;
    int port = 0;
    {
        // The same trick as in the failed-connect test gives a port that is free but not listened
        // on.
        ScriptedLinkServer probe;
        port = probe.Port();
    }
    host.UsePort(port);
    // The server opens its port only after the client has waited a few times, as a freshly started Meridan does.
    QTcpServer late;
    int waitsSoFar = 0;
    LinkClient client(runtime, host, UseDataDb(locations.useDataPath()));
    // Each pause the client asks for is counted. On the third, the port starts listening, so the
    // client must keep retrying across pauses.
    client.SetWaiter([&](int) {
        if (++waitsSoFar == 3)
            late.listen(QHostAddress::Any, static_cast<quint16>(port));
    });
    // In run mode 1 the client starts Meridan itself, shows no box and connects once the port
    // opens.
    client.GoToNewClick();
    EXPECT_TRUE(client.Connected());
    EXPECT_TRUE(notifier.shown.isEmpty());
    ASSERT_EQ(starter.started.size(), 1);
    EXPECT_TRUE(starter.started[0].first.endsWith(QStringLiteral("/Meridan")));
    // Disconnects before the listening server and the client are destroyed at the end of the
    // scope.
    client.Disconnect();
}

} // namespace
} // namespace tarvo
