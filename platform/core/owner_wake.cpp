#include "platform/core/owner_wake.h"

namespace tarvo::platform {

void OwnerWake::Ring()
{
    if (!pending_.exchange(true))
        QMetaObject::invokeMethod(this, "Answer", Qt::QueuedConnection);
}

void OwnerWake::Answer()
{
    pending_ = false;
    if (handler_)
        handler_();
}

void OwnerQueue::Post(std::function<void()> call)
{
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    wake_.Ring();
}

void OwnerQueue::RunNext()
{
    std::function<void()> call;
    {
        std::lock_guard lock(mutex_);
        if (calls_.empty())
            return;
        call = std::move(calls_.front());
        calls_.pop_front();
        if (!calls_.empty())
            wake_.Ring();
    }
    // Nothing of the queue is touched after the call: it may end the queue's owner.
    call();
}

} // namespace tarvo::platform
