// The QR Code encoder over any text and settings: the first six bytes choose version, level, mode, mask, symbol
// count and escapes; the rest is the text. A bad setting may be refused by the parameter check, never crash.
#include "qrcode/qr_encoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 6)
        return 0;
    static tarvo::qr::QREncoder encoder;
    encoder.SetVersion(1 + data[0] % 40);
    encoder.SetEclevel(data[1] % 4);
    encoder.SetEmode(static_cast<int>(data[2] % 5) - 1);
    encoder.SetMasktype(static_cast<int>(data[3] % 9) - 1);
    encoder.SetMode(data[4] % 3);
    encoder.SetCount(1 + data[4] / 3 % 20);
    encoder.SetBinaryOperation(data[5] & 1);
    encoder.SetColumn(1 + data[5] / 2);
    encoder.SetCode({reinterpret_cast<const char*>(data + 6), size - 6});
    encoder.SplitData();
    if (encoder.CheckParameters())
        return 0;
    for (int k = 1; k <= encoder.Count(); ++k) {
        if (!encoder.EncodePiece(k))
            break;
        // Touch the whole matrix so a placement past the symbol shows.
        int dark = 0;
        for (int r = 0; r < encoder.Modules(); ++r)
            for (int c = 0; c < encoder.Modules(); ++c)
                dark += encoder.IsDark(r, c);
        if (dark == 0)
            __builtin_trap();   // every symbol has its finder patterns
    }
    return 0;
}
