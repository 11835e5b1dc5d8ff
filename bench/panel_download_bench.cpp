// A 5 MB project download from Flashor's client to Relmont standing in for a panel, both in this process over
// loopback (the panel asks for 2,048 bytes at a time, each chunk answered before the next request), timed until
// Relmont holds the whole file; next to a raw socket copy of the same bytes. Goal: at least 20 MB/s.
#include "bench/raw_socket_copy.h"
#include "downloader/download_client.h"
#include "file_server/relmont_core.h"
#include "tests/fixtures/fake_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>

using namespace tarvo;

namespace {

constexpr int kFileBytes = 5 * 1024 * 1024;

std::vector<std::uint8_t> FileContents()
{
    std::vector<std::uint8_t> bytes(kFileBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    return bytes;
}

bool RunUntil(const bool& done, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done && elapsed.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    return done;
}

void BM_PanelDownload(benchmark::State& state)
{
    fixtures::TemporaryLocations locations;
    relmont::RelmontCore core;
    core.FormCreate();
    if (!core.Listen(0)) {
        state.SkipWithError("no port");
        return;
    }
    bool complete = false;
    // The acknowledgement starts once the file is whole and in place.
    QObject::connect(&core, &relmont::RelmontCore::progress, [&](qint64 value, qint64 maximum) {
        if (maximum == 100 && value == 0)
            complete = true;
    });
    flashor::DownloadClient client;
    client.SetUpdateIgnore(true);   // Relmont reports a low version
    const std::vector<std::uint8_t> contents = FileContents();
    const QByteArray project(reinterpret_cast<const char*>(contents.data()), qsizetype(contents.size()));
    for (auto _ : state) {
        complete = false;
        client.Start(QStringLiteral("127.0.0.1"), core.Port(), project, QStringLiteral("Scenbox.qz6"), 0);
        if (!RunUntil(complete, 60000)) {
            state.SkipWithError("download failed");
            return;
        }
    }
    QFile received(locations.path("drive_c") + QStringLiteral("/收到Scenbox.qz6"));
    if (received.size() != kFileBytes)
        state.SkipWithError("file incomplete");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFileBytes);
}
BENCHMARK(BM_PanelDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawSocketCopy(benchmark::State& state)
{
    fixtures::TemporaryLocations locations;
    QDir().mkpath(locations.path("drive_c"));
    bench::RawSocketCopy(state, FileContents(), locations.path("drive_c") + QStringLiteral("/raw.bin"));
}
BENCHMARK(BM_RawSocketCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
