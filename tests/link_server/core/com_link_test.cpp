// The PLC link schedulers driven tick by tick against a scripted link library and a recording host.
#include "link_server/core/com_link1.h"
#include "link_server/core/com_link2.h"
#include "tests/fixtures/fake_platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <stdexcept>

namespace tarvo::meridan {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Records every call as a line; replies are handed out from scripted queues once the test has woken the
// scheduler (Arrive), as the real library does when its worker puts one in.
class FakeLibrary : public plclink::LinkLibrary {
public:
    std::vector<std::string> calls;
    // What LinkInitialize reports; set it false to make an open or a reopen fail.
    bool openResult = true;
    std::string error;
    // Scripted replies, each handed out once from the front by a retake; an empty queue makes the
    // retake report no data.
    std::deque<std::vector<std::uint16_t>> wordReplies;
    std::deque<std::vector<std::uint8_t>> bitReplies;

    bool LinkInitialize(int protocol, int baud, int port, int parity, int data, int stop) override
    {
        Add("Init " + Join({protocol, baud, port, parity, data, stop}));
        // A successful open clears a lost line and a failed one keeps it, so a line a test marked
        // lost stays lost until a reopen succeeds.
        lost = lost && !openResult;
        return openResult;
    }
    void SetDeviceID(int station) override { Add("Station " + std::to_string(station)); }
    void LinkClose() override { Add("Close"); }
    void Read_W_register(int start, int count, int type) override
    {
        // Runs before the call is recorded, so a hook that throws leaves no ReadW line behind,
        // which the tick-error test relies on.
        if (beforeRead)
            beforeRead();
        Add("ReadW " + Join({start, count, type}));
    }
    std::function<void()> beforeRead;
    void Read_B_relay(int start, int count, int type) override { Add("ReadB " + Join({start, count, type})); }
    bool Retake_W_data(std::span<std::uint16_t> dest) override
    {
        // Counted even when no reply is queued, so tests can see whether the scheduler asked at
        // all.
        ++retakes;
        if (wordReplies.empty())
            return false;
        const auto reply = wordReplies.front();
        wordReplies.pop_front();
        // Copies at most the destination size: a longer scripted reply is cut, and a shorter one
        // leaves the rest of dest untouched.
        std::copy_n(reply.begin(), std::min(reply.size(), dest.size()), dest.begin());
        return true;
    }
    bool Retake_B_data(std::span<std::uint8_t> dest) override
    {
        ++retakes;
        if (bitReplies.empty())
            return false;
        const auto reply = bitReplies.front();
        bitReplies.pop_front();
        std::copy_n(reply.begin(), std::min(reply.size(), dest.size()), dest.begin());
        return true;
    }
    void Write_W_register(std::span<const std::uint16_t> words, int address, int type) override
    {
        std::vector<int> all(words.begin(), words.end());
        Add("WriteW " + Join({address, type}) + " [" + Join(all) + "]");
        // Kept whole so a test can check the length of a reply, e.g. the 52-value limit in
        // RtuMasterSend.
        lastWords.assign(words.begin(), words.end());
    }
    void Write_B_relay(std::uint16_t value, int address, int type) override
    {
        Add("WriteB " + Join({value, address, type}));
    }
    std::string LastError() const override { return error; }
    bool LineLost() const override { return lost; }
    void SetArrivalHandler(std::function<void()> handler) override { arrived = std::move(handler); }
    // The worker's wake, as the scheduler's event loop would deliver it.
    void Arrive()
    {
        // Does nothing until the scheduler has set a handler.
        if (arrived)
            arrived();
    }
    bool lost = false;
    int retakes = 0;
    std::function<void()> arrived;

    // Calls that request something of the controller (reads and writes), in order, then forgotten.
    std::vector<std::string> TakeRequests()
    {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.rfind("Read", 0) == 0 || c.rfind("Write", 0) == 0)
                out.push_back(c);
        calls.clear();
        return out;
    }
    std::vector<std::uint16_t> lastWords;

private:
    void Add(std::string line) { calls.push_back(std::move(line)); }
    static std::string Join(const std::vector<int>& values)
    {
        std::string s;
        for (int v : values) {
            if (!s.empty())
                s += ' ';
            s += std::to_string(v);
        }
        return s;
    }
};

// Host side for both links: shared word and bit images, per-link settings, poll lists and lamps,
// and records of what the scheduler pushes to clients or logs.
class FakeHost : public LinkHost {
public:
    WordImage words;
    BitImage bits{kRelayAreas, kServerRelayAreaBits};
    // Indexed by link minus one, since the scheduler passes link numbers 1 and 2.
    LinkSettings settings[2];
    std::vector<PollEntry> polls[2];
    FastPollTable fast;
    LinkConfig config;
    bool open[2] = {false, false};
    std::vector<std::string> pushes;
    std::vector<int> portErrors;
    QStringList log;
    int toggles = 0;
    LampColour lamp[2] = {LampColour::Grey, LampColour::Grey};
    QString counter[2];

