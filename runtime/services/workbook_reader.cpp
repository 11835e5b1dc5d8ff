// Chooses the reader by the file's first bytes, and the old .xls side through libfreexl.
#include "runtime/services/workbook_reader.h"

#include "platform/core/plain_file.h"

#include <QFile>

#include <freexl.h>

#include <algorithm>
#include <memory>

namespace tarvo {
namespace {

// Deleter for the handle that freexl_open returns, so that every return below closes the workbook.
struct FreeXlCloser {
    void operator()(const void* handle) const { freexl_close(handle); }
};

} // namespace

QString ColumnName(int column)
{
    QString name;
    // Bijective base 26, with c one more than the column. Each step takes a letter from (c-1)%26
    // and goes on with (c-1)/26. Column 27 gives c = 28 and the letter B (27%26 = 1); then c = 1
    // gives A, so the result is "AB".
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(u'A' + (c - 1) % 26));
    return name;
}

QString TextTooLong(int rowNumber, int column, int maxChars)
{
    // %1 is used twice, once alone and once after the column letters: row 5, column 2 and cap 10
    // give "row 5: cell C5 holds a text of more than 10 characters".
    return QStringLiteral("row %1: cell %2%1 holds a text of more than %3 characters")
        .arg(QString::number(rowNumber), ColumnName(column), QString::number(maxChars));
}

QString ReadingStopped() { return QStringLiteral("the reading was stopped"); }

bool WorkbookColumnChoice::Takes(int column) const
{
    // An empty list takes every column; otherwise the list is searched linearly for each cell.
    return columns.empty() || std::find(columns.begin(), columns.end(), column) != columns.end();
}

int WorkbookColumnChoice::TextCap(const WorkbookLimits& limits) const
{
    // When no columns are chosen, the choice's own cap is ignored; it can only tighten the limit
    // once columns are chosen.
    return columns.empty() ? limits.maxTextChars : std::min(limits.maxTextChars, maxTextChars);
}

bool ReadFirstXlsSheet(const QString& path, const WorkbookRowSink& sink, QString* error, const WorkbookLimits& limits,
                       const WorkbookColumnChoice* choice)
{
    // A null choice stands for one with no columns, which takes every cell under the cap of the
    // limits.
    const WorkbookColumnChoice everything;
    if (!choice)
        choice = &everything;
    const void* raw = nullptr;
    const int opened = freexl_open(QFile::encodeName(path).constData(), &raw);
    // The handle is wrapped at once so that every return closes it; unique_ptr calls the closer
    // only when raw is non-null.
    std::unique_ptr<const void, FreeXlCloser> handle(raw);
    if (opened != FREEXL_OK || !raw) {
        *error = QStringLiteral("the file cannot be read as an Excel 97-2003 workbook (code %1)").arg(opened);
        return false;
    }
    unsigned int sheets = 0;
    // A workbook with no sheets is an error, not a read that yields zero rows.
    if (freexl_get_info(raw, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0) {
        *error = QStringLiteral("the workbook has no sheet");
        return false;
    }
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_select_active_worksheet(raw, 0) != FREEXL_OK ||
        freexl_worksheet_dimensions(raw, &rows, &columns) != FREEXL_OK) {
        *error = QStringLiteral("the first sheet of the workbook cannot be read");
        return false;
    }
    WorkbookRow row;
    // r and c are 0-based for freexl; the sink and the messages get r + 1 and c + 1.
    for (unsigned int r = 0; r < rows; ++r) {
        // The stop flag is checked once per row, so a row that has begun is always finished before
        // the reading ends.
        if (StopRequested(limits)) {
            *error = ReadingStopped();
            return false;
        }
        // Each row is reset to the sheet's full width, so the cells after the last filled one are
        // present as Empty entries.
        row.assign(columns, WorkbookCell{});
        bool content = false;
        // The cap is worked out again for each row because the sink may change the choice between
        // rows.
        const int cap = choice->TextCap(limits);
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue value;
            if (freexl_get_cell_value(raw, r, c, &value) != FREEXL_OK) {
                *error = QStringLiteral("cell %1 of row %2 cannot be read").arg(c + 1).arg(r + 1);
                return false;
            }
            if (!choice->Takes(c)) {
                // Left empty, but a filled cell still makes its row one that is handed over.
                const bool text = value.type == FREEXL_CELL_TEXT || value.type == FREEXL_CELL_SST_TEXT ||
                                  value.type == FREEXL_CELL_DATE || value.type == FREEXL_CELL_DATETIME ||
                                  value.type == FREEXL_CELL_TIME;
                // A number, or a non-empty text, date or time, in a skipped column still counts. A
                // row whose only content lies in skipped columns is therefore handed to the sink,
                // with those cells Empty.
                content = content || value.type == FREEXL_CELL_INT || value.type == FREEXL_CELL_DOUBLE ||
                          (text && value.value.text_value && *value.value.text_value);
                continue;
            }
            WorkbookCell& cell = row[c];
            switch (value.type) {
            case FREEXL_CELL_INT:
                cell.kind = WorkbookCell::Kind::Number;
                cell.number = value.value.int_value;
                break;
            case FREEXL_CELL_DOUBLE:
                cell.kind = WorkbookCell::Kind::Number;
                cell.number = value.value.double_value;
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                // Dates and times arrive as text and are kept as text cells; an empty or null
                // string leaves the cell Empty.
                if (value.value.text_value && *value.value.text_value) {
                    cell.kind = WorkbookCell::Kind::Text;
                    cell.text = QString::fromUtf8(value.value.text_value);
                    // The length is counted in the UTF-16 units of the decoded QString.
                    if (cell.text.size() > cap) {
                        *error = TextTooLong(static_cast<int>(r) + 1, c, cap);
                        return false;
                    }
                }
                break;
            default:
                break;
            }
            content = content || cell.kind != WorkbookCell::Kind::Empty;
        }
        // A row with no content is not passed on. A false from the sink ends the read and leaves
        // *error as it was.
        if (content && !sink(static_cast<int>(r) + 1, row))
            return false;
    }
    return true;
}

bool ReadFirstSheet(const QString& path, const WorkbookRowSink& sink, QString* error, const WorkbookLimits& limits,
                    const WorkbookColumnChoice* choice)
{
    QByteArray magic;
    QString why;
    // Only the first 8 bytes are read, which is enough for either signature; a shorter file
    // matches neither.
    if (!platform::ReadPlainFile(path, magic, &why, nullptr, 8)) {
        *error = QStringLiteral("the file cannot be opened: %1").arg(why);
        return false;
    }
    // The 4-byte signature sends the file to the .xlsx reader and the 8-byte one to the .xls
    // reader; the file's extension plays no part.
    if (magic.startsWith("PK\x03\x04"))
        return ReadFirstXlsxSheet(path, sink, error, limits, choice);
    if (magic == QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return ReadFirstXlsSheet(path, sink, error, limits, choice);
    *error = QStringLiteral("the file is neither an .xlsx nor an .xls workbook");
    return false;
}

} // namespace tarvo
