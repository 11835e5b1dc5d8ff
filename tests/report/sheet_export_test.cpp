// Tabrix's sheet export: the text routines of formatted columns, which data files a request may name, and whole
// workbooks written from a record buffer and the alarm file and read back by a reader that is not ours.
#include "report/sheet_export.h"

#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/xlsx_probe.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::report;

namespace {

TEST(SheetText, InsertDecimalPoint)
{
    struct Case {
        const char* text;
        int decimals;
        const char* out;
    };
    for (const Case c : {Case{"123", 2, "1.23"}, Case{"7", 3, "0.007"}, Case{"-5", 1, "-0.5"}, Case{"-15", 1, "-1.5"},
                         Case{"1500", 0, "1500"}, Case{"-1500", 3, "-1.500"}, Case{"42", 10, "42"},
                         Case{"12", 9, "0.000000012"}, Case{"x", 2, "x"}})
        EXPECT_EQ(InsertDecimalPoint(QString::fromLatin1(c.text), c.decimals), QString::fromLatin1(c.out))
            << c.text << " " << c.decimals;
    EXPECT_EQ(ZeroPadLeft(QStringLiteral("-5"), 3), "005");
    EXPECT_EQ(ZeroPadLeft(QStringLiteral("1234"), 2), "1234");
}

TEST(SheetText, FormattedColumns)
{
    std::array<std::uint16_t, records::kRecordWords> words{};
    words[0] = 7;
    words[1] = 65535;
    words[2] = 0x1234;
    words[3] = 0x0001;
    words[4] = 123456 % 65536;
    words[5] = 123456 / 65536;
    struct Case {
        ColumnSlot slot;
        int sheetColumn;
        const char* out;
    };
    const Case cases[] = {
        {{0, false, 0, 0, 0}, 3, "ACC"},            // 7 mod 5
        {{0, false, 0, 0, 0}, 4, "ON"},             // 7 mod 2
        {{1, false, 1, 0, 0}, 5, "-1"},             // 65,535 as a signed 16-bit value
        {{1, false, 0, 0, 0}, 5, "65535"},
        {{1, false, 1, 3, 1}, 5, "-0.1"},           // -1: "1", a decimal put in, the sign back in front
        {{2, false, 2, 0, 0}, 6, "1234"},
        {{2, false, 2, 2, 0}, 6, "34"},
        {{2, true, 2, 0, 0}, 6, "11234"},           // the high half in the next word
        {{4, true, 0, 0, 2}, 7, "1234.56"},         // 32 bits, digits 0 keep every digit
        {{4, true, 0, 4, 2}, 7, "34.56"},
        {{0, false, 7, 0, 0}, 5, ""},               // an unknown format
        {{9, true, 0, 0, 0}, 5, ""},                // the high half would lie past the record
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatColumn(c.slot, words, c.sheetColumn), QString::fromLatin1(c.out))
            << "field " << c.slot.field << " format " << c.slot.format << " column " << c.sheetColumn;
}

// Definition texts as the page lists carry them: definition 5 the joined column, 3c+2 data column c.
std::vector<std::string> Definitions(bool joined, int joinMode, const std::vector<std::pair<int, std::string>>& on)
{
    std::vector<std::string> defs(exporting::kDefinitionCount, std::string(30, '0'));
    defs[4][0] = char('0' + joinMode);
    defs[4][12] = joined ? '1' : '0';
    for (const auto& [c, fields] : on) {   // fields: 8 characters, field(4) wide format digits decimals
        std::string& d = defs[std::size_t(3 * c + 1)];
        d.replace(0, 8, fields);
        d[19] = '1';
    }
    return defs;
}

TEST(SheetText, ColumnDefinitionsAndJoins)
{
    const BufferColumns columns = ReadColumnDefinitions(Definitions(true, 3, {{2, "00000012"}, {5, "000300A2"}}));
    EXPECT_TRUE(columns.joined);
    EXPECT_EQ(columns.joinMode, 3);
    ASSERT_EQ(columns.dataColumns.size(), 2u);
    EXPECT_EQ(columns.dataColumns[0].format, 0);
    EXPECT_EQ(columns.dataColumns[0].digits, 1);
    EXPECT_EQ(columns.dataColumns[0].decimals, 2);
    EXPECT_EQ(columns.dataColumns[1].field, 3);
    EXPECT_EQ(columns.dataColumns[1].format, 0);
    EXPECT_EQ(columns.dataColumns[1].digits, 10);
    EXPECT_EQ(columns.dataColumns[1].decimals, 2);
    EXPECT_TRUE(ReadColumnDefinitions({}).dataColumns.empty());

    const QString d = QStringLiteral("2024-01-05"), t = QStringLiteral("08:05:09");
    EXPECT_EQ(JoinedText(d, t, 0), t);
    EXPECT_EQ(JoinedText(d, t, 2), d + ' ' + t);
    EXPECT_EQ(JoinedText(d, t, 3), d + '-' + t);
    EXPECT_EQ(JoinedText(d, t, 4), d + '/' + t);
    EXPECT_EQ(JoinedText(d, t, 5), d + "  " + t);
    EXPECT_EQ(JoinedText(d, t, 1), d);
}

class SheetExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        data_ = QDir(locations_.path(QStringLiteral("program"))).filePath(QStringLiteral("RunDat"));
        QDir().mkpath(data_);
    }
    QString Data(const QString& name) const { return data_ + '/' + name; }

    void WriteBuffer(const QString& name, int count)
    {
        records::RecordFile file(Data(name).toStdString(), records::FileKind::Buffer);
        for (int i = 0; i < count; ++i) {
            file.Append(0, false, [i](std::int32_t sequence) {
                records::BufferRecord r;
                r.sequence = sequence;
                r.time = {2024, 1, 5, 8, std::uint8_t(i / 60), std::uint8_t(i % 60)};
                for (int w = 0; w < records::kRecordWords; ++w)
                    r.words[std::size_t(w)] = std::uint16_t(i * 10 + w);
                r.words[1] = 65535;
                return records::EncodeBufferRecord(r);
            });
        }
    }

    fixtures::TemporaryLocations locations_;
    QString data_;
};

