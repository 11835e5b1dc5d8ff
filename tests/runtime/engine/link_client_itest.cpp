// Link client against a scripted server on a free loopback port: file transfer into the run directory, pushes
// into the images, the send queue during a transfer, the watchdogs, reconnect and the connect error path.
#include "platform/core/registry.h"
#include "runtime/engine/link_client.h"
#include "runtime/engine/runtime_context.h"
#include "tests/fixtures/scripted_link_server.h"
#include "tests/fixtures/scripted_notifier.h"
#include "tests/runtime/engine/link_test_support.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace tarvo {
namespace {

using fixtures::ScriptedLinkServer;
using testing::EventTexts;
using testing::LinkLogLines;
using testing::WaitUntil;

wire::Bytes Pattern(std::size_t size, unsigned seed)
{
    wire::Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
    return bytes;
}

QByteArray ReadRunFile(const QString& dir, const QString& name)
{
    QFile f(dir + QLatin1Char('/') + name);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

QByteArray AsQBytes(const wire::Bytes& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), b.size()); }

class LinkClientIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime.state.RunMode = 2;
        ASSERT_TRUE(server.Listening());
        testing::UsePort(runtime, server.Port());
        client = std::make_unique<LinkClient>(runtime, host, UseDataDb(locations.useDataPath()));
        client->SetWaiter([this](int ms) { waits.push_back(ms); });
    }
    void TearDown() override { client.reset(); }

    // Connects and reads the transfer request on the server side.
    void ConnectAndAccept()
    {
        client->GoToNewClick();
        WaitUntil([&] { return client->Connected(); });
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
        ASSERT_TRUE(server.Write(wire::BuildTransferEnd()));
        ASSERT_TRUE(WaitUntil([&] { return !host.posted.isEmpty(); }));
        EXPECT_EQ(host.posted.back(), qMakePair(MainMessage::TransferDone, 0));
    }
    // A connect failed, the local server was offered and started (yes), the second connect failed too and the
    // offer came again (no).
    void ExpectFailedTwiceWithTheLocalServerOffered()
    {
        ASSERT_EQ(notifier.shown.size(), 4);
        EXPECT_EQ(notifier.shown[0].text, QStringLiteral("无法连接服务器，请稍后重试 ！"));
        EXPECT_EQ(notifier.shown[0].caption, QStringLiteral("TARVO"));
        EXPECT_EQ(notifier.shown[0].icon, platform::BoxIcon::Warning);
        EXPECT_EQ(notifier.shown[1].text, QStringLiteral("是否启用本地服务器连接 ？"));
        EXPECT_EQ(notifier.shown[2].text, QStringLiteral("无法连接服务器，请稍后重试 ！"));
        EXPECT_EQ(notifier.shown[3].text, QStringLiteral("是否启用本地服务器连接 ？"));
        ASSERT_EQ(starter.started.size(), 1);
        EXPECT_TRUE(starter.started[0].first.endsWith(QStringLiteral("/Relmont")));
        EXPECT_EQ(EventTexts(runtime.events), (QStringList{QStringLiteral("连接服务器失败或者对方已经中断传输！"),
                                                           QStringLiteral("连接服务器失败或者对方已经中断传输！")}));
        EXPECT_TRUE(host.connectEnabled);
        EXPECT_FALSE(client->Connected());
    }
    // Pushes a marker block and waits until the receive thread stored it, so everything sent before is handled.
    void Sync(std::uint16_t marker)
    {
        const std::uint16_t word[] = {marker};
        ASSERT_TRUE(server.Write(wire::BuildWordBlock(15, 65000, word)));
        ASSERT_TRUE(WaitUntil([&] { return runtime.registers.get(15, 65000) == marker; }));
    }

    RuntimeContext runtime;
    testing::TempLocations locations{&runtime};
    fixtures::ScriptedNotifier notifier;
    fixtures::FakeStarter starter;
    testing::RecordingLinkHost host;
    ScriptedLinkServer server;
    std::unique_ptr<LinkClient> client;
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
    const File files[] = {
        {"Empty.bin", 0, {0}},
        {"Scenbox.qz6", 2048, {2048}},
        {"Link1.Dat", 2049, {2048, 1}},
        {"Link2.Dat", 5000, {2048, 2048, 904}},
    };
    unsigned seed = 1;
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        auto requests = server.ServeFile(f.name, Pattern(f.size, seed++));
        ASSERT_TRUE(requests);
        EXPECT_EQ(*requests, f.requests);
        // The last position of each file is shown (those before it at most every 100 ms, and only the latest
        // of them when the window is behind).
        const QString last = QStringLiteral(" 当前传输位置%1/大小%1").arg(f.size);
        EXPECT_TRUE(WaitUntil([&] { return host.status == last; })) << host.status.toStdString();
    }
    // A name with directories is reduced to its bare name.
    ASSERT_TRUE(server.ServeFile("..\\..\\sub/../Alarm.db", Pattern(10, 9)));
    EndTransfer();
    EXPECT_EQ(host.status, QStringLiteral(" 总传完成..."));
    EXPECT_EQ(host.statuses.sliced(host.statuses.size() - 2),
              (QStringList{QStringLiteral(" 当前传输位置10/大小10"), QStringLiteral(" 总传完成...")}));
    EXPECT_TRUE(host.connectEnabled);

    seed = 1;
    for (const auto& f : files)
        EXPECT_EQ(ReadRunFile(locations.runDirectory, f.name), AsQBytes(Pattern(f.size, seed++))) << f.name;
    EXPECT_EQ(ReadRunFile(locations.runDirectory, "Alarm.db"), AsQBytes(Pattern(10, 9)));
    EXPECT_EQ(QDir(locations.runDirectory).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).size(), 5);
    EXPECT_EQ(client->State().TransferRunning.load(), 0);
}

