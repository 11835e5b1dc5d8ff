#include "runtime/core/page_host.h"

namespace tarvo {

namespace {
PageHost* g_host = nullptr;
} // namespace

PageHost* CurrentPageHost() { return g_host; }
void SetPageHost(PageHost* host) { g_host = host; }

} // namespace tarvo
