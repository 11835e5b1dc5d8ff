// One Meridan per desktop: the first start holds a lock file under the registry root; a later start finds it
// held and ends at once, quietly (TARVO starts Meridan again before every connect in run mode 1).
#pragma once

#include <QLockFile>
#include <memory>

namespace tarvo::meridan {

// The held lock, or nothing when another Meridan already runs.
std::unique_ptr<QLockFile> ClaimMeridanInstance();

} // namespace tarvo::meridan
