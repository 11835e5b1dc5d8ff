// Polls per second of a Modbus RTU link against the controller simulator over a pseudo-terminal. A
// pseudo-terminal has no baud limit, so this measures the link's own cost (worker hand-over, libmodbus, the
// simulator); the counters line_9600 and line_115200 give what a real line of that rate allows for the same
// request (8N1, 3.5 characters of silence after each frame), and tick_limit what the scheduler's 10 ms tick
// allows (one request tick and one reply tick a poll).
#include "link_server/plclink/plc_link.h"
#include "platform/core/registry.h"
#include "tools/kit/plc_simulator.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

namespace {

using tarvo::fixtures::PlcSimulator;
using tarvo::plclink::PlcLink;

// Request of 8 bytes; reply of 5 bytes plus the data; each frame followed by 3.5 characters of silence.
double LinePollsPerSecond(int baud, int dataBytes)
{
    const double characters = 8 + 3.5 + 5 + dataBytes + 3.5;
    return baud / (10.0 * characters);
}

struct Rig {
    QTemporaryDir dir;
    PlcSimulator sim{100};
    PlcLink link{1};
    bool ok = false;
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
    }
};

void BM_WordPoll(benchmark::State& state)
{
    Rig rig;
    if (!rig.ok) {
        state.SkipWithError("no link to the simulator");
        return;
    }
    const int words = static_cast<int>(state.range(0));
    std::vector<std::uint16_t> dest(static_cast<std::size_t>(words));
    for (auto _ : state) {
        rig.link.Read_W_register(0, words, 3);
        while (!rig.link.Retake_W_data(dest))
            std::this_thread::yield();
        benchmark::DoNotOptimize(dest.data());
    }
    state.counters["polls_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["line_9600"] = LinePollsPerSecond(9600, 2 * words);
    state.counters["line_115200"] = LinePollsPerSecond(115200, 2 * words);
    state.counters["tick_limit"] = 50;
}
BENCHMARK(BM_WordPoll)->Arg(1)->Arg(30)->Arg(125)->UseRealTime();

void BM_BitPoll(benchmark::State& state)
{
    Rig rig;
    if (!rig.ok) {
        state.SkipWithError("no link to the simulator");
        return;
    }
    const int bits = static_cast<int>(state.range(0));
    std::vector<std::uint8_t> dest(static_cast<std::size_t>(bits));
    for (auto _ : state) {
        rig.link.Read_B_relay(0, bits, 1);
        while (!rig.link.Retake_B_data(dest))
            std::this_thread::yield();
        benchmark::DoNotOptimize(dest.data());
    }
    state.counters["polls_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["line_9600"] = LinePollsPerSecond(9600, (bits + 7) / 8);
    state.counters["line_115200"] = LinePollsPerSecond(115200, (bits + 7) / 8);
    state.counters["tick_limit"] = 50;
}
BENCHMARK(BM_BitPoll)->Arg(192)->UseRealTime();

} // namespace
