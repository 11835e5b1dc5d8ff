// The lookup window: workbook import (.xlsx written by libxlsxwriter, .xls assembled as BIFF8 records, zip packages
// written part by part) on its own thread, lookups both ways through the 100 ms tick with GBK texts, and failures,
// hostile workbooks and imports stopped half way that keep the table.
#include "platform/core/gbk_text.h"
#include "runtime/engine/recent_events.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/shared_routines.h"
#include "runtime/services/gbk_fields.h"
#include "runtime/services/lookup_import.h"
#include "runtime/services/workbook_reader.h"
#include "runtime/services/xls_mdb_form.h"
#include "tests/fixtures/biff8_writer.h"
#include "tests/fixtures/scripted_notifier.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <array>
#include <atomic>
#include <cstring>
#include <optional>
#include <variant>

using namespace tarvo;

namespace {

using Value = std::variant<std::monostate, double, const char*>;
using Sheet = std::vector<std::vector<Value>>;

// An .xlsx through libxlsxwriter; constantMemory writes inline strings instead of the shared-string table.
void WriteXlsx(const QString& path, const std::vector<std::pair<const char*, Sheet>>& sheets, bool constantMemory = false)
{
    // The options struct is zero-initialised, so every field not set here keeps libxlsxwriter's
    // default; only constant_memory changes from call to call.
    lxw_workbook_options options{};
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    // QFile::encodeName turns the path into the file system's 8-bit form, which the C library
    // expects; a null workbook stops the test at once.
    lxw_workbook* book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    ASSERT_NE(book, nullptr);
    // Sheets are added in vector order, so the first pair becomes the workbook's first tab, the
    // only one the import reads.
    for (const auto& [name, rows] : sheets) {
        lxw_worksheet* sheet = workbook_add_worksheet(book, name);
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < rows[r].size(); ++c) {
                // A monostate cell matches neither branch and is never written, which leaves the
                // cell truly empty, as with the missing ID in the mixed-type test.
                const Value& v = rows[r][c];
                if (const auto* d = std::get_if<double>(&v))
                    worksheet_write_number(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), *d, nullptr);
                else if (const auto* s = std::get_if<const char*>(&v))
                    worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), *s, nullptr);
            }
    }
    // The workbook reaches the disk only in workbook_close, so a failed close stops the test
    // before a half-written file is imported.
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
}

// A zip package part by part, for packages no spreadsheet program would write.
void WriteZip(const QString& path, const std::vector<std::pair<const char*, QByteArray>>& parts)
{
    // Every part becomes its own zip entry with exactly the name and bytes given, so tests can
    // build packages with odd relationships, prefixes, document types or hostile contents.
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, QFile::encodeName(path).constData()), ARCHIVE_OK);
    for (const auto& [name, data] : parts) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name);
        // The size is set before the header is written, because the header carries it; the entry
        // is freed only after its data has gone out.
        archive_entry_set_size(e, data.size());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_write_header(a, e);
        archive_write_data(a, data.constData(), static_cast<size_t>(data.size()));
        archive_entry_free(e);
    }
    // Closing writes the zip's central directory at the end of the file, which readers use to find
    // the parts.
    archive_write_close(a);
    archive_write_free(a);
}

// Package relationships pointing to xl/workbook.xml, shared by every hand-built package below.
const QByteArray kPackageRels =
    R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
const QByteArray kWorkbook =
    R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Data" sheetId="7" r:id="rId9"/><sheet name="Other" sheetId="1" r:id="rId1"/></sheets></workbook>)";
// rId9 has an absolute target starting with a slash, so it must resolve from the package root and
// not from xl/.
const QByteArray kWorkbookRels =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/data.xml"/></Relationships>)";

// Each test gets a fresh runtime, temporary directory, notifier and form; members are destroyed in
// reverse order, so the form goes first, before the notifier and the directory that holds its
// database.
class LookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The database file lives in the temporary directory, so every test starts from its own
        // table.
        form = std::make_unique<TXlsMdbFrm>(runtime, nullptr, dir.filePath(QStringLiteral("XlsSQL.mdb")));
    }
    // Full path of a file inside the test's temporary directory, for workbooks the tests write.
    QString File(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    // Starts an import as the button does and lets the event loop run until it has ended.
    bool Import(const QString& path)
    {
        // The spy exists before the import starts, so a finish that is signalled quickly is still
        // caught.
        QSignalSpy ended(form.get(), &TXlsMdbFrm::importFinished);
        // ImportWorkbook returns false while another import runs; here that counts as a test
        // failure instead of something to wait for.
        if (!form->ImportWorkbook(path)) {
            ADD_FAILURE() << "an import runs already";
            return false;
        }
        // QSignalSpy::wait runs the event loop for up to 120 s, so signals queued from the
        // import's thread get delivered.
        if (!ended.wait(120000)) {
            ADD_FAILURE() << "the import did not end";
            return false;
        }
        // The first argument of the first importFinished emission is the import's success flag.
        return ended.at(0).at(0).toBool();
    }
    std::vector<std::tuple<QVariant, QString, QVariant>> Rows()
    {
        std::vector<std::tuple<QVariant, QString, QVariant>> rows;
        QSqlQuery q(form->Table().Database());
        // Ordered by rowid, the rows come back in the order the import stored them, which lets
        // tests compare positions and compare whole snapshots taken before and after a failed
        // import.
        q.exec(QStringLiteral("SELECT ID, N0, N1 FROM bexor ORDER BY rowid"));
        while (q.next())
            rows.emplace_back(q.value(0), q.value(1).toString(), q.value(2));
        return rows;
    }
    void StoreSample()
    {
        const QString path = File("sample.xlsx");
        // The rows the lookup tests rely on: 70000 needs both 16-bit words, 12345678 is a number
        // in the text column, 4294967295 is the largest 32-bit value, and the 12-character text
        // fills a 12-byte field exactly.
        WriteXlsx(path, {{"Sheet1",
                          {{"编号", "扫描序列号", "齿形码"},
                           {1.0, "中文序列A", 70000.0},
                           {2.0, 12345678.0, 2.0},
                           {3.0, "SN-3", 4294967295.0},
                           {4.0, "ABCDEFGHIJKL", 12.0}}}});
        ASSERT_TRUE(Import(path));
    }

    // Holds the registers, the PLC types and the event list that the lookups read and write.
    RuntimeContext runtime;
    QTemporaryDir dir;
    // Collects every box shown during the test, with caption, text and icon, in shown; tests clear
    // it between cases.
    fixtures::ScriptedNotifier notifier;
    std::unique_ptr<TXlsMdbFrm> form;
};

} // namespace

TEST(WorkbookReader, CellReferencesGiveColumns)
{
    // Letters count in base 26 with A as 1, and the column is that count minus one: "XFD" is
    // (24×26+6)×26+4 = 16384, so column 16383, and "AA" is 27, so 26. Lower case reads the same,
    // while a reference with no letters, an empty one, or one with five letters gives -1.
    const std::pair<const char*, int> cases[] = {{"A1", 0}, {"Z9", 25}, {"AA10", 26}, {"ab7", 27}, {"XFD1", 16383},
                                                 {"12", -1}, {"", -1}, {"ABCDE1", -1}};
    for (const auto& [ref, column] : cases)
        EXPECT_EQ(ColumnOfCellReference(QString::fromLatin1(ref)), column) << ref;
}

