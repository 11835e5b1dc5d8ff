// The macro engine's speed, on the benchmark thread's processor time (what the macros take from the main thread;
// time the machine gives to others is not in it). BM_ArithmeticInstructions: items_per_second is instructions
// executed per second of processor time, a macro of 513 arithmetic and logic instructions run whole. BM_ClockMacroTick:
// a Clock macro that fills the 513 slots, whose compares jump over part of it, so that a tick executes `steps` of
// them (369); the benchmark's CPU time is one tick's run, items_per_second the executed instructions per second of
// processor time, ns_per_step one executed instruction, and tick_share_pct the run's share of the 100 ms tick.
#include "protocol/word_frame.h"
#include "runtime/engine/link_send_path.h"
#include "runtime/engine/macro_engine.h"
#include "runtime/engine/runtime_context.h"
#include "tools/kit/macro_builder.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

namespace {

using namespace tarvo;
using namespace tarvo::fixtures;

double ThreadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A connected link in run mode 1 that drops what it is given, so the writes to the server are built in full.
class CountingLink : public LinkSendPath {
public:
    std::size_t bytes = 0;
    bool Connected() const override { return true; }
    void SendLinkMessage(const wire::Bytes& message) override { bytes += message.size(); }
    BlockHeader LastReceivedBlock() const override { return {}; }
    void SetLastReceivedBlock(BlockHeader) override {}
};

// 513 instructions of the ten arithmetic and logic opcodes over register words, 16 and 32 bits in turn.
MacroBuilder ArithmeticMacro()
{
    MacroBuilder macro;
    for (int i = 0; macro.Count() < kMacroInstructionSlots; ++i) {
        const int opcode = 1 + i % 10;
        const auto d = static_cast<std::uint16_t>(100 + 2 * (i % 50));
        macro.Three(opcode, Word(2, d), Word(2, static_cast<std::uint16_t>(d + 2)), Const(static_cast<std::uint16_t>(i % 7 + 1)),
                    i % 2 == 1);
    }
    return macro;
}

// A Clock macro as a project might write one, in all 513 slots: moves into the first area (sent when they
// change), compares and jumps, bit changes, a block copy, texts of numbers and the time, and arithmetic.
MacroBuilder ClockMacro()
{
    MacroBuilder macro;
    macro.One(33, Word(2, 0));
    int label = 1;
    while (macro.Count() < kMacroInstructionSlots - 12) {
        const auto w = static_cast<std::uint16_t>(200 + macro.Count() % 300);
        macro.Three(1, Word(2, w), Word(2, 0), Const(3))
            .Move(Word(0, w), Word(2, w))
            .Three(17, Const(0), Word(2, w), Word(3, static_cast<std::uint16_t>(label)))
            .One(32, Bit(3, w))
            .Label(label)
            .Three(37, Word(2, static_cast<std::uint16_t>(1000 + w)), Word(2, w), Const(1))
            .Three(12, Word(4, 0), Word(2, 200), Const(20));
        ++label;
    }
    macro.One(39, Word(0, 900));
    while (macro.Count() < kMacroInstructionSlots)
        macro.Three(6, Word(2, 1), Word(2, 1), Const(0x7FFF));
    return macro;
}

void BM_ArithmeticInstructions(benchmark::State& state)
{
    auto runtime = std::make_unique<RuntimeContext>();
    MacroEngine* engine = &runtime->macros;
    const auto file = ArithmeticMacro().Data();
    if (engine->LoadMacro(kInitialMacroSlot, file) != kMacroInstructionSlots) {
        state.SkipWithError("the macro did not load");
        return;
    }
    for (auto _ : state)
        engine->RunMacro(kInitialMacroSlot);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * engine->LastRunSteps());
    state.counters["steps"] = engine->LastRunSteps();
}
BENCHMARK(BM_ArithmeticInstructions);

void BM_ClockMacroTick(benchmark::State& state)
{
    auto runtime = std::make_unique<RuntimeContext>();
    MacroEngine* engine = &runtime->macros;
    CountingLink link;
    runtime->state.RunMode = 1;
    engine->SetLink(&link);
    const auto file = ClockMacro().Data();
    if (engine->LoadMacro(kClockMacroSlot, file) != kMacroInstructionSlots) {
        state.SkipWithError("the macro did not load");
        return;
    }
    const double start = ThreadCpuSeconds();
    for (auto _ : state)
        engine->RunClockMacro();
    const double perRun = (ThreadCpuSeconds() - start) / static_cast<double>(state.iterations());
    const int steps = engine->LastRunSteps();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * steps);
    // The run's share of the 100 ms tick in percent: seconds a run / 0.1 s × 100.
    state.counters["tick_share_pct"] = perRun * 1000.0;
    state.counters["ns_per_step"] = steps > 0 ? perRun * 1e9 / steps : 0.0;
    state.counters["steps"] = steps;
    benchmark::DoNotOptimize(link.bytes);
}
BENCHMARK(BM_ClockMacroTick);

} // namespace