TEST_F(LinkClientIntegrationTest, UnusableFileHeaderAbandonsTheFileOnly)
{
    ConnectAndAccept();
    for (const char* line : {"12|..", "12|", "x12|a.bin", "-1|a.bin", "12|a\x01.bin"}) {
        SCOPED_TRACE(line);
        const std::string text = std::string("\x01\x00", 2) + line + "\r\n";
        const wire::Bytes header(text.begin(), text.end());
        ASSERT_TRUE(server.Write(header));
        // No chunk request follows; the link goes on.
        EXPECT_FALSE(server.Read(200));
    }
    Sync(1);
    EXPECT_EQ(client->State().TransferRunning.load(), 0);
    ASSERT_TRUE(server.ServeFile("ok.bin", Pattern(3, 3)));
    EndTransfer();
    EXPECT_EQ(ReadRunFile(locations.runDirectory, "ok.bin"), AsQBytes(Pattern(3, 3)));
    EXPECT_EQ(QDir(locations.runDirectory).entryList(QDir::Files | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("ok.bin")});
}

TEST_F(LinkClientIntegrationTest, AReceivedFileReplacesALinkInTheRunDirectoryInsteadOfWritingThroughIt)
{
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
        ASSERT_EQ(p.hard ? ::link(target.constData(), link.constData()) : ::symlink(target.constData(), link.constData()), 0)
            << p.name;
    }
    ConnectAndAccept();
    unsigned seed = 1;
    for (const Planted& p : planted)
        ASSERT_TRUE(server.ServeFile(p.name, Pattern(3000, seed++))) << p.name;
    EndTransfer();

    EXPECT_EQ(ReadRunFile(outside, "kept.bin"), QByteArray("kept"));
    EXPECT_FALSE(QFileInfo::exists(outside + "/new.bin"));
    seed = 1;
    for (const Planted& p : planted) {
        const QFileInfo file(locations.runDirectory + '/' + p.name);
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
    EXPECT_EQ(ReadRunFile(locations.runDirectory, QStringLiteral("记录.db")), AsQBytes(Pattern(10, 1)));
    EXPECT_EQ(ReadRunFile(locations.runDirectory, QStringLiteral("乗.db")), AsQBytes(Pattern(20, 2)));
}

