// Texts of the ANSI code page: project files, registers and old settings files hold Chinese texts as GBK bytes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tarvo::platform {

QString FromGbk(QByteArrayView bytes);
// Characters GBK cannot hold become "?".
QByteArray ToGbk(const QString& text);

// The longest start of bytes that is at most maxBytes long and does not end inside a double-byte character
// (a lead byte 0x81..0xFE takes the byte after it).
QByteArray CutGbk(QByteArrayView bytes, int maxBytes);

} // namespace tarvo::platform
