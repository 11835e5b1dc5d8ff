// One 100 ms refresh tick of a page of 256 numeric objects: every value changed (all redrawn into the objects'
// pictures), and nothing changed (keys compared only). The tick alone is what the timer's handler costs; the
// pictures reach the screen only when the event loop then paints the page, so the page is also measured shown,
// a tick followed by the events it caused until every object has been painted (`tick_ms` and `paint_ms` of
// that, medians; `tick_cpu_ms` and `paint_cpu_ms` are the main thread's processor time of each, which other
// work on the machine inflates less). The paint's reference, in the same iterations, is a plain QPainter drawing
// the same 256 pictures at their places on an image of the page's size and the window's pixel format
// (`plain_paint_ms`, `plain_paint_cpu_ms`).
#include "runtime/engine/runtime_context.h"
#include "runtime/screens/object_image.h"
#include "runtime/screens/page_form.h"
#include "runtime/screens/screen_context.h"

#include <QApplication>
#include <QBackingStore>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPainter>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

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

// Counts the paint events of the objects it watches.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The processor time of the calling thread, in ms.
double ThreadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void BM_TickAndPaintAllChanged(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    RuntimeContext runtime;
    ScreenContext screens(runtime);
    Setup(runtime);
    auto model = NumericPage();
    TOPDisplay form(screens, *model, nullptr);
    form.SetRefreshEnabled(false);
    const QList<ObjectImage*> images = form.findChildren<ObjectImage*>();
    if (images.size() != kScreenObjectSlots) {
        state.SkipWithError("the page does not hold an object picture for every slot");
        return;
    }
    PaintCounter counter;
    for (ObjectImage* image : images)
        image->installEventFilter(&counter);
    form.show();
    const auto paintedAll = [&] {
        QDeadlineTimer deadline(5000);
        while (counter.paints < kScreenObjectSlots && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents);
        return counter.paints >= kScreenObjectSlots;
    };
    if (!paintedAll()) {
        state.SkipWithError("the shown page was not painted");
        return;
    }
    // The reference draws where the window's paint lands: an image of the page's size in the backing store's
    // pixel format.
    QImage::Format format = QImage::Format_RGB32;
    if (QBackingStore* store = form.backingStore())
        if (store->paintDevice() && store->paintDevice()->devType() == QInternal::Image)
            format = static_cast<QImage*>(store->paintDevice())->format();
    QImage plain(form.size(), format);
    const QColor pageColour = form.palette().color(QPalette::Window);

    std::vector<double> tickMs, paintMs, plainMs, tickCpuMs, paintCpuMs, plainCpuMs;
    std::uint16_t v = 0;
    for (auto _ : state) {
        ++v;
        for (int slot = 0; slot < kScreenObjectSlots; ++slot)
            runtime.registers.set(0, slot * 2, v);
        counter.paints = 0;
        const double cpuStart = ThreadCpuMs();
        const auto start = Clock::now();
        form.Timer1Timer();
        const auto ticked = Clock::now();
        const double cpuTicked = ThreadCpuMs();
        const bool painted = paintedAll();
        const auto end = Clock::now();
        const double cpuEnd = ThreadCpuMs();
        if (!painted) {
            state.SkipWithError(QStringLiteral("%1 of %2 objects were painted after the tick")
                                    .arg(counter.paints).arg(kScreenObjectSlots).toStdString().c_str());
            return;
        }
        state.PauseTiming();
        const double plainCpuStart = ThreadCpuMs();
        const auto plainStart = Clock::now();
        {
            QPainter p(&plain);
            p.fillRect(plain.rect(), pageColour);
            for (ObjectImage* image : images)
                p.drawImage(image->pos(), image->picture());
        }
        plainMs.push_back(Ms(Clock::now() - plainStart));
        plainCpuMs.push_back(ThreadCpuMs() - plainCpuStart);
        state.ResumeTiming();
        tickMs.push_back(Ms(ticked - start));
        paintMs.push_back(Ms(end - ticked));
        tickCpuMs.push_back(cpuTicked - cpuStart);
        paintCpuMs.push_back(cpuEnd - cpuTicked);
    }
    state.counters["tick_ms"] = Median(tickMs);
    state.counters["paint_ms"] = Median(paintMs);
    state.counters["plain_paint_ms"] = Median(plainMs);
    state.counters["tick_cpu_ms"] = Median(tickCpuMs);
    state.counters["paint_cpu_ms"] = Median(paintCpuMs);
    state.counters["plain_paint_cpu_ms"] = Median(plainCpuMs);
}
BENCHMARK(BM_TickAndPaintAllChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