    FakeHost()
    {
        // Both links start on protocol 14, under which the fast-poll tests expect counts clipped
        // to 30 words.
        settings[0].protocol = settings[1].protocol = 14;
        settings[1].com = 1;
    }
    WordImage& RegisterImage() override { return words; }
    BitImage& RelayImage() override { return bits; }
    const LinkSettings& Settings(int link) const override { return settings[link - 1]; }
    const std::vector<PollEntry>& PollList(int link) const override { return polls[link - 1]; }
    const FastPollTable& FastPolls() const override { return fast; }
    const LinkConfig& Config() const override { return config; }
    bool LinkOpen(int link) const override { return open[link - 1]; }
    void SetLinkOpen(int link, bool o) override { open[link - 1] = o; }
    void Single_W_Register(int area, int start, int count) override { Push("W", area, start, count); }
    void Single_B_Register(int area, int start, int count) override { Push("B", area, start, count); }
    void SendPortError(int port) override { portErrors.push_back(port); }
    void LinkLog(const QString& line) override { log << line; }
    void SetLinkLamp(int link, LampColour colour) override { lamp[link - 1] = colour; }
    void ToggleLinkLamp(int) override { ++toggles; }
    void SetLinkCounter(int link, const QString& text) override { counter[link - 1] = text; }

private:
    void Push(const char* kind, int area, int start, int count)
    {
        // One line per push with kind, area, count and first address, e.g. "W area 0 count 2 from
        // 10" after a two-word read at 10.
        pushes.push_back(std::string(kind) + " area " + std::to_string(area) + " count " + std::to_string(count) +
                         " from " + std::to_string(start));
    }
};

// The first field marks the kind, 0 for words and 1 for bits, and the scheme log prints it first,
// e.g. "1 0 528 12".
PollEntry W(int area, int start, int count) { return {0, std::uint8_t(area), std::uint16_t(start), std::uint16_t(count)}; }
PollEntry B(int area, int start, int count) { return {1, std::uint8_t(area), std::uint16_t(start), std::uint16_t(count)}; }

class ComLinkTest : public ::testing::Test {
protected:
    fixtures::TemporaryLocations locations; // an empty registry: COMn is /dev/ttyS(n-1)
    ComLinkTest()
    {
        auto lib1 = std::make_unique<FakeLibrary>();
        auto lib2 = std::make_unique<FakeLibrary>();
        fake1 = lib1.get();
        fake2 = lib2.get();
        // Both links share one set of queues, so link 1's Queues() also shows the writes that link
        // 2 put into queue2.
        auto queues = std::make_shared<LinkWriteQueues>();
        link1 = std::make_unique<TComLink1>(host, std::move(lib1), queues);
        link2 = std::make_unique<TComLink2>(host, std::move(lib2), queues);
    }
    // Opens link 1 with its scheme and runs past the start-up wait, so that the next tick sends a request.
    void Start1(std::vector<PollEntry> polls)
    {
        // Up to kGiveUpTicks + 1 ticks, enough for the start-up wait to be given up so Ready turns
        // true; calls and log are then cleared so each test sees only its own traffic.
        host.polls[0] = std::move(polls);
        link1->LinkInitialize();
        link1->CommunicationsScheme();
        for (int i = 0; i <= TComLink::kGiveUpTicks && !link1->Ready(); ++i)
            link1->Timer1Timer();
        ASSERT_TRUE(link1->Ready());
        fake1->calls.clear();
        host.log.clear();
    }
    void Start2(std::vector<PollEntry> polls)
    {
        // Same as Start1 for link 2, except that the host log is kept.
        host.polls[1] = std::move(polls);
        link2->LinkInitialize();
        link2->CommunicationsScheme();
        for (int i = 0; i <= TComLink::kGiveUpTicks && !link2->Ready(); ++i)
            link2->Timer1Timer();
        ASSERT_TRUE(link2->Ready());
        fake2->calls.clear();
    }
    static void Ticks(TComLink& link, int n)
    {
        for (int i = 0; i < n; ++i)
            link.Timer1Timer();
    }
    // One request tick followed by one tick that takes the scripted reply.
    std::vector<std::string> Cycle1(std::vector<std::uint16_t> reply = {0})
    {
        link1->Timer1Timer();
        // Taken before the reply is queued, so only the request tick's traffic is returned.
        auto requests = fake1->TakeRequests();
        fake1->wordReplies.push_back(reply);
        // A bit copy of the same reply is queued too, so the cycle answers whichever kind the
        // entry reads; e.g. {1, 0} gives bits 1 and 0.
        fake1->bitReplies.push_back(std::vector<std::uint8_t>(reply.begin(), reply.end()));
        fake1->Arrive();
        link1->Timer1Timer();
        // Leftover replies are dropped so a later cycle never takes a stale one.
        fake1->wordReplies.clear();
        fake1->bitReplies.clear();
        return requests;
    }

    FakeHost host;
    FakeLibrary* fake1 = nullptr;
    FakeLibrary* fake2 = nullptr;
    std::unique_ptr<TComLink1> link1;
    std::unique_ptr<TComLink2> link2;
};

