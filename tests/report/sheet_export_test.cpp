// Tabrix's sheet export: which data files a request may name, and whole workbooks written from a record buffer
// (plain, and formatted as its page list shows it, beside the printed report of the same list) and the alarm file,
// read back by a reader that is not ours; a list longer than a sheet, and captions longer than a cell.
#include "report/sheet_export.h"

#include "platform/media/clipboard.h"
#include "report/excel_out_form.h"
#include "report/print_forms.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/xlsx_probe.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::report;

namespace {

// Each test gets its own temporary locations; SetUp makes the RunDat data folder under "program",
// and the helpers below fill buffer files there for the export under test to read.
class SheetExport : public ::testing::Test {
protected:
    // The folder must exist before any test writes a buffer file into it or builds a path inside
    // it with Data.
    void SetUp() override
    {
        // data_ is the data folder itself; the refusal test compares other paths with it, both
        // inside and outside.
        data_ = QDir(locations_.path(QStringLiteral("program"))).filePath(QStringLiteral("RunDat"));
        QDir().mkpath(data_);
    }
    // The name is appended as it stands, so names such as "../RunDat/Buffer3.db" or
    // "sub/Buffer4.db" reach RecordSource unchanged.
    QString Data(const QString& name) const { return data_ + '/' + name; }

