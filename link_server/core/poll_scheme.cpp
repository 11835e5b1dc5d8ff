#include "link_server/core/poll_scheme.h"

#include <algorithm>
#include <array>

namespace tarvo::meridan {

namespace {

constexpr std::array<int, 23> kDroppedBitArea = {5, 5, 5, 5, 5, 5, 5, 5, 0, 3, 3, 3, 5, 2, 2, 2, 1, 4, 5, 5, 1, 5, 5};

constexpr int kLocalWordArea = 1;
constexpr int kLink1MergeRounds = 4;
constexpr int kLink2MergeRounds = 2;

int End(const PollEntry& e) { return e.start + e.count; }
bool SameBlock(const PollEntry& a, const PollEntry& b) { return a.kind == b.kind && a.area == b.area; }

// The last entry moves into the freed slot; the caller's index then passes over it, so it is looked at again
// only in a later round.
void RemoveAt(std::vector<PollEntry>& list, std::size_t k)
{
    list[k] = list.back();
    list.pop_back();
}

template <typename Pred>
void RemoveAll(std::vector<PollEntry>& list, Pred pred)
{
    for (std::size_t k = 0; k < list.size();) {
        if (pred(list[k]))
            RemoveAt(list, k); // the moved entry is tested in this same slot
        else
            ++k;
    }
}

} // namespace

int DroppedBitArea(int protocol)
{
    if (protocol < 0 || protocol >= static_cast<int>(kDroppedBitArea.size()))
        return -1;
    return kDroppedBitArea[static_cast<std::size_t>(protocol)];
}

int MergeWindow(int protocol, const PollEntry& entry)
{
    if (entry.kind == 0)
        return protocol == 19 ? 20 : 30;
    return protocol == 19 ? 160 : 192;
}

void MergeRound(std::vector<PollEntry>& list, int protocol)
{
    // Forward: later blocks that start inside j's window and end within it are absorbed into j.
    for (std::size_t j = 0; j < list.size(); ++j) {
        for (std::size_t k = j + 1; k < list.size(); ++k) {
            PollEntry& head = list[j];
            const PollEntry& other = list[k];
            const int window = MergeWindow(protocol, head);
            if (!SameBlock(head, other) || other.start <= head.start || End(other) > head.start + window)
                continue;
            if (End(other) - head.start > head.count)
                head.count = static_cast<std::uint16_t>(End(other) - head.start);
            RemoveAt(list, k);
        }
    }
    // Backward: later blocks that end before j's end and start within the window below it are absorbed too.
    for (std::size_t j = 0; j < list.size(); ++j) {
        const int end = End(list[j]);
        for (std::size_t k = j + 1; k < list.size(); ++k) {
            PollEntry& head = list[j];
            const PollEntry& other = list[k];
            const int window = MergeWindow(protocol, head);
            if (!SameBlock(head, other) || End(other) >= end || other.start < std::max(end - window, 0))
                continue;
            if (other.start < head.start) {
                head.start = other.start;
                head.count = static_cast<std::uint16_t>(end - other.start);
            }
            RemoveAt(list, k);
        }
    }
}

std::vector<PollEntry> PreparePollList(std::vector<PollEntry> list, int link, int protocol, int idMode)
{
    RemoveAll(list, [](const PollEntry& e) { return e.kind == 0 && e.area == kLocalWordArea; });

    const int dropped = DroppedBitArea(protocol);
    if (link != 1 || list.size() >= 2)
        RemoveAll(list, [dropped](const PollEntry& e) { return e.kind == 1 && e.area == dropped; });

    const int rounds = link == 1 ? (idMode == 1 ? 0 : kLink1MergeRounds) : kLink2MergeRounds;
    for (int round = 0; round < rounds; ++round) {
        if (link == 1 && list.size() <= 1)
            break;
        MergeRound(list, protocol);
    }
    return list;
}

} // namespace tarvo::meridan
