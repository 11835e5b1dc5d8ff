// One 100 ms refresh tick of a page of 256 numeric objects: every value changed, each object's to a number of
// its own (all redrawn into the objects' pictures), and nothing changed (keys compared only). The tick alone is
// what the timer's handler costs; the pictures reach the screen only when the event loop then paints the page, so
// the page is also measured shown: a tick followed by the events it caused until every object has been painted.
//
// Its reference, measured in the same iterations, is the plain redraw of the same content: one widget of the
// page's size that formats the same 256 values the same way and, in its one paint event, fills a framed white cell
// at each object's place and draws the text in it with the objects' font, right-aligned by the size table's
// character width as the page places it (the run ends by checking that it shows the page's pixels), followed
// likewise by the events until it has painted. Per iteration both are timed on the wall clock and on the main
// thread's processor time (which other work on the machine inflates less); the counters give the medians of the
// tick, of its paint and of the plain redraw's two halves, the median, mean and worst of each whole, and the
// ratios of the page's whole to the plain redraw's (of the medians, of the means and of the processor times'
// medians).
#include "runtime/engine/number_format.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/screens/object_image.h"
#include "runtime/screens/page_form.h"
#include "runtime/screens/screen_context.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <memory>
#include <numeric>
#include <set>
#include <vector>

using namespace tarvo;

namespace {

// The objects' font size index.
constexpr int kFontSize = 3;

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
        o.Word2 = (kFontSize << 8) | (1 << 12) | (2 << 4); // black frame, right-aligned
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
            runtime.registers.set(0, slot * 2, static_cast<std::uint16_t>(v + slot));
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

// Watches the paints of the page and of its object pictures: the page paints most pictures itself, the others
// paint their own control.
class PaintWatch : public QObject {
public:
    PaintWatch(TOPDisplay& form, const QList<ObjectImage*>& images) : form_(form), images_(images)
    {
        form.installEventFilter(this);
        for (ObjectImage* image : images)
            image->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        if (watched == &form_) {
            ++pagePaints_;
            painted_ += static_cast<QPaintEvent*>(event)->region();
        } else {
            selfPainted_.insert(watched);
        }
        return false;
    }
    void Clear()
    {
        pagePaints_ = 0;
        painted_ = QRegion();
        selfPainted_.clear();
    }
    // The paints a changed page asks for have run: the page's, and those of every picture that paints itself.
    bool Ran() const
    {
        return pagePaints_ > 0 && selfPainted_.size() == static_cast<std::size_t>(selfPainting_);
    }
    // How many pictures were painted since Clear.
    int PaintedPictures()
    {
        selfPainting_ = 0;
        int n = 0;
        for (ObjectImage* image : images_) {
            if (!image->paintedByPage())
                ++selfPainting_;
            n += image->paintedByPage() ? (QRegion(image->geometry()) - painted_).isEmpty()
                                        : selfPainted_.count(image) > 0;
        }
        return n;
    }

private:
    TOPDisplay& form_;
    const QList<ObjectImage*>& images_;
    int pagePaints_ = 0;
    QRegion painted_;
    std::set<QObject*> selfPainted_;
    int selfPainting_ = 0;
};

// The plain redraw of the numeric page: one widget, the same texts at the same places.
class PlainPage : public QWidget {
public:
    PlainPage(const PageModel& model, QSize size, const QFont& font, int charWidth, int charHeight)
        : font_(font), charWidth_(charWidth), charHeight_(charHeight)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(size);
        for (std::size_t slot = 0; slot < cells_.size(); ++slot) {
            const ScreenObject& o = model.Objects[slot];
            cells_[slot] = QRect(o.Left, o.Top, o.Width, o.Height);
        }
        style_.format = 1;
        style_.digits = 6;
        style_.decimals = 2;
    }
    // Formats every value from the registers as the objects read them, and asks for a paint.
    void Refresh(const WordImage& words)
    {
        for (std::size_t slot = 0; slot < cells_.size(); ++slot) {
            const int address = static_cast<int>(slot) * 2;
            const std::uint32_t v = (std::uint32_t(words.get(0, address + 1)) << 16) | words.get(0, address);
            texts_[slot] = FormatNumericValue(v, style_);
        }
        update();
    }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setFont(font_);
        p.setPen(Qt::black);
        const int ascent = p.fontMetrics().ascent();
        for (std::size_t slot = 0; slot < cells_.size(); ++slot) {
            const QRect& cell = cells_[slot];
            // The frame and the cell as two fills: a plain program's cheapest way to these pixels.
            p.fillRect(cell, Qt::black);
            p.fillRect(cell.adjusted(1, 1, -1, -1), Qt::white);
            // Right-aligned by the size table's character width, the text cell centred by its height.
            const int x = cell.right() + 1 - int(texts_[slot].size()) * charWidth_ - 3;
            const int y = cell.top() + (cell.height() - charHeight_) / 2;
            p.drawText(QPoint(x, y + ascent), texts_[slot]);
        }
        ++paints;
    }

