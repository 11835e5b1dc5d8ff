#include "platform/core/instance_slots.h"

#include "platform/core/locations.h"

#include <QDir>

namespace tarvo::platform {

InstanceSlots::InstanceSlots(QString directory)
    : dir_(directory.isEmpty() ? SystemDirectory() + "/OPNVXr" : std::move(directory))
{
}

InstanceSlots::~InstanceSlots() { release(); }

int InstanceSlots::acquire()
{
    release();
    QDir().mkpath(dir_);
    for (int n = 1; n <= kMaxInstances; ++n) {
        auto lock = std::make_unique<QLockFile>(QStringLiteral("%1/Instance%2.lock").arg(dir_).arg(n));
        // A runtime runs for days: only a dead holder makes a slot stale, never the lock's age.
        lock->setStaleLockTime(0);
        if (lock->tryLock(0)) {
            lock_ = std::move(lock);
            number_ = n;
            return n;
        }
    }
    return 0;
}

void InstanceSlots::release()
{
    if (lock_)
        lock_->unlock();
    lock_.reset();
    number_ = 0;
}

} // namespace tarvo::platform
