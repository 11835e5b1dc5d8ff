// The export request: the text by which TARVO hands a print or export job to Tabrix (through the clipboard).
// One builder and one parser serve every writer (the record buffer window, the page picture print, the list
// pop-up) and the reader in Tabrix. Plain C++; texts are UTF-8, lines end with CR LF.
//
// Line layout (numbered from 0):
//   0  "OPExport#" + mode letter (E sheet, P list report, B picture) + language digit ("0" Chinese, "1" English)
//   1  title
// A list job (E or P):
//   2  the data file the rows come from (a record buffer file or the alarm file; never a query or a connection)
//   3  n, the number of columns
//   4  the list type: "0" .. "3" (empty: no column lines)
//   5  kept empty (the place of a query in older requests; never read)
//   types "0" and "3": n groups of three lines (colour, width, caption) on lines 6 .. 3n+5, then, when the job
//     carries a record list's column formats, line 3n+6 the buffer number b (13 .. 24 names record buffer
//     b - 12), line 3n+7 the buffer's data file and lines 3n+8 .. 3n+73 the list's 66 parameter texts (at most 30
//     characters each; only the column definitions among them are filled: see record_list_cells.h);
//   types "1" and "2": n pairs of lines (colour, width) on lines 6 .. 2n+5, then the n captions on lines
//     2n+6 .. 3n+5.
// A picture job (B):
//   2, 3  the picture's width and height in pixels.
// A colour is six hexadecimal digits of a 0x00BBGGRR value (blue high, red low), a width four hexadecimal digits.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::exporting {

inline constexpr char kHead[] = "OPExport#";
inline constexpr int kMaxColumns = 15;
inline constexpr int kDefinitionCount = 66;
inline constexpr int kDefinitionChars = 30;
inline constexpr int kDefaultPictureWidth = 320;
inline constexpr int kDefaultPictureHeight = 240;
// The buffer numbers that name record buffers 1 .. 12.
inline constexpr int kFirstBufferNumber = 13;
inline constexpr int kLastBufferNumber = kFirstBufferNumber + 11;

// The longest request a writer makes is a list job of type "0" or "3" with 15 columns and its formats: lines
// 0 .. 5, three lines a column, the buffer number, the buffer's file and 66 definitions, 119 lines. None of its
// fields is longer than a file path (4,096 bytes at most: the data file, the buffer's file); the project's texts
// (title, captions) and the definitions are far shorter. 119 lines of 4,096 bytes and their line ends take under
// 512 KB, so a text longer than that is no request, and is refused before its lines are looked at.
inline constexpr int kMaxRequestLines = 6 + 3 * kMaxColumns + 2 + kDefinitionCount;
inline constexpr std::size_t kMaxFieldBytes = 4096;
inline constexpr std::size_t kMaxRequestBytes = 512 * 1024;
static_assert(kMaxRequestLines * (kMaxFieldBytes + 2) <= kMaxRequestBytes);

enum class Mode : char { Sheet = 'E', ListReport = 'P', Picture = 'B' };

struct Column {
    std::uint32_t colour = 0;   // 0x00BBGGRR
    int width = 0;              // 0 .. 0xFFFF
    std::string caption;
    bool operator==(const Column&) const = default;
};

struct ExportRequest {
    Mode mode = Mode::Sheet;
    int languageDigit = 0;      // 0 Chinese texts, 1 English texts
    std::string title;

    // List jobs.
    std::string dataFile;
    std::string listType = "0";
    std::vector<Column> columns;
    int bufferNumber = 0;       // line 3n+6 as written; 0: the job carries no per-column formats
    std::string bufferFile;     // line 3n+7
    std::vector<std::string> definitions;   // up to 66: the record list's parameter texts P1 .. P66

    // Picture jobs.
    int pictureWidth = kDefaultPictureWidth;
    int pictureHeight = kDefaultPictureHeight;

    bool IsList() const { return mode != Mode::Picture; }
    // True for list types "0" and "3", whose columns take three lines each.
    bool ThreeLineColumns() const;
    // The record buffer whose list formats the job carries: 13 .. 24 name buffers 1 .. 12, any other number
    // none (the job is then written as a plain list of the file's fields).
    int FormattedBuffer() const
    {
        return bufferNumber >= kFirstBufferNumber && bufferNumber <= kLastBufferNumber
                   ? bufferNumber - kFirstBufferNumber + 1
                   : 0;
    }
    bool operator==(const ExportRequest&) const = default;
};

// The request text. Line breaks inside a field become blanks so that no field can shift the lines after it;
// more than 15 columns or 66 definitions are not written, a list without columns gets one empty column (the
// reader's count is 1 .. 15), definitions are cut to 30 characters.
std::string BuildRequest(const ExportRequest& request);

struct ParseResult {
    enum class Status {
        Request,      // request holds what was read (a list job that stops early keeps what it has)
        NotRequest,   // no text or no "OPExport#" head: nothing to do and nothing to say
        BadRequest,   // a head with an unknown mode letter or language digit, or a text longer than any request;
                      // error says which
    };
    Status status = Status::NotRequest;
    ExportRequest request;
    std::string error;
    // The request's text ran out before its last line (a list job without the tail of formats ends here too).
    bool stoppedEarly = false;
};

// Reads a request. The head is checked first, then the length (kMaxRequestBytes at most); the lines are taken one
// by one as they are needed, never split all at once. The column count is clamped to 1 .. 15 (a count that is not
// a number counts 1); the lines are found by the clamped count. A picture size that is not a positive number takes
// 320 by 240.
ParseResult ParseRequest(std::string_view text);

// Six hex digits of a colour / four of a width, as the request writes them.
std::string ColourDigits(std::uint32_t colour);
std::string WidthDigits(int width);

// The value of the hexadecimal digits in characters from .. from + count - 1 (1-based) of text; 0 when any of
// them is missing or not a hexadecimal digit.
std::uint32_t HexSubValue(std::string_view text, int from, int count);

} // namespace tarvo::exporting
