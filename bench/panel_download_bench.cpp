// A 5 MB project download from Flashor's client in this process to the real Relmont program standing in for a
// panel in its own process, over loopback: the panel asks for 2,048 bytes at a time and each chunk is answered
// before the next request. An iteration is timed from the download press until Relmont has put the whole file in
// its place (its rename shows in the folder). Each iteration also moves the same bytes as 2,048-byte answers to
// 4-byte requests between two bare sockets of two processes, with no protocol, file or event loop: the floor of
// any chunked transfer on this machine at this moment. Reported as medians over the iterations: the download's
// MB/s (`MBps`), the floor's (`floor_MBps`) and `ratio` = download / floor of the same iteration; goal: a ratio
// of at least 0.25.
#include "bench/relmont_process.h"
#include "downloader/download_client.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

using namespace tarvo;

namespace {

constexpr int kFileBytes = 5 * 1024 * 1024;
using Clock = std::chrono::steady_clock;

QByteArray FileContents()
{
    QByteArray bytes(kFileBytes, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(std::uint32_t(i) * 2654435761u >> 24);
    return bytes;
}

void BM_PanelDownload(benchmark::State& state)
{
    bench::RelmontProcess relmont;
    if (relmont.Port() == 0) {
        state.SkipWithError("Relmont did not start serving");
        return;
    }
    bench::RoundTripFloor floor;
    if (!floor.Ready()) {
        state.SkipWithError("no socket pair for the floor");
        return;
    }
    const QString received = relmont.DriveC() + QStringLiteral("/收到Scenbox.qz6");
    bool complete = false;
    // The event loop runs as the program's would: asleep until a socket or the folder has news.
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    limit.setInterval(60000);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Relmont writes the file under a temporary name and renames it into place once it is whole.
    QFileSystemWatcher watcher;
    if (!watcher.addPath(relmont.DriveC())) {
        state.SkipWithError("the received folder cannot be watched");
        return;
    }
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, [&] {
        const QFileInfo file(received);
        if (!complete && file.exists() && file.size() == kFileBytes) {
            complete = true;
            loop.quit();
        }
    });

    flashor::DownloadClient client;
    client.SetUpdateIgnore(true);   // Relmont reports a low version
    const QByteArray project = FileContents();
    std::vector<double> downloadMBps, floorMBps, ratios;
    const auto rate = [](Clock::duration d) { return kFileBytes / 1e6 / std::chrono::duration<double>(d).count(); };
    for (auto _ : state) {
        const auto floorStart = Clock::now();
        if (!floor.Transfer(kFileBytes)) {
            state.SkipWithError("the floor's transfer failed");
            return;
        }
        const auto floorTime = Clock::now() - floorStart;

        QFile::remove(received);
        complete = false;
        const auto start = Clock::now();
        client.Start(QStringLiteral("127.0.0.1"), relmont.Port(), project, QStringLiteral("Scenbox.qz6"), 0);
        limit.start();
        if (!complete)
            loop.exec();
        limit.stop();
        const auto downloadTime = Clock::now() - start;
        if (!complete) {
            state.SkipWithError("download failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(downloadTime).count());
        downloadMBps.push_back(rate(downloadTime));
        floorMBps.push_back(rate(floorTime));
        ratios.push_back(downloadMBps.back() / floorMBps.back());
    }
    QFile file(received);
    if (!file.open(QIODevice::ReadOnly) || file.readAll() != project) {
        state.SkipWithError("the received file differs from the project");
        return;
    }
    state.counters["MBps"] = bench::Median(downloadMBps);
    state.counters["floor_MBps"] = bench::Median(floorMBps);
    state.counters["ratio"] = bench::Median(ratios);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFileBytes);
}
BENCHMARK(BM_PanelDownload)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

} // namespace
