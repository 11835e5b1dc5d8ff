/*
 * Turns the records of a list job into rows of text cells. The constructor picks the file from the
 * request and decides once whether the list carries its own column definitions. In that case it
 * reads those definitions once into cells_. read() takes a block of records from the RecordSource,
 * and Row() decodes each one by the kind of file it came from.
 */
#include "report/list_rows.h"

#include <QString>
#include <algorithm>

namespace tarvo::report {
namespace {

QString SourcePath(const exporting::ExportRequest& request)
{
    // A request that names a formatted buffer reads its buffer file; any other request reads its
    // data file.
    return QString::fromStdString(request.FormattedBuffer() != 0 ? request.bufferFile : request.dataFile);
}

} // namespace

ListRows::ListRows(const exporting::ExportRequest& request) : source_(SourcePath(request))
{
    // The column count stays within 1 .. kMaxColumns; a request with no columns still gives one
    // cell per row.
    columns_ = std::clamp(int(request.columns.size()), 1, exporting::kMaxColumns);
    // Formatting needs a readable buffer file, so an alarm file or a refused source falls back to
    // the raw fields even when a buffer number was given.
    formatted_ = request.FormattedBuffer() != 0 && source_.valid() && source_.kind() == records::FileKind::Buffer;
    if (formatted_) {
        const std::vector<std::string>& definitions = request.definitions;
        cells_ = records::ReadBufferListColumns([&definitions](int k) {
            // Definitions are numbered from 1; for k = 0 the unsigned k - 1 wraps to the largest
            // size_t, so it falls outside and gives an empty definition like any other missing
            // one.
            return std::size_t(k - 1) < definitions.size() ? std::string_view(definitions[std::size_t(k - 1)])
                                                            : std::string_view();
        });
    }
}

ListRow ListRows::Row(const records::Bytes& bytes) const
{
    ListRow row;
    row.reserve(std::size_t(columns_));
    if (source_.kind() == records::FileKind::Alarm) {
        const records::AlarmRecord a = records::DecodeAlarmRecord(bytes);
        row.push_back({records::TimeCellText(a.time)});
        row.push_back({std::to_string(a.number), true});
        row.push_back({QString::fromStdU16String(a.text).toStdString()});
    } else {
        const records::BufferRecord b = records::DecodeBufferRecord(bytes);
        if (formatted_) {
            std::vector<std::string> cells =
                records::BufferListCells(b.time, b.words, cells_, records::CellsFor::Export);
            for (std::size_t c = 0; c < cells.size(); ++c)
                row.push_back({std::move(cells[c]), cells_.columns[c].source != 1 &&
                                                         records::IsDecimalFormat(cells_.columns[c].format)});
        } else {
            row.push_back({records::DateText(b.time)});
            row.push_back({records::TimeText(b.time)});
            for (const std::uint16_t w : b.words)
                row.push_back({std::to_string(w), true});
        }
    }
    // Pads with empty cells or cuts the excess: an unformatted buffer row has 2 + 10 = 12 cells,
    // and with five columns it keeps the first five.
    row.resize(std::size_t(columns_));
    return row;
}

std::optional<std::vector<ListRow>> ListRows::read(std::int64_t first, std::int64_t n)
{
    const auto records = source_.read(first, n);
    // One failed read gives no rows at all, never a partial block.
    if (!records)
        return std::nullopt;
    std::vector<ListRow> rows;
    rows.reserve(records->size());
    for (const records::Bytes& record : *records)
        rows.push_back(Row(record));
    return rows;
}

} // namespace tarvo::report
