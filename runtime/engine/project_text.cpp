// Project text conversion through Qt's codecs (GBK through ICU).
#include "runtime/engine/project_text.h"

#include <QStringDecoder>

namespace tarvo {

QString ProjectTextToUnicode(std::string_view bytes, bool utf8)
{
    // Stateful decoding keeps an incomplete trailing sequence in the decoder's state instead of emitting it.
    QStringDecoder decoder = utf8 ? QStringDecoder(QStringDecoder::Utf8) : QStringDecoder("GBK");
    if (!decoder.isValid())
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

} // namespace tarvo
