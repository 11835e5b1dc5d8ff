// Reads the first sheet (in tab order) of a spreadsheet workbook row by row: .xlsx through our own reader (the zip
// container through libarchive, the parts through QXmlStreamReader), old .xls through libfreexl. The kind is told by
// the file's first bytes, not by its name. Rows reach the caller as they are read, so a large sheet is never held
// whole; only the shared-string table of an .xlsx stays in memory while its sheet is read, and only up to a cap.
#pragma once

#include <QString>
#include <atomic>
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
// tag) over its cap, elements nested deeper than maxDepth, a shared-string table over what may be held, or a cell
// text over its length fails the read with a message that names the part, or the row and column of the cell.
struct WorkbookLimits {
    std::int64_t smallPartBytes = 16ll << 20;       // package and workbook relationships, the workbook part
    std::int64_t sharedStringsBytes = 256ll << 20;  // uncompressed bytes of the shared-string part
    std::int64_t sheetBytes = 1ll << 30;
    std::int64_t tokenBytes = 1ll << 20;            // one XML token as it is read
    int maxDepth = 64;                              // elements open at once in a part (a sheet needs 7 or so)
    std::int64_t sharedStringsHeldBytes = 128ll << 20;   // the shared-string table as held while the sheet is read
    int maxTextChars = 32767;                       // one cell's text, as long as a spreadsheet program allows
    int maxColumns = 16384;                          // column XFD
    int maxRows = 1048576;
    // Not a cap but a bound all the same: once set (from any thread) the reading ends at its next XML token or
    // row, failing with "the reading was stopped".
    const std::atomic<bool>* stop = nullptr;
};

// The columns a reading takes from a sheet, consulted at each cell, so that a sink may choose them as it goes (once
// row 1 has named them, say). With no columns chosen every cell is taken and its text held to
// WorkbookLimits::maxTextChars. Once some are chosen only their cells are taken, each text held to the smaller of
// the two caps; a cell of any other column is skipped unread: none of its text is held and nothing in it fails the
// reading (its XML tokens still count against WorkbookLimits::tokenBytes).
struct WorkbookColumnChoice {
    std::vector<int> columns;   // 0-based
    int maxTextChars = 32767;

    bool Takes(int column) const;
    // The cap on the text of a cell of a taken column.
    int TextCap(const WorkbookLimits& limits) const;
};

// Reads the first sheet. False with *error set when the file cannot be read as a workbook (or false with *error
// untouched when the sink stopped it).
bool ReadFirstSheet(const QString& path, const WorkbookRowSink& sink, QString* error,
                    const WorkbookLimits& limits = {}, const WorkbookColumnChoice* choice = nullptr);

// The two readers, for callers that know the kind already.
bool ReadFirstXlsxSheet(const QString& path, const WorkbookRowSink& sink, QString* error,
                        const WorkbookLimits& limits = {}, const WorkbookColumnChoice* choice = nullptr);
bool ReadFirstXlsSheet(const QString& path, const WorkbookRowSink& sink, QString* error,
                       const WorkbookLimits& limits = {}, const WorkbookColumnChoice* choice = nullptr);

// The letters of a 0-based column (0 -> "A", 27 -> "AB").
QString ColumnName(int column);
// The reading's error for a cell text over maxChars characters.
QString TextTooLong(int rowNumber, int column, int maxChars);
// The reading's error when WorkbookLimits::stop was set.
QString ReadingStopped();
inline bool StopRequested(const WorkbookLimits& limits)
{
    return limits.stop && limits.stop->load(std::memory_order_relaxed);
}

// 0-based column of a cell reference's letters ("A1" -> 0, "AB7" -> 27); -1 when it has none.
int ColumnOfCellReference(QStringView reference);

} // namespace tarvo
