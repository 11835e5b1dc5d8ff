// Tabrix's sheet export of a full record buffer: 100,000 records of twelve columns into a new .xlsx, plain and
// with per-column formats. Goal: under 5 s, with memory that does not grow with the records (the workbook is
// written in constant-memory mode): the counters give the process's peak resident size after each run.
#include "report/record_source.h"
#include "report/sheet_export.h"
#include "tests/fixtures/fake_platform.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <sys/resource.h>

namespace {

using namespace tarvo;

// ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MB. It is the high-water mark of
// the whole process, so a run reported after a larger one shows at least that run's peak.
double PeakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// A buffer file of n records written in one go.
QString WriteBuffer(const QString& folder, std::int64_t n)
{
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/Buffer1.db");
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    const records::Bytes header = records::FileHeader(records::FileKind::Buffer);
    file.write(reinterpret_cast<const char*>(header.data()), qint64(header.size()));
    for (std::int64_t i = 0; i < n; ++i) {
        records::BufferRecord r;
        r.sequence = std::int32_t(i);
        // The time is the record's index counted as seconds of the day: i = 3725 gives 01:02:05.
        r.time = {2024, 1, 5, std::uint8_t(i / 3600 % 24), std::uint8_t(i / 60 % 60), std::uint8_t(i % 60)};
        for (int w = 0; w < records::kRecordWords; ++w)
            r.words[std::size_t(w)] = std::uint16_t(i + w);
        const records::Bytes bytes = records::EncodeBufferRecord(r);
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }
    return path;
}

// Range 0 is the record count. Each registration writes its own buffer once, outside the timed
// loop.
void Export(benchmark::State& state, bool formatted)
{
    const std::int64_t records = state.range(0);
    fixtures::TemporaryLocations locations;
    const QString buffer = WriteBuffer(locations.path(QStringLiteral("program/RunDat")), records);
    exporting::ExportRequest request;
    request.dataFile = buffer.toStdString();
    for (int c = 0; c < 12; ++c)
        request.columns.push_back({0x0000FF, c < 2 ? 0x58 : 0x36, "Column" + std::to_string(c)});
    if (formatted) {
        request.listType = "3";
        request.bufferNumber = 13;
        request.bufferFile = request.dataFile;
        request.definitions.assign(exporting::kDefinitionCount, std::string(30, '0'));
        request.definitions[4][0] = '2';
        request.definitions[4][12] = '1';
        for (int c = 2; c <= 12; ++c) {
            // Rows 7, 10, …, 37 (3c + 1 for c = 2..12), so kDefinitionCount must be at least 38.
            std::string& d = request.definitions[std::size_t(3 * c + 1)];
            // Always eight characters: for c = 2 this gives "000" + "0" + "0" + "2" + "52" =
            // "00000252".
            d.replace(0, 8, "000" + std::to_string((c - 2) % 9) + "0" + std::to_string(c % 3) + "52");
            d[19] = '1';
        }
    }
    const QString out = locations.path(QStringLiteral("out.xlsx"));
    for (auto _ : state) {
        // Removed before each run, so every run writes a new workbook; a new RecordSource reads
        // from the first record.
        QFile::remove(out);
        report::RecordSource source(buffer);
        const report::SheetResult result = report::WriteSheet(out, request, QStringLiteral("Bench"), {}, source);
        if (result.status != report::SheetResult::Status::Written)
            state.SkipWithError(result.error.toStdString().c_str());
    }
    // Gives a records-per-second rate.
    state.SetItemsProcessed(state.iterations() * records);
    state.counters["peak_rss_MB"] = PeakRssMb();
    // Size of the workbook the last run wrote.
    state.counters["xlsx_MB"] = double(QFile(out).size()) / (1024.0 * 1024.0);
}

void BM_SheetExportPlain(benchmark::State& state) { Export(state, false); }
void BM_SheetExportFormatted(benchmark::State& state) { Export(state, true); }
// One run per size, reported in milliseconds.
BENCHMARK(BM_SheetExportPlain)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SheetExportFormatted)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