private:
    QFont font_;
    int charWidth_, charHeight_;
    NumericStyle style_;
    std::array<QRect, kScreenObjectSlots> cells_;
    std::array<QString, kScreenObjectSlots> texts_;
};

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}

double Mean(const std::vector<double>& values)
{
    return values.empty() ? 0 : std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

double Worst(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The processor time of the calling thread, in ms.
double ThreadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Wall-clock and processor times of the steps of one measured whole.
struct Times {
    std::vector<double> wall, cpu;
    void Add(double wallMs, double cpuMs)
    {
        wall.push_back(wallMs);
        cpu.push_back(cpuMs);
    }
};

// Runs the event loop until `done` holds, at most 5 s; false when it still does not.
template <typename Done>
bool ProcessUntil(Done done)
{
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents);
    return done();
}

// Times one step on both clocks.
template <typename Step>
auto Timed(Times& times, Step step)
{
    const double cpuStart = ThreadCpuMs();
    const auto start = std::chrono::steady_clock::now();
    auto result = step();
    times.Add(Ms(std::chrono::steady_clock::now() - start), ThreadCpuMs() - cpuStart);
    return result;
}

std::vector<double> Sum(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        out[i] = a[i] + b[i];
    return out;
}

void BM_TickAndPaintAllChanged(benchmark::State& state)
{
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
    PaintWatch watch(form, images);
    form.show();
    if (!ProcessUntil([&] { return watch.PaintedPictures() == kScreenObjectSlots; })) {
        state.SkipWithError("the shown page was not painted");
        return;
    }
    PlainPage plain(*model, form.size(), images.front()->canvas().font(),
                    SizeTables::Entry(runtime.sizeTables.second, kFontSize),
                    SizeTables::Entry(runtime.sizeTables.third, kFontSize));
    plain.move(form.x(), form.y() + form.height());
    plain.show();
    plain.Refresh(runtime.registers);
    if (!ProcessUntil([&] { return plain.paints > 0; })) {
        state.SkipWithError("the plain page was not painted");
        return;
    }

    Times tick, paint, plainTick, plainPaint;
    std::uint16_t v = 0;
    for (auto _ : state) {
        ++v;
        for (int slot = 0; slot < kScreenObjectSlots; ++slot)
            runtime.registers.set(0, slot * 2, static_cast<std::uint16_t>(v + slot));
        watch.Clear();
        Timed(tick, [&] { form.Timer1Timer(); return true; });
        const bool ran = Timed(paint, [&] { return ProcessUntil([&] { return watch.Ran(); }); });
        state.PauseTiming();
        if (const int painted = watch.PaintedPictures(); !ran || painted != kScreenObjectSlots) {
            state.SkipWithError(QStringLiteral("%1 of %2 objects were painted after the tick")
                                    .arg(painted).arg(kScreenObjectSlots).toStdString().c_str());
            return;
        }
        const int plainPaints = plain.paints;
        Timed(plainTick, [&] { plain.Refresh(runtime.registers); return true; });
        if (!Timed(plainPaint, [&] { return ProcessUntil([&] { return plain.paints > plainPaints; }); })) {
            state.SkipWithError("the plain page was not painted after its refresh");
            return;
        }
        state.ResumeTiming();
    }
    // The reference shows what the page shows, pixel for pixel.
    if (form.grab().toImage().convertToFormat(QImage::Format_RGB32)
        != plain.grab().toImage().convertToFormat(QImage::Format_RGB32)) {
        state.SkipWithError("the plain redraw does not show the page's pixels");
        return;
    }
    const std::vector<double> page = Sum(tick.wall, paint.wall), plainAll = Sum(plainTick.wall, plainPaint.wall);
    const std::vector<double> pageCpu = Sum(tick.cpu, paint.cpu), plainCpu = Sum(plainTick.cpu, plainPaint.cpu);
    auto& c = state.counters;
    c["tick_ms"] = Median(tick.wall);
    c["paint_ms"] = Median(paint.wall);
    c["page_ms"] = Median(page);
    c["page_mean_ms"] = Mean(page);
    c["page_worst_ms"] = Worst(page);
    c["page_cpu_ms"] = Median(pageCpu);
    c["plain_tick_ms"] = Median(plainTick.wall);
    c["plain_paint_ms"] = Median(plainPaint.wall);
    c["plain_ms"] = Median(plainAll);
    c["plain_mean_ms"] = Mean(plainAll);
    c["plain_worst_ms"] = Worst(plainAll);
    c["plain_cpu_ms"] = Median(plainCpu);
    c["ratio"] = Median(plainAll) > 0 ? Median(page) / Median(plainAll) : 0;
    c["ratio_mean"] = Mean(plainAll) > 0 ? Mean(page) / Mean(plainAll) : 0;
    c["ratio_cpu"] = Median(plainCpu) > 0 ? Median(pageCpu) / Median(plainCpu) : 0;
}
BENCHMARK(BM_TickAndPaintAllChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
