// A 5 MB project received by the runtime's server link from the real Relmont program in its own process, over
// loopback, as a runtime in run mode 2 takes its files: the receive thread asks for 2,048 bytes at a time and
// each chunk is answered before the next request. An iteration is timed from the connect press until the receive
// thread's end of the transfer reaches the window (every file of Relmont's list written into the run directory);
// the link is closed between iterations, and the next starts only once the window would take a transfer end at
// once again (it takes one a second at most), so that pause is in no figure. Each iteration also moves the same bytes as 2,048-byte answers to 4-byte
// requests between two bare sockets of two processes: the floor of any chunked transfer on this machine at this
// moment. Reported as medians over the iterations: the transfer's MB/s (`MBps`), the floor's (`floor_MBps`) and
// `ratio` = transfer / floor of the same iteration.
#include "bench/relmont_process.h"
#include "runtime/engine/link_client.h"
#include "runtime/engine/runtime_context.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/scripted_notifier.h"
#include "tests/runtime/engine/link_test_support.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>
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

// The main window's stand-in, which also ends the benchmark's event loop when the transfer is done.
class TransferHost : public testing::RecordingLinkHost {
public:
    void PostedMessage(MainMessage message, int wParam) override
    {
        RecordingLinkHost::PostedMessage(message, wParam);
        if (message == MainMessage::TransferDone) {
            done = true;
            loop.quit();
        }
    }
    QEventLoop loop;
    bool done = false;
};

void BM_LinkFileReceive(benchmark::State& state)
{
    bench::RelmontProcess relmont;
    if (relmont.Port() == 0) {
        state.SkipWithError("Relmont did not start serving");
        return;
    }
    const QByteArray contents = FileContents();
    {
        QFile project(relmont.DriveC() + QStringLiteral("/Scenbox.qz6"));
        if (!project.open(QIODevice::WriteOnly) || project.write(contents) != contents.size()) {
            state.SkipWithError("the project could not be put in Relmont's drive C");
            return;
        }
    }
    bench::RoundTripFloor floor;
    if (!floor.Ready()) {
        state.SkipWithError("no socket pair for the floor");
        return;
    }

    auto runtime = std::make_unique<RuntimeContext>();
    testing::TempLocations locations(runtime.get());
    fixtures::ScriptedNotifier notifier;
    TransferHost host;
    runtime->state.RunMode = 2;
    testing::UsePort(*runtime, relmont.Port());
    LinkClient client(*runtime, host, UseDataDb(locations.useDataPath()));
    const QString received = locations.runDirectory + QStringLiteral("/Scenbox.qz6");
    // The event loop runs as the program's would: asleep until the receive thread posts.
    QTimer limit;
    limit.setSingleShot(true);
    limit.setInterval(60000);
    QObject::connect(&limit, &QTimer::timeout, &host.loop, &QEventLoop::quit);

    std::vector<double> transferMBps, floorMBps, ratios;
    const auto rate = [](Clock::duration d) { return kFileBytes / 1e6 / std::chrono::duration<double>(d).count(); };
    for (auto _ : state) {
        const auto floorStart = Clock::now();
        if (!floor.Transfer(kFileBytes)) {
            state.SkipWithError("the floor's transfer failed");
            return;
        }
        const auto floorTime = Clock::now() - floorStart;

        QFile::remove(received);
        host.posted.clear();
        host.done = false;
        const auto start = Clock::now();
        client.GoToNewClick();
        limit.start();
        if (!host.done)
            host.loop.exec();
        limit.stop();
        const auto transferTime = Clock::now() - start;
        client.Disconnect();
        if (!host.done) {
            state.SkipWithError("the transfer did not end");
            return;
        }
        QEventLoop settle;
        QTimer::singleShot(LinkClient::kTransferDoneIntervalMs + 50, &settle, &QEventLoop::quit);
        settle.exec();
        state.SetIterationTime(std::chrono::duration<double>(transferTime).count());
        transferMBps.push_back(rate(transferTime));
        floorMBps.push_back(rate(floorTime));
        ratios.push_back(transferMBps.back() / floorMBps.back());
    }
    QFile file(received);
    if (!file.open(QIODevice::ReadOnly) || file.readAll() != contents) {
        state.SkipWithError("the received file differs from the project");
        return;
    }
    state.counters["MBps"] = bench::Median(transferMBps);
    state.counters["floor_MBps"] = bench::Median(floorMBps);
    state.counters["ratio"] = bench::Median(ratios);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFileBytes);
}
BENCHMARK(BM_LinkFileReceive)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

} // namespace
