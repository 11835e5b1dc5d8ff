// Handing the shown page's picture to the report program Tabrix for printing: the picture goes into the user's
// private temporary folder as OPTemp.Bmp, the picture request onto the clipboard, and Tabrix is started.
#pragma once

#include "runtime/core/project_header.h"
#include "runtime/core/screen_object.h"

#include <QByteArray>
#include <QImage>
#include <string>

namespace tarvo {

// The file name of the page picture in the private temporary folder.
inline constexpr char kPagePictureFile[] = "OPTemp.Bmp";

// The first `limit` bytes of a GBK text, never ending inside a double-byte character.
QByteArray CutGbk(const QByteArray& text, int limit);

// The picture request: language digit 0 for project language 0, else 1; the page name (language 0) or the page
// title, so that head, line break and name together take at most 33 bytes; the project's screen size.
std::string PagePictureRequest(int projectLanguage, const PageHeader& header, ScreenSize size);

// Saves the picture, puts the request for the current page on the clipboard and starts Tabrix. False (nothing
// started) when the picture cannot be saved or Tabrix cannot be started.
bool HandPagePictureToReport(const QImage& picture);

} // namespace tarvo
