// What the page's data views cost the 100 ms tick: opening a record list over a buffer of 100,000 records and
// scrolling it to the end (the rows on screen are read and painted), and a refresh tick that redraws X/Y trends
// of eight curves of 1,000 points each after their registers changed. Each should stay well under 50 ms.
#include "protocol/record_buffer_files.h"
#include "runtime/engine/annal_buffer.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/screens/data_lists.h"
#include "runtime/screens/object_image.h"
#include "runtime/screens/page_form.h"
#include "runtime/screens/screen_context.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fstream>
#include <memory>

namespace {

using namespace tarvo;

// The buffer's record count: it is the buffer definition's maxRecords and the row count the list
// must reach before it is scrolled.
constexpr int kRecords = 100000;
constexpr int kPoints = 1000;

// Writes a file header, then kRecords encoded records whose time comes from the index: record 3725
// gets 01:02:05 (3725/3600 = 1, 3725/60 % 60 = 2, 3725 % 60 = 5).
void WriteBuffer(const QString& path)
{
    // Truncating means a rerun replaces the file instead of appending to it.
    std::ofstream out(QFile::encodeName(path).toStdString(), std::ios::binary | std::ios::trunc);
    const records::Bytes header = records::FileHeader(records::FileKind::Buffer);
    out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    for (int i = 0; i < kRecords; ++i) {
        records::BufferRecord r;
        r.sequence = i;
        r.time = {2024, 1, 5, std::uint8_t(i / 3600 % 24), std::uint8_t(i / 60 % 60), std::uint8_t(i % 60)};
        for (int k = 0; k < records::kRecordWords; ++k)
            r.words[std::size_t(k)] = std::uint16_t(i + k);
        const records::Bytes bytes = records::EncodeBufferRecord(r);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
}

// The buffer file is written once, outside the timed loop, so each iteration times only the list
// opening, scrolling and painting.
void BM_RecordListOpenAndScrollToEnd(benchmark::State& state)
{
    QTemporaryDir dir;
    auto runtime = std::make_unique<RuntimeContext>();
    ScreenContext screens(*runtime);
    runtime->state.DataDirectory = dir.path() + '/';
    std::array<records::RecordBufferDef, records::kBufferCount> defs{};
    defs[0].enabled = true;
    defs[0].maxRecords = kRecords;
    AnnalBuffer buffers(*runtime);
    // Only the first definition is enabled, sized to hold every record the file gets.
    buffers.SetDefinitions(defs, false);
    WriteBuffer(buffers.BufferFilePath(1));
    QWidget* shown = nullptr;
    // Forwards the buffer's posted count to whichever form is on screen, as the main window would;
    // it does nothing while shown is null.
    buffers.post = [&shown](MainMessage m, qintptr w, qintptr l) {
        if (m == MainMessage::BufferRecords)
            SetDataListRows(shown, int(l), int(w));
    };
    screens.environment.recordBuffers = &buffers;

    PageModel& page = runtime->pageModel;
    page.Header.WindowFlag.Assign("N");
    page.Header.PageColor.Assign("16777215");
    ScreenObject& o = page.Objects[135];
    o.Kind = skBufferList;
    o.Width = 600;
    o.Height = 400;
    o.Color1 = 0xFFFFFF;
    auto text = [&page](int k, const char* t) { page.ShortTexts[ListTextBase(135) + k].Assign(t); };
    text(1, "000001F4000001");
    text(3, "Time");
    text(5, "0000000009601");
    // Ten data columns after the time column: j = 2 sets texts 6 and 8, and j = 11 sets texts 33
    // and 35.
    for (int j = 2; j <= 11; ++j) {
        text(3 * j, "Data");
        text(3 * j + 2, "00000152000000004021");
    }
    QImage canvas(800, 600, QImage::Format_RGB32);
    for (auto _ : state) {
        // The form is built anew in each iteration, so the list's opening over the full buffer is
        // inside the timing.
        TOPDisplay form(screens, page, nullptr);
        // With the refresh timer off, only the calls below do work during the timing.
        form.SetRefreshEnabled(false);
        shown = &form;
        form.resize(800, 600);
        auto* list = form.findChild<TDataListView*>(QStringLiteral("MyList0"));
        if (!list || list->Model().rowCount() != kRecords) {
            // The count is posted; deliver it as the main window would.
            buffers.AnnalsBuffer_Append(0x21);
        }
        // This checks a second time, after the delivery, so a list that still lacks the count
        // stops the benchmark instead of timing an empty list.
        if (!list || list->Model().rowCount() != kRecords) {
            state.SkipWithError("the list did not take the buffer's count");
            break;
        }
        list->scrollToBottom();
        QPainter painter(&canvas);
        // Rendering into the canvas paints the rows that are visible after the scroll, which is
        // the read-and-paint cost being measured.
        form.render(&painter);
        painter.end();
        benchmark::DoNotOptimize(canvas.constBits());
        // This is cleared before the form is destroyed, so a later post cannot reach a form that
        // no longer exists.
        shown = nullptr;
    }
}
BENCHMARK(BM_RecordListOpenAndScrollToEnd)->Unit(benchmark::kMillisecond);

// Three X/Y trends of 3, 3 and 2 curves, 1,000 points a curve; every tick all their words change.
void BM_TrendRedrawEightChannels(benchmark::State& state)
{
    auto runtime = std::make_unique<RuntimeContext>();
    ScreenContext screens(*runtime);
    runtime->state.RunMode = 0;
    auto model = std::make_unique<PageModel>();
    model->Header.WindowFlag.Assign("N");
    model->Header.PageColor.Assign("16777215");
    // 3 + 3 + 2 = 8 curves, the eight channels in the benchmark's name.
    const int curves[] = {3, 3, 2};
    int address = 0;
    for (int t = 0; t < 3; ++t) {
        ScreenObject& o = model->Objects[std::size_t(t)];
        o.Kind = skXYTrend;
        o.Left = 0;
        o.Top = std::uint16_t(t * 160);
        o.Width = 780;
        o.Height = 150;
        o.Color1 = 0xFFFFFF;
        o.AreaFormat = 0x20;
        o.Address = std::uint16_t(address);
        o.Param1 = kPoints;
        o.Word1 = 8 | 4 << 8;
        std::string p;
        for (int r = 0; r < 3; ++r)
            p += std::string(r < curves[t] ? "1" : "0") + "0000FF01" + "03E8" "0000" "FFFF" "0000";
        o.Text1.Assign(p.substr(0, 50));
        o.Text2.Assign(p.substr(50));
        // Each trend's block starts where the last one ended. Trend 0 uses words 0 to 5999, trend
        // 1 words 6000 to 11999, and trend 2 words 12000 to 15999, 16000 words in all.
        address += 2 * kPoints * curves[t];
    }
    TOPDisplay form(screens, *model, nullptr);
    form.SetRefreshEnabled(false);
    std::uint16_t phase = 0;
    for (auto _ : state) {
        ++phase;
        for (int a = 0; a < address; ++a)
            runtime->registers.set(2, a, std::uint16_t((a % kPoints) * 997u + phase * 131u));
        // The tick is called directly instead of waiting on the timer, so an iteration is exactly
        // one refresh.
        form.Timer1Timer();
        benchmark::DoNotOptimize(form.Image(0)->picture().constBits());
    }
    state.SetItemsProcessed(state.iterations() * 8 * kPoints);
}
BENCHMARK(BM_TrendRedrawEightChannels)->Unit(benchmark::kMillisecond);

} // namespace