TEST_F(ComLinkTest, OpeningHandsTheSettingCodesToTheLibraryAndSetsTheStation)
{
    // The library is expected to get codes rather than these raw values, and the station goes in a
    // separate SetDeviceID call after the open.
    host.settings[0] = {14, 2, 7, 7 /*"115200"*/, 2, 1 /*"7 b"*/, 1 /*"2 b"*/, 0, 0};
    link1->LinkInitialize();
    EXPECT_THAT(fake1->calls, ElementsAre("Init 14 12 2 2 2 2", "Station 7"));
    EXPECT_TRUE(host.open[0]);
    EXPECT_EQ(host.lamp[0], LampColour::Lime);
    // The logged port is one above the com setting: com 2 logs as port 3.
    EXPECT_EQ(host.log, QStringList{"OpenPort (3) Succeed"});
    EXPECT_FALSE(link1->TimerActive()) << "polling starts with the scheme";
    link1->CommunicationsScheme();
    EXPECT_TRUE(link1->TimerActive());

    // Closing stops the timer, marks the link closed, greys the lamp and closes the library.
    link1->ComLinkClose();
    EXPECT_FALSE(link1->TimerActive());
    EXPECT_FALSE(host.open[0]);
    EXPECT_EQ(host.lamp[0], LampColour::Grey);
    EXPECT_EQ(fake1->calls.back(), "Close");
}

TEST_F(ComLinkTest, APortThatFailsToOpenReportsTheOneBasedPortToEveryClient)
{
    fake2->openResult = false;
    fake2->error = "Protocol 9 \"Omron C Series\" is not supported on this system";
    host.settings[1].com = 4;
    link2->LinkInitialize();
    EXPECT_FALSE(host.open[1]);
    // Com 4 is reported to clients as port 5, the same one-based number the log uses.
    EXPECT_EQ(host.portErrors, std::vector<int>{5});
    // The log names the device the port stands for.
    EXPECT_EQ(host.log, (QStringList{"OpenPort (5) Fail : /dev/ttyS4",
                                     QString::fromStdString(fake2->error)}));
    link2->CommunicationsScheme();
    EXPECT_FALSE(link2->TimerActive()) << "a closed link does not poll";
}

TEST_F(ComLinkTest, APortLostWhileRunningIsReportedOnceAndReopenedUntilItWorks)
{
    Start1({W(0, 100, 2)});
    // The loss is only noticed once the library wakes the scheduler and a tick follows.
    fake1->lost = true;
    fake1->Arrive();
    link1->Timer1Timer();
    // The loss gives one port error and one log line, closes the library and hands over to the
    // reopen timer.
    EXPECT_EQ(host.portErrors, std::vector<int>{1});
    EXPECT_EQ(host.log.filter("Port (1) lost").size(), 1);
    EXPECT_EQ(fake1->calls.back(), "Close");
    EXPECT_FALSE(link1->TimerActive());
    EXPECT_TRUE(link1->Reopening());
    EXPECT_TRUE(host.open[0]) << "the link stays open for its clients";
    EXPECT_EQ(host.lamp[0], LampColour::Grey);
    link1->CommunicationsScheme();
    EXPECT_FALSE(link1->TimerActive()) << "a new scheme does not poll a lost port";

    // Tries that fail say nothing more.
    fake1->openResult = false;
    host.log.clear();
    // Two failed reopens add no port error and no log line.
    link1->ReopenTimer();
    link1->ReopenTimer();
    EXPECT_EQ(host.portErrors.size(), 1u);
    EXPECT_TRUE(host.log.isEmpty());
    EXPECT_TRUE(link1->Reopening());

    // The controller is back: polling resumes by itself, from the scheme it had.
    fake1->openResult = true;
    fake1->calls.clear();
    // A successful reopen restarts polling from the old scheme with no new CommunicationsScheme
    // call.
    link1->ReopenTimer();
    EXPECT_FALSE(link1->Reopening());
    EXPECT_TRUE(link1->TimerActive());
    EXPECT_EQ(host.log, QStringList{"OpenPort (1) Succeed"});
    EXPECT_EQ(host.lamp[0], LampColour::Lime);
    // Reply {5, 6} for W(0, 100, 2) puts 6 at word 101.
    EXPECT_THAT(Cycle1({5, 6}), ElementsAre("ReadW 100 2 3"));
    EXPECT_EQ(host.words.get(0, 101), 6);

    // Closing the link ends the reopening.
    fake1->lost = true;
    fake1->Arrive();
    link1->Timer1Timer();
    ASSERT_TRUE(link1->Reopening());
    link1->ComLinkClose();
    EXPECT_FALSE(link1->Reopening());
}

// An error inside a tick ends that tick only; the link log names each kind of error once, not every 10 ms.
TEST_F(ComLinkTest, TickErrorsAreLoggedOncePerKindAndPollingGoesOn)
{
    Start1({W(0, 10, 2)});
    int thrown = 0;
    // Throwing before each read makes every tick fail at the same point, so the counter shows how
    // often the tick was retried.
    fake1->beforeRead = [&] {
        ++thrown;
        throw std::out_of_range("reply window 70000");
    };
    Ticks(*link1, 100);
    EXPECT_EQ(thrown, 100) << "each tick tries again from the same state";
    // One line for 100 failures: a repeated error of the same kind is not logged again.
    EXPECT_EQ(host.log, QStringList{"ComLink1 tick error: reply window 70000"});
    // A second std::out_of_range with a new message adds no line below, so the kind of error, not
    // its message, decides what counts as new.
    fake1->beforeRead = [] { throw std::out_of_range("another index"); };
    Ticks(*link1, 3);
    // A thrown value that is not a std::exception is logged as "unknown error".
    fake1->beforeRead = [] { throw 7; };
    Ticks(*link1, 3);
    EXPECT_EQ(host.log, (QStringList{"ComLink1 tick error: reply window 70000", "ComLink1 tick error: unknown error"}));

    fake1->beforeRead = nullptr;
    // With the hook cleared the same entry is read and its reply stored, so the failed ticks left
    // the scheme where it was.
    EXPECT_THAT(Cycle1({5, 6}), ElementsAre("ReadW 10 2 3"));
    EXPECT_EQ(host.words.get(0, 11), 6);
}

