/*
 * Checks family names against the font database's family list, ignoring case. MissingFonts fetches
 * that list once for all names and keeps the missing ones in their given order, duplicates
 * included.
 */
#include "platform/media/fonts.h"

#include <QFontDatabase>

namespace tarvo::platform {

bool FontInstalled(const QString& family)
{
    const QStringList installed = QFontDatabase::families();
    return installed.contains(family, Qt::CaseInsensitive);
}

QStringList MissingFonts(const QStringList& families)
{
    const QStringList installed = QFontDatabase::families();
    QStringList missing;
    for (const QString& f : families)
        if (!installed.contains(f, Qt::CaseInsensitive))
            missing << f;
    return missing;
}

} // namespace tarvo::platform