    // Appends count records, one Append call each. Record i is stamped 08:mm:ss with minute i/60
    // and second i%60, so record 4 reads 08:00:04. Word w holds i*10+w, except word 1, which
    // always holds 65535. The plain-sheet test therefore expects 0 in C3, 65535 in D3 and 40
    // (record 4, word 0) in C7.
    void WriteBuffer(const QString& name, int count)
    {
        records::RecordFile file(Data(name).toStdString(), records::FileKind::Buffer);
        for (int i = 0; i < count; ++i) {
            // The callback receives the sequence number from Append and must return the encoded
            // record bytes.
            file.Append(0, false, [i](std::int32_t sequence) {
                records::BufferRecord r;
                r.sequence = sequence;
                r.time = {2024, 1, 5, 8, std::uint8_t(i / 60), std::uint8_t(i % 60)};
                for (int w = 0; w < records::kRecordWords; ++w)
                    r.words[std::size_t(w)] = std::uint16_t(i * 10 + w);
                // Set after the loop, so it overrides the i*10+1 value for every record.
                r.words[1] = 65535;
                return records::EncodeBufferRecord(r);
            });
        }
    }
    // True only when the whole buffer was written; a short write counts as failure.
    static bool Write(QFile& file, const records::Bytes& bytes)
    {
        return file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
    }
    // A buffer file of n records written in one go: record i holds i in words 0 (low) and 1 (high).
    void WriteLongBuffer(const QString& name, std::int64_t n)
    {
        // Writes the file directly rather than through RecordFile: first the buffer file header,
        // then the encoded records back to back.
        QFile file(Data(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        records::Bytes bytes = records::FileHeader(records::FileKind::Buffer);
        for (std::int64_t i = 0; i < n; ++i) {
            records::BufferRecord r;
            r.sequence = std::int32_t(i);
            // The clock runs one second per record. Record 500000 is 138 hours (18 after the
            // modulo), 53 minutes and 20 seconds, which gives the 18:53:20 the long-sheet test
            // expects.
            r.time = {2024, 1, 5, std::uint8_t(i / 3600 % 24), std::uint8_t(i / 60 % 60), std::uint8_t(i % 60)};
            // Words 0 and 1 split i into 16-bit halves. For example, 500000 = 0x7A120 gives word 0
            // = 0xA120 and word 1 = 7; a 32-bit column joins them back into 500000.
            r.words[0] = std::uint16_t(i & 0xFFFF);
            r.words[1] = std::uint16_t(i >> 16);
            const records::Bytes record = records::EncodeBufferRecord(r);
            bytes.insert(bytes.end(), record.begin(), record.end());
            // Flushing once past 1 MiB keeps memory bounded while writing more than a million
            // records.
            if (bytes.size() > (1 << 20)) {
                ASSERT_TRUE(Write(file, bytes));
                bytes.clear();
            }
        }
        // Writes the remainder; when nothing is left, the write of zero bytes still counts as
        // success.
        ASSERT_TRUE(Write(file, bytes));
    }

    // Supplies the "program", "system" and "documents" paths the tests build on.
    fixtures::TemporaryLocations locations_;
    QString data_;
};

// Sets up a copy under the system folder plus symbolic links that lead out of the data folder,
// then checks which paths a RecordSource accepts.
TEST_F(SheetExport, DataFilesOutsideTheDataFoldersAreRefused)
{
    WriteBuffer(QStringLiteral("Buffer3.db"), 1);
    QDir().mkpath(locations_.path(QStringLiteral("system/OPNVXr/Run2")));
    QFile::copy(Data(QStringLiteral("Buffer3.db")), locations_.path(QStringLiteral("system/OPNVXr/Run2/Alarm.db")));
    // "sub" is created as a link to the documents folder before that folder exists; the next line
    // creates it.
    QFile::link(locations_.path(QStringLiteral("documents")), Data(QStringLiteral("sub")));
    QDir().mkpath(locations_.path(QStringLiteral("documents")));
    QFile::copy(Data(QStringLiteral("Buffer3.db")), locations_.path(QStringLiteral("documents/Buffer4.db")));
    // Buffer5.db sits in the data folder by name but is a link to a file outside it, so it is
    // refused while Buffer3.db is accepted.
    QFile::link(locations_.path(QStringLiteral("documents/Buffer4.db")), Data(QStringLiteral("Buffer5.db")));
    struct Case {
        QString path;
        bool accepted;
    };
    const Case cases[] = {
        {Data(QStringLiteral("Buffer3.db")), true},
        {Data(QStringLiteral("Buffer12_20240105.db")), true},   // need not exist yet
        {locations_.path(QStringLiteral("system/OPNVXr/Run2/Alarm.db")), true},
        {Data(QStringLiteral("Buffer13.db")), false},
        {Data(QStringLiteral("Buffer3_2024.db")), false},
        {Data(QStringLiteral("UseData.mdb")), false},
        {Data(QStringLiteral("../RunDat/Buffer3.db")), true},      // the same file
        {Data(QStringLiteral("sub/Buffer4.db")), false},           // a link out of the folder
        {Data(QStringLiteral("Buffer5.db")), false},               // a link to a file elsewhere
        {locations_.path(QStringLiteral("documents/Buffer4.db")), false},
        {QStringLiteral("RunDat/Buffer3.db"), false},
        {QString(), false},
        {QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb"), false},
    };
    // valid() and error() must agree: an accepted path has an empty error, and a refused one
    // carries a message.
    for (const Case& c : cases) {
        const RecordSource source(c.path);
        EXPECT_EQ(source.valid(), c.accepted) << c.path.toStdString();
        EXPECT_EQ(source.error().isEmpty(), c.accepted) << c.path.toStdString();
    }
}

TEST_F(SheetExport, PlainSheetOfARecordBuffer)
{
    // The workbook is read back by an external reader; when that reader is absent, the test is
    // skipped rather than failed.
    if (!fixtures::XlsxProbeAvailable())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    WriteBuffer(QStringLiteral("Buffer3.db"), 5);
    exporting::ExportRequest request;
    request.dataFile = Data(QStringLiteral("Buffer3.db")).toStdString();
    // Each column is colour, width, caption. The colour's low byte is red: 0x0000FF reads back as
    // FF0000 and 0xFF0000 as 0000FF.
    request.columns = {{0x0000FF, 0x58, "日 期"}, {0xFF0000, 0x58, "时 间"}, {0x00FF00, 0x36, "资料1"},
                       {0xFFFFFF, 0x36, "资料2"}};
    // Without a list type or definitions, the rows come out plain: dates, times and raw words.
    ListRows rows(request);
    EXPECT_FALSE(rows.formatted());
    const QString path = locations_.path(QStringLiteral("out.xlsx"));
    // counted starts at -1, so it stays -1 if the count callback never runs. lastDone must reach
    // the record count through the progress callback.
    std::int64_t counted = -1, lastDone = 0;
    const SheetResult result = WriteSheet(
        path, request, QStringLiteral("记录缓冲区[记录3]"),
        {.titleSize = 18, .dataSize = 11, .columnColours = true, .dataColour = 0x008000}, rows,
        [&](std::int64_t n) { counted = n; }, [&](std::int64_t done, std::int64_t) { lastDone = done; });
    ASSERT_EQ(result.status, SheetResult::Status::Written) << result.error.toStdString();
    EXPECT_EQ(result.records, 5);
    EXPECT_EQ(counted, 5);
    EXPECT_EQ(lastDone, 5);

    QString error;
    const QJsonObject book = fixtures::ProbeXlsx(path, &error);
    ASSERT_FALSE(book.isEmpty()) << error.toStdString();
    EXPECT_EQ(book["merges"].toArray(), QJsonArray{"A1:D1"});
    // Seven rows: the title, the captions and the five records.
    EXPECT_EQ(book["rows"].toInt(), 7);
    EXPECT_EQ(book["columns"].toInt(), 4);
    EXPECT_DOUBLE_EQ(book["heights"]["1"].toDouble(), 28);   // title size + 10
    EXPECT_DOUBLE_EQ(book["heights"]["2"].toDouble(), 19);   // data size + 8
    EXPECT_NEAR(book["widths"]["A"].toDouble(), 8.7, 0.1);    // 0x58 = 88, div 10
    EXPECT_NEAR(book["widths"]["C"].toDouble(), 5.7, 0.1);    // 0x36 = 54
    const QJsonObject cells = book["cells"].toObject();
    EXPECT_EQ(cells["A1"]["value"].toString(), QStringLiteral("记录缓冲区[记录3]"));
    EXPECT_EQ(cells["A1"]["size"].toDouble(), 18);
    EXPECT_TRUE(cells["A1"]["bold"].toBool());
    EXPECT_EQ(cells["A2"]["value"].toString(), QStringLiteral("日 期"));
    EXPECT_EQ(cells["A2"]["colour"].toString(), "FF0000");   // each caption in its column's colour, as RGB
    EXPECT_EQ(cells["B2"]["colour"].toString(), "0000FF");
    EXPECT_EQ(cells["C2"]["colour"].toString(), "00FF00");
    EXPECT_EQ(cells["A3"]["value"].toString(), "2024-01-05");
    EXPECT_EQ(cells["B3"]["value"].toString(), "08:00:00");
    EXPECT_EQ(cells["C3"]["value"].toDouble(), 0);
    EXPECT_EQ(cells["D3"]["value"].toDouble(), 65535);
    EXPECT_EQ(cells["C7"]["value"].toDouble(), 40);
    EXPECT_EQ(cells["B7"]["value"].toString(), "08:00:04");
    EXPECT_EQ(cells["C7"]["colour"].toString(), "008000");   // rows in the data colour
    EXPECT_EQ(cells["C7"]["size"].toDouble(), 11);
    EXPECT_TRUE(cells["D7"]["border"].toBool());
}

// A record list's parameter texts: P5 the time column (its first character the join code), P(3j+2) data column j.
std::vector<std::string> ListDefinitions(bool timeShown, const std::vector<std::pair<int, std::string>>& data,
                                         char join = '4')
{
    // p[4] is P5, counting parameters from one. Its first character is the join code and its last
    // is '1' when the time column is shown. Column j's text goes to index 3j+1, so j = 2 lands in
    // P8.
    std::vector<std::string> p(records::kListParameters);
    p[4] = join + std::string("000000" "00A0" "0") + (timeShown ? "1" : "0");
    for (const auto& [j, text] : data)
        p[std::size_t(3 * j + 1)] = text;
    return p;
}

// The text a sheet's cell shows: a number with the decimals of its format, a text as it stands.
QString ShownText(const QJsonObject& cell)
{
    // Text cells, and numeric cells with no value, show their value as a string; a null value
    // shows as empty.
    if (cell["type"].toString() != "n" || cell["value"].isNull())
        return cell["value"].toString();
    const QString format = cell["format"].toString();
    // The decimal count is the format's length minus the leading "0.". So "0.000" gives 3, while
    // "0" and "General" give 0. For example, 1966.1 with "0.00" shows "1966.10".
    return QString::number(cell["value"].toDouble(), 'f', format.startsWith("0.") ? int(format.size()) - 2 : 0);
}

// A record list exported to a sheet and printed to a PDF: decimal values are numbers whose format shows the list's
// decimals, hexadecimal values, state texts and texts with leading zeros stay texts, a format the list does not
// know shows nothing, and the time column joins the date and the time as the list's join code says. The printed
// report shows the texts the sheet shows.
TEST_F(SheetExport, RecordListSheetAndReportShowTheListsTexts)
{
    if (!fixtures::XlsxProbeAvailable())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    {
        // The block ends before the export opens the file, so the RecordFile has been destroyed by
        // then.
        records::RecordFile file(Data(QStringLiteral("Buffer7.db")).toStdString(), records::FileKind::Buffer);
        file.Append(0, false, [](std::int32_t sequence) {
            records::BufferRecord r;
            r.sequence = sequence;
            r.time = {2024, 1, 5, 8, 5, 9};
            // Words 0 and 1 together make the 32-bit value of the first data column. Each later
            // word feeds the column listed against it below.
            r.words = {0x0002, 0x0003, 0xFFFB, 1234, 0x1234, 7, 7, 5, 1005, 0xFF83};
            return records::EncodeBufferRecord(r);
        });
    }
    // Shown data column i shows record word i: type, format, digits kept, decimals.
    const std::string tail = "000000" "0034" "0" "1";
    const std::vector<std::pair<int, std::string>> columns = {
        {2, "0000" "1092" + tail},    // 32-bit unsigned, 2 decimals: 0x00030002 = 196610
        {3, "0001" "0093" + tail},    // 3, three decimals
        {4, "0002" "0151" + tail},    // signed, one decimal: 0xFFFB = -5
        {5, "0003" "0050" + tail},    // 1234, no decimals
        {6, "0004" "0240" + tail},    // hexadecimal 1234: digits, but no decimal number
        {7, "0005" "0300" + tail},    // state text of 7
        {8, "0006" "0400" + tail},    // on/off text of 7
        {9, "0007" "0500" + tail},    // format 5: no text
        {10, "0008" "0030" + tail},   // 1005 keeping three digits: 005
        {11, "0009" "0152" + tail},   // signed, two decimals: 0xFF83 = -125
    };
    struct Cell {
        QJsonValue value;
        const char* type;
        const char* format;
        const char* shown;
    };
    // One entry per data column, in order. Hexadecimal digits, state texts and padded digits are
    // read back as strings, so leading zeros survive. The unknown format gives a numeric cell with
    // no value.
    const std::vector<Cell> data = {
        {1966.1, "n", "0.00", "1966.10"}, {0.003, "n", "0.000", "0.003"}, {-0.5, "n", "0.0", "-0.5"},
        {1234, "n", "0", "1234"},         {"1234", "s", "General", "1234"}, {"ACC", "s", "General", "ACC"},
        {"ON", "s", "General", "ON"},     {QJsonValue::Null, "n", "General", ""},
        {"005", "s", "General", "005"},   {-1.25, "n", "0.00", "-1.25"},
    };
    struct Case {
        char join;
        bool timeShown;
        const char* time;   // the first column's text; nothing when the list shows no time column
    };
    // The join code picks what goes between date and time: nothing but the time for '0', only the
    // date for '1' and '9', and a space, a dash, a slash or two spaces for '2' to '5'. The last
    // case has no time column, so column A holds the first data value.
    const Case cases[] = {
        {'0', true, "08:05:09"},
        {'1', true, "2024-01-05"},
        {'2', true, "2024-01-05 08:05:09"},
        {'3', true, "2024-01-05-08:05:09"},
        {'4', true, "2024-01-05/08:05:09"},
        {'5', true, "2024-01-05  08:05:09"},
        {'9', true, "2024-01-05"},
        {'4', false, nullptr},
    };
    // static, so the clipboard file's folder lives as long as the test program. qputenv points the
    // platform clipboard at a file inside it.
    static QTemporaryDir board;
    qputenv(platform::kClipboardFileVariable, board.filePath(QStringLiteral("clipboard")).toUtf8());
    // pdftotext is looked for once. Without it, only the sheet checks run for each case.
    const bool havePdfToText = QProcess::execute(QStringLiteral("pdftotext"), {QStringLiteral("-v")}) == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.join) + (c.timeShown ? " with the time column" : " without it"));
        exporting::ExportRequest request;
        request.title = "Line";
        request.listType = "3";
        request.bufferNumber = 19;   // buffer 7
        request.dataFile = request.bufferFile = Data(QStringLiteral("Buffer7.db")).toStdString();
        // The time column, captioned "Time", comes first; the data columns follow as V0 to V9.
        if (c.timeShown)
            request.columns.push_back({0, 0xA0, "Time"});
        for (std::size_t i = 0; i < columns.size(); ++i)
            request.columns.push_back({0, 0x34, std::string("V").append(std::to_string(i))});
        request.definitions = ListDefinitions(c.timeShown, columns, c.join);
        QStringList shown;
        if (c.timeShown)
            shown << QString::fromLatin1(c.time);
        for (const Cell& cell : data)
            shown << QString::fromLatin1(cell.shown);

        ListRows rows(request);
        ASSERT_TRUE(rows.formatted());
        const QString path = locations_.path(QStringLiteral("list.xlsx"));
        // Removes the previous case's workbook so that each case is checked on a fresh file.
        QFile::remove(path);
        ASSERT_EQ(WriteSheet(path, request, QStringLiteral("Line"), {}, rows).status, SheetResult::Status::Written);
        QString error;
        const QJsonObject book = fixtures::ProbeXlsx(path, &error);
        ASSERT_FALSE(book.isEmpty()) << error.toStdString();
        EXPECT_EQ(book["columns"].toInt(), shown.size());
        const QJsonObject cells = book["cells"].toObject();
        int column = 0;
        // Builds a cell name from the current column's letter and a row number; single letters
        // cover the at most eleven columns used here.
        auto at = [&](int row) { return QString(QChar('A' + column)) + QString::number(row); };
        if (c.timeShown) {
            EXPECT_EQ(cells[at(3)]["value"].toString(), QString::fromLatin1(c.time));
            EXPECT_EQ(cells[at(3)]["type"].toString(), "s");
            ++column;
        }
        for (const Cell& cell : data) {
            const QJsonObject got = cells[at(3)].toObject();
            EXPECT_EQ(got["value"], cell.value) << at(3).toStdString();
            EXPECT_EQ(got["type"].toString(), cell.type) << at(3).toStdString();
            EXPECT_EQ(got["format"].toString(), cell.format) << at(3).toStdString();
            EXPECT_EQ(ShownText(got), cell.shown) << at(3).toStdString();
            ++column;
        }

        // The printed report: its one record's line shows the same texts.
        if (!havePdfToText)
            continue;
        // The same request, switched to a list report, is serialized and put on the clipboard
        // before the forms are created; the PDF they write is then compared with the sheet's
        // texts.
        request.mode = exporting::Mode::ListReport;
        platform::SystemClipboard().setText(QString::fromStdString(exporting::BuildRequest(request)));
        TExcelOutFrm main;
        ASSERT_TRUE(main.FormCreate());
        TPrintFrm print(main);
        print.FormCreate();
        print.FormShow();
        const QString pdf = locations_.path(QStringLiteral("list.pdf"));
        ASSERT_TRUE(print.WritePdf(pdf));
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        // Gives up after 60 seconds.
        ASSERT_TRUE(p.waitForFinished(60000));
        const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        const QRegularExpression gaps(QStringLiteral("\\s+"));
        // The caption line is the one whose first word is the first column's caption ("Time", or
        // "V0" without the time column). The record's line must follow it.
        const auto captions = std::find_if(lines.begin(), lines.end(), [&](const QString& line) {
            return line.split(gaps, Qt::SkipEmptyParts).value(0) == QString::fromStdString(request.columns[0].caption);
        });
        ASSERT_TRUE(captions != lines.end() && captions + 1 != lines.end()) << lines.join('\n').toStdString();
        // Both sides are compared as whitespace-separated words, so column spacing does not
        // matter. A joined time such as "2024-01-05  08:05:09" splits into two words on both
        // sides, and the one empty shown text drops out.
        EXPECT_EQ((captions + 1)->split(gaps, Qt::SkipEmptyParts), shown.join(' ').split(gaps, Qt::SkipEmptyParts));
    }
}

TEST_F(SheetExport, ListsLongerThanASheetGoOnInTheNext)
{
    if (!fixtures::XlsxProbeAvailable())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    // 1,100,000 records exceed the 1,048,576 rows of one sheet. After the title and caption rows,
    // a sheet holds 1,048,574 records, so the second sheet gets the remaining 51,426 and has
    // 51,428 rows.
    const std::int64_t n = 1100000;
    WriteLongBuffer(QStringLiteral("Buffer12.db"), n);
    exporting::ExportRequest request;
    request.listType = "3";
    request.bufferNumber = 24;
    request.dataFile = request.bufferFile = Data(QStringLiteral("Buffer12.db")).toStdString();
    request.columns = {{0, 0xA0, "Time"}, {0, 0x50, "No."}};
    request.definitions = ListDefinitions(true, {{2, "0000" "1000" "000000" "0050" "0" "1"}});   // 32-bit
    ListRows rows(request);
    const QString path = locations_.path(QStringLiteral("long.xlsx"));
    const SheetResult result = WriteSheet(path, request, QStringLiteral("Long"), {}, rows);
    ASSERT_EQ(result.status, SheetResult::Status::Written) << result.error.toStdString();
    EXPECT_EQ(result.records, n);
    EXPECT_EQ(result.sheets, 2);

    // The rows read back: the head of each sheet, one far inside the first, and the last of each.
    constexpr int kInside = 500003;   // record 500000
    QString error;
    // Asks for the title, caption and first record rows of each sheet, plus row kInside.
    const QJsonArray sheets = fixtures::ProbeXlsxSheets(path, {1, 2, 3, kInside}, &error);
    ASSERT_EQ(sheets.size(), 2) << error.toStdString();
    const QJsonObject first = sheets[0].toObject(), second = sheets[1].toObject();
    const QJsonObject a = first["cells"].toObject(), b = second["cells"].toObject();
    // Each sheet: the title, the captions, then the records; the second takes up where the first stopped.
    EXPECT_EQ(first["rows"].toInt(), 1048576);
    EXPECT_EQ(first["last"].toInt(), 1048576);
    EXPECT_EQ(a["A1"]["value"].toString(), "Long");
    EXPECT_EQ(a["A2"]["value"].toString(), "Time");
    EXPECT_EQ(a["B2"]["value"].toString(), "No.");
    EXPECT_EQ(a["A3"]["value"].toString(), "2024-01-05/00:00:00");
    EXPECT_EQ(a["B3"]["value"], 0);
    EXPECT_EQ(a["B3"]["format"].toString(), "0");
    EXPECT_EQ(a[QStringLiteral("A%1").arg(kInside)]["value"].toString(), "2024-01-05/18:53:20");
    EXPECT_EQ(a[QStringLiteral("B%1").arg(kInside)]["value"], 500000);
    // Records start in row 3, so record kSheetRecords-1 fills the sheet's last row, 1,048,576.
    EXPECT_EQ(a["B1048576"]["value"], double(kSheetRecords - 1));
    EXPECT_EQ(second["rows"].toInt(), 2 + int(n - kSheetRecords));
    EXPECT_EQ(second["last"].toInt(), 2 + int(n - kSheetRecords));
    EXPECT_EQ(b["A1"]["value"].toString(), "Long");
    EXPECT_EQ(b["A2"]["value"].toString(), "Time");
    EXPECT_EQ(b["B2"]["value"].toString(), "No.");
    // The second sheet's first record is kSheetRecords, so no record is repeated or lost across
    // the break.
    EXPECT_EQ(b["B3"]["value"], double(kSheetRecords));
    EXPECT_EQ(b[QStringLiteral("B%1").arg(2 + n - kSheetRecords)]["value"], double(n - 1));
}

TEST_F(SheetExport, CaptionsLongerThanACellAreCut)
{
    if (!fixtures::XlsxProbeAvailable())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    WriteBuffer(QStringLiteral("Buffer1.db"), 1);
    exporting::ExportRequest request;
    request.dataFile = Data(QStringLiteral("Buffer1.db")).toStdString();
    // A caption of 40,001 characters: one CJK character followed by 40,000 'c'. A cell keeps only
    // the first 32,767, with the CJK character counted as one.
    const std::string longCaption = "温" + std::string(40000, 'c');
    request.columns = {{0, 0x58, longCaption}, {0, 0x58, "时间"}};
    ListRows rows(request);
    const QString path = locations_.path(QStringLiteral("cut.xlsx"));
    // The title is 40,000 copies of one character and reads back as 32,767 of them.
    const SheetResult result = WriteSheet(path, request, QString(40000, QChar(0x6E29)), {}, rows);
    ASSERT_EQ(result.status, SheetResult::Status::Written) << result.error.toStdString();
    const QJsonObject cells = fixtures::ProbeXlsx(path)["cells"].toObject();
    EXPECT_EQ(cells["A1"]["value"].toString(), QString(32767, QChar(0x6E29)));
    EXPECT_EQ(cells["A2"]["value"].toString(), QString::fromStdString(longCaption).left(32767));
    EXPECT_EQ(cells["B2"]["value"].toString(), QStringLiteral("时间"));
    // The record rows still follow the cut captions.
    EXPECT_EQ(cells["A3"]["value"].toString(), "2024-01-05");
}

TEST_F(SheetExport, AlarmFileAndFailures)
{
    if (!fixtures::XlsxProbeAvailable())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    {
        // One alarm record: time 2024-02-03 04:05:06, number 17 and a text. They read back as the
        // date and time joined by '/', the number, and the text in three columns.
        records::RecordFile file(Data(QStringLiteral("Alarm.db")).toStdString(), records::FileKind::Alarm);
        file.Append(0, false, [](std::int32_t sequence) {
            return records::EncodeAlarmRecord({sequence, {2024, 2, 3, 4, 5, 6}, 17, u"油压过低"});
        });
    }
    exporting::ExportRequest request;
    // List type "2" reads the file as alarms, and no definitions are given.
    request.listType = "2";
    request.dataFile = Data(QStringLiteral("Alarm.db")).toStdString();
    request.columns = {{0, 100, "时间"}, {0, 40, "号"}, {0, 300, "内容"}};
    ListRows alarms(request);
    const QString path = locations_.path(QStringLiteral("alarms.xlsx"));
    ASSERT_EQ(WriteSheet(path, request, QStringLiteral("报警"), {}, alarms).status, SheetResult::Status::Written);
    const QJsonObject cells = fixtures::ProbeXlsx(path)["cells"].toObject();
    EXPECT_EQ(cells["A3"]["value"].toString(), "2024-02-03/04:05:06");
    EXPECT_EQ(cells["B3"]["value"].toDouble(), 17);
    EXPECT_EQ(cells["C3"]["value"].toString(), QStringLiteral("油压过低"));

    // A buffer file that does not exist: the source fails and no workbook is left.
    request.dataFile = Data(QStringLiteral("Buffer9.db")).toStdString();
    // A missing data file makes WriteSheet return SourceFailed with a message and leave no
    // workbook behind.
    ListRows missing(request);
    const QString none = locations_.path(QStringLiteral("none.xlsx"));
    const SheetResult result = WriteSheet(none, request, QStringLiteral("x"), {}, missing);
    EXPECT_EQ(result.status, SheetResult::Status::SourceFailed);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_FALSE(QFile::exists(none));
    // A workbook that cannot be written.
    request.dataFile = Data(QStringLiteral("Alarm.db")).toStdString();
    // The source is the readable alarm file again, so a workbook whose folder does not exist is
    // reported as RowsFailed rather than SourceFailed.
    ListRows again(request);
    const SheetResult unwritable =
        WriteSheet(locations_.path(QStringLiteral("no/such/folder.xlsx")), request, QStringLiteral("x"), {}, again);
    EXPECT_EQ(unwritable.status, SheetResult::Status::RowsFailed);
}

} // namespace
