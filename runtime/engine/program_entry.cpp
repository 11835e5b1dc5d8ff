/*
 * Reserves this runtime's instance number before any window exists, warning the user and returning
 * 0 when no slot is free.
 */
#include "runtime/engine/program_entry.h"

#include "platform/core/instance_slots.h"
#include "platform/media/notifier.h"
#include "runtime/engine/runtime_state.h"

namespace tarvo {

int AcquireInstanceNumber(platform::InstanceSlots& instanceSlots, RuntimeState& state)
{
    const int number = instanceSlots.acquire();
    // Zero is the refusal value, so in that case the state's InstanceNumber is left as it was.
    if (number == 0) {
        platform::Notify().message(QStringLiteral("运行计数限制"), QStringLiteral("你已经同时运行了8个程序 ！"),
                                   platform::BoxIcon::Warning);
        return 0;
    }
    state.InstanceNumber = number;
    return number;
}

} // namespace tarvo