TEST_F(LinkClientIntegrationTest, FilesBeyondTheCapsOfATransferAreRefusedAndTheLinkGoesOn)
{
    ASSERT_TRUE(platform::OpnvxrKey().writeInt(kMaxReceivedFilesValue, 2));
    ASSERT_TRUE(platform::OpnvxrKey().writeInt(kMaxReceivedBytesValue, 5000));
    ConnectAndAccept();
    struct Sent {
        const char* name;
        std::size_t size;
        bool kept;
    };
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

    // The caps bound what the run directory holds, not one transfer: the next transfer adds to it. A third file
    // stays refused; a new copy of a file takes the old one's place.
    host.posted.clear();
    ASSERT_TRUE(server.ServeFile("e.bin", Pattern(10, 9)));
    ASSERT_TRUE(server.ServeFile("a.bin", Pattern(2000, 10)));
    EndTransfer();
    EXPECT_EQ(ReadRunFile(locations.runDirectory, "e.bin"), QByteArray("<missing>"));
    EXPECT_EQ(ReadRunFile(locations.runDirectory, "a.bin"), AsQBytes(Pattern(2000, 10)));
    EXPECT_EQ(client->Received().Files(), 2);
    EXPECT_EQ(client->Received().Bytes(), 5000);
}

// What the run directory holds from the servers, across a transfer, pushes (files after the transfer end, as a
// memo file comes), a second transfer and a reconnect, with room for 3 files of 6,000 bytes.
TEST_F(LinkClientIntegrationTest, TheRunDirectoryHoldsABoundedAmountFromTheServersWhateverTheyRepeat)
{
    LinkLogLines log;
    ASSERT_TRUE(platform::OpnvxrKey().writeInt(kMaxReceivedFilesValue, 3));
    ASSERT_TRUE(platform::OpnvxrKey().writeInt(kMaxReceivedBytesValue, 6000));
    ConnectAndAccept();
    enum class Then { Nothing, TransferEnd, Reconnect };
    struct Step {
        const char* name;
        std::size_t size;
        bool kept;
        Then then = Then::Nothing;
    };
    std::vector<Step> steps = {
        {"Scenbox.qz6", 3000, true},
        {"Alarm.db", 2000, true},
        {"Buffer1.db", 1001, false},   // 6,001 bytes
        {"Buffer2.db", 1, true, Then::TransferEnd},
        {"BW_1.Txt", 10, false},       // a fourth file
        {"Alarm.db", 3000, false},     // 6,001 bytes with the new copy in place of the old
        {"Alarm.db", 2999, true},      // 6,000
    };
    // A memo pushed over and over, far past the caps' counts, is written each time.
    for (int i = 0; i < 20; ++i)
        steps.push_back({"Buffer2.db", std::size_t(1), true});
    steps.push_back({"Buffer2.db", std::size_t(1), true, Then::TransferEnd});
    steps.push_back({"Buffer3.db", std::size_t(0), false, Then::Reconnect});
    // The reconnect empties the run directory, and with it what the servers have brought.
    steps.push_back({"Buffer3.db", std::size_t(100), true});

    unsigned seed = 1;
    int refusedTransfers = 0;
    int refusedPushes = 0;
    bool inTransfer = true;
    bool transferRefused = false;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.name) + " #" + std::to_string(seed));
        const wire::Bytes contents = Pattern(step.size, seed++);
        const QByteArray before = ReadRunFile(locations.runDirectory, step.name);
        ASSERT_TRUE(server.ServeFile(step.name, contents));
        Sync(static_cast<std::uint16_t>(seed));
        EXPECT_EQ(ReadRunFile(locations.runDirectory, step.name), step.kept ? AsQBytes(contents) : before);
        if (!step.kept) {
            if (!inTransfer)
                ++refusedPushes;
            else if (!std::exchange(transferRefused, true))
                ++refusedTransfers;
        }
        if (step.then == Then::TransferEnd) {
            host.posted.clear();
            EndTransfer();
            inTransfer = false;
        } else if (step.then == Then::Reconnect) {
            client->GoToNewClick();
            WaitUntil([&] { return client->Connected(); });
            ASSERT_TRUE(server.Accept());
            ASSERT_TRUE(server.Read());
            inTransfer = true;
            transferRefused = false;
        }
    }
    EXPECT_EQ(client->Received().Files(), 1);
    EXPECT_EQ(client->Received().Bytes(), 100);
    // One line for each refused transfer and each refused push.
    EXPECT_EQ(log.Refusals().filter(QStringLiteral("transfer file")).size(), refusedTransfers);
    EXPECT_EQ(log.Refusals().filter(QStringLiteral("pushed file")).size(), refusedPushes);
    EXPECT_EQ(refusedTransfers, 1);
    EXPECT_EQ(refusedPushes, 3);
}

