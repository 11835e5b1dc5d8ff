// The runtime's one page model.
#include "runtime/core/screen_object.h"

namespace tarvo {

PageModel& CurrentPageModel()
{
    static PageModel model;
    return model;
}

} // namespace tarvo
