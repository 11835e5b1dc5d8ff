// The export request comes from the clipboard, where any program may put any text: every text must read without
// a crash, and what was read must build into a request that reads back as a request with the same head. The
// column definitions it carries must format a record without a crash, one cell a shown column.
#include "protocol/export_request.h"
#include "protocol/record_list_cells.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tarvo::exporting;
    const ParseResult first = ParseRequest(std::string_view(reinterpret_cast<const char*>(data), size));
    if (first.status != ParseResult::Status::Request)
        return 0;
    const ExportRequest& r = first.request;
    if (r.columns.size() > std::size_t(kMaxColumns) || r.definitions.size() > std::size_t(kDefinitionCount))
        std::abort();
    const tarvo::records::BufferListColumns list = tarvo::records::ReadBufferListColumns([&r](int k) {
        return std::size_t(k - 1) < r.definitions.size() ? std::string_view(r.definitions[std::size_t(k - 1)])
                                                          : std::string_view();
    });
    const tarvo::records::RecordWords words{0xFFFF, 0x8000, 0x7FFF, 0x7F80, 1, 0, 0xFFFF, 0xFFFF, 0x1234, 0xFFFF};
    if (list.columns.size() > std::size_t(tarvo::records::kListColumns) ||
        tarvo::records::BufferListCells({2024, 1, 5, 8, 5, 9}, words, list).size() != list.columns.size())
        std::abort();
    const ParseResult again = ParseRequest(BuildRequest(r));
    if (again.status != ParseResult::Status::Request || again.request.mode != r.mode ||
        again.request.languageDigit != r.languageDigit || again.request.title != r.title ||
        again.request.columns.size() > std::max<std::size_t>(r.columns.size(), 1))
        std::abort();
    return 0;
}
