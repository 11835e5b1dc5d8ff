// Meridan's six instrument channels polling six simulated meters on pseudo-terminals that answer at once:
// readings per second across the channels once every channel asks only for readings, next to the tick-bound
// rate of one command every two 25 ms ticks per channel (120 readings per second for six), and the processor
// time the channels take on the main thread (their serial I/O runs on the channels' workers).
#include "link_server/instruments/aux_channels.h"
#include "link_server/instruments/insulation_meter_channel.h"
#include "link_server/instruments/lcr_meter_channel.h"
#include "platform/core/registry.h"
#include "tools/kit/instrument_simulator.h"
#include "tests/link_server/instruments/instrument_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <ctime>

using namespace tarvo;
using namespace tarvo::meridan;
using namespace tarvo::meridan::instruments;
using tarvo::fixtures::InstrumentSimulator;

namespace {

constexpr std::array<int, kAuxChannels> kReadingCounters{355, 1210, 2210, 3210, 7210, 7710};

double ThreadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs the event loop (the channels' timers) for ms, sleeping between events.
void RunEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_InstrumentReadingsPerSecond(benchmark::State& state)
{
    QTemporaryDir registry;
    qputenv("TARVO_REGISTRY_DIR", registry.path().toUtf8());
    platform::RegistryKey ports(platform::Hive::LocalMachine, "Software\\OPNVXr\\SerialPorts");
    ports.create();
    std::vector<std::unique_ptr<InstrumentSimulator>> sims;
    for (int i = 0; i < kAuxChannels; ++i) {
        sims.push_back(std::make_unique<InstrumentSimulator>(i == 3 ? InstrumentSimulator::Kind::Insulation
                                                                    : InstrumentSimulator::Kind::Lcr));
        std::string error;
        if (!sims.back()->Start(&error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        ports.writeString(QStringLiteral("COM%1").arg(i + 3), QString::fromStdString(sims.back()->DevicePath()));
    }
    testing::FakeHost host;
    AuxChannels aux(host, host);
    for (int channel = 1; channel <= kAuxChannels; ++channel)
        aux.Channel(channel).LinkInitialize();
    // Until every channel has been through its settings and asks only for readings.
    auto settled = [&] {
        for (int channel = 1; channel <= kAuxChannels; ++channel) {
            const auto mask = aux.Channel(channel).ReplyMask();
            if (mask != (channel == 4 ? TAT682::kAllSettingsAnswered : TTH2817A::kAllSettingsAnswered))
                return false;
        }
        return true;
    };
    QElapsedTimer waited;
    waited.start();
    while (!settled() && waited.elapsed() < 30000)
        RunEventLoop(50);
    if (!settled()) {
        state.SkipWithError("the channels did not come through their settings");
        return;
    }

    const int windowMs = int(state.range(0));
    double readings = 0;
    double seconds = 0;
    double mainCpu = 0;
    for (auto _ : state) {
        auto count = [&] {
            long sum = 0;
            for (const int word : kReadingCounters)
                sum += host.Word(word);
            return sum;
        };
        const long before = count();
        const double cpuBefore = ThreadCpuSeconds();
        QElapsedTimer window;
        window.start();
        RunEventLoop(windowMs);
        const double s = double(window.nsecsElapsed()) / 1e9;
        mainCpu += ThreadCpuSeconds() - cpuBefore;
        readings += double(count() - before);
        seconds += s;
        state.SetIterationTime(s);
    }
    const double tickBound = kAuxChannels * 1000.0 / (2 * TInstrumentChannel::kTickMs);
    state.counters["readings_per_s"] = readings / seconds;
    state.counters["tick_bound_per_s"] = tickBound;
    state.counters["ratio_to_tick_bound"] = readings / seconds / tickBound;
    state.counters["main_thread_cpu_pct"] = 100.0 * mainCpu / seconds;
    aux.CloseChannels();
}
BENCHMARK(BM_InstrumentReadingsPerSecond)->Arg(2000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