TEST(ReceivedFileLimits, ComeFromTheRegistryWithSoundDefaults)
{
    fixtures::TemporaryLocations locations;
    EXPECT_EQ(ReceivedFileLimits().maxFiles, ReceiveLimits::kDefaultMaxFiles);
    EXPECT_EQ(ReceivedFileLimits().maxBytes, ReceiveLimits::kDefaultMaxBytes);
    const platform::RegistryKey key = platform::OpnvxrKey();
    ASSERT_TRUE(key.writeInt(kMaxReceivedFilesValue, 7));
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
    const std::uint16_t words[] = {11, 22, 33};
    const std::uint16_t bits[] = {0x0001, 0x0100, 0x00FF, 0x0000};
    ASSERT_TRUE(server.Write(wire::BuildWordBlock(2, 100, words)));
    runtime.relays.set(3, 51, true);
    ASSERT_TRUE(server.Write(wire::BuildBitBlock(3, 50, bits)));
    // A block whose check is wrong is dropped; the next message still parses.
    wire::Bytes bad = wire::BuildWordBlock(0, 7, words);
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
    ASSERT_TRUE(WaitUntil([&] { return host.posted.size() == 2; }));
    EXPECT_EQ(host.posted[1], qMakePair(MainMessage::PageChange, 12));

    // The pushed list at word 20000 (count 4, itself included) adds three entries to the ring of area 1.
    runtime.registers.set(1, 25000, 0x0100 | 254);
    const std::uint16_t list[] = {4, 701, 702, 703};
    ASSERT_TRUE(server.Write(wire::BuildWordBlock(1, 20000, list)));
    ASSERT_TRUE(server.Write(wire::BuildPortError(3)));
    Sync(2);
    EXPECT_EQ(runtime.registers.get(1, 25001 + 254), 701);
    EXPECT_EQ(runtime.registers.get(1, 25001 + 255), 702);
    EXPECT_EQ(runtime.registers.get(1, 25001 + 0), 703);
    EXPECT_EQ(runtime.registers.get(1, 25000), 1);
    EXPECT_EQ(client->State().LastBlock.load().start, 65000); // the marker block was the last
    ASSERT_TRUE(WaitUntil([&] { return host.posted.size() == 3; }));
    EXPECT_EQ(host.posted[2], qMakePair(MainMessage::PortError, 3));
}