TEST(GbkFields, CutNeverSplitsADoubleBytePair)
{
    // In GBK this character is a lead byte followed by a trail byte, which the cases below place
    // at each side of the cut.
    const QByteArray zhong = platform::ToGbk(QStringLiteral("中"));   // two bytes
    ASSERT_EQ(zhong.size(), 2);
    const struct {
        QByteArray bytes;
        int max;
        QByteArray expected;
    } cases[] = {
        {"A" + zhong + "B", 2, "A"},
        {"A" + zhong + "B", 3, "A" + zhong},
        {zhong + zhong, 3, zhong},
        {"ABC", 2, "AB"},
        {zhong.left(1), 4, ""},   // a lone lead byte at the end of a field
    };
    // For "A"+pair+"B" with max 2, the cut would fall between the pair's two bytes, so only "A"
    // stays; max 3 takes the whole pair. A lead byte with no trail byte after it is dropped even
    // when there is room left.
    for (const auto& c : cases)
        EXPECT_EQ(CutGbk(c.bytes, c.max), c.expected) << c.bytes.toHex().constData() << " max " << c.max;
}

TEST_F(LookupTest, XlsxImportMatchesColumnsWithoutCaseAndKeepsNumbersWhole)
{
    // The sheet is written as Tab1 and Tab2; only Tab1 is expected to reach the table.
    const QString path = File("book.xlsx");
    // Columns in another order and case, an extra column, a mixed-type N0 column, a text N1 that reads as a whole
    // number, an empty cell, and a second sheet that must not be read.
    WriteXlsx(path, {{"Tab1",
                      {{"extra", "齿形码", "SCAN序列号", "编号"},
                       {"x", 70000.0, "中文序列A", 1.0},
                       {"x", 2.0, 12345678.0, 2.0},
                       {"x", " 42 ", 123456789012.0, "007"},
                       {"x", -5.0, 1.5, std::monostate{}},
                       {"x", 4294967295.0, "", 5.0}}},
                     {"Tab2", {{"编号", "scan序列号", "齿形码"}, {9.0, "wrong", 9.0}}}});
    // The box is set to "scan序列号" while the header says "SCAN序列号", so the import must match column
    // names without regard to case.
    form->Edit2->setText(QStringLiteral("scan序列号"));

    ASSERT_TRUE(Import(path));
    // A successful import shows exactly one information box naming the path.
    ASSERT_EQ(notifier.shown.size(), 1);
    EXPECT_EQ(notifier.shown[0].caption, QStringLiteral("完成！"));
    EXPECT_EQ(notifier.shown[0].text, QStringLiteral("导入[ ") + path + QStringLiteral(" ]成功！"));
    EXPECT_EQ(notifier.shown[0].icon, platform::BoxIcon::Information);

    // Numbers in the text column are stored without an exponent ("12345678", "123456789012") and a
    // fraction as "1.5"; the text " 42 " becomes 42 once trimmed, the text "007" becomes ID 7, and
    // an empty ID cell becomes NULL. The row whose text cell is empty is still stored.
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(std::get<1>(rows[0]), QStringLiteral("中文序列A"));
    EXPECT_EQ(std::get<2>(rows[0]).toLongLong(), 70000);
    EXPECT_EQ(std::get<1>(rows[1]), QStringLiteral("12345678"));
    EXPECT_EQ(std::get<1>(rows[2]), QStringLiteral("123456789012"));
    EXPECT_EQ(std::get<2>(rows[2]).toLongLong(), 42);
    EXPECT_EQ(std::get<0>(rows[2]).toLongLong(), 7);
    EXPECT_EQ(std::get<1>(rows[3]), QStringLiteral("1.5"));
    EXPECT_EQ(std::get<2>(rows[3]).toLongLong(), -5);
    EXPECT_TRUE(std::get<0>(rows[3]).isNull());
    // 4294967295 is the largest value taken; one more than that is refused in the failure test.
    EXPECT_EQ(std::get<2>(rows[4]).toLongLong(), 4294967295LL);
}

TEST_F(LookupTest, FailedImportsKeepTheOldRowsAndSayWhy)
{
    // StoreSample leaves four rows, and every failing case below must leave exactly those four.
    StoreSample();
    const auto before = Rows();
    ASSERT_EQ(before.size(), 4u);

    const struct {
        const char* name;
        Sheet sheet;
        const char* reason;
    } cases[] = {
        {"missing.xlsx", {{"编号", "扫描序列号"}, {1.0, "A"}}, "齿形码"},
        {"fraction.xlsx", {{"编号", "扫描序列号", "齿形码"}, {1.0, "A", 1.0}, {2.0, "B", 2.5}}, "row 3"},
        {"too-big.xlsx", {{"编号", "扫描序列号", "齿形码"}, {1.0, "A", 4294967296.0}}, "4294967296"},
        {"text.xlsx", {{"编号", "扫描序列号", "齿形码"}, {1.0, "A", "12a"}}, "12a"},
        {"empty.xlsx", {}, "编号"},
    };
    // Each case fails with one error box that names why: the missing column, the sheet row of the
    // fraction (row 3, since the header is row 1), the value 4294967296 = 2^32 that is one too
    // big, the text "12a", and, for an empty sheet, the first column name it could not find.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notifier.shown.clear();
        WriteXlsx(File(c.name), {{"Sheet1", c.sheet}});
        EXPECT_FALSE(Import(File(c.name)));
        ASSERT_EQ(notifier.shown.size(), 1);
        EXPECT_EQ(notifier.shown[0].caption, QStringLiteral("错误信息！"));
        EXPECT_EQ(notifier.shown[0].icon, platform::BoxIcon::Error);
        EXPECT_TRUE(notifier.shown[0].text.startsWith(QStringLiteral("导入失败！\r")));
        EXPECT_TRUE(notifier.shown[0].text.contains(QString::fromUtf8(c.reason))) << notifier.shown[0].text.toStdString();
        // The old rows must still be there after every failure, so the import must not clear the
        // table before the whole sheet has been read.
        EXPECT_EQ(Rows(), before);
    }

    // The table refuses a row after others were stored: those are taken back too.
    QSqlQuery(form->Table().Database())
        .exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON bexor WHEN NEW.ID = 3 "
                             "BEGIN SELECT RAISE(ABORT, 'refused by the table'); END"));
    // The trigger aborts the insert of ID 3, which is sheet row 4 after the header. Rows 2 and 3
    // were already stored by then, yet the table must match its old snapshot, so everything the
    // import stored is taken back.
    WriteXlsx(File("stored.xlsx"),
              {{"Sheet1", {{"编号", "扫描序列号", "齿形码"}, {1.0, "A", 1.0}, {2.0, "B", 2.0}, {3.0, "C", 3.0}}}});
    notifier.shown.clear();
    EXPECT_FALSE(Import(File("stored.xlsx")));
    ASSERT_EQ(notifier.shown.size(), 1);
    EXPECT_TRUE(notifier.shown[0].text.contains(QStringLiteral("row 4 cannot be stored"))) << notifier.shown[0].text.toStdString();
    EXPECT_EQ(Rows(), before);
}

TEST_F(LookupTest, HeaderOnlyWorkbookEmptiesTheTableAndSucceeds)
{
    StoreSample();
    // A header with no rows under it is a valid workbook: the import succeeds and empties the
    // table, unlike an empty sheet, which fails.
    WriteXlsx(File("header.xlsx"), {{"Sheet1", {{"编号", "扫描序列号", "齿形码"}}}});
    EXPECT_TRUE(Import(File("header.xlsx")));
    EXPECT_TRUE(notifier.sawText(QStringLiteral("导入[ ") + File("header.xlsx") + QStringLiteral(" ]成功！")));
    EXPECT_TRUE(Rows().empty());
}