TEST_F(ComLinkTest, SchemeLogsTheListAndAddsTheExtraBitEntry)
{
    host.polls[0] = {W(1, 0, 4), W(0, 100, 10), W(0, 115, 10)};
    // These bytes drive the extra bit entry: 0x02 and 0x10 give the start 0x210 = 528, and
    // block[97] gives the count 12.
    host.config.block[93] = 1;
    host.config.block[94] = 0x10;
    host.config.block[95] = 0x02;
    host.config.block[96] = 1;
    host.config.block[97] = 12;
    link1->CommunicationsScheme();
    // The area 1 entry is left out, and W(0, 100, 10) and W(0, 115, 10) become one read covering
    // 100 to 124, count 25.
    EXPECT_EQ(link1->Scheme(), (std::vector<PollEntry>{W(0, 100, 25), B(0, 0x210, 12)}));
    EXPECT_EQ(host.log, (QStringList{"", "Link1.Scheme", "0 0 100 25", "1 0 528 12"}));

    host.log.clear();
    host.polls[1] = {W(1, 5, 1), W(0, 7, 2)};
    link2->CommunicationsScheme();
    // Link 2 logs its list as given, then after the dashes the scheme it polls, without the area 1
    // entry.
    EXPECT_EQ(host.log, (QStringList{"", "Link2.Scheme", "0 1 5 1", "0 0 7 2", "--------", "0 0 7 2"}));
}

TEST_F(ComLinkTest, TheFirstRequestWaitsForTheStartUpWaitToExpire)
{
    host.polls[0] = {W(0, 10, 2)};
    link1->LinkInitialize();
    link1->CommunicationsScheme();
    // kGiveUpTicks ticks pass with no request sent.
    Ticks(*link1, TComLink::kGiveUpTicks);
    EXPECT_TRUE(fake1->TakeRequests().empty());
    link1->Timer1Timer(); // the 51st tick gives the (never sent) request up
    link1->Timer1Timer();
    EXPECT_THAT(fake1->TakeRequests(), ElementsAre("ReadW 10 2 3"));
}

TEST_F(ComLinkTest, RepliesAreStoredByTypeCodeAndEveryReplyIsPushed)
{
    // One entry per area; the expected read codes follow the area: 3 for area 0, 4 for area 2, 101
    // for area 3, 107 for bit area 4.
    Start1({W(0, 10, 2), W(2, 4, 1), W(3, 8, 1), B(4, 3, 2)});
    EXPECT_THAT(Cycle1({7, 8}), ElementsAre("ReadW 10 2 3"));
    EXPECT_THAT(Cycle1({9}), ElementsAre("ReadW 4 1 4"));
    EXPECT_THAT(Cycle1({11}), ElementsAre("ReadW 8 1 101"));
    EXPECT_THAT(Cycle1({1, 0}), ElementsAre("ReadB 3 2 107"));
    EXPECT_THAT(Cycle1({7, 8}), ElementsAre("ReadW 10 2 3")) << "the list starts over";
    EXPECT_EQ(host.words.get(0, 11), 8);
    EXPECT_EQ(host.words.get(2, 4), 9);
    EXPECT_EQ(host.words.get(3, 8), 11);
    EXPECT_EQ(host.bits.get(4, 3), 1);
    EXPECT_EQ(host.bits.get(4, 4), 0);
    EXPECT_THAT(host.pushes, ElementsAre("W area 0 count 2 from 10", "W area 2 count 1 from 4", "W area 3 count 1 from 8",
                                         "B area 4 count 2 from 3", "W area 0 count 2 from 10"));
    // One lamp toggle per stored reply, five cycles in all.
    EXPECT_EQ(host.toggles, 5);
}

// Between wakes the scheduler leaves the library alone: a reply or a lost port it was not woken for waits, and
// the tick after the wake takes it.
TEST_F(ComLinkTest, TheLibraryIsAskedOnlyAfterItWokeTheScheduler)
{
    Start1({W(0, 10, 1)});
    link1->Timer1Timer(); // the request
    // Counted from here, so only retakes after the request are seen.
    fake1->retakes = 0;
    fake1->wordReplies.push_back({42});
    Ticks(*link1, 5);
    EXPECT_EQ(fake1->retakes, 0);
    // With no wake the queued 42 is never taken.
    EXPECT_EQ(host.words.get(0, 10), 0);
    fake1->Arrive();
    link1->Timer1Timer();
    EXPECT_EQ(host.words.get(0, 10), 42);
    EXPECT_TRUE(link1->Ready());

    // A retake that finds nothing waits for the next wake.
    link1->Timer1Timer(); // the next request
    fake1->retakes = 0;
    Ticks(*link1, 3);
    // Over three ticks with no new wake the library is asked once, finds nothing, and is then left
    // alone.
    EXPECT_EQ(fake1->retakes, 1);

    fake1->lost = true;
    link1->Timer1Timer();
    // A lost line set between wakes is not seen by the next tick.
    EXPECT_TRUE(host.portErrors.empty());
    fake1->Arrive();
    link1->Timer1Timer();
    EXPECT_EQ(host.portErrors, std::vector<int>{1});
}

