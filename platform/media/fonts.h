// Looking up installed font faces through the font database (fontconfig on Linux).
#pragma once

#include <QString>
#include <QStringList>

namespace tarvo::platform {

// True when a face of that family name is installed. Needs a QGuiApplication.
bool FontInstalled(const QString& family);
// The subset of families that is not installed.
QStringList MissingFonts(const QStringList& families);

} // namespace tarvo::platform
