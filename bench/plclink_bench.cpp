// The round trip of one poll on a Modbus RTU link against the controller simulator over a pseudo-terminal: from
// the read handed to the link to its reply taken on the owner's thread, which sleeps in its event loop until the
// link's worker wakes it, as Meridan's thread does. A pseudo-terminal has no baud limit, so this measures the
// link's own cost (the hand-over to the worker and back, libmodbus on both sides, the simulator's thread, the
// kernel's terminal layer): the ceiling of polls a second the program reaches whatever the line.
//
// The four polls (1, 30 and 125 words, 192 bits) take turns, one of each a round, for kRounds rounds after kWarmUp
// that are not counted: each figure then spans the same stretch of the machine's load as the others. The
// benchmark's time is the mean round. Counters, for each poll (w1, w30, w125, b192):
//   <poll>_us      the median round trip; on a loaded machine it also holds three threads' waits for a processor
//   <poll>_cpu_us  the processor time of the whole process a poll (the owner's thread, the link's worker and the
//                  simulator's thread together), the figure the machine's load moves least
// For comparison, a real line at 8N1 with 3.5 characters of silence after each frame allows these polls a second:
// 43.6, 12.0, 3.6 and 21.8 at 9,600 baud; 524, 144, 42.7 and 262 at 115,200 baud; Meridan's 10 ms tick allows 50
// (one request tick and one reply tick a poll).
#include "bench/figures.h"
#include "link_server/plclink/plc_link.h"
#include "platform/core/registry.h"
#include "tools/kit/plc_simulator.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using tarvo::fixtures::PlcSimulator;
using tarvo::plclink::PlcLink;

constexpr int kWarmUp = 100;
constexpr int kRounds = 3000;

double ProcessCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Rig {
    QTemporaryDir dir;
    PlcSimulator sim{100};
    PlcLink link{1};
    bool ok = false;
    bool arrived = false;
    QEventLoop* waiting = nullptr;
    Rig()
    {
        qputenv("TARVO_REGISTRY_DIR", dir.path().toUtf8());
        if (!sim.Start())
            return;
        tarvo::platform::RegistryKey key(tarvo::platform::Hive::LocalMachine, "Software\\OPNVXr\\SerialPorts");
        key.create();
        key.writeString("COM1", QString::fromStdString(sim.DevicePath()));
        ok = link.LinkInitialize(14, 12 /*115200*/, 0, 0, 3, 0);
        link.SetDeviceID(100);
        link.SetArrivalHandler([this] {
            arrived = true;
            if (waiting)
                waiting->quit();
        });
    }

    // One poll: start asks the link, take takes the reply (false while none is there). The thread sleeps in an
    // event loop until the worker's wake; false when no reply came within a second.
    bool Poll(const std::function<void()>& start, const std::function<bool()>& take)
    {
        arrived = false;
        start();
        for (;;) {
            if (take())
                return true;
            if (!arrived) {
                QEventLoop loop;
                QTimer::singleShot(1000, &loop, &QEventLoop::quit);
                waiting = &loop;
                loop.exec();
                waiting = nullptr;
                if (!arrived)
                    return false;
            }
            arrived = false;
        }
    }
};

struct PollKind {
    std::string name;
    std::function<void()> start;
    std::function<bool()> take;
    std::vector<double> seconds;
    double cpu = 0;
};

void BM_Polls(benchmark::State& state)
{
    Rig rig;
    if (!rig.ok) {
        state.SkipWithError("no link to the simulator");
        return;
    }
    std::vector<std::uint16_t> words(125);
    std::vector<std::uint8_t> bits(192);
    auto wordPoll = [&](int count) {
        return PollKind{"w" + std::to_string(count), [&rig, count] { rig.link.Read_W_register(0, count, 3); },
                        [&rig, &words, count] {
                            return rig.link.Retake_W_data(std::span(words.data(), std::size_t(count)));
                        },
                        {}, 0};
    };
    std::array<PollKind, 4> kinds{wordPoll(1), wordPoll(30), wordPoll(125),
                                  PollKind{"b192", [&] { rig.link.Read_B_relay(0, 192, 1); },
                                           [&] { return rig.link.Retake_B_data(bits); }, {}, 0}};
    for (int i = 0; i < kWarmUp; ++i)
        for (PollKind& kind : kinds)
            if (!rig.Poll(kind.start, kind.take)) {
                state.SkipWithError("no reply from the simulator");
                return;
            }
    for (auto _ : state) {
        double round = 0;
        for (PollKind& kind : kinds) {
            const double cpuBefore = ProcessCpuSeconds();
            const auto begin = std::chrono::steady_clock::now();
            if (!rig.Poll(kind.start, kind.take)) {
                state.SkipWithError("no reply from the simulator");
                return;
            }
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
            kind.cpu += ProcessCpuSeconds() - cpuBefore;
            kind.seconds.push_back(took.count());
            round += took.count();
        }
        state.SetIterationTime(round);
    }
    for (const PollKind& kind : kinds) {
        state.counters[kind.name + "_us"] = tarvo::bench::Median(kind.seconds) * 1e6;
        state.counters[kind.name + "_cpu_us"] = kind.cpu * 1e6 / static_cast<double>(state.iterations());
    }
}
BENCHMARK(BM_Polls)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
