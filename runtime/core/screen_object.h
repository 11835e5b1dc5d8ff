// The runtime's page model: the decoded current page (the shapes live in protocol/screen_object.h).
#pragma once

#include "protocol/screen_object.h"

namespace tarvo {

// The runtime's one page model (main thread only). The page switch decodes into it; the page form reads it.
PageModel& CurrentPageModel();

} // namespace tarvo
