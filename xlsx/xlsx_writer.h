// Writing .xlsx workbooks: styled cells, merged ranges, column widths and row heights on one sheet or several. In
// constant-memory mode (the default) each row is written out as soon as a later row is begun, so a workbook of
// any length takes the same memory; rows must then be written in order, and a cell written behind the current
// row is an error that Close() reports. Colours are 0xRRGGBB here; RgbFromBgr() converts the system's 0x00BBGGRR
// values.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace tarvo::xlsx {

constexpr std::uint32_t RgbFromBgr(std::uint32_t bgr)
{
    return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

enum class Align : std::uint8_t { General, Left, Centre, Right };

// A sheet's rows (counted from 0: 0 .. kMaxRows - 1) and the characters a cell holds.
inline constexpr int kMaxRows = 1048576;
inline constexpr int kMaxCellChars = 32767;

// The longest start of a UTF-8 text that a cell holds: at most kMaxCellChars UTF-16 units, cut between characters.
std::string_view CellText(std::string_view utf8);

// A text that a cell keeps as a number showing the same text: an optional "-", an integer part without leading
// zeros ("0" alone allowed), optionally "." and decimals; at most 15 significant digits, so that the number holds
// every digit, and at most 15 decimals; not a negative zero (a sheet shows no sign on zero). "007", "+1", "1e3", " 1", "1.", "-0.00" and
// texts with more digits stay texts.
struct DecimalNumber {
    double value = 0;
    int decimals = 0;   // digits after the point
};
std::optional<DecimalNumber> ReadDecimalNumber(std::string_view text);
// The number format that shows a number with that many decimals: "0", "0.0", "0.00", ...
std::string DecimalFormat(int decimals);

// A font colour that leaves the colour to the reader's default.
inline constexpr std::uint32_t kAutomaticColour = 0xFF000000;

struct CellStyle {
    std::string fontName;        // empty: the workbook's default font
    double fontSize = 11;
    bool bold = false;
    std::uint32_t colour = kAutomaticColour;   // font colour, 0xRRGGBB
    Align horizontal = Align::General;
    bool verticalCentre = false;
    bool border = false;         // a thin line on all four sides
    std::string numberFormat;    // empty: the sheet's general format
    auto operator<=>(const CellStyle&) const = default;
};

class XlsxWriter {
public:
    struct Options {
        bool constantMemory = true;
        std::string temporaryFolder;   // empty: the system's
        std::string sheetName;         // the first sheet's name; empty: "Sheet1"
    };

    // Opens path for writing (nothing is on the disk until Close(); a writer destroyed without it leaves no file).
    // Check Ok() before writing.
    XlsxWriter(const std::string& path, const Options& options);
    explicit XlsxWriter(const std::string& path) : XlsxWriter(path, Options{}) {}
    ~XlsxWriter();
    XlsxWriter(const XlsxWriter&) = delete;
    XlsxWriter& operator=(const XlsxWriter&) = delete;

    bool Ok() const { return sheet_ != nullptr && error_.empty(); }

    // Begins the next sheet (empty name: "Sheet" + its number); the calls below then write to it.
    void AddSheet(const std::string& name = {});

    // Rows and columns count from 0. Widths are in characters, heights in points.
    void SetColumnWidth(int firstColumn, int lastColumn, double width);
    void SetRowHeight(int row, double height);
    void WriteString(int row, int column, std::string_view text, const CellStyle& style = {});
    void WriteNumber(int row, int column, double value, const CellStyle& style = {});
    void WriteBlank(int row, int column, const CellStyle& style);
    // Merges the range and puts text into it (a range of one cell is just that cell).
    void Merge(int firstRow, int firstColumn, int lastRow, int lastColumn, std::string_view text,
               const CellStyle& style = {});

    // Writes the file. False with error() when it or any earlier call failed; a failed workbook leaves no file.
    bool Close();
    const std::string& Error() const { return error_; }

private:
    lxw_format* Format(const CellStyle& style);
    void Check(int result, const char* what);

    std::string path_;
    lxw_workbook* book_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    std::map<CellStyle, lxw_format*> formats_;
    std::string error_;
};

} // namespace tarvo::xlsx