TEST_F(LookupTest, ConstantMemoryWorkbookWithInlineStringsImports)
{
    // The last argument makes libxlsxwriter write inline strings, so this reaches the reader's
    // inline-string path rather than the shared-string path the other written workbooks use.
    WriteXlsx(File("inline.xlsx"), {{"Sheet1", {{"编号", "扫描序列号", "齿形码"}, {1.0, "条码一", 11.0}, {2.0, "B", 12.0}}}},
              true);
    ASSERT_TRUE(Import(File("inline.xlsx")));
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(std::get<1>(rows[0]), QStringLiteral("条码一"));
}

TEST_F(LookupTest, XlsImportReadsTheFirstSheet)
{
    // Assembled record by record: a shared-string table for the texts, NUMBER records for the numbers.
    using fixtures::Biff8Cell;
    // Sheet row index 3 has no cells, so there are three data rows, and the empty row is not
    // stored. "65535" in the number column is a text and must read as a whole number.
    const std::vector<Biff8Cell> cells{
        {0, 0, u"编号"}, {0, 1, u"扫描序列号"}, {0, 2, u"齿形码"},
        {1, 0, 1.0},     {1, 1, u"中文序列A"},  {1, 2, 70000.0},
        {2, 0, 2.0},     {2, 1, 12345678.0},    {2, 2, u"65535"},
        {4, 0, 3.0},     {4, 1, u"SN-3"},       {4, 2, 4294967295.0},
    };
    // The fixture returns the workbook's bytes, which are written to disk unchanged.
    const auto bytes = fixtures::BuildBiff8Workbook(u"Sheet1", cells);
    QFile out(File("old.xls"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    out.close();

    ASSERT_TRUE(Import(File("old.xls")));
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(std::get<1>(rows[0]), QStringLiteral("中文序列A"));
    EXPECT_EQ(std::get<2>(rows[0]).toLongLong(), 70000);
    EXPECT_EQ(std::get<1>(rows[1]), QStringLiteral("12345678"));
    EXPECT_EQ(std::get<2>(rows[1]).toLongLong(), 65535);
    EXPECT_EQ(std::get<2>(rows[2]).toLongLong(), 4294967295LL);

    // Missing column in an .xls.
    notifier.shown.clear();
    // The third name box now holds a name that no header has, so the import fails, names it, and
    // leaves the three rows.
    form->Edit3->setText(QStringLiteral("没有的列"));
    EXPECT_FALSE(Import(File("old.xls")));
    EXPECT_TRUE(notifier.shown.at(0).text.contains(QStringLiteral("没有的列")));
    EXPECT_EQ(Rows().size(), 3u);
}

TEST_F(LookupTest, PackagesAreReadByTheirRelationshipsAndDocumentTypesRefused)
{
    // The first tab ("Data") lives in a part named by an absolute target, its strings inline, its cells without r.
    const QByteArray data =
        R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
        R"(<row><c t="inlineStr"><is><t>编号</t></is></c><c t="inlineStr"><is><r><t>扫描</t></r><r><t>序列号</t></r><rPh><t>x</t></rPh></is></c><c t="str"><v>齿形码</v></c></row>)"
        R"(<row r="3"><c><v>1</v></c><c t="inlineStr"><is><t>A&amp;B</t></is></c><c><v>7E4</v></c></row>)"
        R"(</sheetData></worksheet>)";
    // The second tab's part has no rows, so reading it by mistake would store nothing.
    const QByteArray other =
        R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData/></worksheet>)";
    WriteZip(File("parts.xlsx"), {{"_rels/.rels", kPackageRels},
                                  {"xl/workbook.xml", kWorkbook},
                                  {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                                  {"xl/worksheets/sheet1.xml", other},
                                  {"xl/worksheets/data.xml", data}});
    // Only the one row of the Data tab is stored.
    ASSERT_TRUE(Import(File("parts.xlsx")));
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::get<1>(rows[0]), QStringLiteral("A&B"));
    EXPECT_EQ(std::get<2>(rows[0]).toLongLong(), 70000);

    // An entity declared in a document type never expands: the part is refused and the rows stay.
    const QByteArray withDtd = R"(<?xml version="1.0"?><!DOCTYPE worksheet [<!ENTITY a "aaaaaaaaaa">]>)"
                               R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
                               R"(<row r="1"><c t="inlineStr"><is><t>&a;</t></is></c></row></sheetData></worksheet>)";
    // The document type declares an entity; the reader must refuse the part rather than expand the
    // entity or pass over it, and the single row stored before stays.
    WriteZip(File("dtd.xlsx"), {{"_rels/.rels", kPackageRels},
                                {"xl/workbook.xml", kWorkbook},
                                {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                                {"xl/worksheets/data.xml", withDtd}});
    notifier.shown.clear();
    EXPECT_FALSE(Import(File("dtd.xlsx")));
    EXPECT_TRUE(notifier.shown.at(0).text.contains(QStringLiteral("document type"))) << notifier.shown.at(0).text.toStdString();
    EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(LookupTest, OversizedPartsAndNonWorkbooksFail)
{
    WriteXlsx(File("big.xlsx"), {{"Sheet1", {{"编号", "扫描序列号", "齿形码"}, {1.0, "A", 1.0}}}});
    // sheetBytes is lowered to 64, so even this tiny sheet part goes over the limit, and the error
    // names it.
    WorkbookLimits limits;
    limits.sheetBytes = 64;
    QString error;
    // ReadFirstSheet is called directly with a sink that accepts every row; it reports failure
    // through its return value and the error text.
    EXPECT_FALSE(ReadFirstSheet(File("big.xlsx"), [](int, const WorkbookRow&) { return true; }, &error, limits));
    EXPECT_TRUE(error.contains(QStringLiteral("larger than 64 bytes"))) << error.toStdString();

    // A file of plain text is no zip package, so the read fails with a reason that is not empty.
    QFile text(File("notes.xlsx"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("just text");
    text.close();
    error.clear();
    EXPECT_FALSE(ReadFirstSheet(File("notes.xlsx"), [](int, const WorkbookRow&) { return true; }, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(LookupTest, ACutShortWorkbookSaysSoAndKeepsTheOldRows)
{
    StoreSample();
    const auto before = Rows();
    Sheet sheet{{"编号", "扫描序列号", "齿形码"}};
    // 2000 rows make the file large enough that cutting it at 0.5 %, 30 % and 70 % stops it in
    // different places.
    for (int r = 1; r <= 2000; ++r)
        sheet.push_back({double(r), "SN", double(r)});
    WriteXlsx(File("whole.xlsx"), {{"Sheet1", sheet}});
    QFile whole(File("whole.xlsx"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // Cut inside the first part's header, inside the sheet, and where the parts give way to the directory.
    for (const double kept : {0.005, 0.3, 0.7}) {
        SCOPED_TRACE(kept);
        QFile cut(File("cut.xlsx"));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        // The kept length is the file size times the fraction, truncated to a whole count: of a
        // 10,000-byte file, 0.3 keeps the first 3,000 bytes.
        cut.write(bytes.left(static_cast<qsizetype>(bytes.size() * kept)));
        cut.close();
        notifier.shown.clear();
        EXPECT_FALSE(Import(File("cut.xlsx")));
        ASSERT_EQ(notifier.shown.size(), 1);
        const QString text = notifier.shown[0].text;
        EXPECT_TRUE(text.contains(QStringLiteral("cut short"))) << text.toStdString();
        // A message that ends with a colon would mean the reason after it came out empty.
        EXPECT_FALSE(text.trimmed().endsWith(QLatin1Char(':'))) << text.toStdString();
        EXPECT_EQ(Rows(), before);
    }
}

namespace {

// A sheet part with the lookup's three column names in row 1 and then rows, its texts in the shared strings.
QByteArray LookupSheet(const QByteArray& rows)
{
    // The header row uses inline strings, so the shared-string table matters only for the data
    // rows each test passes in.
    return R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
           R"(<row r="1"><c t="inlineStr"><is><t>编号</t></is></c><c t="inlineStr"><is><t>扫描序列号</t></is></c>)"
           R"(<c t="inlineStr"><is><t>齿形码</t></is></c></row>)" + rows + "</sheetData></worksheet>";
}

// Workbook relationships with the sheet under rId9, which kWorkbook lists first, and a
// sharedStrings part; both targets are relative and resolve against xl/.
const QByteArray kStringsRels =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/data.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>)";

} // namespace

TEST_F(LookupTest, OverlongTextsAndTokensAreRefusedByRowAndKeepTheOldRows)
{
    StoreSample();
    const auto before = Rows();
    // Counts the indexes on bexor in SQLite's catalogue, or gives -1 if the query returns no row;
    // the import must leave both indexes in place whether it succeeds or fails.
    auto indexes = [this] {
        QSqlQuery q(form->Table().Database());
        q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'bexor'"));
        return q.next() ? q.value(0).toInt() : -1;
    };
    ASSERT_EQ(indexes(), 2);
    const QByteArray longText(300, 'x');
    // Shared strings: index 0 is short, index 1 has 300 characters, more than the limit, and index
    // 2 has exactly 255, the limit itself.
    const QByteArray strings = "<sst><si><t>SN-1</t></si><si><t>" + longText + "</t></si><si><t>" +
                               QByteArray(255, 'y') + "</t></si></sst>";
    // Text pieces that each stay short but add up beyond any cell.
    QByteArray pieces;
    // 2000 repeats of a CDATA "abc" and an escaped ampersand put 2000 × 4 = 8000 characters into
    // one cell, from pieces that are each tiny.
    for (int k = 0; k < 2000; ++k)
        pieces += "<![CDATA[abc]]>&amp;";
    const struct {
        const char* name;
        QByteArray rows;
        const char* reason;   // nullptr: imported
    } cases[] = {
        {"a row names the long shared string",
         R"(<row r="2"><c><v>1</v></c><c t="s"><v>0</v></c><c><v>5</v></c></row>)"
         R"(<row r="3"><c><v>2</v></c><c t="s"><v>1</v></c><c><v>6</v></c></row>)",
         "row 3: cell B3 holds a text of more than 255 characters"},
        {"an inline text one character too long",
         R"(<row r="2"><c><v>1</v></c><c t="inlineStr"><is><t>)" + QByteArray(256, 'z') +
             R"(</t></is></c><c><v>5</v></c></row>)",
         "row 2: cell B2 holds a text of more than 255 characters"},
        {"a text of many short pieces",
         R"(<row r="4"><c><v>1</v></c><c t="inlineStr"><is><t>)" + pieces + R"(</t></is></c><c><v>5</v></c></row>)",
         "row 4: cell B4"},
        {"one run of 2 MB of blanks",
         R"(<row r="2"><c><v>1</v></c>)" + QByteArray(2 << 20, ' ') + R"(<c><v>5</v></c></row>)",
         "a single XML token of more than 1048576 bytes"},
        {"255 characters, and a long string no cell names",
         R"(<row r="2"><c><v>1</v></c><c t="s"><v>2</v></c><c><v>5</v></c></row>)", nullptr},
    };
    // In the blank-run case, 2 << 20 = 2097152 bytes of whitespace form one token twice the
    // 1048576-byte limit, so the reason names that limit instead of a cell. The last case names
    // only the 255-character string and succeeds, because the 300-character string that no cell
    // names does not fail the import.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notifier.shown.clear();
        WriteZip(File("hostile.xlsx"), {{"_rels/.rels", kPackageRels},
                                        {"xl/workbook.xml", kWorkbook},
                                        {"xl/_rels/workbook.xml.rels", kStringsRels},
                                        {"xl/sharedStrings.xml", strings},
                                        {"xl/worksheets/data.xml", LookupSheet(c.rows)}});
        const bool imported = Import(File("hostile.xlsx"));
        ASSERT_EQ(notifier.shown.size(), 1);
        // The count of indexes stays at two whatever the case's outcome.
        EXPECT_EQ(indexes(), 2);
        if (!c.reason) {
            EXPECT_TRUE(imported);
            ASSERT_EQ(Rows().size(), 1u);
            // All 255 characters arrive, so 255 is the longest text the import stores.
            EXPECT_EQ(std::get<1>(Rows()[0]), QString(255, u'y'));
            continue;
        }
        EXPECT_FALSE(imported);
        EXPECT_TRUE(notifier.shown[0].text.startsWith(QStringLiteral("导入失败！\r")));
        EXPECT_TRUE(notifier.shown[0].text.contains(QString::fromUtf8(c.reason))) << notifier.shown[0].text.toStdString();
        EXPECT_EQ(Rows(), before);
    }

    // An old workbook's long text is refused the same way.
    const auto bytes = fixtures::BuildBiff8Workbook(
        u"Sheet1", {{0, 0, u"编号"}, {0, 1, u"扫描序列号"}, {0, 2, u"齿形码"}, {1, 0, 1.0}, {1, 1, std::u16string(256, u'中')}, {1, 2, 3.0}});
    // A 256-character cell in an .xls is refused at sheet row 2, column B, the same way as in an
    // .xlsx; the limit counts characters even though each of these takes two bytes in GBK.
    QFile out(File("long.xls"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    out.close();
    notifier.shown.clear();
    EXPECT_FALSE(Import(File("long.xls")));
    EXPECT_TRUE(notifier.shown.at(0).text.contains(QStringLiteral("row 2: cell B2"))) << notifier.shown.at(0).text.toStdString();
}

// A number cell reads as the same double as QStringView::toDouble gives for its text, in the form spreadsheet
// programs write and in every other form that text takes; a text that is no number fails at its cell.
TEST(WorkbookReader, NumberCellsReadAsTheirTextsDoubleValue)
{
    // Besides the forms spreadsheet programs write, the list has signed zero, surrounding blanks,
    // a plus sign, a leading or trailing point, a value too large, the smallest subnormal, and
    // "1e5.5", which is no number.
    const char* const numbers[] = {"0", "-0", "7", "-12", "3.25", "-0.1", "0.30000000000000004", "2.5E-3", "1e+21",
                                   "6.02214076E23", "4294967295", "12345678901234567890123", "1.7976931348623157e308",
                                   "4.9E-324", "1e400", "  8  ", "+5", "5.", ".5", "-.5", "1e5.5"};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("number.xlsx"));
    int numbersRead = 0;
    // Each text gets its own package, written over the same path.
    for (const char* number : numbers) {
        SCOPED_TRACE(number);
        WriteZip(path, {{"_rels/.rels", kPackageRels},
                        {"xl/workbook.xml", kWorkbook},
                        {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                        {"xl/worksheets/data.xml", R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                                                   R"(<sheetData><row><c><v>)" + QByteArray(number) +
                                                       "</v></c></row></sheetData></worksheet>"}});
        std::optional<WorkbookCell> read;
        QString error;
        const bool whole = ReadFirstSheet(
            path,
            [&read](int, const WorkbookRow& row) {
                read = row.at(0);
                return true;
            },
            &error);
        bool ok = false;
        const double expected = QStringView(QString::fromLatin1(number)).trimmed().toDouble(&ok);
        if (!ok) {
            EXPECT_FALSE(whole);
            EXPECT_TRUE(error.contains(QStringLiteral("not a number"))) << error.toStdString();
            continue;
        }
        ASSERT_TRUE(whole && read && read->kind == WorkbookCell::Kind::Number) << error.toStdString();
        // The bits are compared with memcmp, so -0 must read back as -0; == would accept 0 in its
        // place.
        EXPECT_EQ(std::memcmp(&read->number, &expected, sizeof expected), 0) << read->number << " for " << expected;
        ++numbersRead;
    }
    // More than 15 of the 21 texts must read as numbers, so the test cannot pass by refusing them
    // all.
    EXPECT_GT(numbersRead, 15);
}

TEST(WorkbookReader, PrefixedPartsReadAndTheSharedStringTableIsHeldOnlyUpToItsCap)
{
    // Elements with a namespace prefix, as some writers make them.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("strings.xlsx"));
    // Every element carries the x: prefix bound to the spreadsheet namespace, so the reader has to
    // match elements by namespace and local name rather than by their literal tags.
    const QByteArray ns = R"( xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
    QByteArray strings = "<x:sst" + ns + ">";
    // Twenty shared strings; row 1 names index 0 and row 2 names index 19, the first and the last.
    for (int k = 0; k < 20; ++k)
        strings += "<x:si><x:t>string number " + QByteArray::number(k) + "</x:t></x:si>";
    strings += "</x:sst>";
    const QByteArray sheet = "<x:worksheet" + ns + R"(><x:sheetData><x:row r="1"><x:c t="s"><x:v>0</x:v></x:c></x:row>)"
                             R"(<x:row r="2"><x:c t="s"><x:v>19</x:v></x:c></x:row></x:sheetData></x:worksheet>)";
    WriteZip(path, {{"_rels/.rels", kPackageRels},
                    {"xl/workbook.xml", kWorkbook},
                    {"xl/_rels/workbook.xml.rels", kStringsRels},
                    {"xl/sharedStrings.xml", strings},
                    {"xl/worksheets/data.xml", sheet}});
    QStringList texts;
    const WorkbookRowSink sink = [&texts](int, const WorkbookRow& row) {
        texts << row.at(0).text;
        return true;
    };
    QString error;
    ASSERT_TRUE(ReadFirstSheet(path, sink, &error)) << error.toStdString();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("string number 0"), QStringLiteral("string number 19")}));

    // "string number 0" to "9" have 15 characters each and "10" to "19" have 16, 310 characters in
    // all, which is more than 200 bytes at any width of at least one byte per character. The table
    // cannot be held, and the error names the limit.
    WorkbookLimits limits;
    limits.sharedStringsHeldBytes = 200;
    EXPECT_FALSE(ReadFirstSheet(path, sink, &error, limits));
    EXPECT_TRUE(error.contains(QStringLiteral("more than 200 bytes"))) << error.toStdString();
}

TEST_F(LookupTest, AutomaticLookupTextToNumberThroughTheTick)
{
    StoreSample();
    // The source text field starts at register 8000 and the 32-bit output at 8100; SQLModel index
    // 1 lets the tick run lookups on its own.
    form->SQLsourceID->setValue(8000);
    form->SQLsourceLn->setCurrentIndex(5);   // 12 characters
    form->SQLoutID->setValue(8100);
    form->SQLoutLn->setCurrentIndex(1);      // 32 bits
    form->SQLModel->setCurrentIndex(1);
    // FormShow starts the timer, which the test then drives by calling Timer1Timer directly.
    form->FormShow();
    EXPECT_TRUE(form->Timer1Ref().isActive());

    WriteTextToRegisters(runtime.registers, 1, QByteArrayView(platform::ToGbk(QStringLiteral("中文序列A"))), 8000, 12);
    form->Timer1Timer();
    EXPECT_EQ(form->Edit4->text(), QStringLiteral("中文序列A"));
    EXPECT_EQ(form->Edit5->text(), QStringLiteral("70000"));
    // 70000 = 1 × 65536 + 4464, so the low word 4464 goes to 8100 and the high word 1 to 8101.
    EXPECT_EQ(runtime.registers.get(1, 8100), 4464);
    EXPECT_EQ(runtime.registers.get(1, 8101), 1);

    // The same text does not query again.
    runtime.registers.set(1, 8100, 0);
    form->Timer1Timer();
    EXPECT_EQ(runtime.registers.get(1, 8100), 0);

    // A text longer than 12 bytes is read as its first 12; "SN-3" then back to the Chinese text queries each time.
    WriteTextToRegisters(runtime.registers, 1, QByteArrayView("SN-3"), 8000, 12);
    form->Timer1Timer();
    // SN-3 maps to 4294967295, all 32 bits set, read back through both words.
    EXPECT_EQ(ReadRegisterLong(runtime.registers, runtime.plcTypes, 1, 8100), 4294967295u);
    // Fourteen bytes are written but the field is 12 wide, so only "ABCDEFGHIJKL" is read, which
    // matches the sample row that gives 12.
    WriteTextToRegisters(runtime.registers, 1, QByteArrayView("ABCDEFGHIJKLMN"), 8000, 14);
    form->Timer1Timer();
    EXPECT_EQ(form->Edit4->text(), QStringLiteral("ABCDEFGHIJKL"));
    EXPECT_EQ(ReadRegisterLong(runtime.registers, runtime.plcTypes, 1, 8100), 12u);
    // The Chinese text differs from the text read last, so it is looked up again and 4464 returns.
    WriteTextToRegisters(runtime.registers, 1, QByteArrayView(platform::ToGbk(QStringLiteral("中文序列A"))), 8000, 14);
    form->Timer1Timer();
    EXPECT_EQ(runtime.registers.get(1, 8100), 4464);

    // An unknown text leaves the registers as they are.
    WriteTextToRegisters(runtime.registers, 1, QByteArrayView("nothing"), 8000, 12);
    // With 9 set first, a text that has no row must leave the output as it was.
    runtime.registers.set(1, 8100, 9);
    form->Timer1Timer();
    EXPECT_EQ(runtime.registers.get(1, 8100), 9);
}

TEST_F(LookupTest, AutomaticLookupNumberToTextWritesWholeGbkCharacters)
{
    StoreSample();
    form->SQLDirection->setCurrentIndex(1);
    form->SQLsourceID->setValue(8000);
    form->SQLsourceLn->setCurrentIndex(2);   // 6 bytes: "中文序" fits, "列" would not
    form->SQLoutID->setValue(8100);
    form->SQLoutLn->setCurrentIndex(1);
    form->SQLModel->setCurrentIndex(1);
    form->FormShow();

    // Eight 'Z' bytes fill the 6-byte field and the word after it, so any bytes left untouched
    // stay visible.
    WriteTextToRegisters(runtime.registers, 1, QByteArrayView("ZZZZZZZZ"), 8000, 8);
    // Direction index 1 looks up the text for the number in the output registers.
    WriteRegisterLong(runtime.registers, runtime.plcTypes, 1, 8100, 70000);
    form->Timer1Timer();
    EXPECT_EQ(form->Edit5->text(), QStringLiteral("70000"));
    EXPECT_EQ(form->Edit4->text(), QStringLiteral("中文序列A"));
    // Each of these characters takes two GBK bytes: "中文序" fills the 6-byte field exactly, and the
    // fourth character is dropped whole rather than cut in half.
    EXPECT_EQ(ReadTextFromRegisters(runtime.registers, 1, 8000, 6), platform::ToGbk(QStringLiteral("中文序")));
    // 0x5A5A is two 'Z' bytes, so the word after the field still holds what was written before.
    EXPECT_EQ(runtime.registers.get(1, 8003), 0x5A5A);   // beyond the field: untouched

    // A field of 2 bytes takes "中" alone; the next word stays as it was.
    form->SQLsourceLn->setCurrentIndex(0);
    WriteTextToRegisters(runtime.registers, 1, QByteArrayView("ZZZZZZZZ"), 8000, 8);
    // No sample row has the number 1, so this tick changes nothing; the following 70000 is then a
    // new value and is looked up with the 2-byte field.
    WriteRegisterLong(runtime.registers, runtime.plcTypes, 1, 8100, 1);
    form->Timer1Timer();
    WriteRegisterLong(runtime.registers, runtime.plcTypes, 1, 8100, 70000);
    form->Timer1Timer();
    // Only the two bytes of "中" fit, and register 8001 keeps its 'Z' bytes.
    EXPECT_EQ(ReadTextFromRegisters(runtime.registers, 1, 8000, 2), platform::ToGbk(QStringLiteral("中")));
    EXPECT_EQ(runtime.registers.get(1, 8001), 0x5A5A);
}

TEST_F(LookupTest, ManualLookupUsesTheBoxesAndBoundValues)
{
    StoreSample();
    form->SQLoutID->setValue(8100);
    // The text carries quote characters; because the value is bound, it is compared as one whole
    // text, matches nothing, and Edit5 stays empty.
    form->Edit4->setText(QStringLiteral("SN-3' OR '1'='1"));
    form->BitBtn3Click();
    EXPECT_EQ(form->Edit5->text(), QString());   // no match: nothing changes
    // The lamp's state is taken before a lookup that finds a row, and it must differ afterwards.
    const bool lamp = form->LampGreen();
    form->Edit4->setText(QStringLiteral("12345678"));
    form->BitBtn3Click();
    EXPECT_NE(form->LampGreen(), lamp);
    EXPECT_EQ(form->Edit5->text(), QStringLiteral("2"));
    // A manual lookup also writes its result to the output register.
    EXPECT_EQ(runtime.registers.get(1, 8100), 2);

    form->SQLDirection->setCurrentIndex(1);
    // "2.0" is not taken as the whole number 2, so nothing is found and Edit4 stays empty.
    form->Edit5->setText(QStringLiteral("2.0"));   // not a whole number: finds nothing
    form->Edit4->clear();
    form->BitBtn3Click();
    EXPECT_EQ(form->Edit4->text(), QString());
    form->Edit5->setText(QStringLiteral("2"));
    form->BitBtn3Click();
    EXPECT_EQ(form->Edit4->text(), QStringLiteral("12345678"));
}

TEST_F(LookupTest, AutomaticLookupErrorsAreReportedOnce)
{
    StoreSample();
    form->SQLModel->setCurrentIndex(1);
    form->FormShow();
    // With the table dropped, every query from the tick fails.
    QSqlQuery(form->Table().Database()).exec(QStringLiteral("DROP TABLE bexor"));
    // Three different texts each start a new failing query, yet only one event is recorded and no
    // box is added to the import's success box.
    for (const char* text : {"a", "b", "c"}) {
        WriteTextToRegisters(runtime.registers, 1, QByteArrayView(text), 8000, 12);
        form->Timer1Timer();
    }
    EXPECT_EQ(runtime.events.Count(), 1);
    EXPECT_TRUE(notifier.shown.size() == 1);   // only the import's success box
}

TEST_F(LookupTest, DeeplyNestedElementsAreRefusedAndKeepTheOldRows)
{
    StoreSample();
    const auto before = Rows();
    // A million elements, one inside the other: a few kilobytes once packed.
    QByteArray nested = QByteArray("<r>").repeated(1000000) + QByteArray("</r>").repeated(1000000);
    const QByteArray plainStrings = "<sst><si><t>SN-1</t></si></sst>";
    const QByteArray oneRow = R"(<row r="2"><c><v>1</v></c><c t="s"><v>0</v></c><c><v>5</v></c></row>)";
    const struct {
        const char* name;
        QByteArray strings;
        QByteArray rows;
        const char* part;
    } cases[] = {
        {"in the shared strings", "<sst><si>" + nested + "<t>SN-1</t></si></sst>", oneRow, "xl/sharedStrings.xml"},
        {"in the sheet between rows", plainStrings, oneRow + nested, "xl/worksheets/data.xml"},
        {"in a cell", plainStrings, R"(<row r="2"><c><v>1</v></c><c t="inlineStr"><is>)" + nested + "</is></c></row>",
         "xl/worksheets/data.xml"},
    };
    // Each case puts the nesting somewhere else (the shared strings, between rows, inside a cell),
    // and the message must name the part where it was found.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notifier.shown.clear();
        WriteZip(File("nested.xlsx"), {{"_rels/.rels", kPackageRels},
                                       {"xl/workbook.xml", kWorkbook},
                                       {"xl/_rels/workbook.xml.rels", kStringsRels},
                                       {"xl/sharedStrings.xml", c.strings},
                                       {"xl/worksheets/data.xml", LookupSheet(c.rows)}});
        EXPECT_FALSE(Import(File("nested.xlsx")));
        ASSERT_EQ(notifier.shown.size(), 1);
        const QString text = notifier.shown[0].text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("导入失败！\r"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("part %1 nests elements more than 64 deep").arg(QLatin1StringView(c.part))))
            << text.toStdString();
        EXPECT_EQ(Rows(), before);
    }
}

TEST_F(LookupTest, CellsOutsideTheThreeColumnsAreNotRead)
{
    StoreSample();
    // Shared strings: index 1 has 300 characters and index 2 has 40000, both over the 255 limit,
    // but only cells outside the three columns name them.
    const QByteArray strings = "<sst><si><t>SN-1</t></si><si><t>" + QByteArray(300, 'n') + "</t></si><si><t>" +
                               QByteArray(40000, 'm') + "</t></si></sst>";
    const QByteArray note = QByteArray(300, 'x');
    const struct {
        const char* name;
        QByteArray rows;
        int imported;   // rows in the table afterwards
    } cases[] = {
        {"a 300-character inline note in column D",
         R"(<row r="2"><c><v>1</v></c><c t="s"><v>0</v></c><c><v>5</v></c><c t="inlineStr"><is><t>)" + note +
             "</t></is></c></row>",
         1},
        {"a 300-character shared note in column D, a 40,000-character one in E",
         R"(<row r="2"><c><v>1</v></c><c t="s"><v>0</v></c><c><v>5</v></c><c t="s"><v>1</v></c><c t="s"><v>2</v></c></row>)"
         R"(<row r="3"><c><v>2</v></c><c t="s"><v>0</v></c><c><v>6</v></c><c r="G3" t="inlineStr"><is><t>)" +
             QByteArray(40000, 'z') + "</t></is></c></row>",
         2},
        {"a cell that is no number, and one naming a shared string that does not exist",
         R"(<row r="2"><c><v>1</v></c><c t="s"><v>0</v></c><c><v>5</v></c><c><v>abc</v></c><c t="s"><v>99</v></c></row>)",
         1},
        // A row filled only beyond the three columns is still a row, as it was when every column was read.
        {"a row with only a note", R"(<row r="2"><c r="D2" t="inlineStr"><is><t>)" + note + "</t></is></c></row>", 1},
    };
    // Notes past column C, a non-number in D and shared-string index 99 in E, beyond the table's
    // three entries, are all passed over without error; a row that holds only a note in D is
    // stored with a NULL ID and an empty text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notifier.shown.clear();
        WriteZip(File("notes.xlsx"), {{"_rels/.rels", kPackageRels},
                                      {"xl/workbook.xml", kWorkbook},
                                      {"xl/_rels/workbook.xml.rels", kStringsRels},
                                      {"xl/sharedStrings.xml", strings},
                                      {"xl/worksheets/data.xml", LookupSheet(c.rows)}});
        EXPECT_TRUE(Import(File("notes.xlsx")));
        ASSERT_EQ(notifier.shown.size(), 1);
        EXPECT_EQ(notifier.shown[0].caption, QStringLiteral("完成！")) << notifier.shown[0].text.toStdString();
        const auto rows = Rows();
        ASSERT_EQ(static_cast<int>(rows.size()), c.imported);
        // Each case's first row is either the note-only row, with NULL ID and empty text, or a row
        // whose text is SN-1.
        if (std::get<0>(rows[0]).isNull())
            EXPECT_TRUE(std::get<1>(rows[0]).isEmpty());
        else
            EXPECT_EQ(std::get<1>(rows[0]), QStringLiteral("SN-1"));
    }

    // The same in an old workbook; the column the import takes is still held to 255 characters.
    const auto bytes = fixtures::BuildBiff8Workbook(u"Sheet1", {{0, 0, u"编号"}, {0, 1, u"扫描序列号"}, {0, 2, u"齿形码"},
                                                                {0, 3, u"备注"}, {1, 0, 1.0}, {1, 1, u"SN-1"},
                                                                {1, 2, 3.0}, {1, 3, std::u16string(300, u'中')}});
    // In the .xls, column D holds 300 characters and is passed over, while the text column taken
    // keeps the 255-character limit.
    QFile out(File("notes.xls"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    out.close();
    EXPECT_TRUE(Import(File("notes.xls")));
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(std::get<1>(Rows()[0]), QStringLiteral("SN-1"));
}

TEST_F(LookupTest, TheWindowAndItsLookupsRunWhileAnImportWaits)
{
    StoreSample();
    WriteXlsx(File("next.xlsx"), {{"Sheet1", {{"编号", "扫描序列号", "齿形码"}, {1.0, "SN-9", 9.0}}}});
    // Another connection writes: the import waits for it on its own thread.
    auto writer = std::make_unique<platform::SqlConnection>(File("XlsSQL.mdb"));
    ASSERT_TRUE(writer->exec(QStringLiteral("BEGIN IMMEDIATE")));

    QSignalSpy ended(form.get(), &TXlsMdbFrm::importFinished);
    ASSERT_TRUE(form->ImportWorkbook(File("next.xlsx")));
    // A second import is refused while the first one runs.
    EXPECT_FALSE(form->ImportWorkbook(File("next.xlsx")));   // one at a time
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    // A 10 ms timer must fire five times while the import waits, which shows the event loop is not
    // blocked.
    tick.start(10);
    QSignalSpy ticked(&tick, &QTimer::timeout);
    // ticked.wait returns at each timeout; the loop ends after five ticks or when the import ends,
    // and the import must not end first.
    while (ticks < 5 && ended.isEmpty())
        ticked.wait(1000);
    ASSERT_TRUE(ended.isEmpty());
    EXPECT_GE(ticks, 5);
    EXPECT_TRUE(form->Importing());
    // While it imports, the import button is disabled and the progress label is shown.
    EXPECT_FALSE(form->BitBtn1->isEnabled());
    EXPECT_TRUE(form->ImportProgress->isVisibleTo(form.get()));
    EXPECT_TRUE(form->ImportProgress->text().startsWith(QStringLiteral("正在导入"))) << form->ImportProgress->text().toStdString();
    // A lookup meanwhile finds the old rows.
    form->Edit4->setText(QStringLiteral("SN-3"));
    // The lookup reads the old rows, so SN-3 still gives 4294967295.
    form->BitBtn3Click();
    EXPECT_EQ(form->Edit5->text(), QStringLiteral("4294967295"));

    // Rolling back releases the lock; the import then finishes and the table holds only SN-9.
    ASSERT_TRUE(writer->exec(QStringLiteral("ROLLBACK")));
    ASSERT_TRUE(ended.wait(60000));
    EXPECT_TRUE(ended.at(0).at(0).toBool()) << (notifier.shown.empty() ? "" : notifier.shown.back().text.toStdString());
    EXPECT_FALSE(form->Importing());
    EXPECT_TRUE(form->BitBtn1->isEnabled());
    EXPECT_FALSE(form->ImportProgress->isVisibleTo(form.get()));
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(std::get<1>(Rows()[0]), QStringLiteral("SN-9"));
}

TEST_F(LookupTest, StoppedImportsKeepTheOldRows)
{
    StoreSample();
    const auto before = Rows();
    // Rows, then millions of elements the reader must step over, then one more row: long enough to be stopped in.
    const QByteArray rows = R"(<row r="2"><c><v>1</v></c><c t="inlineStr"><is><t>SN-9</t></is></c><c><v>9</v></c></row>)" +
                            QByteArray("<x/>").repeated(4 << 20) +
                            R"(<row r="3"><c><v>2</v></c><c t="inlineStr"><is><t>SN-10</t></is></c><c><v>10</v></c></row>)";
    WriteZip(File("long.xlsx"), {{"_rels/.rels", kPackageRels},
                                 {"xl/workbook.xml", kWorkbook},
                                 {"xl/_rels/workbook.xml.rels", kStringsRels},
                                 {"xl/sharedStrings.xml", "<sst/>"},
                                 {"xl/worksheets/data.xml", LookupSheet(rows)}});
    {
        // Stopped by hand.
        std::atomic<int> calls{0};
        bool imported = true;
        QString error;
        {
            // The import takes the database path, the workbook path, the three column names and a
            // callback; Stop comes right after construction, and the object is destroyed as the
            // scope ends.
            LookupImport import(File("XlsSQL.mdb"), File("long.xlsx"), {QStringLiteral("编号"), QStringLiteral("扫描序列号"), QStringLiteral("齿形码")},
                                [&](bool ok, const QString& why) {
                                    imported = ok;
                                    error = why;
                                    ++calls;
                                });
            import.Stop();
        }
        // The callback runs exactly once, reporting failure with a reason that mentions "stopped",
        // and the table is unchanged.
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(imported);
        EXPECT_TRUE(error.contains(QStringLiteral("stopped"))) << error.toStdString();
        EXPECT_EQ(Rows(), before);
    }
    {
        // Stopped while it waits for another writer, which never lets go.
        auto writer = std::make_unique<platform::SqlConnection>(File("XlsSQL.mdb"));
        // The writer's transaction is not rolled back until after the stop, so the import can end
        // only by being stopped.
        ASSERT_TRUE(writer->exec(QStringLiteral("BEGIN IMMEDIATE")));
        std::atomic<bool> done{false};
        LookupImport import(File("XlsSQL.mdb"), File("long.xlsx"), {QStringLiteral("编号"), QStringLiteral("扫描序列号"), QStringLiteral("齿形码")},
                            [&](bool, const QString&) { done = true; }, {}, 24 * 3600 * 1000);
        // After 50 ms the import is still waiting for the lock.
        QTest::qWait(50);
        EXPECT_FALSE(done);
        import.Stop();
        for (int waited = 0; waited < 60000 && !done; waited += 10)
            QTest::qWait(10);
        EXPECT_TRUE(done);
        writer->exec(QStringLiteral("ROLLBACK"));
    }
    // The window ends (as at the end of the run) with its import running.
    ASSERT_TRUE(form->ImportWorkbook(File("long.xlsx")));
    form.reset();
    EXPECT_TRUE(notifier.shown.size() == 1);   // the sample's box only: the ended import shows none
    LookupTable table(File("XlsSQL.mdb"));
    ASSERT_TRUE(table.Open());
    EXPECT_EQ(table.RowCount(), static_cast<int>(before.size()));
    EXPECT_EQ(table.FindNumber(QStringLiteral("SN-3")), std::optional<qint64>(4294967295LL));
}

namespace {

// A lookup workbook of rows "SN-1" .. "SN-<count>", each N1 its number plus offset; extra rows after them, of ID 0.
void WriteSerials(const QString& path, int count, double offset, const std::vector<std::pair<const char*, double>>& extra = {})
{
    // The sheet keeps pointers into these texts, so they must live until WriteXlsx has written
    // them; being static, they are only cleared at the start of the next call.
    static std::vector<QByteArray> texts;   // the sheet holds pointers into them
    texts.clear();
    texts.reserve(static_cast<std::size_t>(count));
    Sheet sheet{{"编号", "扫描序列号", "齿形码"}};
    for (int r = 1; r <= count; ++r) {
        texts.push_back("SN-" + QByteArray::number(r));
        // N1 is the row number plus offset, so with offset 100000, SN-5 gets 100005.
        sheet.push_back({double(r), texts.back().constData(), r + offset});
    }
    for (const auto& [text, number] : extra)
        sheet.push_back({0.0, text, number});
    WriteXlsx(path, {{"Sheet1", sheet}});
}

} // namespace

TEST_F(LookupTest, LookupsFindWhatAnotherConnectionImportedAtOnce)
{
    // More rows than the grid reads at a time: the grid has shown the first of them and reads on as it scrolls.
    WriteSerials(File("first.xlsx"), 600, 0);
    ASSERT_TRUE(Import(File("first.xlsx")));
    // The grid model holds fewer than the 600 rows and can still fetch more, so it has not read
    // the whole table.
    QAbstractItemModel* grid = form->DBGrid1->model();
    ASSERT_GT(grid->rowCount(), 0);
    ASSERT_LT(grid->rowCount(), 600);
    ASSERT_TRUE(grid->canFetchMore(QModelIndex()));

    form->SQLsourceID->setValue(8000);
    form->SQLsourceLn->setCurrentIndex(5);
    form->SQLoutID->setValue(8100);
    form->SQLoutLn->setCurrentIndex(1);
    form->SQLModel->setCurrentIndex(1);
    WriteTextToRegisters(runtime.registers, 1, QByteArrayView("SN-5"), 8000, 12);
    form->Timer1Timer();
    // Before the second import, SN-5 gives 5.
    ASSERT_EQ(ReadRegisterLong(runtime.registers, runtime.plcTypes, 1, 8100), 5u);

    // Another runtime sharing the file imports new values.
    WriteSerials(File("second.xlsx"), 600, 100000, {{"SN-NEW", 7.0}});
    {
        // A second LookupTable on the same file stands for another runtime; it waits up to 10000
        // ms for the write lock.
        LookupTable other(File("XlsSQL.mdb"));
        other.SetLockWaitMs(10000);
        ASSERT_TRUE(other.ImportWorkbook(File("second.xlsx"), {QStringLiteral("编号"), QStringLiteral("扫描序列号"), QStringLiteral("齿形码")}))
            << other.ErrorText().toStdString();
    }
    const struct {
        const char* text;
        quint32 number;
    } lookups[] = {{"SN-NEW", 7u}, {"SN-5", 100005u}, {"SN-600", 100600u}};
    // The window's lookups must see the new values at once: SN-NEW is new, and SN-5 and SN-600
    // have moved up by 100000.
    for (const auto& l : lookups) {
        SCOPED_TRACE(l.text);
        WriteTextToRegisters(runtime.registers, 1, QByteArrayView(l.text), 8000, 12);
        form->Timer1Timer();
        EXPECT_EQ(ReadRegisterLong(runtime.registers, runtime.plcTypes, 1, 8100), l.number);
    }
    // In manual mode, number to text, 100300 finds SN-300.
    form->SQLModel->setCurrentIndex(0);
    form->SQLDirection->setCurrentIndex(1);
    form->Edit5->setText(QStringLiteral("100300"));
    form->BitBtn3Click();
    EXPECT_EQ(form->Edit4->text(), QStringLiteral("SN-300"));

    // Nothing holds the old table: the whole log can be copied back into the database.
    platform::SqlConnection third(File("XlsSQL.mdb"));
    QSqlQuery checkpoint(third.database());
    ASSERT_TRUE(checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")) && checkpoint.next());
    EXPECT_EQ(checkpoint.value(0).toInt(), 0);
    EXPECT_EQ(checkpoint.value(2).toInt(), checkpoint.value(1).toInt()) << "frames copied back of those in the log";
}

TEST_F(LookupTest, TheGridReadsTheWholeTableAndStoresAnEditInItsOwnRow)
{
    // Two rows alike in every field: an edit of the second must not change the first.
    WriteSerials(File("rows.xlsx"), 600, 0, {{"SN-TWICE", 1.0}, {"SN-TWICE", 1.0}});
    ASSERT_TRUE(Import(File("rows.xlsx")));
    // With "ID" in the first name box, Button2Click relabels the grid's first column.
    form->Edit1->setText(QStringLiteral("ID"));
    form->Button2Click();
    QAbstractItemModel* grid = form->DBGrid1->model();
    EXPECT_EQ(grid->headerData(0, Qt::Horizontal).toString(), QStringLiteral("ID"));
    // Fetching until nothing is left loads all 602 rows; the checks take the first row, the rows
    // either side of 256, and the last numbered row.
    while (grid->canFetchMore(QModelIndex()))
        grid->fetchMore(QModelIndex());
    ASSERT_EQ(grid->rowCount(), 602);
    for (int r : {0, 255, 256, 599})
        EXPECT_EQ(grid->index(r, 1).data().toString(), QStringLiteral("SN-%1").arg(r + 1)) << "row " << r;

    // Rows 600 and 601 match in every field, so the edit must pick its row by something other than
    // the values: afterwards the first keeps 1, the second has 9999, and FindText(9999) finds
    // SN-TWICE.
    EXPECT_TRUE(grid->setData(grid->index(601, 2), 9999));
    EXPECT_EQ(grid->index(601, 2).data().toLongLong(), 9999);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 602u);
    EXPECT_EQ(std::get<2>(rows[600]).toLongLong(), 1);
    EXPECT_EQ(std::get<2>(rows[601]).toLongLong(), 9999);
    EXPECT_EQ(form->Table().FindText(9999), std::optional<QString>(QStringLiteral("SN-TWICE")));
}

TEST_F(LookupTest, TheColumnNamesKeepTheirWidthWhileTheImportCountGrows)
{
    form->show();
    QWidget* names = form->Edit1->parentWidget();
    // Posted layout requests are sent and the layout activated before the widths are read, so each
    // reading reflects the label's current text.
    const auto widths = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        names->layout()->activate();
        return std::array<int, 3>{form->Edit1->width(), form->Edit2->width(), form->Edit3->width()};
    };
    const auto before = widths();
    ASSERT_GT(before[0], 20);
    form->ImportProgress->show();
    // Counts up to 2147483647, the largest int, make the label longest, yet the name boxes must
    // keep their widths.
    for (const char* count : {"0", "25600", "1048576", "2147483647"}) {
        form->ImportProgress->setText(QStringLiteral("正在导入… 已导入 %1 行").arg(QLatin1StringView(count)));
        EXPECT_EQ(widths(), before) << count << " rows";
    }
    // Once the label is hidden again, the widths are still those from the start.
    form->ImportProgress->hide();
    EXPECT_EQ(widths(), before);
}
