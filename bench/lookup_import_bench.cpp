// Importing a lookup workbook of 100,000 rows (.xlsx with a shared-string table, as a spreadsheet program saves it):
// the sheet read and checked, then the table replaced in one transaction. The counter peak_rss_MB is the process's
// peak resident size, Qt and the rest of the process included; import_MB is what the imports added to the peak.
#include "runtime/services/lookup_table.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

namespace {

constexpr int kRows = 100000;

// Peak resident size of this process in MB (VmHWM).
double PeakResidentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// The workbook is written by a child process, so the writer's own memory never counts in this process's peak.
QString WriteWorkbook(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("lookup.xlsx"));
    const pid_t child = fork();
    if (child != 0) {
        int status = 0;
        waitpid(child, &status, 0);
        return path;
    }
    lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Sheet1");
    worksheet_write_string(sheet, 0, 0, "编号", nullptr);
    worksheet_write_string(sheet, 0, 1, "扫描序列号", nullptr);
    worksheet_write_string(sheet, 0, 2, "齿形码", nullptr);
    for (int r = 1; r <= kRows; ++r) {
        worksheet_write_number(sheet, static_cast<lxw_row_t>(r), 0, r, nullptr);
        const QByteArray text = QStringLiteral("序列号-%1").arg(r, 8, 10, QLatin1Char('0')).toUtf8();
        worksheet_write_string(sheet, static_cast<lxw_row_t>(r), 1, text.constData(), nullptr);
        worksheet_write_number(sheet, static_cast<lxw_row_t>(r), 2, 100000 + r, nullptr);
    }
    _exit(workbook_close(book) == LXW_NO_ERROR ? 0 : 1);
}

void BM_ImportLookupWorkbook(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString workbook = WriteWorkbook(dir);
    tarvo::LookupTable table(dir.filePath(QStringLiteral("XlsSQL.mdb")));
    const double before = PeakResidentMb();
    for (auto _ : state) {
        QString error;
        const auto rows = tarvo::ReadLookupWorkbook(workbook, {QStringLiteral("编号"), QStringLiteral("扫描序列号"),
                                                               QStringLiteral("齿形码")},
                                                    &error);
        if (!rows || rows->size() != kRows || !table.ReplaceAll(*rows)) {
            state.SkipWithError("import failed");
            return;
        }
    }
    state.counters["rows"] = kRows;
    state.counters["peak_rss_MB"] = PeakResidentMb();
    state.counters["import_MB"] = PeakResidentMb() - before;
    state.counters["workbook_MB"] = static_cast<double>(QFile(workbook).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ImportLookupWorkbook)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