TEST_F(ComLinkTest, AnAreaWithoutAReadCodeReusesThePreviousOne)
{
    // Area 4 has no read code of its own, so it is read with code 4 from the area 2 entry before
    // it.
    Start1({W(2, 4, 1), W(4, 50, 1)});
    EXPECT_THAT(Cycle1(), ElementsAre("ReadW 4 1 4"));
    EXPECT_THAT(Cycle1(), ElementsAre("ReadW 50 1 4"));
}

TEST_F(ComLinkTest, LinkTwoStoresAndPushesInItsOwnAreas)
{
    // The station is set for link 2 before it opens; the check at the end shows it is not set
    // again for each request.
    host.settings[1].id = 33;
    Start2({W(0, 10, 1), B(1, 2, 1)});
    link2->Timer1Timer();
    fake2->wordReplies.push_back({42});
    fake2->Arrive();
    link2->Timer1Timer();
    link2->Timer1Timer();
    fake2->bitReplies.push_back({1});
    fake2->Arrive();
    link2->Timer1Timer();
    // Link 2's word area 0 lands in image area 8, and its bit area 1 in area 9.
    EXPECT_EQ(host.words.get(8, 10), 42);
    EXPECT_EQ(host.bits.get(9, 2), 1);
    EXPECT_THAT(host.pushes, ElementsAre("W area 8 count 1 from 10", "B area 9 count 1 from 2"));
    EXPECT_THAT(fake2->calls, ::testing::Not(::testing::Contains(HasSubstr("Station"))))
        << "link 2 keeps the station set when it opened";
}

TEST_F(ComLinkTest, ARequestIsGivenUpAfterFiftyTicksWithoutReply)
{
    Start1({W(0, 1, 1), W(0, 200, 1)});
    // This request is sent and never answered.
    link1->Timer1Timer();
    EXPECT_THAT(fake1->TakeRequests(), ElementsAre("ReadW 1 1 3"));
    Ticks(*link1, TComLink::kGiveUpTicks);
    EXPECT_FALSE(link1->Ready());
    // WaitTicks stops at kGiveUpTicks instead of counting on.
    EXPECT_EQ(link1->WaitTicks(), TComLink::kGiveUpTicks);
    link1->Timer1Timer();
    // This tick gives the request up without sending anything; the next tick sends the next entry.
    EXPECT_TRUE(link1->Ready());
    EXPECT_TRUE(fake1->TakeRequests().empty());
    link1->Timer1Timer();
    EXPECT_THAT(fake1->TakeRequests(), ElementsAre("ReadW 200 1 3"));
    EXPECT_TRUE(host.pushes.empty()) << "nothing was pushed for the given-up request";
}

TEST_F(ComLinkTest, FastPollsAlternateWithThePollListAndWrapAround)
{
    // Each cycle takes one fast row, then one poll-list entry, then the next fast row, wrapping
    // from the last row back to the first.
    host.fast.count = 2;
    host.fast.entries[0] = {5, 40, 300, 1000}; // station, count, source, destination
    host.fast.entries[1] = {6, 2, 310, 1100};
    Start1({W(0, 10, 1)});
    std::vector<std::string> order;
    for (int i = 0; i < 5; ++i)
        for (const auto& r : Cycle1({77}))
            order.push_back(r);
    EXPECT_THAT(order, ElementsAre("ReadW 300 30 3", "ReadW 10 1 3", "ReadW 310 2 3", "ReadW 10 1 3", "ReadW 300 30 3"))
        << "counts are clipped to 30 words";
    // Row 1's reply goes to its destination word 1000, not to its source 300.
    EXPECT_EQ(host.words.get(0, 1000), 77) << "a fast reply lands at the destination";
    EXPECT_EQ(host.pushes.front(), "W area 0 count 30 from 1000");
    // The counter shows F1 after the fifth cycle, which polled the first fast row.
    EXPECT_EQ(host.counter[0], "F1");
}

TEST_F(ComLinkTest, FastPollCountsFollowTheProtocol)
{
    host.fast.count = 1;
    host.fast.entries[0] = {1, 40, 0, 0};
    // The clip depends on the protocol: 0 keeps 40, 19 clips to 26, and 14 clips to 30.
    for (auto [protocol, expected] : {std::pair{0, 40}, {19, 26}, {14, 30}}) {
        host.settings[0].protocol = protocol;
        // Start1 is rerun on the same link with an empty poll list, so the next request is the
        // fast row.
        Start1({});
        EXPECT_THAT(Cycle1(), ElementsAre("ReadW 0 " + std::to_string(expected) + " 3")) << protocol;
    }
}

TEST_F(ComLinkTest, AnEmptyFastPollRowIsPassedOver)
{
    host.fast.count = 3;
    host.fast.entries[0] = {1, 1, 100, 0};
    // The row with count 0 is skipped, so the reads run 100, 300, 100, 300.
    host.fast.entries[1] = {1, 0, 200, 0};
    host.fast.entries[2] = {1, 1, 300, 0};
    Start1({});
    std::vector<std::string> order;
    for (int i = 0; i < 20 && order.size() < 4; ++i) {
        // Each pass answers the last request and wakes the scheduler, so every tick can send; the
        // loop stops after four requests or 20 passes.
        fake1->wordReplies = {{0}};
        fake1->Arrive();
        link1->Timer1Timer();
        for (const auto& r : fake1->TakeRequests())
            order.push_back(r);
    }
    EXPECT_THAT(order, ElementsAre("ReadW 100 1 3", "ReadW 300 1 3", "ReadW 100 1 3", "ReadW 300 1 3"));
}

