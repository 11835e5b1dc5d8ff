// The .xlsx writer: a styled sheet read back by a reader that is not ours (merges, widths, heights, fonts,
// colours, borders, values), and the failures a caller must hear of instead of getting a short file.
#include "xlsx/xlsx_writer.h"

#include "tests/fixtures/xlsx_probe.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarvo;
using tarvo::xlsx::Align;
using tarvo::xlsx::CellStyle;
using tarvo::xlsx::XlsxWriter;

namespace {

// Each case pairs a value in BGR order with the RGB value expected back: the low and high bytes
// swap and the middle byte stays, so 0x123456 gives 0x563412. The last case shows that a top byte
// (0xFF in 0xFF123456) is dropped.
TEST(XlsxColours, BgrToRgb)
{
    struct Case {
        std::uint32_t bgr, rgb;
    };
    for (const Case c : {Case{0x0000FF, 0xFF0000}, Case{0xFF0000, 0x0000FF}, Case{0x00FF00, 0x00FF00},
                         Case{0x123456, 0x563412}, Case{0xFF123456, 0x563412}})
        EXPECT_EQ(xlsx::RgbFromBgr(c.bgr), c.rgb) << std::hex << c.bgr;
}

// A text is accepted only if a number cell with DecimalFormat(decimals) would show exactly that
// text. So "0.00" gives 0 with 2 decimals and shows as "0.00", while "007" or "-0" would show
// differently and are refused. The cases also show the limits: at most 15 significant digits and
// at most 15 decimals.
TEST(XlsxNumbers, DecimalTextsThatANumberShowsAlike)
{
    struct Case {
        const char* text;
        bool number;
        double value;
        int decimals;
    };
    const Case cases[] = {
        {"1966.10", true, 1966.1, 2},
        {"0.007", true, 0.007, 3},
        {"-0.5", true, -0.5, 1},
        {"-1.25", true, -1.25, 2},
        {"1234", true, 1234, 0},
        {"0", true, 0, 0},
        {"0.00", true, 0, 2},
        {"4294967295", true, 4294967295.0, 0},
        {"123456789012345", true, 123456789012345.0, 0},   // 15 significant digits
        {"0.000000000000001", true, 1e-15, 15},
        {"1234567890123.45", true, 1234567890123.45, 2},
        {"1234567890123456", false},   // 16 digits: a double would lose the last
        {"0.0000000000000001", false}, // 16 decimals
        {"123456789012.3456", false},
        {"007", false},                // a number would show 7
        {"-05", false},
        {"00.5", false},
        {"-0", false},                 // a sheet shows no sign on zero
        {"-0.00", false},
        {"+1", false},
        {"1e3", false},
        {" 1", false},
        {"1 ", false},
        {"1.", false},
        {".5", false},
        {"1.2.3", false},
        {"-", false},
        {"", false},
        {"1A", false},
        {"08:05:09", false},
        {"2024-01-05", false},
    };
    for (const Case& c : cases) {
        const auto number = xlsx::ReadDecimalNumber(c.text);
        // ASSERT ends the test at the first text judged wrongly, so the value checks below run
        // only when the verdict matches.
        ASSERT_EQ(number.has_value(), c.number) << '"' << c.text << '"';
        if (!number)
            continue;
        // This is an exact comparison, so the parsed value must be the same double the literal
        // gives.
        EXPECT_EQ(number->value, c.value) << c.text;
        EXPECT_EQ(number->decimals, c.decimals) << c.text;
    }
    EXPECT_EQ(xlsx::DecimalFormat(0), "0");
    EXPECT_EQ(xlsx::DecimalFormat(3), "0.000");
}

// Each test gets its own temporary folder, and Path names a file inside it.
class XlsxWriterTest : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return QDir(dir_.path()).filePath(name).toStdString(); }
    QTemporaryDir dir_;
};

