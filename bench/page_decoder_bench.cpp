// Decoding a full page: 255 records (the most a page's count bytes allow) of mixed kinds, including list
// kinds with item texts, found behind other pages in the screen file.
#include "runtime/core/page_decoder.h"
#include "tools/kit/page_builder.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

std::vector<std::uint8_t> FullPageImage()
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
    return fixtures::LoadedScreenFile(pages);
}

void BM_DecodeFullPage(benchmark::State& state)
{
    const std::vector<std::uint8_t> image = FullPageImage();
    auto model = std::make_unique<tarvo::PageModel>();
    tarvo::PageDecoder decoder(image, 2);
    for (auto _ : state) {
        const bool found = decoder.DecodePage(100, *model);
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(model->Objects[254].Kind);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(image.size()));
}
BENCHMARK(BM_DecodeFullPage);

} // namespace
