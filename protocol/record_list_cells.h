// How a record buffer list shows a record: which columns it shows, read from the list's parameter texts, and the
// text of each cell. The page's record lists and the report program's sheets and list reports all format their
// cells here, so an exported or printed list shows the cells the list shows on the page. Plain C++.
//
// Parameter texts (P1 .. P66 of the list slot, characters counted from 1, fields in hexadecimal digits):
//   P5, the time column:       1+1 the join code: how a sheet or a printed report joins the date and the time
//                              (kJoinSlash below), 13+1 shown (1 = on)
//   P(3j+2), data column j = 2 .. 15: 1+4 word offset (carried, not used), 5+1 data type (0 16-bit, 1 32-bit low
//                              word first, 2 32-bit floating point), 6+1 format (0 unsigned decimal, 1 signed
//                              decimal, 2 hexadecimal, 3 state text, 4 on/off text; any other code shows an
//                              empty cell), 7+1 digits kept, 8+1 decimals, 20+1 shown (1 = on)
// The shown columns are the time column (when shown) first, then the shown data columns in order of j; shown
// data column i (from 0) shows record word i.
#pragma once

#include "protocol/record_buffer_files.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::records {

using RecordWords = std::array<std::uint16_t, kRecordWords>;

inline constexpr int kListParameters = 66;
inline constexpr int kListColumns = 15;

// The texts of the state and on/off formats, by value mod 5 and mod 2.
inline constexpr std::array<std::string_view, 5> kStateTexts = {"***", "LOCK", "ACC", "ON", "ST"};
inline constexpr std::array<std::string_view, 2> kOnOffTexts = {"OFF", "ON"};

struct BufferColumnFormat {
    int dataType = 0;   // 0 16-bit, 1 32-bit (low word first), 2 32-bit floating point
    int format = 0;     // 0 unsigned decimal, 1 signed decimal, 2 hexadecimal, 3 state text, 4 on/off text
    int digits = 0;     // characters kept from the right; 0 keeps them all
    int decimals = 0;   // 0 .. 9; a larger count puts no point in
    int offset = 0;     // carried with the column, not used
    bool operator==(const BufferColumnFormat&) const = default;
};

struct BufferListColumn {
    int source = 1;               // 1 the time column, 2 .. 15 the data column of P(3j+2)
    BufferColumnFormat format;    // data columns only
    bool operator==(const BufferListColumn&) const = default;
};

// How the time column of an exported or printed list joins the record's date and time (the page always shows
// date "/" time): 0 the time alone, 2 a blank between, 3 "-", 4 "/", 5 two blanks, any other code the date alone.
inline constexpr int kJoinSlash = 4;

struct BufferListColumns {
    bool timeShown = false;
    int timeJoin = kJoinSlash;
    std::vector<BufferListColumn> columns;   // the shown columns in order
};

// True for the parameter texts that define a record list's columns: P5 and P(3j+2) for j = 2 .. 15.
bool IsColumnDefinition(int k);

// The columns a record list shows; parameter(k) gives P(k) (k = 1 .. 66) as it stands (empty when missing).
BufferListColumns ReadBufferListColumns(const std::function<std::string_view(int k)>& parameter);

// "2024-01-05", "08:05:09" and the time column's "2024-01-05/08:05:09".
std::string DateText(const RecordTime& t);
std::string TimeText(const RecordTime& t);
std::string TimeCellText(const RecordTime& t);
// The date and the time joined by a join code (above).
std::string JoinedTimeText(const RecordTime& t, int join);

// The text of record word `word` (0 .. 9) by the format; empty when the word (or, for 32-bit types, the word
// after it) is not part of the record.
std::string FormatBufferCell(const RecordWords& words, int word, const BufferColumnFormat& format);

// True for the formats that show a value in decimal (unsigned and signed).
constexpr bool IsDecimalFormat(const BufferColumnFormat& f) { return f.format == 0 || f.format == 1; }

// Where a record's cells are shown: the page list shows its time column as date "/" time, a sheet or a printed
// report joins them by the list's join code.
enum class CellsFor { Page, Export };

// A record's cells, one a shown column.
std::vector<std::string> BufferListCells(const RecordTime& time, const RecordWords& words,
                                         const BufferListColumns& columns, CellsFor where = CellsFor::Page);

} // namespace tarvo::records
