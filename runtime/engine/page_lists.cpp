/*
 * Reads the alarm history list's acknowledge key from the page model.
 */
#include "runtime/engine/page_lists.h"

namespace tarvo {

std::optional<int> AlarmHistoryAcknowledgeKey(const PageListIndexes& lists, const PageModel& page)
{
    const int list = lists.alarmHistory;
    const int slot = kFirstListSlot + list;
    // No alarm history list (-1), or a slot past the table, gives nothing.
    if (list < 0 || slot >= kScreenObjectSlots)
        return std::nullopt;
    return page.Objects[static_cast<std::size_t>(slot)].Word3;
}

} // namespace tarvo
