// Texts of the ANSI code page: project files, registers and old settings files hold Chinese texts as GBK bytes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <string>

namespace tarvo::platform {

QString FromGbk(QByteArrayView bytes);
// The text of bytes that are clean GBK: nothing when a byte is not part of a GBK character (a lone lead byte
// such as 0x81, a bad second byte) or a character has no standard meaning (the user-defined areas, which decode
// to private-use characters).
std::optional<QString> FromGbkStrictly(QByteArrayView bytes);
// Characters GBK cannot hold become "?".
QByteArray ToGbk(const QString& text);

// A file name of the file system (its bytes) as the 8-bit text a peer reads in a header line: GBK bytes, or
// nothing when the name holds a character GBK cannot hold (a "?" in its place would name another file).
std::optional<std::string> GbkFileName(const std::string& fileSystemName);

// The longest start of bytes that is at most maxBytes long and does not end inside a double-byte character
// (a lead byte 0x81..0xFE takes the byte after it).
QByteArray CutGbk(QByteArrayView bytes, int maxBytes);

} // namespace tarvo::platform
