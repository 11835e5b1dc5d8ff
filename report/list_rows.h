// The rows of a list job as the list shows them, for the sheet and the list report alike. A record list that
// carries its column definitions gives each record's cells through the page list's own formatting (the time
// column with the date and time joined by the list's join code, decimals, state texts, in the list's column
// order); any other list (the record buffer window's twelve columns, an alarm list) gives the record's fields as
// they stand: a buffer record its date, time and ten words, an alarm record its date and time, number and text.
// Every row has exactly the job's column count of cells.
#pragma once

#include "protocol/export_request.h"
#include "protocol/record_list_cells.h"
#include "report/record_source.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::report {

struct ListCell {
    std::string text;      // UTF-8
    // The column shows values in decimal: a sheet keeps the text as a number where a number shows it alike
    // (xlsx::ReadDecimalNumber).
    bool number = false;
};
using ListRow = std::vector<ListCell>;

class ListRows {
public:
    explicit ListRows(const exporting::ExportRequest& request);

    // The file the rows come from: refused or not.
    const RecordSource& source() const { return source_; }
    bool formatted() const { return formatted_; }
    int columns() const { return columns_; }
    const QString& error() const { return source_.error(); }

    // Record count; nothing when the file cannot be read.
    std::optional<std::int64_t> count() { return source_.count(); }
    // Up to n rows from record first on, in file order; nothing when the file cannot be read.
    std::optional<std::vector<ListRow>> read(std::int64_t first, std::int64_t n);

private:
    ListRow Row(const records::Bytes& record) const;

    RecordSource source_;
    bool formatted_ = false;
    records::BufferListColumns cells_;
    int columns_ = 1;
};

} // namespace tarvo::report
