// Link client without a server: port rules, the send queue, the status-bar part of the 500 ms tick, and the budget
// of the link's log.
#include "platform/core/registry.h"
#include "runtime/engine/link_client.h"
#include "runtime/engine/link_log.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/send_queue.h"
#include "tests/fixtures/scripted_notifier.h"
#include "tests/runtime/engine/link_test_support.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

using testing::RecordingLinkHost;
using testing::UseLocalHost;
using testing::LinkLogLines;
using testing::TempLocations;

// Each case feeds LinkPortFor a run mode, whether the server sits behind a router, the router's
// forwarding port text and the start port. Local cases get the default port for the run mode
// (36502 for mode 1, 6666 for mode 2). Remote cases add the two ports: 50000 + 15535 = 65535 is
// accepted, and 50000 + 15536 = 65536 is refused as too large.
TEST(LinkPortTest, PortFollowsRunModeAndRouterForwarding)
{
    // The empty temporary locations give the unset registry values that the local cases rely on.
    TempLocations loc; // no registry values: the default ports
    struct Case {
        int runMode;
        bool remote;
        const char* forwarding;
        int start;
        LinkPort::Result result;
        int port;
    };
    const Case cases[] = {
        {1, false, "50000", 1, LinkPort::Result::Ok, 36502},
        {2, false, "50000", 1, LinkPort::Result::Ok, 6666},
        {2, true, "50000", 15535, LinkPort::Result::Ok, 65535},
        {2, true, "50000", 15536, LinkPort::Result::TooLarge, 65536},
        {1, true, "50000", 1, LinkPort::Result::Ok, 50001},
        {2, true, "", 1, LinkPort::Result::Unreadable, 0},
        {2, true, "5x", 1, LinkPort::Result::Unreadable, 0},
    };
    // The port is only compared when it could be read, since an unreadable forwarding port yields
    // no port worth checking.
    for (const auto& c : cases) {
        // The forwarding text plus the start port tells apart the cases that share a run mode.
        SCOPED_TRACE(c.forwarding + std::to_string(c.start));
        const LinkPort p = LinkPortFor(c.runMode, c.remote, QString::fromLatin1(c.forwarding), c.start);
        EXPECT_EQ(p.result, c.result);
        if (c.result != LinkPort::Result::Unreadable) {
            EXPECT_EQ(p.port, c.port);
        }
    }
}

// Registry values replace the local defaults per run mode: LinkServerPort for mode 1 and
// FileServerPort for mode 2. A remote link ignores both.
TEST(LinkPortTest, LocalServerPortsComeFromTheRegistry)
{
    TempLocations loc;
    ASSERT_TRUE(platform::OpnvxrKey().writeInt("LinkServerPort", 40100));
    ASSERT_TRUE(platform::OpnvxrKey().writeInt("FileServerPort", 40200));
    EXPECT_EQ(LinkPortFor(1, false, "", 1).port, 40100);
    EXPECT_EQ(LinkPortFor(2, false, "", 1).port, 40200);
    EXPECT_EQ(LinkPortFor(1, true, "50000", 1).port, 50001); // through a router the forwarding rule holds
}

// The page number sets the notice's content, so each n builds a distinct message and the order can
// be checked by equality.
wire::Bytes Message(int n) { return wire::BuildPageNotice(static_cast<std::uint16_t>(n)); }

// Drain returns an empty optional once nothing is waiting. Each drained message is copied out
// before the next call.
std::vector<wire::Bytes> DrainAll(SendQueue& queue)
{
    std::vector<wire::Bytes> out;
    while (auto m = queue.Drain())
        out.emplace_back(m->begin(), m->end());
    return out;
}

// Nine slots: the first eight keep messages 1 to 8, and the ninth is overwritten by every later
// message. So 9 is lost, only 10 goes out, and Enqueue still reports success for both.
TEST(SendQueueTest, NinthSlotTakesEveryMessageBeyondNine)
{
    SendQueue queue;
    for (int i = 1; i <= 10; ++i)
        ASSERT_TRUE(queue.Enqueue(Message(i)));
    const auto sent = DrainAll(queue);
    std::vector<wire::Bytes> expected;
    for (int i : {1, 2, 3, 4, 5, 6, 7, 8, 10})
        expected.push_back(Message(i));
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_FALSE(queue.Drain());
}

