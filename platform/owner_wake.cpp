/*
 * Coalesces repeated rings into one queued handler call.
 */
#include "platform/owner_wake.h"

namespace tarvo::platform {

void OwnerWake::Ring()
{
    if (!pending_.exchange(true))
        QMetaObject::invokeMethod(this, "Answer", Qt::QueuedConnection);
}

void OwnerWake::Answer()
{
    // Cleared before the handler, so a ring inside it queues again.
    pending_ = false;
    if (handler_)
        handler_();
}

} // namespace tarvo::platform
