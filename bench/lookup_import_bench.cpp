// Importing a lookup workbook (.xlsx with a shared-string table, as a spreadsheet program saves it) of 100,000 and
// of 1,000,000 rows into XlsSQL.mdb, and refusing hostile workbooks: 500,000 rows that all name one shared string
// of 32,000 characters, a sheet holding one 900 MB run of blanks, and 8 million elements nested one in the other
// (in the shared strings, and in the sheet). Counters: import_MB is what one import added to the process's peak
// resident size (the peak is reset before it), peak_rss_MB the peak in all, Qt and the rest of the process
// included. Then the import of 1,000,000 rows as the lookup window runs it, with a page refreshed every 100 ms on
// the main thread meanwhile.
#include "runtime/engine/runtime_context.h"
#include "runtime/screens/page_form.h"
#include "runtime/screens/screen_context.h"
#include "runtime/services/lookup_table.h"
#include "runtime/services/xls_mdb_form.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <functional>

namespace {

double StatusMb(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(static_cast<qsizetype>(qstrlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Starts a new peak (Linux resets VmHWM on "5") and returns the resident size it starts from.
double ResetPeakMb()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return StatusMb("VmRSS:");
}

// Runs write in a child process, so the writer's own memory never counts in this process's peak.
bool InChild(const std::function<bool()>& write)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(write() ? 0 : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const tarvo::LookupColumns kColumns{QStringLiteral("编号"), QStringLiteral("扫描序列号"), QStringLiteral("齿形码")};

bool WriteLookupWorkbook(const QString& path, int rows)
{
    lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Sheet1");
    worksheet_write_string(sheet, 0, 0, "编号", nullptr);
    worksheet_write_string(sheet, 0, 1, "扫描序列号", nullptr);
    worksheet_write_string(sheet, 0, 2, "齿形码", nullptr);
    for (int r = 1; r <= rows; ++r) {
        worksheet_write_number(sheet, static_cast<lxw_row_t>(r), 0, r, nullptr);
        const QByteArray text = QStringLiteral("序列号-%1").arg(r, 8, 10, QLatin1Char('0')).toUtf8();
        worksheet_write_string(sheet, static_cast<lxw_row_t>(r), 1, text.constData(), nullptr);
        worksheet_write_number(sheet, static_cast<lxw_row_t>(r), 2, 100000 + r, nullptr);
    }
    return workbook_close(book) == LXW_NO_ERROR;
}

// A package written part by part; a part is given whole or as a size and a writer of its pieces.
struct Part {
    const char* name;
    QByteArray data;
    la_int64_t size = -1;
    std::function<void(archive*)> write;
};

bool WritePackage(const QString& path, const std::vector<Part>& parts)
{
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    bool ok = archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const Part& p : parts) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, p.name);
        archive_entry_set_size(e, p.size >= 0 ? p.size : p.data.size());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        ok = ok && archive_write_header(a, e) == ARCHIVE_OK;
        if (p.write)
            p.write(a);
        else
            archive_write_data(a, p.data.constData(), static_cast<size_t>(p.data.size()));
        archive_entry_free(e);
    }
    ok = ok && archive_write_close(a) == ARCHIVE_OK;
    archive_write_free(a);
    return ok;
}

const QByteArray kPackageRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
const QByteArray kWorkbook =
    R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" r:id="r1"/></sheets></workbook>)";
const QByteArray kWorkbookRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/s.xml"/><Relationship Id="r2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="strings.xml"/></Relationships>)";
const QByteArray kHeaderRow =
    R"(<row r="1"><c r="A1" t="inlineStr"><is><t>编号</t></is></c><c r="B1" t="inlineStr"><is><t>扫描序列号</t></is></c><c r="C1" t="inlineStr"><is><t>齿形码</t></is></c></row>)";

