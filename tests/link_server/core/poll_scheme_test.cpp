// Preparing a read scheme for polling: local words and dropped bit areas go, neighbouring blocks merge.
#include "link_server/core/poll_scheme.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarvo::meridan {

// Lets googletest print a PollEntry as (kind,area,start,count) in failure messages; it sits in
// tarvo::meridan rather than the unnamed namespace so that argument-dependent lookup finds it.
void PrintTo(const PollEntry& e, std::ostream* os)
{
    *os << "(" << int(e.kind) << "," << int(e.area) << "," << e.start << "," << e.count << ")";
}

namespace {

using List = std::vector<PollEntry>;

// Kind 0 is a word entry and kind 1 a bit entry, as the cases use them.
PollEntry W(int area, int start, int count) { return {0, std::uint8_t(area), std::uint16_t(start), std::uint16_t(count)}; }
PollEntry B(int area, int start, int count) { return {1, std::uint8_t(area), std::uint16_t(start), std::uint16_t(count)}; }

// Orders by all four fields, so two lists compare equal whatever order PreparePollList left them
// in.
List Sorted(List l)
{
    std::sort(l.begin(), l.end(), [](const PollEntry& a, const PollEntry& b) {
        return std::tie(a.kind, a.area, a.start, a.count) < std::tie(b.kind, b.area, b.start, b.count);
    });
    return l;
}

// link, protocol and idMode are passed to PreparePollList as they stand.
struct SchemeCase {
    const char* name;
    int link;
    int protocol;
    int idMode;
    List in;
    List out; // compared without regard to order
};

class PreparePollListTable : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(PreparePollListTable, GivesTheExpectedRequests)
{
    const SchemeCase& c = GetParam();
    EXPECT_EQ(Sorted(PreparePollList(c.in, c.link, c.protocol, c.idMode)), Sorted(c.out));
}

// Words of area 1 are removed on either link, while bits of area 1 stay. Protocol 14 merges
// (0,100,10) with (0,115,10) into 25 words but keeps (0,125,10) apart; protocol 19 merges neither
// pair, and idMode 1 merges nothing. Bits merge to 0..189 under protocol 14 but not under 19. A
// lone dropped-bit entry survives only on link 1. In the chain case, 0..14 and 20..44 each form,
// but the two together would span 45 words, more than the 35 that BeyondTheWindowStaysApart keeps
// apart.
const SchemeCase kCases[] = {
    {"OneWordEntryIsPolled", 1, 14, 0, {W(0, 5, 1)}, {W(0, 5, 1)}},
    {"LocalWordsLeaveAnEmptyList", 1, 14, 0, {W(1, 5, 1)}, {}},
    {"EveryLocalWordEntryGoes", 1, 14, 0, {W(1, 1, 1), W(0, 400, 2), W(1, 2, 1), W(1, 3, 1)}, {W(0, 400, 2)}},
    {"LocalBitsStay", 1, 14, 0, {B(1, 5, 1)}, {B(1, 5, 1)}},
    {"LinkTwoLocalWordsToo", 2, 14, 0, {W(1, 5, 1), W(0, 9, 1)}, {W(0, 9, 1)}},
    {"OmronDropsBitArea3Only", 1, 9, 0, {B(3, 0, 8), W(3, 0, 8), B(2, 0, 8), B(3, 500, 8)}, {W(3, 0, 8), B(2, 0, 8)}},
    {"LinkOneKeepsALoneDroppedBitEntry", 1, 9, 0, {B(3, 0, 8)}, {B(3, 0, 8)}},
    {"LinkTwoDropsEvenALoneOne", 2, 9, 0, {B(3, 0, 8)}, {}},
    {"ModbusDropsBitArea2", 1, 14, 0, {B(2, 0, 8), B(0, 0, 8)}, {B(0, 0, 8)}},
    {"MergeForward", 1, 14, 0, {W(0, 100, 10), W(0, 115, 10)}, {W(0, 100, 25)}},
    {"MergeBackward", 1, 14, 0, {W(0, 115, 10), W(0, 100, 10)}, {W(0, 100, 25)}},
    {"BeyondTheWindowStaysApart", 1, 14, 0, {W(0, 100, 10), W(0, 125, 10)}, {W(0, 100, 10), W(0, 125, 10)}},
    {"Protocol19HasNarrowerWindows", 1, 19, 0, {W(0, 100, 10), W(0, 115, 10)}, {W(0, 100, 10), W(0, 115, 10)}},
    {"BitsMergeWithin192", 1, 14, 0, {B(0, 0, 100), B(0, 150, 40)}, {B(0, 0, 190)}},
    {"BitsProtocol19Within160", 1, 19, 0, {B(0, 0, 100), B(0, 150, 40)}, {B(0, 0, 100), B(0, 150, 40)}},
    {"KindsAndAreasNeverMerge", 1, 14, 0, {W(0, 100, 10), B(0, 105, 10), W(2, 105, 10)},
     {W(0, 100, 10), B(0, 105, 10), W(2, 105, 10)}},
    {"ABlockInsideAnotherIsAbsorbed", 1, 14, 0, {W(0, 100, 20), W(0, 105, 5)}, {W(0, 100, 20)}},
    {"ExtendModeKeepsEntriesApart", 1, 14, 1, {W(0, 100, 10), W(0, 115, 10)}, {W(0, 100, 10), W(0, 115, 10)}},
    {"LinkTwoMergesToo", 2, 14, 0, {W(2, 115, 10), W(2, 100, 10)}, {W(2, 100, 25)}},
    {"AChainMergesOverRounds", 1, 14, 0, {W(0, 0, 5), W(0, 40, 5), W(0, 10, 5), W(0, 20, 5)},
     {W(0, 0, 15), W(0, 20, 25)}},
};

// Each case runs as its own test, named after its name field.
INSTANTIATE_TEST_SUITE_P(Cases, PreparePollListTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MergeRound, AnEntryMovedIntoAFreedSlotWaitsForTheNextRound)
{
    // (0,0,10) absorbs (0,20,5) in the forward step; the last entry (0,25,5) moves into the freed slot and is
    // passed over, so only a second round takes it in.
    List list{W(0, 10, 5), W(0, 20, 5), W(0, 25, 5)};
    MergeRound(list, 14);
    EXPECT_EQ(list, (List{W(0, 10, 15), W(0, 25, 5)})) << "the backward step cannot take a block ending later";
    MergeRound(list, 14);
    EXPECT_EQ(list, (List{W(0, 10, 20)}));

    // (0,28,5) and (0,31,5) overlap and merge into 28..35, and the far entries stay; the order may
    // change, hence Sorted.
    List apart{W(0, 0, 5), W(0, 28, 5), W(0, 60, 5), W(0, 31, 5)};
    MergeRound(apart, 14);
    EXPECT_EQ(Sorted(apart), Sorted({W(0, 0, 5), W(0, 28, 8), W(0, 60, 5)}));
}

TEST(DroppedBitArea, FollowsTheProtocolTable)
{
    // Pairs of a protocol and the bit area it drops, checked against DroppedBitArea; protocol 23
    // gives -1.
    const std::pair<int, int> cases[] = {{0, 5}, {8, 0}, {9, 3}, {12, 5}, {13, 2}, {16, 1}, {17, 4}, {20, 1}, {22, 5}};
    for (auto [protocol, area] : cases)
        EXPECT_EQ(DroppedBitArea(protocol), area) << protocol;
    EXPECT_EQ(DroppedBitArea(23), -1);
}

} // namespace
} // namespace tarvo::meridan