// What a server repeats reaches the window one handler call at a time: a port error's box (an event loop of its own
// here) never opens inside another, the repeats of its port while it is open are counted in one line and the next
// port's box follows; page changes coming faster than the window shows pages leave only the latest; a transfer end
// with no file written since the last one is passed over.
TEST_F(LinkClientIntegrationTest, WhatTheServerRepeatsReachesTheWindowOneHandlerAtATime)
{
    LinkLogLines log;
    int depth = 0;
    int deepest = 0;
    host.whenPosted = [&](MainMessage message, int) {
        if (message != MainMessage::PortError)
            return;
        deepest = std::max(deepest, ++depth);
        QEventLoop box;
        QTimer::singleShot(300, &box, &QEventLoop::quit);
        box.exec();
        --depth;
    };
    ConnectAndAccept();
    EndTransfer();
    auto postedOf = [&](MainMessage kind) {
        QList<int> values;
        for (const auto& [message, wParam] : host.posted)
            if (message == kind)
                values.push_back(wParam);
        return values;
    };

    wire::Bytes flood;
    auto add = [&](const wire::Bytes& message, int times) {
        for (int i = 0; i < times; ++i)
            flood.insert(flood.end(), message.begin(), message.end());
    };
    add(wire::BuildPortError(3), 1000);
    add(wire::BuildPortError(5), 10);
    add(wire::BuildPortError(3), 1000);
    for (int i = 0; i < 500; ++i)
        add(wire::BuildPageChange(static_cast<std::uint16_t>(i == 499 ? 7 : 10 + i % 2)), 1);
    add(wire::BuildTransferEnd(), 5);
    ASSERT_TRUE(server.Write(flood));
    Sync(1);

    ASSERT_TRUE(WaitUntil([&] { return postedOf(MainMessage::PortError).size() == 2 && depth == 0; }));
    EXPECT_EQ(postedOf(MainMessage::PortError), (QList<int>{3, 5}));
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(log.All().filter(QStringLiteral("the port error of port 3 came 1999 more times while its box was open"))
                  .size(),
              1)
        << log.All().join('\n').toStdString();
    EXPECT_EQ(log.All().filter(QStringLiteral("the port error of port 5 came 9 more times")).size(), 1);

    ASSERT_TRUE(WaitUntil([&] { return !postedOf(MainMessage::PageChange).isEmpty() &&
                                       postedOf(MainMessage::PageChange).back() == 7; }));
    EXPECT_LE(postedOf(MainMessage::PageChange).size(), 5) << "page changes were not coalesced";

    // Only the transfer end after the files counted; a file and a transfer end after it count again.
    EXPECT_EQ(postedOf(MainMessage::TransferDone).size(), 1);
    EXPECT_EQ(log.All().filter(QStringLiteral("transfer end with no file written since the last one is passed")).size(),
              1);
    ASSERT_TRUE(server.ServeFile("BW_1.Txt", Pattern(10, 1)));
    ASSERT_TRUE(server.Write(wire::BuildTransferEnd()));
    ASSERT_TRUE(WaitUntil([&] { return postedOf(MainMessage::TransferDone).size() == 2; }));
    EXPECT_EQ(log.All().filter(QStringLiteral("5 transfer ends with no file written since the last one")).size(), 1);
}

TEST_F(LinkClientIntegrationTest, WritesDuringATransferDrainOneATickOnceTheFilePauses)
{
    ConnectAndAccept();
    ASSERT_TRUE(server.Write(wire::BuildFileHeader(4096, "Scenbox.qz6")));
    auto first = server.Read();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, wire::ServerBound(wire::ChunkRequest{2048}));
    ASSERT_EQ(client->State().TransferRunning.load(), 1);
    for (int i = 1; i <= 10; ++i)
        client->SendLinkMessage(wire::BuildPageNotice(static_cast<std::uint16_t>(i)));
    // While the file runs the timer sends nothing.
    client->Timer500msTimer();
    ASSERT_TRUE(server.Write(Pattern(2048, 1)));
    auto second = server.Read();
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, wire::ServerBound(wire::ChunkRequest{2048})) << "a queued message went out inside the file";
    ASSERT_TRUE(server.Write(Pattern(2048, 2)));
    ASSERT_TRUE(WaitUntil([&] { return client->State().TransferRunning.load() == 0; }));

    std::vector<int> pages;
    for (int tick = 0; tick < 12; ++tick) {
        client->Timer500msTimer();
        if (tick == 2) // a write while the queue drains goes out at once, ahead of the older ones
            client->SendLinkMessage(wire::BuildPageNotice(99));
        while (auto m = server.Read(tick == 2 ? 300 : 100))
            pages.push_back(std::get<wire::PageNotice>(*m).page);
        pages.push_back(-1); // tick boundary
    }
    const std::vector<int> expected{1, -1, 2, -1, 3, 99, -1, 4, -1, 5, -1, 6, -1, 7, -1, 8, -1, 10, -1, -1, -1, -1};
    EXPECT_EQ(pages, expected);
    EXPECT_EQ(client->Queue().Count(), 0);
}

