/*
 * Writes a list's rows into a new xlsx workbook. It first asks the source for a record count, then
 * writes the title and caption rows, then reads rows in chunks of 4096 and writes them cell by
 * cell. When a sheet reaches the writer's row limit, it opens a new sheet and repeats the heading
 * there. Cells flagged as numbers that parse as decimals are written as numbers, each with a
 * cached style for its number of decimals; all other cells are written as strings. The returned
 * status names the stage that failed and carries the source's or the writer's error text.
 */
#include "report/sheet_export.h"

#include "xlsx/xlsx_writer.h"

#include <QDebug>
#include <algorithm>
#include <map>

// Ties the header's per-sheet record count to the writer's row limit minus the two heading rows,
// so the two values cannot drift apart.
static_assert(tarvo::report::kSheetRecords == tarvo::xlsx::kMaxRows - 2);

namespace tarvo::report {
namespace {

// Rows fetched per rows.read call; progress is reported once per chunk.
constexpr std::int64_t kChunk = 4096;

// A title or caption as a cell holds it: a longer text is cut, with a log line.
std::string CellText(const std::string& text, const char* what)
{
    // The writer returns the part a cell keeps, so a shorter result means the text was cut. A copy
    // is returned because the view refers into text.
    const std::string_view cut = xlsx::CellText(text);
    if (cut.size() < text.size())
        qWarning().noquote() << "Tabrix: the" << what << "is longer than a cell holds; its first"
                             << xlsx::kMaxCellChars << "characters are written";
    return std::string(cut);
}

} // namespace

SheetResult WriteSheet(const QString& path, const exporting::ExportRequest& request, const QString& title,
                       const SheetOptions& options, ListRows& rows, const std::function<void(std::int64_t)>& count,
                       const std::function<void(std::int64_t, std::int64_t)>& progress)
{
    SheetResult result;
    // An empty optional means the source could not count its records, so the function returns
    // before any workbook is created.
    const auto records = rows.count();
    if (!records) {
        result.status = SheetResult::Status::SourceFailed;
        result.error = rows.error();
        return result;
    }
    // Set early so that a later failure still reports the count; on success it is replaced by the
    // number actually written.
    result.records = *records;
    if (count)
        count(*records);

    // Columns beyond request.columns get an empty caption here and a default Column in head.
    const int n = rows.columns();
    const std::uint32_t dataRgb = xlsx::RgbFromBgr(options.dataColour);
    xlsx::XlsxWriter sheet(path.toStdString());

    // Title, captions and widths: every sheet begins with them.
    const std::string titleText = CellText(title.toStdString(), "title");
    std::vector<std::string> captions;
    for (int c = 0; c < n; ++c)
        captions.push_back(std::size_t(c) < request.columns.size()
                               ? CellText(request.columns[std::size_t(c)].caption, "column caption")
                               : std::string());
    // Writes rows 0 and 1 of the current sheet and counts the sheet. It runs for the first sheet
    // and again after each AddSheet.
    const auto head = [&] {
        // Row heights are the font size plus padding: a title size of 16 gives 26, and a data size
        // of 10 gives 18 at the caption row.
        sheet.SetRowHeight(0, options.titleSize + 10);
        sheet.Merge(0, 0, 0, n - 1, titleText,
                    {.fontName = "楷体_GB2312", .fontSize = double(options.titleSize), .bold = true,
                     .horizontal = xlsx::Align::Centre, .verticalCentre = true});
        sheet.SetRowHeight(1, options.dataSize + 8);
        for (int c = 0; c < n; ++c) {
            const exporting::Column column =
                std::size_t(c) < request.columns.size() ? request.columns[std::size_t(c)] : exporting::Column{};
            // List widths are scaled down by ten, so a width of 120 becomes 12.
            sheet.SetColumnWidth(c, c, column.width / 10);
            sheet.WriteString(1, c, captions[std::size_t(c)],
                              {.fontSize = double(options.dataSize),
                               .colour = options.columnColours ? xlsx::RgbFromBgr(column.colour) : dataRgb,
                               .horizontal = xlsx::Align::Centre, .verticalCentre = true, .border = true});
        }
        ++result.sheets;
    };
    head();
    // Errors from writing the heading are checked only once, here; a failure stops the export
    // before any rows are read.
    if (!sheet.Ok()) {
        result.status = SheetResult::Status::SetupFailed;
        result.error = QString::fromStdString(sheet.Error());
        return result;
    }

    // Rows, a chunk at a time; a full sheet goes on in the next one. A decimal value goes in as a number whose
    // format shows its decimals, so that the sheet shows the text the list shows and can still reckon with it.
    const xlsx::CellStyle data{.fontSize = double(options.dataSize), .colour = dataRgb,
                               .horizontal = xlsx::Align::Centre, .verticalCentre = true, .border = true};
    // Holds one style per decimal count, built from data on first use. Map references stay valid
    // as entries are added, so numberStyle can return a reference.
    std::map<int, xlsx::CellStyle> numberStyles;
    const auto numberStyle = [&](int decimals) -> const xlsx::CellStyle& {
        auto [at, added] = numberStyles.try_emplace(decimals, data);
        if (added)
            at->second.numberFormat = xlsx::DecimalFormat(decimals);
        return at->second;
    };
    std::int64_t written = 0;
    // Data starts on row 2, under the title and caption rows.
    int row = 2;
    for (std::int64_t first = 0; first < *records; first += kChunk) {
        // The last read is shortened: 10000 records are read as 4096, 4096 and 1808.
        const auto chunk = rows.read(first, std::min(kChunk, *records - first));
        if (!chunk) {
            result.status = SheetResult::Status::RowsFailed;
            result.error = rows.error();
            return result;
        }
        for (const ListRow& cells : *chunk) {
            // Row kMaxRows is one past the last row, so each sheet takes kMaxRows minus 2 records,
            // which is exactly kSheetRecords.
            if (row == xlsx::kMaxRows) {
                sheet.AddSheet();
                head();
                row = 2;
            }
            for (int c = 0; c < n; ++c) {
                // Each row must hold at least n cells; they are indexed without a check.
                const ListCell& cell = cells[std::size_t(c)];
                // Only cells flagged as numbers are parsed; one whose text does not parse is
                // written as a string.
                const auto number = cell.number ? xlsx::ReadDecimalNumber(cell.text) : std::nullopt;
                if (number)
                    sheet.WriteNumber(row, c, number->value, numberStyle(number->decimals));
                else
                    sheet.WriteString(row, c, cell.text, data);
            }
            ++row;
            ++written;
        }
        if (progress)
            progress(written, *records);
        // An empty chunk stops further reads even if the count promised more; the result then
        // reports only what was written.
        if (chunk->empty())
            break;
    }
    // A failure while closing the workbook is reported as a row failure.
    if (!sheet.Close()) {
        result.status = SheetResult::Status::RowsFailed;
        result.error = QString::fromStdString(sheet.Error());
        return result;
    }
    result.records = written;
    result.status = SheetResult::Status::Written;
    return result;
}

} // namespace tarvo::report
