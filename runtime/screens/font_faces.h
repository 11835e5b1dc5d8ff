// Fonts of the page objects: the platform face names used by projects are mapped to an installed CJK font,
// and sizes given in points are set in pixels at 96 DPI so that text cells match the project's size tables.
#pragma once

#include <QFont>
#include <QString>
#include <cstdint>

namespace tarvo {

class ScreenContext;

// Maps the face names projects use ("宋体", "方正大黑简体", ...) to the installed CJK font. Idempotent; the
// screen context does it when it is made, so every page form of the context draws with the mapped faces.
void InstallFontSubstitutions();

// Pixel size of a point size at 96 DPI, rounded as the platform's MulDiv rounds.
int PixelSizeForPoints(int points);

// One of the four default faces chosen by the low four bits of a font attribute byte; 4..15 give the first.
QString DefaultFaceForAttribute(std::uint8_t attribute);

// A font of the given face and point size, bold and italic from attribute bits 5 and 4.
QFont MakeObjectFont(const QString& face, int points, std::uint8_t attribute);

// The font of a page object of font size index n (0..14) in the loaded project: the point size from the
// runtime's size table, bold and italic from the project's attribute for that size, the face from the current
// language's font setting or else the attribute's default face.
QFont PageObjectFont(const ScreenContext& screens, int n);

} // namespace tarvo
