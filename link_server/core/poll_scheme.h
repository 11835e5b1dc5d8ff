// Turns a runtime's read scheme into the compact request list a link polls: local words and the protocol's
// dropped bit area are removed, and neighbouring entries of one kind and area are merged into one request.
#pragma once

#include "link_server/seams/link_scheduler.h"

#include <vector>

namespace tarvo::meridan {

// The bit area whose entries a protocol cannot read (0..5); -1 outside the protocol list.
int DroppedBitArea(int protocol);
// Merge window of an entry: 30 words or 192 bits, 20 words or 160 bits for protocol 19.
int MergeWindow(int protocol, const PollEntry& entry);

// Passes 1-3 of the scheme preparation for link 1 or 2 (areas within the link). idMode 1 (Extend) keeps
// link 1's entries apart, because each word entry may go to another station.
std::vector<PollEntry> PreparePollList(std::vector<PollEntry> list, int link, int protocol, int idMode);

// One merge round (a forward and a backward step), exposed for tests of the round order.
void MergeRound(std::vector<PollEntry>& list, int protocol);

} // namespace tarvo::meridan
