// A page list handed to the report program becomes its export request: a record list carries its shown columns,
// its buffer file and its column definitions, so the sheet shows the values as the list formats them; an alarm
// list its three columns and the alarm file. A recipe list keeps its rows in the registers, where the report
// program cannot read them, so it gives no request; nor does a pop-up used before any list was selected.
#pragma once

#include "protocol/export_request.h"
#include "runtime/screens/screen_environment.h"

#include <optional>

namespace tarvo {

// Nothing when the list cannot be handed over (no list selected, a recipe list, a list without a record file);
// *why is then the operator's message that says so.
std::optional<exporting::ExportRequest> PageListRequest(const PageListExport& e, QString* why = nullptr);

// The list pop-up's hand-over: the list's request to Tabrix, or a log line saying why there is none.
void HandOverPageList(const PageListExport& e);

} // namespace tarvo
