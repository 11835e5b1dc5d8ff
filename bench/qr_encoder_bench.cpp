// One QR Code symbol from text to masked matrix, ours next to libqrencode on the same text, version and level:
// version 3-L with the runtime's register text, and a full version 40-H.
#include "qrcode/qr_encoder.h"

#include <benchmark/benchmark.h>
#include <qrencode.h>

#include <string>

namespace {

const std::string kShortText = "LOT 2026-12-16 LINE 3 BATCH 000417";   // a register text of kind 46
std::string LongText()
{
    std::string s;
    for (int i = 0; s.size() < 1200; ++i)
        s += "item " + std::to_string(i) + ";";
    return s.substr(0, 1200);
}

void Ours(benchmark::State& state, const std::string& text, int version, int level)
{
    tarvo::qr::QREncoder encoder;
    encoder.SetVersion(version);
    encoder.SetEclevel(level);
    encoder.SetCode(text);
    for (auto _ : state) {
        encoder.SplitData();
        if (encoder.CheckParameters() || !encoder.EncodePiece(1))
            state.SkipWithError("text does not fit");
        benchmark::DoNotOptimize(encoder.IsDark(0, 0));
    }
}

void Libqrencode(benchmark::State& state, const std::string& text, int version, QRecLevel level)
{
    for (auto _ : state) {
        QRcode* code = QRcode_encodeString(text.c_str(), version, level, QR_MODE_8, 1);
        if (code == nullptr || code->version != version)
            state.SkipWithError("text does not fit");
        benchmark::DoNotOptimize(code);
        QRcode_free(code);
    }
}

void BM_Version3L_Ours(benchmark::State& state) { Ours(state, kShortText, 3, 0); }
void BM_Version3L_Libqrencode(benchmark::State& state) { Libqrencode(state, kShortText, 3, QR_ECLEVEL_L); }
void BM_Version40H_Ours(benchmark::State& state) { Ours(state, LongText(), 40, 3); }
void BM_Version40H_Libqrencode(benchmark::State& state) { Libqrencode(state, LongText(), 40, QR_ECLEVEL_H); }

} // namespace

BENCHMARK(BM_Version3L_Ours);
BENCHMARK(BM_Version3L_Libqrencode);
BENCHMARK(BM_Version40H_Ours);
BENCHMARK(BM_Version40H_Libqrencode);
