#include "platform/gbk_text.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace tarvo::platform {

// Making a converter costs far more than converting a short text: each thread keeps one of each. GBK carries no
// state between texts, and a reset keeps an error of one text from reaching the next.

QString FromGbk(QByteArrayView bytes)
{
    thread_local QStringDecoder gbk("GBK");
    gbk.resetState();
    return gbk.decode(bytes);
}

QByteArray ToGbk(const QString& text)
{
    thread_local QStringEncoder gbk("GBK");
    gbk.resetState();
    return gbk.encode(text);
}

} // namespace tarvo::platform
