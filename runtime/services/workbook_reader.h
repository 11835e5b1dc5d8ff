// Reads the first sheet (in tab order) of a spreadsheet workbook row by row: .xlsx through our own reader (the zip
// container through libarchive, the parts through QXmlStreamReader), old .xls through libfreexl. The kind is told by
// the file's first bytes, not by its name. Rows reach the caller as they are read, so a large sheet is never held
// whole; only the shared-string table of an .xlsx stays in memory while its sheet is read.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace tarvo {

struct WorkbookCell {
    enum class Kind { Empty, Number, Text };
    Kind kind = Kind::Empty;
    double number = 0;
    QString text;
};

// One sheet row; index 0 is column A. Cells not present in the sheet are Empty.
using WorkbookRow = std::vector<WorkbookCell>;

// Called for each row that holds at least one cell, in sheet order, with its 1-based row number. Returning false
// stops the reading; ReadFirstSheet then returns false and leaves the error text to the sink's owner.
using WorkbookRowSink = std::function<bool(int rowNumber, const WorkbookRow& cells)>;

// Caps on what one workbook may make the reader take in (uncompressed bytes of an .xlsx part). A part over its cap
// fails the read with a message that names it.
struct WorkbookLimits {
    std::int64_t smallPartBytes = 16ll << 20;       // package and workbook relationships, the workbook part
    std::int64_t sharedStringsBytes = 256ll << 20;
    std::int64_t sheetBytes = 1ll << 30;
    int maxColumns = 16384;                          // column XFD
    int maxRows = 1048576;
};

// Reads the first sheet. False with *error set when the file cannot be read as a workbook (or false with *error
// untouched when the sink stopped it).
bool ReadFirstSheet(const QString& path, const WorkbookRowSink& sink, QString* error,
                    const WorkbookLimits& limits = {});

// The two readers, for callers that know the kind already.
bool ReadFirstXlsxSheet(const QString& path, const WorkbookRowSink& sink, QString* error,
                        const WorkbookLimits& limits = {});
bool ReadFirstXlsSheet(const QString& path, const WorkbookRowSink& sink, QString* error);

// 0-based column of a cell reference's letters ("A1" -> 0, "AB7" -> 27); -1 when it has none.
int ColumnOfCellReference(QStringView reference);

} // namespace tarvo
