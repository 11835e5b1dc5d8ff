/*
 * Turns a record list's parameter texts into its shown columns, and a record's time and data words
 * into the cell texts for those columns. ReadBufferListColumns reads the column definitions.
 * BufferListCells then takes a record's time, its words and those columns. It puts the time cell
 * first and passes each data column to FormatBufferCell with the word that matches the column's
 * position among the shown data columns. FormatBufferCell builds an integer from one word, two
 * words or a scaled single, then formats it; KeepLast and FixedDecimal cut the digits and place
 * the point.
 */
#include "protocol/record_list_cells.h"

#include "protocol/export_request.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tarvo::records {
namespace {

std::string Two(int v)
{
    char buf[8];
    // "%.2d" pads to at least two digits, so 5 gives "05".
    std::snprintf(buf, sizeof buf, "%.2d", v);
    return buf;
}

// Only the last n characters of a text stay (n 0 or less keeps it whole).
std::string KeepLast(std::string text, int n)
{
    // For example, "12345" with n = 3 keeps "345".
    if (n > 0 && text.size() > std::size_t(n))
        text.erase(0, text.size() - std::size_t(n));
    return text;
}

// The fixed-decimal rule: the integer in text with a point d digits from the right, "-" in front when the value
// was negative and the text lost its sign.
std::string FixedDecimal(const std::string& text, int d, bool negative)
{
    // With no point to place, only the lost sign is restored.
    if (d <= 0 || d > 9)
        return negative && !text.starts_with('-') ? '-' + text : text;
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // A text that does not parse wholly as an integer is returned unchanged, and no sign is added
    // to it.
    if (ec != std::errc() || end != text.data() + text.size())
        return text;
    std::int64_t scale = 1;
    for (int i = 0; i < d; ++i)
        scale *= 10;
    // The fraction is left-padded to d digits: "5" with d = 2 gives "0.05", and "1234" gives
    // "12.34".
    std::string fraction = std::to_string(std::llabs(v % scale));
    fraction.insert(0, std::size_t(d) - std::min(fraction.size(), std::size_t(d)), '0');
    std::string out = std::to_string(v / scale) + '.' + fraction;
    if (negative && !out.starts_with('-'))
        out.insert(0, 1, '-');
    return out;
}

int Field(std::string_view text, int from, int count) { return int(exporting::HexSubValue(text, from, count)); }

} // namespace

// This holds for 5 and for 8, 11, ..., 47, which is 3j+2 for j = 2 .. 15.
bool IsColumnDefinition(int k) { return k == 5 || (k >= 8 && k <= 3 * kListColumns + 2 && k % 3 == 2); }

BufferListColumns ReadBufferListColumns(const std::function<std::string_view(int k)>& parameter)
{
    BufferListColumns list;
    list.timeShown = Field(parameter(5), 13, 1) == 1;
    list.timeJoin = Field(parameter(5), 1, 1);
    if (list.timeShown)
        list.columns.push_back({1, {}});
    for (int j = 2; j <= kListColumns; ++j) {
        const std::string_view d = parameter(3 * j + 2);
        if (Field(d, 20, 1) != 1)
            continue;
        // The values follow the member order of BufferColumnFormat: data type from character 5,
        // format from 6, digits from 7, decimals from 8 and offset from characters 1..4.
        list.columns.push_back({j, {Field(d, 5, 1), Field(d, 6, 1), Field(d, 7, 1), Field(d, 8, 1), Field(d, 1, 4)}});
    }
    return list;
}

std::string DateText(const RecordTime& t) { return std::to_string(t.year) + '-' + Two(t.month) + '-' + Two(t.day); }

std::string TimeText(const RecordTime& t) { return Two(t.hour) + ':' + Two(t.minute) + ':' + Two(t.second); }

std::string TimeCellText(const RecordTime& t) { return DateText(t) + '/' + TimeText(t); }

std::string JoinedTimeText(const RecordTime& t, int join)
{
    switch (join) {
    case 0: return TimeText(t);
    case 2: return DateText(t) + ' ' + TimeText(t);
    case 3: return DateText(t) + '-' + TimeText(t);
    case 4: return DateText(t) + '/' + TimeText(t);
    case 5: return DateText(t) + "  " + TimeText(t);
    default: return DateText(t);
    }
}

std::string FormatBufferCell(const RecordWords& words, int word, const BufferColumnFormat& f)
{
    const bool wide = f.dataType == 1 || f.dataType == 2;
    // A 32-bit column needs word + 1 inside the record too, so its last usable word is
    // kRecordWords - 2.
    if (word < 0 || word + (wide ? 1 : 0) >= kRecordWords)
        return {};
    std::uint32_t bits = words[std::size_t(word)];
    if (wide)
        bits |= std::uint32_t(words[std::size_t(word) + 1]) << 16;
    std::int64_t value = bits;
    if (f.dataType == 2) {
        // The single is scaled by its decimals in single precision and rounded on its magnitude.
        float x = std::bit_cast<float>(bits);
        for (int i = 0; i < f.decimals; ++i)
            x *= 10.0f;
        if (!std::isfinite(x) || std::fabs(x) >= 9.2e18f)
            return {};
        // The decimals are applied here, so FixedDecimal only places the point. For example, 1.5
        // with one decimal becomes 15, shown as "1.5".
        const double r = std::nearbyint(std::fabs(double(x)));
        value = x < 0 ? -std::int64_t(r) : std::int64_t(r);
    }
    switch (f.format) {
    case 1: {
        // For the integer types the bits are reinterpreted as signed. For example, 0xFFFE becomes
        // -2, and with one decimal this gives "-0.2".
        if (f.dataType == 0)
            value = std::int16_t(bits);
        else if (f.dataType == 1)
            value = std::int32_t(bits);
        const bool negative = value < 0;
        return FixedDecimal(KeepLast(std::to_string(negative ? -value : value), f.digits), f.decimals, negative);
    }
    case 2: {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%.4X", unsigned(std::uint32_t(value)));
        return KeepLast(hex, f.digits);
    }
    // The modulo is kept non-negative, so a value of -1 selects the text at index 4.
    case 3: return std::string(kStateTexts[std::size_t((value % 5 + 5) % 5)]);
    case 4: return std::string(kOnOffTexts[std::size_t((value % 2 + 2) % 2)]);
    case 0: return FixedDecimal(KeepLast(std::to_string(value), f.digits), f.decimals, value < 0);
    default: return {};
    }
}

std::vector<std::string> BufferListCells(const RecordTime& time, const RecordWords& words,
                                         const BufferListColumns& list, CellsFor where)
{
    std::vector<std::string> cells;
    cells.reserve(list.columns.size());
    const int first = list.timeShown ? 1 : 0;
    if (list.timeShown)
        cells.push_back(where == CellsFor::Page ? TimeCellText(time) : JoinedTimeText(time, list.timeJoin));
    for (std::size_t k = std::size_t(first); k < list.columns.size(); ++k)
        cells.push_back(FormatBufferCell(words, int(k) - first, list.columns[k].format));
    return cells;
}

} // namespace tarvo::records