TEST_F(SheetExport, DataFilesOutsideTheDataFoldersAreRefused)
{
    WriteBuffer(QStringLiteral("Buffer3.db"), 1);
    QDir().mkpath(locations_.path(QStringLiteral("system/OPNVXr/Run2")));
    QFile::copy(Data(QStringLiteral("Buffer3.db")), locations_.path(QStringLiteral("system/OPNVXr/Run2/Alarm.db")));
    QFile::link(locations_.path(QStringLiteral("documents")), Data(QStringLiteral("sub")));
    QDir().mkpath(locations_.path(QStringLiteral("documents")));
    QFile::copy(Data(QStringLiteral("Buffer3.db")), locations_.path(QStringLiteral("documents/Buffer4.db")));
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
    for (const Case& c : cases) {
        const RecordSource source(c.path);
        EXPECT_EQ(source.valid(), c.accepted) << c.path.toStdString();
        EXPECT_EQ(source.error().isEmpty(), c.accepted) << c.path.toStdString();
    }
}

TEST_F(SheetExport, PlainSheetOfARecordBuffer)
{
    if (!fixtures::XlsxProbeAvailable())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    WriteBuffer(QStringLiteral("Buffer3.db"), 5);
    exporting::ExportRequest request;
    request.dataFile = Data(QStringLiteral("Buffer3.db")).toStdString();
    request.columns = {{0x0000FF, 0x58, "日 期"}, {0xFF0000, 0x58, "时 间"}, {0x00FF00, 0x36, "资料1"},
                       {0xFFFFFF, 0x36, "资料2"}};
    RecordSource source(QString::fromStdString(request.dataFile));
    const QString path = locations_.path(QStringLiteral("out.xlsx"));
    std::int64_t counted = -1, lastDone = 0;
    const SheetResult result = WriteSheet(
        path, request, QStringLiteral("记录缓冲区[记录3]"),
        {.titleSize = 18, .dataSize = 11, .columnColours = true, .dataColour = 0x008000}, source,
        [&](std::int64_t n) { counted = n; }, [&](std::int64_t done, std::int64_t) { lastDone = done; });
    ASSERT_EQ(result.status, SheetResult::Status::Written) << result.error.toStdString();
    EXPECT_EQ(result.records, 5);
    EXPECT_EQ(counted, 5);
    EXPECT_EQ(lastDone, 5);

    QString error;
    const QJsonObject book = fixtures::ProbeXlsx(path, &error);
    ASSERT_FALSE(book.isEmpty()) << error.toStdString();
    EXPECT_EQ(book["merges"].toArray(), QJsonArray{"A1:D1"});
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

TEST_F(SheetExport, FormattedBufferSheet)
{
    if (!fixtures::XlsxProbeAvailable())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    WriteBuffer(QStringLiteral("Buffer2.db"), 2);
    exporting::ExportRequest request;
    request.listType = "3";
    request.bufferNumber = 14;
    request.bufferFile = Data(QStringLiteral("Buffer2.db")).toStdString();
    for (const char* caption : {"Time", "Word1", "State", "OnOff", "Hex"})
        request.columns.push_back({0, 0x50, caption});
    struct Case {
        bool joined;
        std::vector<std::string> row3;   // the sheet's first data row
    };
    // Words of record 0: 0, 65535, 2, 3, 4, ...
    const Case cases[] = {
        {true, {"2024-01-05 08:00:00", "-1", "ACC", "ON", "0004"}},
        // Without the joined column the data columns start at the first sheet column and none is lost.
        {false, {"-1", "2", "ON", "OFF", ""}},
    };
    for (const Case& c : cases) {
        request.definitions =
            Definitions(c.joined, 2, {{2, "00010100"}, {3, "00020000"}, {4, "00030000"}, {6, "00040200"}});
        RecordSource source(QString::fromStdString(request.bufferFile));
        const QString path = locations_.path(QStringLiteral("formatted.xlsx"));
        QFile::remove(path);
        const SheetResult result = WriteSheet(path, request, QStringLiteral("T"), {}, source);
        ASSERT_EQ(result.status, SheetResult::Status::Written) << result.error.toStdString();
        const QJsonObject cells = fixtures::ProbeXlsx(path)["cells"].toObject();
        for (std::size_t i = 0; i < c.row3.size(); ++i) {
            const QString cell = QString(QChar('A' + int(i))) + '3';
            EXPECT_EQ(cells[cell]["value"].toString().toStdString(), c.row3[i]) << cell.toStdString();
        }
    }
}

TEST_F(SheetExport, AlarmFileAndFailures)
{
    if (!fixtures::XlsxProbeAvailable())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    {
        records::RecordFile file(Data(QStringLiteral("Alarm.db")).toStdString(), records::FileKind::Alarm);
        file.Append(0, false, [](std::int32_t sequence) {
            return records::EncodeAlarmRecord({sequence, {2024, 2, 3, 4, 5, 6}, 17, u"油压过低"});
        });
    }
    exporting::ExportRequest request;
    request.listType = "2";
    request.dataFile = Data(QStringLiteral("Alarm.db")).toStdString();
    request.columns = {{0, 100, "时间"}, {0, 40, "号"}, {0, 300, "内容"}};
    RecordSource alarms(QString::fromStdString(request.dataFile));
    const QString path = locations_.path(QStringLiteral("alarms.xlsx"));
    ASSERT_EQ(WriteSheet(path, request, QStringLiteral("报警"), {}, alarms).status, SheetResult::Status::Written);
    const QJsonObject cells = fixtures::ProbeXlsx(path)["cells"].toObject();
    EXPECT_EQ(cells["A3"]["value"].toString(), "2024-02-03/04:05:06");
    EXPECT_EQ(cells["B3"]["value"].toDouble(), 17);
    EXPECT_EQ(cells["C3"]["value"].toString(), QStringLiteral("油压过低"));

    // A buffer file that does not exist: the source fails and no workbook is left.
    RecordSource missing(Data(QStringLiteral("Buffer9.db")));
    const QString none = locations_.path(QStringLiteral("none.xlsx"));
    const SheetResult result = WriteSheet(none, request, QStringLiteral("x"), {}, missing);
    EXPECT_EQ(result.status, SheetResult::Status::SourceFailed);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_FALSE(QFile::exists(none));
    // A workbook that cannot be written.
    RecordSource again(QString::fromStdString(request.dataFile));
    const SheetResult unwritable =
        WriteSheet(locations_.path(QStringLiteral("no/such/folder.xlsx")), request, QStringLiteral("x"), {}, again);
    EXPECT_EQ(unwritable.status, SheetResult::Status::RowsFailed);
}

} // namespace
