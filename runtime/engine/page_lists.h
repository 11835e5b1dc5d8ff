// The list numbers of the current page's record and alarm lists (list number n = slot - 135). A new page form
// resets them and the list creation sets them; the record buffers publish their counts to these lists and the
// runtime cycle sizes the standing-alarm list and finds the alarm history list's acknowledge key through them.
// Main thread only.
#pragma once

#include "protocol/screen_object.h"

#include <array>
#include <cstddef>
#include <optional>

namespace tarvo {

struct PageListIndexes {
    std::array<int, 2> buffer{-1, -1};   // record buffer lists, filled alternately (entry 0 first)
    int bufferCounter = 0;               // the entry the next record buffer list takes
    int alarmHistory = -1;
    int standingAlarm = -1;

    void Reset() { *this = PageListIndexes{}; }
    void AddBufferList(int list)
    {
        buffer[static_cast<std::size_t>(bufferCounter)] = list;
        bufferCounter ^= 1;
    }
};

// The acknowledge key of the page's alarm history list (its slot's Word3); nothing when the page has none.
std::optional<int> AlarmHistoryAcknowledgeKey(const PageListIndexes& lists, const PageModel& page);

} // namespace tarvo
