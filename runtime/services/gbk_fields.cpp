#include "runtime/services/gbk_fields.h"

#include "platform/gbk_text.h"
#include "runtime/core/registers.h"
#include "runtime/core/shared_routines.h"

namespace tarvo {

QString ReadGbkField(int area, int address, int n)
{
    return platform::FromGbk(CutGbk(ReadTextFromRegisters(area, address, n), n));
}

void WriteGbkField(int area, const QString& text, int address, int n)
{
    WriteTextToRegisters(area, QByteArrayView(CutGbk(platform::ToGbk(text), n)), address, n);
}

quint32 ReadWordNumber(int area, int address, bool twoWords)
{
    const WordImage& image = RegisterImage();
    quint32 number = image.get(area, address);
    if (twoWords)
        number |= static_cast<quint32>(image.get(area, address + 1)) << 16;
    return number;
}

} // namespace tarvo