// The memo is 9000 bytes of text plus 8 of framing, and the block is 5000 words (10000 bytes) plus
// 10. Both fit a slot whole, so kSlotBytes is at least 10010. One byte over kSlotBytes is refused
// outright rather than split.
TEST(SendQueueTest, SlotsHoldTheLargestMessagesWithoutSpilling)
{
    SendQueue queue;
    const wire::Bytes memo = wire::BuildMemoText(3, wire::Bytes(9000, 0xA5));
    const std::vector<std::uint16_t> words(5000, 0x5A5A);
    const wire::Bytes block = wire::BuildWordBlock(0, 0, words);
    ASSERT_EQ(memo.size(), 9008u);
    ASSERT_EQ(block.size(), 10010u);
    EXPECT_TRUE(queue.Enqueue(memo));
    EXPECT_TRUE(queue.Enqueue(block));
    EXPECT_TRUE(queue.Enqueue(Message(7)));
    EXPECT_FALSE(queue.Enqueue(wire::Bytes(SendQueue::kSlotBytes + 1, 0)));
    EXPECT_EQ(DrainAll(queue), (std::vector<wire::Bytes>{memo, block, Message(7)}));
}

// Once all nine slots have been drained, the queue must count them as free. Otherwise the tenth
// message would land in the ninth slot as an overwrite and never be drained.
TEST(SendQueueTest, MessageQueuedAfterTheLastWentOutIsNotLost)
{
    // Nine queued and all nine written, but the tick that empties the queue has not come: a tenth message must
    // still go out.
    SendQueue queue;
    for (int i = 1; i <= 9; ++i)
        queue.Enqueue(Message(i));
    for (int i = 1; i <= 9; ++i)
        ASSERT_TRUE(queue.Drain());
    queue.Enqueue(Message(10));
    EXPECT_EQ(DrainAll(queue), std::vector<wire::Bytes>{Message(10)});
}

// Each test starts in run mode 2 on the local host. A test that needs another mode sets it before
// calling the client.
class LinkClientUnitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime.state.RunMode = 2;
        UseLocalHost(runtime);
    }

    RuntimeContext runtime;
    // Declared after runtime because it is built from runtime's address, and members are
    // constructed in declaration order.
    TempLocations locations{&runtime};
    fixtures::ScriptedNotifier notifier;
    fixtures::FakeStarter starter;
    RecordingLinkHost host;
};

// With a remote router, 50000 + 15536 = 65536 exceeds 65535. The client shows one warning, hands
// focus back, leaves connect enabled and stays disconnected.
TEST_F(LinkClientUnitTest, PortSumAboveLimitIsRefused)
{
    LinkClient client(runtime, host, UseDataDb(locations.useDataPath()));
    // The waiter does nothing, so the start of the link server does not block the test.
    client.SetWaiter([](int) {});
    runtime.state.RunMode = 1;
    runtime.settings.RunModel = 1;
    runtime.settings.TCPPort = QStringLiteral("50000");
    runtime.settings.TCPStartPort = 15536;
    client.GoToNewClick();
    ASSERT_EQ(notifier.shown.size(), 1);
    EXPECT_EQ(notifier.shown[0].caption, QStringLiteral("端口号设置错误"));
    EXPECT_EQ(notifier.shown[0].text, QStringLiteral("远程路由器转发起始端口号 + 转发端口号大于 65535 ！"));
    EXPECT_EQ(notifier.shown[0].icon, platform::BoxIcon::Warning);
    EXPECT_EQ(host.focusCount, 1);
    EXPECT_TRUE(host.connectEnabled);
    EXPECT_FALSE(client.Connected());
    // Run mode 1 starts the link server before the port is worked out.
    ASSERT_EQ(starter.started.size(), 1);
    EXPECT_TRUE(starter.started[0].first.endsWith(QStringLiteral("/Meridan")));

    // An empty forwarding port cannot be read: an error, no connect.
    runtime.settings.TCPPort.clear();
    client.GoToNewClick();
    ASSERT_EQ(notifier.shown.size(), 2);
    EXPECT_EQ(notifier.shown[1].icon, platform::BoxIcon::Error);
    EXPECT_TRUE(host.connectEnabled);
}