TEST_F(ComLinkTest, LinkTwoAlternatesItsFixedReadWithThePollList)
{
    // Link 2's fixed read from 500 is clipped to 30 words, like a fast poll, and alternates with
    // the poll list.
    host.settings[1].fId = 500;
    host.settings[1].fLength = 50;
    Start2({W(0, 10, 1)});
    std::vector<std::string> order;
    for (int i = 0; i < 3; ++i) {
        link2->Timer1Timer();
        for (const auto& r : fake2->TakeRequests())
            order.push_back(r);
        fake2->wordReplies.push_back({5});
        fake2->Arrive();
        link2->Timer1Timer();
    }
    EXPECT_THAT(order, ElementsAre("ReadW 500 30 3", "ReadW 10 1 3", "ReadW 500 30 3"));
    // The reply to the fixed read lands at 500 in link 2's image area 8.
    EXPECT_EQ(host.words.get(8, 500), 5);
}

TEST_F(ComLinkTest, OneQueuedWriteThenOneReadATick)
{
    Start1({W(0, 10, 1)});
    const std::uint16_t data[] = {1, 2};
    // Client writes: {1, 2} to word area 0 at 40, and 1 to bit area 3 at 7.
    link1->SenderWRegister({0, 40, data});
    link1->SenderBRegister({3, 7, std::vector<std::uint16_t>{1}});
    EXPECT_EQ(host.words.get(0, 41), 2) << "link 1's image takes a client write at once";
    EXPECT_EQ(host.bits.get(3, 7), 1);
    // Each request tick sends at most one queued write and then the read; the second write waits
    // for the next tick.
    EXPECT_THAT(Cycle1(), ElementsAre("WriteW 40 16 [1 2]", "ReadW 10 1 3"));
    EXPECT_THAT(Cycle1(), ElementsAre("WriteB 1 7 110", "ReadW 10 1 3"));
    EXPECT_THAT(Cycle1(), ElementsAre("ReadW 10 1 3"));
    // The log gives each write's one-based place in the queue.
    EXPECT_THAT(host.log, ElementsAre("ComLink1.Send Word.Addr:40 @Pos:1", "ComLink1.Send Bit.Addr:7 @Pos:2"));
    EXPECT_EQ(link1->Queues().queue1.Fill(), 0);
}

TEST_F(ComLinkTest, WritesStillGoOutWithAnEmptyPollList)
{
    // With no poll list, each tick sends one write and needs no reply.
    Start1({});
    const std::uint16_t data[] = {9};
    link1->SenderWRegister({0, 1, data});
    link1->SenderWRegister({0, 2, data});
    link1->Timer1Timer();
    EXPECT_THAT(fake1->TakeRequests(), ElementsAre("WriteW 1 16 [9]"));
    link1->Timer1Timer();
    EXPECT_THAT(fake1->TakeRequests(), ElementsAre("WriteW 2 16 [9]"));
}

TEST_F(ComLinkTest, TheWriteQueueHoldsThirtyAndTheNewestReplacesTheLast)
{
    Start1({});
    // 31 writes into a 30-entry queue: the 31st takes the place of the 30th.
    for (std::uint16_t i = 1; i <= 31; ++i)
        link1->SenderWRegister({0, i, std::vector<std::uint16_t>{i}});
    EXPECT_EQ(link1->Queues().queue1.Fill(), 30);
    // At is one-based: At(30) is the last of 30 entries.
    EXPECT_EQ(link1->Queues().queue1.At(30).address, 31);
    std::vector<std::string> sent;
    for (int i = 0; i < 31; ++i)
        for (const auto& r : fake1->TakeRequests(), link1->Timer1Timer(), fake1->TakeRequests())
            sent.push_back(r);
    // 31 ticks send 30 writes and nothing more.
    ASSERT_EQ(sent.size(), 30u);
    EXPECT_EQ(sent[28], "WriteW 29 16 [29]");
    EXPECT_EQ(sent[29], "WriteW 31 16 [31]") << "write 30 was overwritten";
}