TEST_F(XlsxWriterTest, StyledSheetReadsBack)
{
    // The readback depends on an outside reader, so without it the test is skipped rather than
    // failed.
    if (!fixtures::XlsxProbeAvailable())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    const std::string path = Path("styled.xlsx");
    // Both memory modes must give the same readback. Each pass writes the same path again, and
    // rows are written in ascending order as constant memory needs.
    for (const bool constantMemory : {true, false}) {
        XlsxWriter w(path, {.constantMemory = constantMemory});
        ASSERT_TRUE(w.Ok()) << w.Error();
        w.SetColumnWidth(0, 0, 8);
        w.SetColumnWidth(1, 2, 5);
        w.SetRowHeight(0, 26);
        const CellStyle title{.fontName = "楷体_GB2312", .fontSize = 16, .bold = true,
                              .horizontal = Align::Centre, .verticalCentre = true};
        // Rows and columns here count from 0, so row 0, columns 0 to 2 is checked below as
        // "A1:C1".
        w.Merge(0, 0, 0, 2, "记录缓冲区[记录1]", title);
        const CellStyle caption{.fontSize = 10, .colour = xlsx::RgbFromBgr(0x0000FF), .horizontal = Align::Centre,
                                .border = true};
        w.WriteString(1, 0, "日 期", caption);
        w.WriteString(1, 1, "Data1", caption);
        w.WriteBlank(1, 2, caption);
        const CellStyle data{.fontSize = 10, .colour = 0x008000, .border = true};
        // An explicit colour of 0 is written as black (checked as "000000" at D2), unlike A1,
        // which sets no colour and reads back empty.
        w.WriteString(1, 3, "black", {.colour = 0});
        w.WriteString(2, 0, "2024-01-05", data);
        w.WriteNumber(2, 1, 1.5, data);
        // An empty string keeps its style but stores no value, so C3 reads back null yet still has
        // its border.
        w.WriteString(2, 2, "", data);
        CellStyle twoDecimals = data;
        twoDecimals.numberFormat = "0.00";
        // Setting numberFormat keeps the cell numeric (type "n") with format "0.00". B3, with no
        // format, reads back as "General".
        w.WriteNumber(2, 3, 1966.1, twoDecimals);
        ASSERT_TRUE(w.Close()) << w.Error();

        QString error;
        // On failure the probe gives an empty object and fills error.
        const QJsonObject book = fixtures::ProbeXlsx(QString::fromStdString(path), &error);
        ASSERT_FALSE(book.isEmpty()) << error.toStdString();
        EXPECT_EQ(book["merges"].toArray(), QJsonArray{"A1:C1"});
        // The reader numbers rows from 1, so row 0's height is found under "1".
        EXPECT_DOUBLE_EQ(book["heights"]["1"].toDouble(), 26);
        // Widths in characters as given; the reader sees the stored width, which adds the cell padding.
        EXPECT_NEAR(book["widths"]["A"].toDouble(), 8.7, 0.1);
        // C gets its width from the range of columns 1 to 2 set to 5.
        EXPECT_NEAR(book["widths"]["C"].toDouble(), 5.7, 0.1);
        const QJsonObject cells = book["cells"].toObject();
        const QJsonObject a1 = cells["A1"].toObject();
        EXPECT_EQ(a1["value"].toString(), QStringLiteral("记录缓冲区[记录1]"));
        EXPECT_EQ(a1["font"].toString(), QStringLiteral("楷体_GB2312"));
        EXPECT_EQ(a1["size"].toDouble(), 16);
        EXPECT_TRUE(a1["bold"].toBool());
        EXPECT_EQ(a1["halign"].toString(), "center");
        EXPECT_EQ(a1["valign"].toString(), "center");
        EXPECT_EQ(cells["A2"]["colour"].toString(), "FF0000");   // written as 0x0000FF in the system's order
        EXPECT_TRUE(cells["B2"]["border"].toBool());
        EXPECT_TRUE(cells["C2"]["border"].toBool());
        EXPECT_FALSE(cells["A2"]["bold"].toBool());
        EXPECT_EQ(cells["A1"]["colour"].toString(), "");   // no colour given: the reader's default
        EXPECT_EQ(cells["A3"]["value"].toString(), "2024-01-05");
        EXPECT_EQ(cells["B3"]["value"].toDouble(), 1.5);
        EXPECT_EQ(cells["B3"]["colour"].toString(), "008000");
        EXPECT_EQ(cells["B3"]["format"].toString(), "General");
        EXPECT_EQ(cells["D3"]["value"].toDouble(), 1966.1);
        EXPECT_EQ(cells["D3"]["type"].toString(), "n");
        EXPECT_EQ(cells["D3"]["format"].toString(), "0.00");
        EXPECT_EQ(cells["D3"]["colour"].toString(), "008000");
        EXPECT_TRUE(cells["C3"]["value"].isNull());
        EXPECT_TRUE(cells["C3"]["border"].toBool());
        EXPECT_EQ(cells["D2"]["colour"].toString(), "000000");
    }
}

TEST_F(XlsxWriterTest, FailuresAreReportedAndLeaveNoFile)
{
    {   // Constant memory: a row behind the one being written cannot be written any more.
        const std::string path = Path("backwards.xlsx");
        XlsxWriter w(path);
        // The out-of-order write gives no result of its own; the failure surfaces only at Close,
        // which must also keep the partial file off the disk.
        w.WriteString(5, 0, "later row");
        w.WriteString(2, 0, "earlier row");
        EXPECT_FALSE(w.Close());
        EXPECT_FALSE(w.Error().empty());
        EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
    }
    {   // A folder that does not exist.
        // Path does not create subfolders, so the file cannot be opened.
        XlsxWriter w(Path("missing/folder/book.xlsx"));
        w.WriteString(0, 0, "x");
        EXPECT_FALSE(w.Close());
        EXPECT_FALSE(w.Error().empty());
    }
    // Given up half way, in either memory mode, with a second sheet begun: never closed, never written.
    for (const bool constantMemory : {true, false}) {
        const std::string path = Path(constantMemory ? "given-up.xlsx" : "given-up-in-memory.xlsx");
        {
            // The writer goes out of scope without Close after 2000 rows and a second sheet. Its
            // destruction alone must not leave a file at path, which is checked once the block has
            // ended.
            XlsxWriter w(path, {.constantMemory = constantMemory});
            for (int row = 0; row < 2000; ++row)
                w.WriteNumber(row, 0, row);
            w.AddSheet();
            w.WriteString(0, 0, "more");
        }
        EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
    }
}

} // namespace