TEST_F(LinkClientIntegrationTest, SilentServerTripsTheConnectWatchdogAfterThirtySeconds)
{
    ConnectAndAccept();
    for (int tick = 0; tick < 60; ++tick)
        client->Timer500msTimer();
    EXPECT_TRUE(client->Connected());
    EXPECT_FALSE(host.connectEnabled);
    client->Timer500msTimer();
    EXPECT_FALSE(client->Connected());
    EXPECT_TRUE(host.connectEnabled);
    const QString lost = QStringLiteral("主机[ 127.0.0.1 ]断开！");
    EXPECT_EQ(host.status, lost);
    // Logged once by the watchdog and once by the disconnect itself.
    EXPECT_EQ(EventTexts(runtime.events), (QStringList{lost, lost}));
    EXPECT_TRUE(server.WaitClientClosed());
}

// Counts the turns of a 20 ms timer: it fires only while the main thread's event loop runs.
struct Ticker {
    Ticker()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] { ++ticks; });
        timer.start();
    }
    // True once the timer has fired `more` times from now on.
    bool KeepsFiring(int more = 10)
    {
        const int from = ticks;
        return WaitUntil([&] { return ticks >= from + more; });
    }
    QTimer timer;
    int ticks = 0;
};

TEST_F(LinkClientIntegrationTest, AConnectThatIsNeverAnsweredLeavesTheEventLoopRunning)
{
    fixtures::UnansweringListener station;
    ASSERT_TRUE(station.Ready());
    testing::UsePort(runtime, station.Port());
    Ticker ticker;

    client->GoToNewClick();
    EXPECT_TRUE(client->Connecting());
    EXPECT_FALSE(host.connectEnabled);
    ASSERT_TRUE(ticker.KeepsFiring());
    // The connect watchdog leaves a connect under way to the connect's own time limit.
    for (int tick = 0; tick < 15; ++tick)
        client->Timer500msTimer();
    EXPECT_TRUE(client->Connecting());
    EXPECT_FALSE(client->Connected());
    EXPECT_TRUE(notifier.shown.isEmpty());
    EXPECT_TRUE(EventTexts(runtime.events).isEmpty());

    // Closing gives the connect up: no box or event comes later.
    client->Disconnect();
    EXPECT_FALSE(client->Connecting());
    ASSERT_TRUE(ticker.KeepsFiring());
    EXPECT_TRUE(notifier.shown.isEmpty());
    EXPECT_TRUE(EventTexts(runtime.events).isEmpty());

    // Once its time is up the connect fails as any other: the box, the event and, the host being 127.0.0.1 in run
    // mode 2, the offer of the local server, whose yes connects again without waiting either.
    client->SetConnectTimeLimit(300);
    notifier.answerNext(true);
    notifier.answerNext(false);
    client->GoToNewClick();
    ASSERT_TRUE(ticker.KeepsFiring());
    ASSERT_TRUE(WaitUntil([&] { return !client->Connecting(); }));
    ExpectFailedTwiceWithTheLocalServerOffered();
}

// A server that accepts and then reads nothing: every write returns at once, and the link counts as lost once the
// server has taken nothing for the connect watchdog's time, or once more waits than the link holds.
class StalledServerTest : public LinkClientIntegrationTest {
protected:
    // Connects, ends the transfer (the connect watchdog is then idle) and writes memo texts until some wait.
    void ConnectAndFill()
    {
        ConnectAndAccept();
        EndTransfer();
        Fill();
    }
    void Fill()
    {
        for (int written = 0; client->PendingWriteBytes() == 0 && written < 10000; ++written)
            client->SendLinkMessage(memo);
        ASSERT_GT(client->PendingWriteBytes(), 0u);
        ASSERT_TRUE(client->Connected());
    }
    // The server's system still takes some more for a moment after its buffer is full (it packs what it holds):
    // fills until writes wait once that moment has passed.
    void FillUntilTheServerTakesNothingMore()
    {
        for (int round = 0; round < 10; ++round) {
            std::size_t pending = 0;
            for (int tries = 0; tries < 30 && pending != client->PendingWriteBytes(); ++tries) {
                pending = client->PendingWriteBytes();
                const QDeadlineTimer settle(300);
                WaitUntil([&] { return settle.hasExpired(); });
            }
            if (pending > 0)
                return;
            Fill();
        }
        FAIL() << "the server kept taking what was written";
    }
    void ExpectLost()
    {
        const QString lost = QStringLiteral("主机[ 127.0.0.1 ]断开！");
        EXPECT_FALSE(client->Connected());
        EXPECT_TRUE(host.connectEnabled);
        EXPECT_EQ(host.status, lost);
        // Logged once for the lost link and once by the disconnect itself, as the connect watchdog does.
        EXPECT_EQ(EventTexts(runtime.events), (QStringList{lost, lost}));
        EXPECT_TRUE(server.WaitClientClosed());
    }

