#include "platform/gbk_text.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace tarvo::platform {

QString FromGbk(QByteArrayView bytes)
{
    QStringDecoder gbk("GBK");
    return gbk.decode(bytes);
}

QByteArray ToGbk(const QString& text)
{
    QStringEncoder gbk("GBK");
    return gbk.encode(text);
}

} // namespace tarvo::platform
