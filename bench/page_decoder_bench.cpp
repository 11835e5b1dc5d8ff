// Decoding a full page: 255 records (the most a page's count bytes allow) of mixed kinds, including list
// kinds with item texts, found behind other pages in the screen file. Reported as pages a second and bytes of the
// decoded page a second (the pages before it are only searched for its marker).
#include "runtime/engine/page_decoder.h"
#include "tools/kit/page_builder.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

struct ScreenFile {
    std::vector<std::uint8_t> image;
    std::size_t pageBytes = 0;   // of the page decoded
};

ScreenFile FullPageImage()
{
    using namespace tarvo;
    std::vector<std::vector<std::uint8_t>> pages;
    for (int other = 1; other <= 20; ++other) {
        fixtures::PageBuilder filler(other);
        ScreenObject o;
        o.Kind = skText;
        o.Text1.Assign("filler page text");
        for (int i = 0; i < 40; ++i)
            filler.Add(o);
        pages.push_back(filler.Bytes());
    }
    fixtures::PageBuilder page(100, 2);
    page.Captions("Main", "Home");
    const std::uint8_t ordinary[] = {skText, skRegister, skLamp, skLSTrend, skVirgate, skFunKey, skChText,
                                     skDate, skMeter,  skTrackBar, skFan, skBitManipulation, skDrawPicture20};
    for (int i = 0; i < 135; ++i) {
        ScreenObject o;
        o.Kind = ordinary[i % std::size(ordinary)];
        o.Width = 100;
        o.Height = 30;
        o.Flag1 = 1;
        o.Text1.Assign("Label text 1");
        o.Text2.Assign("Label text 2");
        page.Add(o);
    }
    for (int i = 0; i < 120; ++i) {
        ScreenObject o;
        o.Kind = i % 2 == 0 ? skDText : skDropDownBox;
        o.AreaFormat = 8;
        ObjectTexts texts;
        for (int k = 0; k < 8; ++k) {
            texts.Items1.push_back("State " + std::to_string(k) + "0001");
            texts.Items2.push_back("Zustand " + std::to_string(k) + "0001");
        }
        page.Add(o, texts);
    }
    pages.push_back(page.Bytes());
    const std::size_t pageBytes = pages.back().size();
    return {fixtures::LoadedScreenFile(pages), pageBytes};
}

void BM_DecodeFullPage(benchmark::State& state)
{
    const ScreenFile file = FullPageImage();
    auto model = std::make_unique<tarvo::PageModel>();
    tarvo::PageDecoder decoder(file.image, 2);
    for (auto _ : state) {
        const bool found = decoder.DecodePage(100, *model);
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(model->Objects[254].Kind);
    }
    if (model->Objects[254].Kind != tarvo::skDropDownBox)
        state.SkipWithError("the page did not decode whole");
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.pageBytes));
    state.counters["page_bytes"] = static_cast<double>(file.pageBytes);
}
BENCHMARK(BM_DecodeFullPage);

} // namespace
