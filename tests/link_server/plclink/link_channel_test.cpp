// The mailbox between a link and its worker thread: only the newest read's reply may be taken, and a slave
// reply goes to the request it answers.
#include "link_server/plclink/link_channel.h"

#include <gtest/gtest.h>

namespace tarvo::plclink {
namespace {

using namespace std::chrono_literals;

ReadResult Words(std::vector<std::uint16_t> w)
{
    ReadResult r;
    r.words = std::move(w);
    return r;
}

TEST(LinkChannel, OnlyTheNewestReadsReplyIsTakenAndOnlyOnce)
{
    LinkChannel channel;
    const auto first = channel.StartRead({});
    const auto second = channel.StartRead({});
    EXPECT_FALSE(channel.ReadWanted(first));

    channel.PutResult(first, Words({1})); // a late reply to a given-up read
    EXPECT_FALSE(channel.TakeResult(false));
    channel.PutResult(second, Words({2}));
    EXPECT_FALSE(channel.TakeResult(true)) << "a word reply is no bit reply";
    const auto taken = channel.TakeResult(false);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->words, std::vector<std::uint16_t>{2});
    EXPECT_FALSE(channel.TakeResult(false));

    // Only the newest read waits in the queue.
    int reads = 0;
    while (auto job = channel.TryJob())
        reads += job->kind == LinkJob::Kind::ReadWords;
    EXPECT_EQ(reads, 1);
}

TEST(LinkChannel, SlaveRepliesMatchTheirRequestAndLateOnesAreDropped)
{
    LinkChannel channel;
    LinkJob late;
    late.kind = LinkJob::Kind::SlaveReply;
    late.tag = 1;
    late.words = {11};
    channel.Post(late);
    LinkJob current = late;
    current.tag = 2;
    current.words = {22};
    channel.Post(current);

    std::vector<std::uint16_t> values;
    ASSERT_TRUE(channel.WaitSlaveReply(2, values, 10ms));
    EXPECT_EQ(values, std::vector<std::uint16_t>{22});
    EXPECT_FALSE(channel.TryJob()) << "the late reply to request 1 is gone too";
    EXPECT_FALSE(channel.WaitSlaveReply(3, values, 10ms));
}

TEST(LinkChannel, KeepsTheNewestFramesWhenNobodyTakesThem)
{
    LinkChannel channel;
    for (std::uint16_t i = 0; i < LinkChannel::kMaxFrames + 3; ++i)
        channel.PutFrame({{i}, i});
    EXPECT_EQ(channel.TakeFrame()->words[0], 3);
    EXPECT_EQ(channel.TakeMessages().size(), 1u);
}

} // namespace
} // namespace tarvo::plclink
