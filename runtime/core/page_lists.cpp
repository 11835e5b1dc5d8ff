/*
 * Holds one static set of page list indexes. The alarm history acknowledge key is Word3 of that
 * list's slot, or none when the index is negative or past the slots.
 */
#include "runtime/core/page_lists.h"

#include "runtime/core/screen_object.h"

namespace tarvo {

PageListIndexes& PageLists()
{
    static PageListIndexes lists;
    return lists;
}

std::optional<int> AlarmHistoryAcknowledgeKey()
{
    const int list = PageLists().alarmHistory;
    const int slot = kFirstListSlot + list;
    if (list < 0 || slot >= kScreenObjectSlots)
        return std::nullopt;
    return CurrentPageModel().Objects[static_cast<std::size_t>(slot)].Word3;
}

} // namespace tarvo
