/*
 * Chooses the fonts that page objects draw with. It maps the face names projects use onto
 * whichever preferred CJK family is installed. It converts point sizes to pixels at 96 DPI with
 * MulDiv-style rounding, and builds a QFont from a face, a size and an attribute byte.
 * PageObjectFont combines these: the size comes from the runtime size table, the attribute from
 * the header's table at an index moved by the header's font shift, and the face from the current
 * language's font or else the attribute's default face.
 */
#include "runtime/screens/font_faces.h"

#include "runtime/engine/project_header.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/screens/screen_context.h"

#include <QFontDatabase>
#include <QStringList>
#include <algorithm>

namespace tarvo {

void InstallFontSubstitutions()
{
    // Latin glyphs at half the width of a CJK glyph keep text close to the widths of the size tables.
    const QStringList preferred = {
        QStringLiteral("WenQuanYi Zen Hei Mono"), QStringLiteral("Noto Sans Mono CJK SC"),
        QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC"),
    };
    // Only families present here become targets, kept in the preferred order, so Qt tries the
    // first installed one first.
    const QStringList installed = QFontDatabase::families();
    QStringList targets;
    for (const QString& f : preferred)
        if (installed.contains(f, Qt::CaseInsensitive))
            targets << f;
    // With none of them installed, the project faces are left to Qt's own fallback.
    if (targets.isEmpty())
        return;
    const QStringList faces = {
        QStringLiteral("宋体"), QStringLiteral("新宋体"), QStringLiteral("黑体"), QStringLiteral("楷体"),
        QStringLiteral("仿宋"), QStringLiteral("微软雅黑"), QStringLiteral("方正大黑简体"),
        QStringLiteral("方正水柱简体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
        QStringLiteral("SimHei"), QStringLiteral("Microsoft YaHei"),
    };
    // Qt keeps each substitute once, however often it is inserted.
    for (const QString& face : faces)
        QFont::insertSubstitutions(face, targets);
}

int PixelSizeForPoints(int points)
{
    // MulDiv(points, 96, 72): the product divided with rounding half away from zero.
    const long long p = static_cast<long long>(points) * 96;
    // Example: 10 points gives 960, and (960 + 36) / 72 = 13; -10 points gives (-996) / 72 = -13,
    // since integer division truncates towards zero.
    const long long q = p >= 0 ? (p + 36) / 72 : (p - 36) / 72;
    return static_cast<int>(q);
}

QString DefaultFaceForAttribute(std::uint8_t attribute)
{
    // Only the low nibble picks the face; bits 4 and 5 carry italic and bold, read in
    // MakeObjectFont.
    switch (attribute & 0x0F) {
    case 1: return QStringLiteral("方正大黑简体");
    case 2:
    case 3: return QStringLiteral("方正水柱简体");
    default: return QStringLiteral("宋体");
    }
}

QFont MakeObjectFont(const QString& face, int points, std::uint8_t attribute)
{
    QFont font(face);
    // A zero or negative pixel size becomes 1, since Qt needs a positive pixel size.
    font.setPixelSize(std::max(1, PixelSizeForPoints(points)));
    font.setItalic(attribute & 0x10);
    font.setBold(attribute & 0x20);
    return font;
}

QFont PageObjectFont(const ScreenContext& screens, int n)
{
    const ProjectHeader& header = screens.core.header;
    const int points = SizeTables::Entry(screens.core.sizeTables.font, n);
    // Example: n = 3 with a font shift of 2 reads attribute 7; indexes outside the table are
    // clamped to its first or last entry.
    const int attributeIndex = std::clamp(n + 6 - static_cast<int>(header.fontShift()), 0,
                                          HeaderOffset::FontAttributeCount - 1);
    const std::uint8_t attribute = header.fontAttribute(attributeIndex);
    QString face;
    const int languageFont = header.fontNumber(screens.core.CurrentLanguage());
    // A language font number of 0 means no language face; an empty name from the environment also
    // falls back to the attribute's default.
    if (languageFont != 0)
        face = screens.environment.LanguageFontFace(languageFont);
    if (face.isEmpty())
        face = DefaultFaceForAttribute(attribute);
    return MakeObjectFont(face, points, attribute);
}

} // namespace tarvo
