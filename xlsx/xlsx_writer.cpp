/*
 * Writes .xlsx workbooks through libxlsxwriter. The constructor opens the workbook and its first
 * sheet, and every write call goes to the current sheet, set by the constructor or AddSheet. Each
 * library result passes through Check, which keeps only the first error. Format caches one
 * lxw_format per distinct CellStyle, and Close writes the file or deletes it when any step failed.
 * CellText, ReadDecimalNumber and DecimalFormat prepare text and numbers for cells.
 */
#include "xlsx/xlsx_writer.h"

#include <xlsxwriter.h>

#include <charconv>
#include <cstdio>

namespace tarvo::xlsx {

// Skips continuation bytes (10xxxxxx) and counts one unit per lead byte, or two for a lead byte of
// 0xF0 or more. Once the count passes kMaxCellChars, the text is cut just before that lead byte,
// so no character is split.
std::string_view CellText(std::string_view utf8)
{
    std::size_t units = 0;
    for (std::size_t at = 0; at < utf8.size(); ++at) {
        const auto byte = static_cast<unsigned char>(utf8[at]);
        if ((byte & 0xC0) == 0x80)
            continue;
        // A character of four bytes is two UTF-16 units.
        units += byte >= 0xF0 ? 2 : 1;
        if (units > std::size_t(kMaxCellChars))
            return utf8.substr(0, at);
    }
    return utf8;
}

// Checks the shape on the text without its "-", counts significant digits, then parses the whole
// text, sign included. For example, "-12.50" gives whole "12", fraction "50", 4 significant digits
// and 2 decimals, while "0.0012" counts only the 1 and the 2.
std::optional<DecimalNumber> ReadDecimalNumber(std::string_view text)
{
    constexpr int kSignificantDigits = 15;
    std::string_view digits = text;
    if (digits.starts_with('-'))
        digits.remove_prefix(1);
    const std::size_t point = digits.find('.');
    const std::string_view whole = digits.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
    const auto allDigits = [](std::string_view s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!allDigits(whole) || (whole.size() > 1 && whole.front() == '0'))
        return std::nullopt;
    // A point with nothing after it, as in "1.", leaves fraction empty, which allDigits rejects.
    if (point != std::string_view::npos && !allDigits(fraction))
        return std::nullopt;
    // Significant digits run from the first digit that is not 0 to the last one shown.
    int significant = 0;
    bool seen = false;
    for (const char c : digits) {
        seen = seen || (c >= '1' && c <= '9');
        significant += seen && c != '.';
    }
    // seen stays false for a text of zeros only; with a leading "-" that would be a negative zero.
    if (significant > kSignificantDigits || fraction.size() > std::size_t(kSignificantDigits) ||
        (!seen && text.starts_with('-')))
        return std::nullopt;
    DecimalNumber number;
    number.decimals = int(fraction.size());
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number.value);
    // from_chars must consume the whole text; otherwise the text stays a string.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

std::string DecimalFormat(int decimals)
{
    // 3 gives "0.000"; zero or a negative count gives "0".
    return decimals > 0 ? "0." + std::string(std::size_t(decimals), '0') : "0";
}

XlsxWriter::XlsxWriter(const std::string& path, const Options& options) : path_(path)
{
    lxw_workbook_options opts{};
    opts.constant_memory = options.constantMemory ? LXW_TRUE : LXW_FALSE;
    // An empty folder passes null so the library uses the system's. The const_cast is there only
    // because the field is a char pointer.
    opts.tmpdir = options.temporaryFolder.empty() ? nullptr : const_cast<char*>(options.temporaryFolder.c_str());
    opts.use_zip64 = LXW_TRUE;
    book_ = workbook_new_opt(path.c_str(), &opts);
    // On failure book_ and sheet_ stay null, so Ok() is false, every write does nothing and Close
    // returns false.
    if (!book_) {
        error_ = "cannot create the workbook " + path;
        return;
    }
    sheet_ = workbook_add_worksheet(book_, options.sheetName.empty() ? nullptr : options.sheetName.c_str());
    if (!sheet_)
        error_ = "cannot add a worksheet";
}

XlsxWriter::~XlsxWriter()
{
    if (!book_)
        return;
    // A workbook its owner did not close was given up (an export that failed half way): none of it reaches the
    // disk. The library frees a workbook without its sheets' scratch files, which are closed here.
    lxw_worksheet* sheet = nullptr;
    LXW_FOREACH_WORKSHEET(sheet, book_)
    {
        if (sheet->optimize_tmpfile) {
            std::fclose(sheet->optimize_tmpfile);
            sheet->optimize_tmpfile = nullptr;
        }
    }
    lxw_workbook_free(book_);
}

// A failed sheet leaves sheet_ null, and later writes are skipped until another AddSheet succeeds.
// Its error is kept only if no earlier error exists.
void XlsxWriter::AddSheet(const std::string& name)
{
    if (!book_)
        return;
    sheet_ = workbook_add_worksheet(book_, name.empty() ? nullptr : name.c_str());
    if (!sheet_ && error_.empty())
        error_ = "cannot add a worksheet";
}

// Only the first failure is recorded, as "what: library message", for example "cell: ...". Later
// failures leave it unchanged.
void XlsxWriter::Check(int result, const char* what)
{
    if (result != LXW_NO_ERROR && error_.empty())
        error_ = std::string(what) + ": " + lxw_strerror(static_cast<lxw_error>(result));
}

// The map is ordered by CellStyle's defaulted <=> and searched first, so a new format is added to
// the workbook only for an unseen style. This is reached only from write calls that found sheet_
// set, so book_ is open.
lxw_format* XlsxWriter::Format(const CellStyle& style)
{
    if (const auto it = formats_.find(style); it != formats_.end())
        return it->second;
    lxw_format* format = workbook_add_format(book_);
    if (!style.fontName.empty())
        format_set_font_name(format, style.fontName.c_str());
    format_set_font_size(format, style.fontSize);
    if (style.bold)
        format_set_bold(format);
    if (style.colour != kAutomaticColour) {
        // The library takes 0 for "no colour" and has a value of its own for black.
        const lxw_color_t rgb = style.colour & 0xFFFFFF;
        format_set_font_color(format, rgb == 0 ? lxw_color_t(LXW_COLOR_BLACK) : rgb);
    }
    switch (style.horizontal) {
    case Align::General: break;
    case Align::Left: format_set_align(format, LXW_ALIGN_LEFT); break;
    case Align::Centre: format_set_align(format, LXW_ALIGN_CENTER); break;
    case Align::Right: format_set_align(format, LXW_ALIGN_RIGHT); break;
    }
    // A second format_set_align call adds vertical centring to any horizontal alignment set above.
    if (style.verticalCentre)
        format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
    if (style.border)
        format_set_border(format, LXW_BORDER_THIN);
    if (!style.numberFormat.empty())
        format_set_num_format(format, style.numberFormat.c_str());
    formats_.emplace(style, format);
    return format;
}

void XlsxWriter::SetColumnWidth(int firstColumn, int lastColumn, double width)
{
    if (sheet_)
        Check(worksheet_set_column(sheet_, lxw_col_t(firstColumn), lxw_col_t(lastColumn), width, nullptr),
              "column width");
}

void XlsxWriter::SetRowHeight(int row, double height)
{
    if (sheet_)
        Check(worksheet_set_row(sheet_, lxw_row_t(row), height, nullptr), "row height");
}

void XlsxWriter::WriteString(int row, int column, std::string_view text, const CellStyle& style)
{
    if (!sheet_)
        return;
    // The copy gives the C API a NUL-terminated string. An empty text becomes a blank cell, so its
    // style, such as a border, still shows.
    const std::string value(text);
    if (value.empty())
        Check(worksheet_write_blank(sheet_, lxw_row_t(row), lxw_col_t(column), Format(style)), "cell");
    else
        Check(worksheet_write_string(sheet_, lxw_row_t(row), lxw_col_t(column), value.c_str(), Format(style)),
              "cell");
}

void XlsxWriter::WriteNumber(int row, int column, double value, const CellStyle& style)
{
    if (sheet_)
        Check(worksheet_write_number(sheet_, lxw_row_t(row), lxw_col_t(column), value, Format(style)), "cell");
}

void XlsxWriter::WriteBlank(int row, int column, const CellStyle& style)
{
    if (sheet_)
        Check(worksheet_write_blank(sheet_, lxw_row_t(row), lxw_col_t(column), Format(style)), "cell");
}

void XlsxWriter::Merge(int firstRow, int firstColumn, int lastRow, int lastColumn, std::string_view text,
                       const CellStyle& style)
{
    if (!sheet_)
        return;
    // A range of one cell is written as a plain cell rather than merged.
    if (firstRow == lastRow && firstColumn == lastColumn) {
        WriteString(firstRow, firstColumn, text, style);
        return;
    }
    const std::string value(text);
    Check(worksheet_merge_range(sheet_, lxw_row_t(firstRow), lxw_col_t(firstColumn), lxw_row_t(lastRow),
                                lxw_col_t(lastColumn), value.c_str(), Format(style)),
          "merged range");
}

bool XlsxWriter::Close()
{
    // With no workbook (creation failed, or Close already ran), the result is false.
    if (!book_)
        return false;
    const lxw_error result = workbook_close(book_);
    // The pointers are cleared right after closing, so the destructor frees nothing twice and
    // later writes do nothing.
    book_ = nullptr;
    sheet_ = nullptr;
    Check(result, "writing the workbook");
    // Any error, from earlier calls or from closing, deletes whatever was written at path_.
    if (!error_.empty())
        std::remove(path_.c_str());
    return error_.empty();
}

} // namespace tarvo::xlsx
