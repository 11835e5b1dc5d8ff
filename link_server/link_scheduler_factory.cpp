// Picks the PLC link schedulers of this build. Until a scheduler exists for a link, the core runs without one:
// the link commands are then ignored and client writes stay in the image.
#include "link_server/link_scheduler.h"

namespace tarvo::meridan {

std::unique_ptr<LinkScheduler> CreateLinkScheduler(int /*link*/, LinkHost& /*host*/) { return nullptr; }

} // namespace tarvo::meridan
