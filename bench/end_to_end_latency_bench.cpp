// Latency of the whole road: from a register change in the controller simulator to the redrawn object on TARVO's
// page, with the real programs (plcsim, the Meridan that TARVO starts, TARVO on the offscreen platform with the
// demo project). 100 changes, one per iteration; each iteration's time is that change's latency, measured on the
// machine's monotonic clock from just before the simulator is told to the repaint the probe inside TARVO sees.
// Counters: median_ms and worst_ms of the 100; poll_cycle_ms, the mean time between two polls of the register (the
// simulator counts them over a few seconds); waits_ms, the longest a change can wait on its way were all the work
// on it instant: one poll cycle for the poll that reads it, one 10 ms tick of Meridan's link that pushes the
// reply, one 100 ms refresh tick of the page; above_waits, the changes that took longer than that. It is not a
// limit: the latency adds to those waits the programs' work on the way (the reply's push, its receipt, the page's
// paint) and the machine's load, and a poll cycle can be longer than the mean, so on a loaded machine the worst
// lies above it. The median is the figure to compare between runs.
#include "tests/fixtures/end_to_end_rig.h"

#include <QStringList>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace {

using tarvo::fixtures::EndToEndRig;

constexpr double kMeridanTickMs = 10;    // a link takes a reply and pushes it on a tick of this timer
constexpr double kRefreshTickMs = 100;   // the page redraws changed objects on a tick of this timer

std::int64_t SteadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void BM_ControllerChangeToRedrawnObject(benchmark::State& state)
{
    EndToEndRig rig;
    QString error;
    if (!rig.startSimulator(&error) || !rig.writeProject(&error) || !rig.startTarvo(&error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    const int display = rig.waitForAnswer("page", "page 1", 30000) ? rig.slotOf(2, 0, 0) : -1;
    if (display < 0) {
        state.SkipWithError("the demo page did not show");
        return;
    }
    rig.simulator("set hr 0 1");
    if (!rig.waitForAnswer(QStringLiteral("shown %1").arg(display), "shown 1 0", 30000)) {
        state.SkipWithError("no value reached the page");
        return;
    }

    // The poll cycle as the controller sees it.
    rig.simulator("watch hr 0");
    const auto countFrom = SteadyNow();
    QThread::msleep(3000);
    const QStringList reads = rig.simulator("reads").split(' ');
    const double seconds = static_cast<double>(SteadyNow() - countFrom) / 1e9;
    const long polls = reads.size() == 2 ? reads[1].toLong() : 0;
    const double pollCycleMs = polls > 0 ? seconds * 1000.0 / static_cast<double>(polls) : 0.0;

    rig.ask(QStringLiteral("watch %1").arg(display));
    std::vector<double> latencies;
    int value = 2;
    for (auto _ : state) {
        ++value;
        // Changes come at uneven moments, so they fall anywhere in the poll cycle and the refresh tick.
        QThread::usleep(static_cast<unsigned long>(37'000 + (value * 7919) % 90'000));
        const std::int64_t start = SteadyNow();
        rig.simulator(QStringLiteral("set hr 0 %1").arg(value));
        std::int64_t drawnAt = 0;
        while (auto d = rig.nextDrawn(5000)) {
            if (d->slot == display && d->tag == value) {
                drawnAt = d->steadyNanoseconds;
                break;
            }
        }
        if (drawnAt == 0) {
            state.SkipWithError("a change was not drawn within 5 s");
            return;
        }
        const double latency = static_cast<double>(drawnAt - start) / 1e9;
        latencies.push_back(latency * 1000.0);
        state.SetIterationTime(latency);
    }
    std::sort(latencies.begin(), latencies.end());
    const double waitsMs = pollCycleMs + kMeridanTickMs + kRefreshTickMs;
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["worst_ms"] = latencies.back();
    state.counters["poll_cycle_ms"] = pollCycleMs;
    state.counters["waits_ms"] = waitsMs;
    state.counters["above_waits"] = static_cast<double>(
        latencies.end() - std::upper_bound(latencies.begin(), latencies.end(), waitsMs));
    rig.stopTarvo(10000);
}
BENCHMARK(BM_ControllerChangeToRedrawnObject)->Iterations(100)->Repetitions(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