TEST_F(ComLinkTest, ClientWritesPickTheirQueueAndTypeCode)
{
    const std::uint16_t data[] = {5};
    link1->SenderWRegister({1, 3, data}); // local words: never sent to a controller
    link2->SenderWRegister({9, 3, data});
    link1->SenderWRegister({8, 3, data}); // another link's area
    link2->SenderWRegister({0, 3, data});
    link2->SenderBRegister({0, 3, std::vector<std::uint16_t>{1}});
    // None of the five writes above reaches a queue or changes the images.
    EXPECT_EQ(link1->Queues().queue1.Fill() + link1->Queues().queue2.Fill(), 0);
    EXPECT_EQ(host.words.get(8, 3) + host.words.get(0, 3) + host.bits.get(0, 3), 0);

    link1->SenderWRegister({2, 3, data});
    link1->SenderWRegister({5, 3, data}); // no code of its own: the previous write's
    link2->SenderWRegister({11, 3, data});
    link1->SenderWRegister({6, 3, data}); // the previous write went to link 2: its code
    // Area 2 gives 102, which area 5 reuses; link 2's area 11 goes to queue2 with 103, which area
    // 6 then reuses.
    EXPECT_EQ(link1->Queues().queue1.At(1).typeCode, 102);
    EXPECT_EQ(link1->Queues().queue1.At(2).typeCode, 102);
    EXPECT_EQ(link1->Queues().queue2.At(1).typeCode, 103);
    EXPECT_EQ(link1->Queues().queue1.At(3).typeCode, 103);
    EXPECT_EQ(host.words.get(11, 3), 0) << "link 2's image waits for the next poll";

    link1->SenderBRegister({6, 3, std::vector<std::uint16_t>{1}}); // bit areas 5..7 have no code: dropped
    link2->SenderBRegister({12, 3, std::vector<std::uint16_t>{0xFFFF}});
    // Only link 2's bit write joined queue2, after its word write to area 11.
    EXPECT_EQ(link1->Queues().queue2.Fill(), 2);
    EXPECT_EQ(link1->Queues().queue2.At(2).typeCode, 111);
    EXPECT_EQ(link1->Queues().queue2.At(2).data, std::vector<std::uint16_t>{0xFFFF});

    // A write longer than an entry takes several entries.
    std::vector<std::uint16_t> many(150);
    // 150 words at 1000 fill one 100-word entry, then a 50-word entry starting at 1100 whose first
    // value is 100.
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<std::uint16_t>(i);
    link1->SenderWRegister({0, 1000, many});
    const auto& q = link1->Queues().queue1;
    EXPECT_EQ(q.At(q.Fill() - 1).count, 100);
    EXPECT_EQ(q.At(q.Fill()).address, 1100);
    EXPECT_EQ(q.At(q.Fill()).data.front(), 100);
    // The image takes the whole write at once: word 1149 holds 149.
    EXPECT_EQ(host.words.get(0, 1149), 149);
}

TEST_F(ComLinkTest, LinkTwoDrainsItsOwnQueue)
{
    Start2({});
    const std::uint16_t data[] = {3};
    link2->SenderWRegister({8, 20, data});
    link2->Timer1Timer();
    // Link 1's tick does not take link 2's queued write.
    link1->Timer1Timer();
    EXPECT_THAT(fake2->TakeRequests(), ElementsAre("WriteW 20 16 [3]"));
    // Link 2's sends are logged under its own name.
    EXPECT_THAT(host.log, ::testing::Contains("ComLink2.Send Word.Addr:20 @Pos:1"));
}

TEST_F(ComLinkTest, ExtendModeDerivesStationsAndLeavesQuietTicks)
{
    host.config.idMode = 1;
    // With exStaId 1 and exRUnit 1000, the expected calls map address 2345 to station 3 and
    // address 345, and bit address 7 to station 1.
    host.config.exStaId = 1;
    host.config.exRUnit = 1000;
    Start1({W(0, 2345, 1), B(0, 7, 1)});
    Ticks(*link1, TComLink1::kExtendQuietTicks); // a given-up wait is followed by the quiet ticks too
    EXPECT_TRUE(fake1->calls.empty());
    link1->Timer1Timer();
    // In extend mode the station is set just before each request.
    EXPECT_THAT(fake1->calls, ElementsAre("Station 3", "ReadW 345 1 3"));
    fake1->calls.clear();
    fake1->wordReplies.push_back({1});
    fake1->Arrive();
    link1->Timer1Timer();
    EXPECT_TRUE(link1->Ready());
    Ticks(*link1, TComLink1::kExtendQuietTicks);
    EXPECT_TRUE(fake1->calls.empty()) << "the station gets quiet ticks after its reply";
    link1->Timer1Timer();
    EXPECT_THAT(fake1->calls, ElementsAre("Station 1", "ReadB 7 1 1"));
    EXPECT_EQ(host.words.get(0, 2345), 1) << "the reply lands at the entry's own address";

    fake1->calls.clear();
    const std::uint16_t data[] = {4};
    link1->SenderWRegister({0, 4021, data});
    // Enough ticks to pass a given-up wait plus the quiet ticks before the queued write goes out.
    Ticks(*link1, TComLink::kGiveUpTicks + 1 + TComLink1::kExtendQuietTicks + 1);
    // Address 4021 is sent as station 5, address 21.
    EXPECT_THAT(fake1->calls, ::testing::IsSupersetOf({"Station 5", "WriteW 21 16 [4]"}));
    EXPECT_THAT(host.log, ::testing::Contains("ComLink1.Send PLC_ID:5 Word.Addr:21 @Pos:1"));
}

TEST_F(ComLinkTest, PassiveProtocolSendsNothingAndPushesItsFrames)
{
    // Under protocol 20 the link only listens: neither the poll list nor the queued write is ever
    // sent.
    host.settings[0].protocol = 20;
    host.settings[0].fId = 300;
    host.settings[0].fLength = 3;
    Start1({W(0, 10, 1)});
    link1->SenderWRegister({0, 1, std::vector<std::uint16_t>{1}});
    fake1->wordReplies.push_back({4, 5, 6});
    fake1->Arrive();
    // Several give-up periods pass, yet no request or write is made.
    Ticks(*link1, 3 * (TComLink::kGiveUpTicks + 1));
    EXPECT_TRUE(fake1->TakeRequests().empty());
    // The frame {4, 5, 6} lands at 300 to 302 of area 1, so 302 holds 6.
    EXPECT_EQ(host.words.get(1, 302), 6);
    EXPECT_THAT(host.pushes, ElementsAre("W area 1 count 3 from 300"));

    // Link 2's passive frames land in area 1 as well.
    host.settings[1].protocol = 20;
    host.settings[1].fId = 10;
    host.settings[1].fLength = 1;
    Start2({});
    fake2->wordReplies.push_back({99});
    fake2->Arrive();
    link2->Timer1Timer();
    EXPECT_EQ(host.words.get(1, 10), 99);
    // Link 2's own area 9 is left untouched.
    EXPECT_EQ(host.words.get(9, 10), 0);
}

