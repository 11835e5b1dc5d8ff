#include "platform/core/gbk_text.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>

namespace tarvo::platform {

// Making a converter costs far more than converting a short text: each thread keeps one of each. GBK carries no
// state between texts, and a reset keeps an error of one text from reaching the next.

QString FromGbk(QByteArrayView bytes)
{
    thread_local QStringDecoder gbk("GBK");
    gbk.resetState();
    return gbk.decode(bytes);
}

std::optional<QString> FromGbkStrictly(QByteArrayView bytes)
{
    // Converters of their own: the error flag of a shared one outlives resetState().
    QStringDecoder decoder("GBK");
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    const bool unclean = std::any_of(text.begin(), text.end(), [](QChar c) {
        return c == QChar::ReplacementCharacter || c.category() == QChar::Other_PrivateUse;
    });
    if (unclean)
        return std::nullopt;
    // A text that does not come back to the same bytes was not what the bytes said.
    QStringEncoder encoder("GBK");
    const QByteArray again = encoder.encode(text);
    if (encoder.hasError() || again != bytes)
        return std::nullopt;
    return text;
}

QByteArray ToGbk(const QString& text)
{
    thread_local QStringEncoder gbk("GBK");
    gbk.resetState();
    return gbk.encode(text);
}

std::optional<std::string> GbkFileName(const std::string& fileSystemName)
{
    // A converter of its own: the error flag of a shared one outlives resetState(). Names are converted once per
    // file sent, so its cost does not matter here.
    QStringEncoder gbk("GBK");
    const QByteArray bytes = gbk.encode(QFile::decodeName(QByteArray::fromStdString(fileSystemName)));
    if (gbk.hasError())
        return std::nullopt;
    return bytes.toStdString();
}

QByteArray CutGbk(QByteArrayView bytes, int maxBytes)
{
    const qsizetype limit = std::min<qsizetype>(bytes.size(), std::max(maxBytes, 0));
    qsizetype end = 0;
    for (qsizetype i = 0; i < limit;) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const qsizetype width = (b >= 0x81 && b <= 0xFE) ? 2 : 1;
        if (i + width > limit)
            break;
        i += width;
        end = i;
    }
    return bytes.first(end).toByteArray();
}

} // namespace tarvo::platform