// Run mode 0 returns before any message box, before starting a server and before disabling
// connect.
TEST_F(LinkClientUnitTest, RunModeZeroNeverConnects)
{
    runtime.state.RunMode = 0;
    LinkClient client(runtime, host, UseDataDb(locations.useDataPath()));
    client.GoToNewClick();
    EXPECT_TRUE(notifier.shown.isEmpty());
    EXPECT_TRUE(starter.started.empty());
    EXPECT_TRUE(host.connectEnabled);
}

// With no events, the label reads that there are no recent events and is not red. Each tick also
// advances the forced-exit count, here to 1 after a single tick.
TEST_F(LinkClientUnitTest, EventCounterBlinksWhileEventsWait)
{
    LinkClient client(runtime, host, UseDataDb(locations.useDataPath()));
    client.Timer500msTimer();
    EXPECT_EQ(host.counterLabel, QStringLiteral("无最近事件"));
    EXPECT_FALSE(host.counterRed);
    EXPECT_EQ(host.forcedExitTicks, 1);

    runtime.events.Add_OccurrenceItems(QStringLiteral("a"));
    runtime.events.Add_OccurrenceItems(QStringLiteral("b"));
    std::vector<bool> reds;
    // While events wait, the label shows their count and the red state flips every tick, starting
    // with red: true, false, true, false.
    for (int i = 0; i < 4; ++i) {
        client.Timer500msTimer();
        EXPECT_EQ(host.counterLabel, QStringLiteral("最近发生2条事件"));
        reds.push_back(host.counterRed);
    }
    EXPECT_EQ(reds, (std::vector<bool>{true, false, true, false}));
    // Clearing the events resets the label and turns off red on the next tick.
    runtime.events.Clear();
    client.Timer500msTimer();
    EXPECT_EQ(host.counterLabel, QStringLiteral("无最近事件"));
    EXPECT_FALSE(host.counterRed);
}

// The injected clock fixes the time, so the row's time text must end with the clock's time and
// contain part of its year. The text itself is stored unchanged.
TEST(RecentEventsTest, RowsCarryDateAndTime)
{
    RecentEvents events;
    events.SetClock([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); });
    events.Add_OccurrenceItems(QStringLiteral("主机[ 127.0.0.1 ]断开！"));
    ASSERT_EQ(events.Count(), 1);
    EXPECT_TRUE(events.Items()[0].when.endsWith(QStringLiteral("05:06:07")));
    EXPECT_TRUE(events.Items()[0].when.contains(QStringLiteral("26")));
    EXPECT_EQ(events.Items()[0].text, QStringLiteral("主机[ 127.0.0.1 ]断开！"));
}

