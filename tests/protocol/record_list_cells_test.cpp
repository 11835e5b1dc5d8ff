// How a record list shows a record, the one formatting the page lists and the report program share: each column
// type's text, and which columns a list's parameter texts show in which order.
#include "protocol/record_list_cells.h"

#include <bit>
#include <gtest/gtest.h>

using namespace tarvo::records;

namespace {

TEST(RecordListCells, FormatsEachColumnType)
{
    const RecordWords w{5, 0xFFFB, 0xFF83, 12345, 0x1A, 7, 0, 0, 0, 0};
    const std::uint32_t onePointTwoFive = std::bit_cast<std::uint32_t>(1.25f);
    const std::uint32_t minusTwoPointFive = std::bit_cast<std::uint32_t>(-2.5f);
    RecordWords f{};
    f[0] = std::uint16_t(onePointTwoFive & 0xFFFF);
    f[1] = std::uint16_t(onePointTwoFive >> 16);
    f[2] = std::uint16_t(minusTwoPointFive & 0xFFFF);
    f[3] = std::uint16_t(minusTwoPointFive >> 16);
    const RecordWords wide{0x5678, 0x1234, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0x0001};
    struct Case {
        const RecordWords& words;
        int word;
        BufferColumnFormat format;   // type, format, digits, decimals
        const char* expected;
    };
    const Case cases[] = {
        {w, 0, {0, 0, 5, 2}, "0.05"},
        {w, 1, {0, 1, 5, 2}, "-0.05"},          // 0xFFFB is -5
        {w, 2, {0, 1, 5, 2}, "-1.25"},          // -125
        {w, 1, {0, 0, 5, 0}, "65531"},          // unsigned: the same word
        {w, 3, {0, 0, 3, 0}, "345"},            // only the last three digits stay
        {w, 3, {0, 0, 0, 3}, "12.345"},         // no digit count keeps the whole text
        {w, 0, {0, 0, 0, 3}, "0.005"},
        {w, 4, {0, 2, 4, 0}, "001A"},
        {w, 4, {0, 2, 2, 0}, "1A"},
        {w, 4, {0, 2, 0, 2}, "001A"},           // no decimals in hexadecimal
        {w, 4, {0, 0, 0, 10}, "26"},            // more than nine decimals put no point in
        {w, 5, {0, 3, 0, 0}, "ACC"},            // state text: 7 mod 5
        {w, 5, {0, 4, 0, 0}, "ON"},             // on/off text: 7 mod 2
        {w, 0, {0, 3, 0, 0}, "***"},
        {w, 6, {0, 4, 0, 0}, "OFF"},
        {w, 5, {0, 5, 0, 0}, ""},               // a format above 4 shows nothing
        {w, 3, {1, 15, 5, 2}, ""},
        {f, 0, {2, 0, 5, 1}, "1.2"},            // 12.5 rounds to even
        {f, 2, {2, 1, 5, 1}, "-2.5"},
        {f, 2, {2, 0, 5, 1}, "-2.5"},
        {wide, 0, {1, 0, 9, 0}, "305419896"},   // 0x12345678, low word first
        {wide, 2, {1, 1, 9, 0}, "-1"},
        {wide, 2, {1, 1, 0, 2}, "-0.01"},
        {wide, 9, {0, 0, 5, 0}, "1"},
        {wide, 9, {1, 0, 5, 0}, ""},            // a 32-bit value would need an eleventh word
        {wide, 10, {0, 0, 5, 0}, ""},
        {wide, -1, {0, 0, 5, 0}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatBufferCell(c.words, c.word, c.format), c.expected)
            << "word " << c.word << " type " << c.format.dataType << " format " << c.format.format;
}

// A record list's parameter texts: P5 the time column (join code, colour, width, alignment, shown), P(3j+2) data
// column j (word offset, type, format, digits, decimals, colour, width, alignment, shown).
std::vector<std::string> Parameters(bool timeShown, const std::vector<std::pair<int, std::string>>& data,
                                    char join = '4')
{
    std::vector<std::string> p(kListParameters);
    p[4] = join + std::string("000000" "0050" "0") + (timeShown ? "1" : "0");
    for (const auto& [j, text] : data)
        p[std::size_t(3 * j + 1)] = text;
    return p;
}

auto Reader(const std::vector<std::string>& p)
{
    return [&p](int k) { return std::string_view(p[std::size_t(k - 1)]); };
}

TEST(RecordListCells, ColumnsAndCellsOfAList)
{
    const std::vector<std::string> p = Parameters(true, {
        {2, "0000" "0051" "0000FF" "0040" "2" "1"},   // unsigned, 5 digits, 1 decimal
        {3, "0001" "0152" "0000FF" "0040" "2" "0"},   // not shown
        {4, "0002" "0300" "00FF00" "0040" "0" "1"},   // state text
        {6, "0003" "1140" "FF0000" "0040" "0" "1"},   // 32-bit signed, 4 digits
        {9, "00é3" "0" "2" "4" "0" "FF0000" "0040" "0" "1"},   // a field holding a byte that is no hex digit
    });
    const BufferListColumns list = ReadBufferListColumns(Reader(p));
    EXPECT_TRUE(list.timeShown);
    ASSERT_EQ(list.columns.size(), 4u);
    EXPECT_EQ(list.columns[0].source, 1);
    EXPECT_EQ(list.columns[1], (BufferListColumn{2, {0, 0, 5, 1, 0}}));
    EXPECT_EQ(list.columns[2], (BufferListColumn{4, {0, 3, 0, 0, 2}}));
    EXPECT_EQ(list.columns[3], (BufferListColumn{6, {1, 1, 4, 0, 3}}));
    // The field shifted by the two-byte character is no column: its "shown" digit is not a hexadecimal "1".
    for (const BufferListColumn& c : list.columns)
        EXPECT_NE(c.source, 9);

    const RecordTime t{2024, 1, 5, 8, 5, 9};
    const RecordWords words{1234, 7, 0xFFFE, 0xFFFF, 0, 0, 0, 0, 0, 0};
    // Shown data column i shows word i, whatever its offset field says.
    EXPECT_EQ(BufferListCells(t, words, list),
              (std::vector<std::string>{"2024-01-05/08:05:09", "123.4", "ACC", "-2"}));

    // Without the time column the data columns start at the first cell and at word 0.
    const std::vector<std::string> q = Parameters(false, {{2, "0000" "0000" "000000" "0040" "0" "1"}});
    const BufferListColumns plain = ReadBufferListColumns(Reader(q));
    EXPECT_FALSE(plain.timeShown);
    EXPECT_EQ(BufferListCells(t, words, plain), (std::vector<std::string>{"1234"}));
    // No parameter texts at all: nothing shown.
    EXPECT_TRUE(ReadBufferListColumns([](int) { return std::string_view(); }).columns.empty());

    EXPECT_EQ(DateText({2024, 12, 31, 0, 0, 0}), "2024-12-31");
    EXPECT_EQ(TimeText({2024, 12, 31, 23, 0, 7}), "23:00:07");
    for (int k = 1; k <= kListParameters; ++k)
        EXPECT_EQ(IsColumnDefinition(k), k == 5 || (k >= 8 && k <= 47 && k % 3 == 2)) << k;
}

TEST(RecordListCells, ExportedTimeColumnJoinsDateAndTimeByTheJoinCode)
{
    const RecordTime t{2024, 1, 5, 8, 5, 9};
    const RecordWords words{1234, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        char join;   // P5's first character
        const char* exported;
    };
    const Case cases[] = {
        {'0', "08:05:09"},
        {'1', "2024-01-05"},
        {'2', "2024-01-05 08:05:09"},
        {'3', "2024-01-05-08:05:09"},
        {'4', "2024-01-05/08:05:09"},
        {'5', "2024-01-05  08:05:09"},
        {'6', "2024-01-05"},
        {'F', "2024-01-05"},
        {'x', "08:05:09"},   // no hexadecimal digit reads as 0
    };
    for (const Case& c : cases) {
        const BufferListColumns list =
            ReadBufferListColumns(Reader(Parameters(true, {{2, "0000" "0000" "000000" "0040" "0" "1"}}, c.join)));
        EXPECT_EQ(BufferListCells(t, words, list, CellsFor::Export), (std::vector<std::string>{c.exported, "1234"}))
            << c.join;
        // The page list keeps its date "/" time whatever the code.
        EXPECT_EQ(BufferListCells(t, words, list), (std::vector<std::string>{"2024-01-05/08:05:09", "1234"}))
            << c.join;
    }
}

} // namespace
