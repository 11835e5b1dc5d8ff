// Reads the first sheet (in tab order) of a spreadsheet workbook row by row: .xlsx through our own reader (the zip
// container through libarchive, the parts through QXmlStreamReader), old .xls through libfreexl. The kind is told by
// the file's first bytes, not by its name. Rows reach the caller as they are read, so a large sheet is never held
// whole; only the shared-string table of an .xlsx stays in memory while its sheet is read, and only up to a cap.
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

// Caps on what one workbook may make the reader take in. A part over its size cap, an XML token (a text run, a
// tag) over its cap, a shared-string table over what may be held, or a cell text over its length fails the read
// with a message that names the part, or the row and column of the cell.
struct WorkbookLimits {
    std::int64_t smallPartBytes = 16ll << 20;       // package and workbook relationships, the workbook part
    std::int64_t sharedStringsBytes = 256ll << 20;  // uncompressed bytes of the shared-string part
    std::int64_t sheetBytes = 1ll << 30;
    std::int64_t tokenBytes = 1ll << 20;            // one XML token as it is read
    std::int64_t sharedStringsHeldBytes = 128ll << 20;   // the shared-string table as held while the sheet is read
    int maxTextChars = 32767;                       // one cell's text, as long as a spreadsheet program allows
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
bool ReadFirstXlsSheet(const QString& path, const WorkbookRowSink& sink, QString* error,
                       const WorkbookLimits& limits = {});

// The letters of a 0-based column (0 -> "A", 27 -> "AB").
QString ColumnName(int column);
// The reading's error for a cell text over maxChars characters.
QString TextTooLong(int rowNumber, int column, int maxChars);

// 0-based column of a cell reference's letters ("A1" -> 0, "AB7" -> 27); -1 when it has none.
int ColumnOfCellReference(QStringView reference);

} // namespace tarvo
