// Tabrix's export of a page's record list, as the program does it without anyone at the screen: 10,000, 100,000
// and 1,000,000 records of a list with the time column, a value with decimals, a state text, a signed 32-bit value
// and a hexadecimal word, written to a workbook (sheet) and printed to a PDF (report). Goal: 100,000 records under
// 5 s each, with memory flat from 10,000 to 1,000,000 records. peak_rss_MB is the process's peak resident size
// during that run alone (the kernel's high-water mark is reset before it), so runs of every size compare.
#include "platform/media/clipboard.h"
#include "report/excel_out_form.h"
#include "report/list_rows.h"
#include "report/output_files.h"
#include "report/print_forms.h"
#include "report/sheet_export.h"
#include "tests/fixtures/fake_platform.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <string>

namespace {

using namespace tarvo;

// Starts a fresh high-water mark of the resident size.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double PeakRssMb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// A buffer file of n records written in one go.
QString WriteBuffer(const QString& folder, std::int64_t n)
{
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/Buffer7.db");
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    records::Bytes bytes = records::FileHeader(records::FileKind::Buffer);
    for (std::int64_t i = 0; i < n; ++i) {
        records::BufferRecord r;
        r.sequence = std::int32_t(i);
        r.time = {2024, 1, 5, std::uint8_t(i / 3600 % 24), std::uint8_t(i / 60 % 60), std::uint8_t(i % 60)};
        for (int w = 0; w < records::kRecordWords; ++w)
            r.words[std::size_t(w)] = std::uint16_t(i * 7 + w);
        const records::Bytes record = records::EncodeBufferRecord(r);
        bytes.insert(bytes.end(), record.begin(), record.end());
        if (bytes.size() > (1 << 20)) {
            file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
            bytes.clear();
        }
    }
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    return path;
}

// The request a page's record list of buffer 7 hands over.
exporting::ExportRequest ListRequest(exporting::Mode mode, const QString& buffer)
{
    exporting::ExportRequest request;
    request.mode = mode;
    request.title = "Bench";
    request.dataFile = request.bufferFile = buffer.toStdString();
    request.listType = std::string("3");   // a string made first, as PageListRequest does (GCC 12 -Wrestrict)
    request.bufferNumber = 19;
    request.columns = {{0, 0xA0, "Time"}, {0xFF, 0x40, "Temp"}, {0xFF00, 0x40, "State"}, {0xFF0000, 0x50, "Flow"},
                       {0x80, 0x40, "Code"}};
    request.definitions.resize(exporting::kDefinitionCount);
    request.definitions[4] = "4" "000000" "00A0" "0" "1";   // date "/" time
    request.definitions[7] = "0000" "0051" "0000FF" "0040" "2" "1";
    request.definitions[10] = "0001" "0300" "00FF00" "0040" "0" "1";
    request.definitions[13] = "0002" "1192" "FF0000" "0050" "2" "1";
    request.definitions[16] = "0004" "0240" "000080" "0040" "0" "1";
    return request;
}

struct Fixture {
    explicit Fixture(std::int64_t records)
    {
        // The file stands for the clipboard from its first use on, for the whole process.
        static QTemporaryDir board;
        report::KeepFreedMemory();   // as Tabrix does at its start
        qputenv("TARVO_TABRIX_UNATTENDED", "1");
        qputenv(platform::kClipboardFileVariable, board.filePath(QStringLiteral("clipboard")).toUtf8());
        buffer = WriteBuffer(locations.path(QStringLiteral("program/RunDat")), records);
    }
    fixtures::TemporaryLocations locations;
    QString buffer;
};

void BM_Sheet(benchmark::State& state)
{
    const std::int64_t records = state.range(0);
    Fixture f(records);
    const exporting::ExportRequest request = ListRequest(exporting::Mode::Sheet, f.buffer);
    const QString out = f.locations.path(QStringLiteral("out.xlsx"));
    ResetPeak();
    for (auto _ : state) {
        QFile::remove(out);
        report::ListRows rows(request);
        const report::SheetResult result = report::WriteSheet(out, request, QStringLiteral("Bench"), {}, rows);
        if (result.status != report::SheetResult::Status::Written || result.records != records)
            state.SkipWithError(result.error.toStdString().c_str());
    }
    state.SetItemsProcessed(state.iterations() * records);
    state.counters["peak_rss_MB"] = PeakRssMb();
    state.counters["file_MB"] = double(QFile(out).size()) / (1024.0 * 1024.0);
}

void BM_Report(benchmark::State& state)
{
    const std::int64_t records = state.range(0);
    Fixture f(records);
    const QString out = f.locations.path(QStringLiteral("out.pdf"));
    ResetPeak();
    for (auto _ : state) {
        QFile::remove(out);
        platform::SystemClipboard().setText(
            QString::fromStdString(exporting::BuildRequest(ListRequest(exporting::Mode::ListReport, f.buffer))));
        TExcelOutFrm main;
        main.FormCreate();
        TPrintFrm print(main);
        print.FormCreate();
        print.FormShow();
        if (!print.WritePdf(out) || main.Failed())
            state.SkipWithError("the report was not written");
    }
    state.SetItemsProcessed(state.iterations() * records);
    state.counters["peak_rss_MB"] = PeakRssMb();
    state.counters["file_MB"] = double(QFile(out).size()) / (1024.0 * 1024.0);
}

BENCHMARK(BM_Sheet)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Report)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
// A million records take half a minute and more: once.
BENCHMARK(BM_Sheet)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
BENCHMARK(BM_Report)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);

} // namespace
