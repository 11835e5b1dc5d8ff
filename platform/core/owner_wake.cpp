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

bool OwnerQueue::Post(std::function<void()> call)
{
    {
        std::lock_guard lock(mutex_);
        if (calls_.size() >= maxCalls_) {
            ++dropped_;
            return false;
        }
        calls_.push_back(std::move(call));
    }
    wake_.Ring();
    return true;
}

std::size_t OwnerQueue::Dropped() const
{
    std::lock_guard lock(mutex_);
    return dropped_;
}

void OwnerQueue::RunNext()
{
    // A wake inside a running call's event loop: the call after it starts once it has returned.
    if (running_)
        return;
    std::function<void()> call;
    {
        std::lock_guard lock(mutex_);
        if (calls_.empty())
            return;
        call = std::move(calls_.front());
        calls_.pop_front();
    }
    running_ = true;
    const std::shared_ptr<bool> alive = alive_;
    call();
    // The call may have ended the queue's owner, and the queue with it.
    if (!*alive)
        return;
    running_ = false;
    std::lock_guard lock(mutex_);
    if (!calls_.empty())
        wake_.Ring();
}

} // namespace tarvo::platform
