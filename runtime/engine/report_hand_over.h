// The title of the page picture the main window hands to the report program: the page name (project language 0)
// or the page title, so that the request's first line, its line break and the title take at most 33 bytes.
#pragma once

#include "protocol/screen_object.h"

#include <QByteArray>
#include <QString>

namespace tarvo {

// The first `limit` bytes of a GBK text, never ending inside a double-byte character.
QByteArray CutGbk(const QByteArray& text, int limit);

QString PagePictureTitle(int projectLanguage, const PageHeader& header);

} // namespace tarvo
