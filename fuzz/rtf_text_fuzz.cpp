// The memo's rich-text reader over any bytes: it may refuse them, never crash or read out of bounds. The text it
// reads, written again by the memo's writer (which drops control characters other than line ends and tabs), must
// read back the same.
#include "runtime/screens/rtf_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto text = tarvo::ReadRtfText(input);
    if (!text)
        return 0;
    QString kept;
    for (const QChar ch : *text)
        if (ch == u'\n' || ch == u'\t' || (ch.unicode() >= 0x20 && ch.unicode() != 0x7F))
            kept.append(ch);
    const auto back = tarvo::ReadRtfText(tarvo::WriteRtfText(kept));
    if (!back || *back != kept)
        std::abort();
    return 0;
}
