// Texts of the ANSI code page: project files, registers and old settings files hold Chinese texts as GBK bytes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tarvo::platform {

QString FromGbk(QByteArrayView bytes);
// Characters GBK cannot hold become "?".
QByteArray ToGbk(const QString& text);

} // namespace tarvo::platform