    const wire::Bytes memo = wire::BuildMemoText(1, wire::Bytes(9000, 'm'));
    Ticker ticker;
};

TEST_F(StalledServerTest, WritesWaitWithoutHoldingTheLoopUntilTheWatchdogTimeHasPassed)
{
    ConnectAndFill();
    ASSERT_TRUE(ticker.KeepsFiring());
    FillUntilTheServerTakesNothingMore();
    // The first tick notes what the server has taken; sixty more without any progress are the watchdog's 30 s
    // (a server that takes nothing sends nothing either: after 15 s the link watch reports it silent).
    for (int tick = 0; tick < 60; ++tick)
        client->Timer500msTimer();
    EXPECT_TRUE(client->Connected());
    EXPECT_EQ(EventTexts(runtime.events), QStringList{QStringLiteral("主机[ 127.0.0.1 ]中断！")});
    runtime.events.Clear();
    client->Timer500msTimer();
    ExpectLost();
}

TEST_F(StalledServerTest, MoreWaitingThanTheLinkHoldsIsALostLinkAtTheNextTick)
{
    ConnectAndFill();
    FillUntilTheServerTakesNothingMore();
    const std::size_t fits = platform::BlockingTcpSocket::kMaxQueuedBytes / memo.size();
    for (std::size_t i = 0; i <= fits; ++i)
        client->SendLinkMessage(memo);
    ASSERT_TRUE(ticker.KeepsFiring());
    EXPECT_TRUE(client->Connected());
    client->Timer500msTimer();
    ExpectLost();
}

TEST_F(LinkClientIntegrationTest, LinkWatchReportsSilenceAndRecovery)
{
    ConnectAndAccept();
    EndTransfer();
    client->Timer500msTimer();
    EXPECT_EQ(host.status, QStringLiteral(" 连接中。。。"));
    for (int tick = 1; tick < 30; ++tick)
        client->Timer500msTimer();
    EXPECT_EQ(host.status, QStringLiteral(" 连接中。。。"));
    client->Timer500msTimer();
    EXPECT_EQ(host.status, QStringLiteral(" 断线中。。。"));
    EXPECT_EQ(EventTexts(runtime.events), QStringList{QStringLiteral("主机[ 127.0.0.1 ]中断！")});
    EXPECT_TRUE(client->Connected()); // silence does not close the link

    Sync(5);
    client->Timer500msTimer();
    EXPECT_EQ(host.status, QStringLiteral(" 连接中。。。"));
    EXPECT_EQ(EventTexts(runtime.events).last(), QStringLiteral("主机[ 127.0.0.1 ]恢复！"));

    // The server closing the link ends the receive thread; the link watch later reports the silence.
    server.CloseClient();
    ASSERT_TRUE(WaitUntil([&] { return runtime.state.ThreadIdle.load() == 1; }));
    for (int tick = 0; tick < 31; ++tick)
        client->Timer500msTimer();
    EXPECT_EQ(host.status, QStringLiteral(" 断线中。。。"));
}

