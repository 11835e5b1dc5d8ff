/*
 * Keeps the current page host pointer and a page serial that starts at 1 and only grows.
 */
#include "runtime/core/page_host.h"

namespace tarvo {

namespace {
PageHost* g_host = nullptr;
std::uint64_t g_pageSerial = 1;
} // namespace

PageHost* CurrentPageHost() { return g_host; }
void SetPageHost(PageHost* host) { g_host = host; }

std::uint64_t PageSerialNumber() { return g_pageSerial; }
void AdvancePageSerial() { ++g_pageSerial; }

} // namespace tarvo