TEST_F(ComLinkTest, FreeProtocolFramesArePushedWithTheirOwnLength)
{
    host.settings[0].protocol = 8;
    Start1({});
    // A three-word frame under protocol 8 lands in area 1 from 20000 and is pushed as three words.
    fake1->wordReplies.push_back({0x0303, 0x4241, 0x43});
    fake1->Arrive();
    link1->Timer1Timer(); // a request turn with nothing to request: back to looking for frames
    link1->Timer1Timer();
    EXPECT_EQ(host.words.get(1, 20001), 0x4241);
    EXPECT_THAT(host.pushes, ElementsAre("W area 1 count 3 from 20000"));
    EXPECT_FALSE(link1->Ready()) << "the next request waits for the wait to expire";
}

TEST_F(ComLinkTest, EightWordFramesOfLinkTwoLandInAreaOne)
{
    host.settings[1].protocol = 22;
    Start2({});
    fake2->wordReplies.push_back({302, 1, 2, 3, 4, 5, 6, 7}); // (302 mod 300) x 10 = 20
    fake2->Arrive();
    link2->Timer1Timer();
    link2->Timer1Timer();
    // Words 20 to 26 get the seven values that follow the first word.
    EXPECT_EQ(host.words.get(1, 20), 1);
    EXPECT_EQ(host.words.get(1, 26), 7);
    EXPECT_THAT(host.pushes, ElementsAre("W area 1 count 7 from 20"));
}

class RtuMasterSend : public ComLinkTest {
protected:
    // Puts a frame into area 1 from 20000 and serves it: request code first, then count and
    // address, then any data.
    void Frame(std::vector<std::uint16_t> words)
    {
        for (std::size_t i = 0; i < words.size(); ++i)
            host.words.set(1, 20000 + int(i), words[i]);
        link1->RTUMaster_Send();
    }
};

TEST_F(RtuMasterSend, ServesEachRequestCode)
{
    // Code 1 writes 11 and 12 to words 50 and 51 of area 0 and pushes them.
    Frame({1, 2, 50, 11, 12});
    EXPECT_EQ(host.words.get(0, 51), 12);
    // Code 2 does the same for bits.
    Frame({2, 1, 9, 1});
    EXPECT_EQ(host.bits.get(0, 9), 1);
    EXPECT_THAT(host.pushes, ElementsAre("W area 0 count 2 from 50", "B area 0 count 1 from 9"));

    host.words.set(2, 5, 77);
    host.bits.set(1, 4, true);
    // Code 3 reads words back from area 0, code 4 from area 2, code 5 bits from area 0 and code 6
    // bits from area 1; each answer goes out as WriteW with the code as its address.
    Frame({3, 2, 50});
    EXPECT_THAT(fake1->calls.back(), "WriteW 3 170 [11 12]");
    Frame({4, 1, 5});
    EXPECT_THAT(fake1->calls.back(), "WriteW 4 170 [77]");
    Frame({5, 2, 8});
    EXPECT_THAT(fake1->calls.back(), "WriteW 5 170 [0 1]");
    Frame({6, 1, 4});
    EXPECT_THAT(fake1->calls.back(), "WriteW 6 170 [1]");
    // A read of 60 is cut to 52 values.
    Frame({3, 60, 0});
    EXPECT_EQ(fake1->lastWords.size(), 52u) << "a reply carries at most 52 values";
    const auto calls = fake1->calls.size();
    // Codes 0 and 9 are not served: no library call is made.
    Frame({0, 1, 1});
    Frame({9, 1, 1});
    EXPECT_EQ(fake1->calls.size(), calls);
}

TEST_F(ComLinkTest, Protocol13FramesAreServedOnTheTick)
{
    host.settings[0].protocol = 13;
    Start1({});
    host.words.set(0, 7, 1234);
    // Under protocol 13 a frame taken on a tick is served at once: code 3 reads word 7.
    fake1->wordReplies.push_back({3, 1, 7});
    fake1->Arrive();
    link1->Timer1Timer(); // request turn
    link1->Timer1Timer();
    EXPECT_EQ(fake1->calls.back(), "WriteW 3 170 [1234]");
    // One lamp toggle for the served frame.
    EXPECT_EQ(host.toggles, 1);
}

// The client service splits the block into messages; the scheduler hands it over once, as it was read.
TEST_F(ComLinkTest, ALongReplyIsPushedOnceAsItWasRead)
{
    Start1({W(3, 0, 300)});
    // A single reply of 300 words.
    Cycle1(std::vector<std::uint16_t>(300, 1));
    EXPECT_THAT(host.pushes, ElementsAre("W area 3 count 300 from 0"));
}

} // namespace
} // namespace tarvo::meridan
