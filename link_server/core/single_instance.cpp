#include "link_server/core/single_instance.h"

#include "platform/core/locations.h"

#include <QDir>

namespace tarvo::meridan {

std::unique_ptr<QLockFile> ClaimMeridanInstance()
{
    const QString root = platform::RegistryRoot();
    QDir().mkpath(root);
    auto lock = std::make_unique<QLockFile>(root + QStringLiteral("/Meridan.lock"));
    // A lock left by a crashed Meridan is taken over once its process is gone.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}

} // namespace tarvo::meridan
