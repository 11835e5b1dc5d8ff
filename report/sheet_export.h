// Tabrix's sheet export: a list's rows written into a new .xlsx workbook with the title merged over the columns,
// the column captions, and the rows under borders. A record buffer job that carries per-column formats shows
// the joined date and time and each column's value formatted by its definition; any other job shows the fields
// of each record as they stand.
#pragma once

#include "protocol/export_request.h"
#include "report/record_source.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace tarvo::report {

// The texts of the state and on/off columns (by value mod 5 and mod 2).
inline const QStringList kStateTexts = {QStringLiteral("***"), QStringLiteral("LOCK"), QStringLiteral("ACC"),
                                        QStringLiteral("ON"), QStringLiteral("ST")};
inline const QStringList kOnOffTexts = {QStringLiteral("OFF"), QStringLiteral("ON")};

// A leading "-" removed, then left-padded with "0" to n characters.
QString ZeroPadLeft(QString text, int n);
// The integer in text with d decimals (1 .. 9) put in; d 0 the integer itself; d above 9 the text unchanged.
QString InsertDecimalPoint(const QString& text, int d);

// One formatted data column, from its column definition.
struct ColumnSlot {
    int field = 0;          // the record word the value starts at
    bool wide = false;      // 32 bits: the high half in the next word
    int format = 0;         // 0 decimal, 1 signed decimal, 2 hexadecimal, other: empty
    int digits = 0;         // the last digits characters are shown; 0 shows all
    int decimals = 0;
};

struct BufferColumns {
    bool joined = false;    // the first sheet column joins the date and the time
    int joinMode = 0;
    std::vector<ColumnSlot> dataColumns;   // the data columns, in sheet order after the joined one
};

// Reads definitions 5, 8, .., 47 of a request (the joined column and data columns 2 .. 15).
BufferColumns ReadColumnDefinitions(const std::vector<std::string>& definitions);
// The date and time joined by the join mode: 0 time alone, 2 " ", 3 "-", 4 "/", 5 two blanks, other date alone.
QString JoinedText(const QString& date, const QString& time, int joinMode);
// The text of a data column at sheet column (from 1) for a record's words.
QString FormatColumn(const ColumnSlot& slot, const std::array<std::uint16_t, records::kRecordWords>& words,
                     int sheetColumn);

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
};

// Writes the job's rows from source into a new workbook at path. progress gets (records written, records in
// all) now and then; count gets the record count once it is known (before the rows).
SheetResult WriteSheet(const QString& path, const exporting::ExportRequest& request, const QString& title,
                       const SheetOptions& options, RecordSource& source,
                       const std::function<void(std::int64_t count)>& count = {},
                       const std::function<void(std::int64_t done, std::int64_t total)>& progress = {});

} // namespace tarvo::report
