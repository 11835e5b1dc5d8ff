// Tabrix's sheet export: a list's rows written into a new .xlsx workbook with the title merged over the columns,
// the column captions, and the rows under borders, each cell as the list shows it (list_rows.h). A list longer
// than a sheet goes on in the next sheet under the same title and captions, so no record is lost.
#pragma once

#include "protocol/export_request.h"
#include "report/list_rows.h"

#include <QString>
#include <cstdint>
#include <functional>

namespace tarvo::report {

// Records that one sheet takes below its title and caption rows.
inline constexpr std::int64_t kSheetRecords = 1048576 - 2;

struct SheetOptions {
    int titleSize = 16;
    int dataSize = 10;
    bool columnColours = false;        // colour model "彩色": each caption in its column's colour
    std::uint32_t dataColour = 0;      // 0x00BBGGRR
};

struct SheetResult {
    enum class Status { Written, SourceFailed, SetupFailed, RowsFailed };
    Status status = Status::SetupFailed;
    QString error;
    std::int64_t records = 0;
    int sheets = 0;
};

// Writes the job's rows into a new workbook at path. progress gets (records written, records in all) now and
// then; count gets the record count once it is known (before the rows).
SheetResult WriteSheet(const QString& path, const exporting::ExportRequest& request, const QString& title,
                       const SheetOptions& options, ListRows& rows,
                       const std::function<void(std::int64_t count)>& count = {},
                       const std::function<void(std::int64_t done, std::int64_t total)>& progress = {});

} // namespace tarvo::report