TEST_F(LinkClientIntegrationTest, ReconnectEmptiesTheRunDirectoryAndStartsAgain)
{
    ConnectAndAccept();
    ASSERT_TRUE(server.ServeFile("Scenbox.qz6", Pattern(100, 1)));
    EndTransfer();
    QDir(locations.runDirectory).mkpath(QStringLiteral("sub/deeper"));
    QFile extra(locations.runDirectory + QStringLiteral("/sub/deeper/x.bin"));
    ASSERT_TRUE(extra.open(QIODevice::WriteOnly));
    extra.close();

    runtime.events.Clear();
    client->GoToNewClick();
    WaitUntil([&] { return client->Connected(); });
    ASSERT_TRUE(server.Accept());
    auto request = server.Read();
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, wire::ServerBound(wire::TransferRequest{}));
    const QString lost = QStringLiteral("主机[ 127.0.0.1 ]断开！");
    EXPECT_EQ(EventTexts(runtime.events), (QStringList{lost, lost, QStringLiteral("清理数据成功 ！")}));
    EXPECT_TRUE(QDir(locations.runDirectory).exists());
    EXPECT_TRUE(QDir(locations.runDirectory).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_EQ(waits, std::vector<int>{2688});
}

TEST_F(LinkClientIntegrationTest, HostNameIsLookedUpInTheServerList)
{
    UseDataDb db(locations.useDataPath());
    ASSERT_TRUE(db.ensureCreated());
    ASSERT_TRUE(db.addServerIfUnknown(QStringLiteral("127.0.0.1")));
    runtime.settings.LinkHost = QStringLiteral("127.0.0.1");
    ConnectAndAccept();
    EXPECT_EQ(client->Host(), QStringLiteral("127.0.0.1"));
    EndTransfer();

    // After the project loaded: the success event and the hint; a known text adds no row.
    client->ProjectLoadedOverLink();
    EXPECT_EQ(EventTexts(runtime.events).last(), QStringLiteral("主机[ 127.0.0.1 ]连接成功！"));
    EXPECT_EQ(host.hint, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(host.hostList.isEmpty());
    EXPECT_EQ(db.serverNames(), QStringList{QStringLiteral("127.0.0.1")});
}

TEST_F(LinkClientIntegrationTest, UnknownHostTextIsAddedToTheServerListAfterLoading)
{
    ConnectAndAccept();
    EndTransfer();
    client->ProjectLoadedOverLink();
    EXPECT_EQ(host.hostList, QStringList{QStringLiteral("127.0.0.1")});
    EXPECT_EQ(UseDataDb(locations.useDataPath()).serverIpForName(QStringLiteral("127.0.0.1")),
              std::optional<QString>(QStringLiteral("127.0.0.1")));
}

TEST_F(LinkClientIntegrationTest, FailedConnectOffersTheLocalServerInRunModeTwo)
{
    // A port nobody listens on: take a free one and close it again.
    int deadPort = 0;
    {
        ScriptedLinkServer probe;
        deadPort = probe.Port();
    }
    testing::UsePort(runtime, deadPort);
    runtime.settings.LinkHost = QStringLiteral("Localhost");
    notifier.answerNext(true);  // start the local server
    notifier.answerNext(false); // the second try fails too: no
    client->GoToNewClick();
    WaitUntil([&] { return !client->Connecting(); });

    ExpectFailedTwiceWithTheLocalServerOffered();

    // Written in lower case, the host is not taken for the local PC: no question.
    notifier.shown.clear();
    runtime.settings.LinkHost = QStringLiteral("localhost");
    client->GoToNewClick();
    WaitUntil([&] { return !client->Connecting(); });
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
        ScriptedLinkServer probe;
        port = probe.Port();
    }
    testing::UsePort(runtime, port);
    // The server opens its port only after the client has waited a few times, as a freshly started Meridan does.
    QTcpServer late;
    int waitsSoFar = 0;
    LinkClient client(runtime, host, UseDataDb(locations.useDataPath()));
    client.SetWaiter([&](int) {
        if (++waitsSoFar == 3)
            late.listen(QHostAddress::Any, static_cast<quint16>(port));
    });
    client.GoToNewClick();
    WaitUntil([&] { return client.Connected(); });
    EXPECT_TRUE(client.Connected());
    EXPECT_TRUE(notifier.shown.isEmpty());
    ASSERT_EQ(starter.started.size(), 1);
    EXPECT_TRUE(starter.started[0].first.endsWith(QStringLiteral("/Meridan")));
    client.Disconnect();
}

} // namespace
} // namespace tarvo
