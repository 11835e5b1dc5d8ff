/*
 * Implements the header's GBK field helpers by joining the platform GBK encoder to the shared
 * register text routines; the cut to n bytes is made on the GBK bytes, after reading and before
 * writing.
 */
#include "runtime/services/gbk_fields.h"

#include "platform/core/gbk_text.h"
#include "runtime/engine/registers.h"
#include "runtime/engine/shared_routines.h"

namespace tarvo {

QString ReadGbkField(const WordImage& image, int area, int address, int n)
{
    return platform::FromGbk(CutGbk(ReadTextFromRegisters(image, area, address, n), n));
}

void WriteGbkField(WordImage& image, int area, const QString& text, int address, int n)
{
    WriteTextToRegisters(image, area, QByteArrayView(CutGbk(platform::ToGbk(text), n)), address, n);
}

quint32 ReadWordNumber(const WordImage& image, int area, int address, bool twoWords)
{
    // The low word comes from address and the high from address + 1: low 0x0001 and high 0x0002
    // give 0x00020001.
    quint32 number = image.get(area, address);
    if (twoWords)
        number |= static_cast<quint32>(image.get(area, address + 1)) << 16;
    return number;
}

} // namespace tarvo
