// One 100 ms refresh tick of a page of 256 numeric objects: every value changed (all redrawn), and nothing
// changed (keys compared only).
#include "runtime/core/runtime_context.h"
#include "runtime/screens/page_form.h"
#include "runtime/screens/screen_context.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <memory>

using namespace tarvo;

namespace {

std::unique_ptr<PageModel> NumericPage()
{
    auto model = std::make_unique<PageModel>();
    model->Header.WindowFlag.Assign("N");
    model->Header.PageColor.Assign("16777215");
    for (int slot = 0; slot < kScreenObjectSlots; ++slot) {
        ScreenObject& o = model->Objects[static_cast<std::size_t>(slot)];
        o.Kind = skRegister;
        o.Left = static_cast<std::uint16_t>((slot % 8) * 100);
        o.Top = static_cast<std::uint16_t>((slot / 8) * 18);
        o.Width = 96;
        o.Height = 16;
        o.Color1 = 0xFFFFFF;
        o.Word1 = (6 << 8) | 2;
        o.Word2 = (3 << 8) | (1 << 12);
        o.AreaFormat = 0x01;
        o.Address = static_cast<std::uint16_t>(slot * 2);
    }
    return model;
}

void Setup(RuntimeContext& runtime)
{
    std::array<std::uint8_t, 128> header{};
    header[4] = 7; // 1024 x 768
    runtime.header = ProjectHeader(header);
    runtime.state.RunMode = 0;
}

void BM_TickAllChanged(benchmark::State& state)
{
    RuntimeContext runtime;
    ScreenContext screens(runtime);
    Setup(runtime);
    auto model = NumericPage();
    TOPDisplay form(screens, *model, nullptr);
    form.SetRefreshEnabled(false);
    std::uint16_t v = 0;
    for (auto _ : state) {
        ++v;
        for (int slot = 0; slot < kScreenObjectSlots; ++slot)
            runtime.registers.set(0, slot * 2, v);
        form.Timer1Timer();
    }
}
BENCHMARK(BM_TickAllChanged)->Unit(benchmark::kMillisecond);

void BM_TickNoneChanged(benchmark::State& state)
{
    RuntimeContext runtime;
    ScreenContext screens(runtime);
    Setup(runtime);
    auto model = NumericPage();
    TOPDisplay form(screens, *model, nullptr);
    form.SetRefreshEnabled(false);
    form.Timer1Timer();
    for (auto _ : state)
        form.Timer1Timer();
}
BENCHMARK(BM_TickNoneChanged)->Unit(benchmark::kMicrosecond);

} // namespace