// 500,000 rows whose text cell names one shared string of 32,000 characters.
bool WriteLongStringWorkbook(const QString& path)
{
    QByteArray sheet = "<worksheet><sheetData>" + kHeaderRow;
    for (int r = 2; r <= 500001; ++r)
        sheet += QStringLiteral(R"(<row r="%1"><c r="A%1"><v>%1</v></c><c r="B%1" t="s"><v>0</v></c><c r="C%1"><v>%1</v></c></row>)")
                     .arg(r)
                     .toLatin1();
    sheet += "</sheetData></worksheet>";
    const QByteArray strings = "<sst><si><t>" + QByteArray(32000, 'x') + "</t></si></sst>";
    return WritePackage(path, {{"_rels/.rels", kPackageRels},
                               {"xl/workbook.xml", kWorkbook},
                               {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                               {"xl/strings.xml", strings},
                               {"xl/worksheets/s.xml", sheet}});
}

// A sheet whose second row holds one run of 900 MB of blanks.
bool WriteBlankRunWorkbook(const QString& path)
{
    const QByteArray head = "<worksheet><sheetData>" + kHeaderRow + "<row r=\"2\"><c r=\"A2\"><v>1</v></c>";
    const QByteArray tail = "</row></sheetData></worksheet>";
    constexpr la_int64_t kBlanks = 900ll << 20;
    const QByteArray blanks(1 << 20, ' ');
    Part sheet{"xl/worksheets/s.xml", {}, head.size() + kBlanks + tail.size(), [&](archive* a) {
                   archive_write_data(a, head.constData(), static_cast<size_t>(head.size()));
                   for (la_int64_t done = 0; done < kBlanks; done += blanks.size())
                       archive_write_data(a, blanks.constData(), static_cast<size_t>(blanks.size()));
                   archive_write_data(a, tail.constData(), static_cast<size_t>(tail.size()));
               }};
    return WritePackage(path, {{"_rels/.rels", kPackageRels},
                               {"xl/workbook.xml", kWorkbook},
                               {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                               {"xl/strings.xml", "<sst/>"},
                               sheet});
}

void Report(benchmark::State& state, const QString& workbook, double addedMb)
{
    state.counters["import_MB"] = addedMb;
    state.counters["peak_rss_MB"] = StatusMb("VmHWM:");
    state.counters["workbook_MB"] = static_cast<double>(QFile(workbook).size()) / (1024.0 * 1024.0);
}

// The benchmark's imports of one workbook: the most one of them added to the peak, or -1 (the benchmark skipped
// with an error) when an import did not end as it should.
double MeasureImports(benchmark::State& state, tarvo::LookupTable& table, const QString& workbook, bool imported)
{
    table.Open();
    double added = 0;
    for (auto _ : state) {
        const double base = ResetPeakMb();
        if (table.ImportWorkbook(workbook, kColumns) != imported) {
            state.SkipWithError(imported ? table.ErrorText().toUtf8().constData() : "a hostile workbook was imported");
            return -1;
        }
        added = std::max(added, StatusMb("VmHWM:") - base);
    }
    return added;
}

void BM_ImportLookupWorkbook(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    const QString workbook = dir.filePath(QStringLiteral("lookup.xlsx"));
    if (!InChild([&] { return WriteLookupWorkbook(workbook, rows); })) {
        state.SkipWithError("the workbook cannot be written");
        return;
    }
    tarvo::LookupTable table(dir.filePath(QStringLiteral("XlsSQL.mdb")));
    const double added = MeasureImports(state, table, workbook, true);
    if (added < 0)
        return;
    if (table.RowCount() != rows)
        state.SkipWithError("not every row was stored");
    state.counters["rows"] = rows;
    Report(state, workbook, added);
}
BENCHMARK(BM_ImportLookupWorkbook)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportLookupWorkbook)->Arg(1000000)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

// 8 million elements nested one in the other, in the shared-string table or in the sheet: 56 MB that pack into
// some 60 KB.
bool WriteNestedWorkbook(const QString& path, bool inStrings)
{
    constexpr la_int64_t kDepth = 8'000'000;
    const QByteArray open = QByteArray("<r>").repeated(1 << 16);
    const QByteArray close = QByteArray("</r>").repeated(1 << 16);
    const auto nested = [&](const char* name, const QByteArray& head, const QByteArray& tail) {
        return Part{name, {}, head.size() + 7 * kDepth + tail.size(), [=](archive* a) {
                        archive_write_data(a, head.constData(), static_cast<size_t>(head.size()));
                        for (la_int64_t done = 0; done < kDepth; done += 1 << 16) {
                            const la_int64_t n = std::min<la_int64_t>(1 << 16, kDepth - done);
                            archive_write_data(a, open.constData(), static_cast<size_t>(3 * n));
                        }
                        for (la_int64_t done = 0; done < kDepth; done += 1 << 16) {
                            const la_int64_t n = std::min<la_int64_t>(1 << 16, kDepth - done);
                            archive_write_data(a, close.constData(), static_cast<size_t>(4 * n));
                        }
                        archive_write_data(a, tail.constData(), static_cast<size_t>(tail.size()));
                    }};
    };
    const QByteArray sheetHead = "<worksheet><sheetData>" + kHeaderRow;
    const QByteArray sheetTail = "</sheetData></worksheet>";
    if (inStrings)
        return WritePackage(path, {{"_rels/.rels", kPackageRels},
                                   {"xl/workbook.xml", kWorkbook},
                                   {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                                   nested("xl/strings.xml", "<sst><si>", "<t>x</t></si></sst>"),
                                   {"xl/worksheets/s.xml", sheetHead + sheetTail}});
    return WritePackage(path, {{"_rels/.rels", kPackageRels},
                               {"xl/workbook.xml", kWorkbook},
                               {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                               {"xl/strings.xml", "<sst/>"},
                               nested("xl/worksheets/s.xml", sheetHead, sheetTail)});
}

// Every hostile workbook must be refused, with little memory and nothing left in the table file.
void BM_RefuseHostileWorkbook(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString workbook = dir.filePath(QStringLiteral("hostile.xlsx"));
    const char* const labels[] = {"500,000 rows naming one 32,000-character string", "one 900 MB run of blanks",
                                  "8 million nested elements in the shared strings",
                                  "8 million nested elements in the sheet"};
    const auto kind = state.range(0);
    state.SetLabel(labels[kind]);
    if (!InChild([&] {
            switch (kind) {
            case 0: return WriteLongStringWorkbook(workbook);
            case 1: return WriteBlankRunWorkbook(workbook);
            default: return WriteNestedWorkbook(workbook, kind == 2);
            }
        })) {
        state.SkipWithError("the workbook cannot be written");
        return;
    }
    tarvo::LookupTable table(dir.filePath(QStringLiteral("XlsSQL.mdb")));
    const double added = MeasureImports(state, table, workbook, false);
    if (added < 0)
        return;
    state.counters["db_MB"] = static_cast<double>(QFile(dir.filePath(QStringLiteral("XlsSQL.mdb"))).size()) / (1024.0 * 1024.0);
    Report(state, workbook, added);
}
// Each run writes its workbook anew (the blank run is 900 MB before packing): once.
BENCHMARK(BM_RefuseHostileWorkbook)->DenseRange(0, 3)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

// A page of 256 numeric objects, as the page refresh benchmark draws it.
std::unique_ptr<tarvo::PageModel> NumericPage()
{
    auto model = std::make_unique<tarvo::PageModel>();
    model->Header.WindowFlag.Assign("N");
    model->Header.PageColor.Assign("16777215");
    for (int slot = 0; slot < tarvo::kScreenObjectSlots; ++slot) {
        tarvo::ScreenObject& o = model->Objects[static_cast<std::size_t>(slot)];
        o.Kind = tarvo::skRegister;
        o.Left = static_cast<std::uint16_t>((slot % 8) * 100);
        o.Top = static_cast<std::uint16_t>((slot / 8) * 18);
        o.Width = 96;
        o.Height = 16;
        o.Color1 = 0xFFFFFF;
        o.Word1 = (6 << 8) | 2;
        o.Word2 = (3 << 8) | (1 << 12);
        o.AreaFormat = 0x01;
        o.Address = static_cast<std::uint16_t>(slot * 2);
    }
    return model;
}

double LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').first().toDouble() : 0;
}

// The lookup window imports 1,000,000 rows while the main thread refreshes a page every 100 ms, every value changed
// at each tick. Counters: worst_late_ms, the most a tick came later than one period after the one before it (the
// goal: never more than one period); late_ticks, the ticks later than that; ticks; import_s; load_avg, the machine's
// one-minute load average at the end.
void BM_ImportWhilePageRefreshes(benchmark::State& state)
{
    constexpr int kRows = 1000000;
    constexpr int kPeriodMs = 100;
    QTemporaryDir dir;
    const QString workbook = dir.filePath(QStringLiteral("lookup.xlsx"));
    if (!InChild([&] { return WriteLookupWorkbook(workbook, kRows); })) {
        state.SkipWithError("the workbook cannot be written");
        return;
    }
    tarvo::RuntimeContext runtime;
    std::array<std::uint8_t, 128> header{};
    header[4] = 7;   // 1024 x 768
    runtime.header = tarvo::ProjectHeader(header);
    tarvo::ScreenContext screens(runtime);
    auto model = NumericPage();
    tarvo::TOPDisplay page(screens, *model, nullptr);
    page.SetRefreshEnabled(false);
    tarvo::TXlsMdbFrm window(runtime, nullptr, dir.filePath(QStringLiteral("XlsSQL.mdb")));

    double worstLate = 0;
    int late = 0;
    int ticks = 0;
    double seconds = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(kPeriodMs);
        QElapsedTimer clock;
        qint64 last = 0;
        std::uint16_t value = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            const double lateMs = static_cast<double>(now - last) / 1e6 - kPeriodMs;
            last = now;
            ++ticks;
            worstLate = std::max(worstLate, lateMs);
            if (lateMs > kPeriodMs)
                ++late;
            ++value;
            for (int slot = 0; slot < tarvo::kScreenObjectSlots; ++slot)
                runtime.registers.set(0, slot * 2, value);
            page.Timer1Timer();
        });
        bool imported = false;
        const auto ended = QObject::connect(&window, &tarvo::TXlsMdbFrm::importFinished, [&](bool ok) {
            imported = ok;
            loop.quit();
        });
        clock.start();
        tick.start();
        window.ImportWorkbook(workbook);
        loop.exec();
        seconds += static_cast<double>(clock.nsecsElapsed()) / 1e9;
        tick.stop();
        QObject::disconnect(ended);
        if (!imported || window.Table().RowCount() != kRows) {
            state.SkipWithError("the import failed");
            return;
        }
    }
    state.counters["worst_late_ms"] = worstLate;
    state.counters["late_ticks"] = late;
    state.counters["ticks"] = ticks;
    state.counters["import_s"] = seconds / static_cast<double>(state.iterations());
    state.counters["load_avg"] = LoadAverage();
}
BENCHMARK(BM_ImportWhilePageRefreshes)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

} // namespace