// The link's log: within a second at most the budget's lines and bytes go out; the rest are counted, and once the
// second is over one line says how many (written by the next line, or by the tick's flush).
TEST(LinkLogTest, EachSecondTakesTheBudgetAndCountsTheRestInOneLine)
{
    // Collects what the link log writes, in order, for the checks below.
    LinkLogLines log;
    std::int64_t now = 5000;
    // The budget is 3 lines and 100 bytes a second, and the clock lambda reads now, so the test
    // moves time by changing now.
    LinkLog link({3, 100}, [&] { return now; });
    const QString line = QStringLiteral("server link: x"); // 15 bytes with its line end
    for (int i = 0; i < 10; ++i)
        link.Warn(line);
    EXPECT_EQ(log.All(), (QStringList{line, line, line}));
    // The tick's flush within the second says nothing yet.
    now += 999;
    link.Flush();
    EXPECT_EQ(log.All().size(), 3);
    // The second that began at 5000 ends at 6000, so this flush writes the summary line.
    now += 1;
    link.Flush();
    ASSERT_EQ(log.All().size(), 4);
    EXPECT_TRUE(log.All()[3].startsWith(QStringLiteral("server link: 7 log lines (105 bytes) were not shown: the link logs "
                                                       "at most 3 lines and 100 bytes a second (registry values "
                                                       "LinkLogLinesPerSecond and LinkLogBytesPerSecond)")))
        << log.All()[3].toStdString();
    EXPECT_EQ(link.LeftOut(), 7u);

    // The bytes bite as well; a long line is cut to what the smallest budget takes, never inside a character.
    LinkLogLines bytesLog;
    // The byte budget is 1024 while 40 lines would be allowed, so here bytes run out first.
    LinkLog bytes({40, 1024}, [&] { return now; });
    // The prefix's 13 bytes plus 1000 three-byte characters make 3013 bytes, far over
    // kMaxLineBytes, so the line is cut.
    bytes.Warn(QStringLiteral("server link: ") + QString(1000, QChar(0x4E2D)));
    for (int i = 0; i < 40; ++i)
        bytes.Warn(line);
    now += 1000;
    bytes.Flush();
    const QStringList all = bytesLog.All();
    // 513 bytes with its line end, then 34 lines of 15 make 1,023.
    ASSERT_EQ(all.size(), 1 + 34 + 1) << all.join('\n').toStdString();
    const QByteArray cut = all[0].toUtf8();
    EXPECT_LE(cut.size(), LinkLog::kMaxLineBytes);
    // A three-byte character can leave up to 2 bytes unused at the cut, hence the lower bound of
    // kMaxLineBytes - 2.
    EXPECT_GE(cut.size(), LinkLog::kMaxLineBytes - 2);
    EXPECT_TRUE(all[0].endsWith(QStringLiteral("\u4E2D [cut]")));
    // A 35th short line would bring the total to 1038, over 1024, so 40 - 34 = 6 lines and 90
    // bytes go uncounted in the summary.
    EXPECT_TRUE(all[35].startsWith(QStringLiteral("server link: 6 log lines (90 bytes) were not shown")))
        << all[35].toStdString();
}

TEST(LinkLogTest, TheBudgetComesFromTheRegistryWithSoundDefaults)
{
    fixtures::TemporaryLocations locations;
    const platform::RegistryKey key = platform::OpnvxrKey();
    struct Case {
        QString lines;
        QString bytes;
        int expectedLines;
        std::int64_t expectedBytes;
    };
    // An empty field means the value is not written. Lines are accepted from 1 to 100000 and bytes
    // from 1024 upward; anything else or non-numeric text falls back to the default.
    const Case cases[] = {
        {{}, {}, LinkLogBudget::kDefaultLines, LinkLogBudget::kDefaultBytes},
        {QStringLiteral("50"), QStringLiteral("65536"), 50, 65536},
        {QStringLiteral("1"), QStringLiteral("1024"), 1, 1024},
        // Out of range or no number: the default.
        {QStringLiteral("0"), QStringLiteral("1023"), LinkLogBudget::kDefaultLines, LinkLogBudget::kDefaultBytes},
        {QStringLiteral("100001"), QStringLiteral("lots"), LinkLogBudget::kDefaultLines, LinkLogBudget::kDefaultBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.toStdString() + " " + c.bytes.toStdString());
        // Both values are deleted first so one case's values cannot carry into the next.
        key.deleteValue(QString::fromLatin1(kLinkLogLinesValue));
        key.deleteValue(QString::fromLatin1(kLinkLogBytesValue));
        if (!c.lines.isEmpty()) {
            ASSERT_TRUE(key.writeString(QString::fromLatin1(kLinkLogLinesValue), c.lines));
        }
        if (!c.bytes.isEmpty()) {
            ASSERT_TRUE(key.writeString(QString::fromLatin1(kLinkLogBytesValue), c.bytes));
        }
        const LinkLogBudget budget = LinkLogBudgetFromRegistry();
        EXPECT_EQ(budget.linesPerSecond, c.expectedLines);
        EXPECT_EQ(budget.bytesPerSecond, c.expectedBytes);
    }
}

} // namespace
} // namespace tarvo
