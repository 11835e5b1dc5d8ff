/*
 * Paints page figures into their object images through the canvas. It draws filled rectangles with
 * gradients and three-pixel frames, pipe corner pieces, scales, ellipses, grids, and per-language
 * text pictures read from files. Each refresh draws into t.image's picture or canvas, sets its
 * see-through colour and calls pictureChanged. Rectangle figures and ellipses then move by
 * registers and show or hide by a relay.
 */
#include "runtime/screens/figure_drawing.h"

#include "platform/media/picture_file.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/screens/object_image.h"
#include "runtime/screens/picture_effects.h"
#include "runtime/screens/screen_context.h"
#include "runtime/screens/system_colors.h"
#include "runtime/screens/vcl_canvas.h"

#include <QDebug>
#include <QDir>
#include <QPainter>
#include <QSet>
#include <algorithm>

namespace tarvo {
namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;

// The colour that stands for "see-through" on a scale or an ellipse: the complement of the line colour, or of a
// white fill, else white; the background is filled with it so that it vanishes.
std::uint32_t FigureKey(const ScreenObject& o)
{
    if (o.Color2 != 0)
        return ~o.Color2 & 0xFFFFFF;
    if (o.Color1 == kWhite)
        return ~o.Color1 & 0xFFFFFF;
    return kWhite;
}

void ClearToKey(const DrawTarget& t)
{
    const std::uint32_t key = FigureKey(t.object);
    t.image.setTransparentColor(ProjectColor(key));
    t.image.setTransparent(true);
    VclCanvas& c = t.image.canvas();
    t.image.picture();
    SolidPenAndBrush(c, key, key);
    c.FillRect(0, 0, t.object.Width, t.object.Height);
}

void Line(VclCanvas& c, std::uint32_t colour, int x1, int y1, int x2, int y2)
{
    c.setPenColor(ProjectColor(colour));
    c.MoveTo(x1, y1);
    c.LineTo(x2, y2);
}

// A figure's moves by register (signed words of register area Word3 bits 4..11 added to its designed position)
// and its visibility by relay bit `Address` of relay area 0.
void ApplyMovesAndVisibility(const DrawTarget& t)
{
    const ScreenObject& o = t.object;
    const int area = (o.Word3 >> 4) & 0xFF;
    int left = o.Left;
    int top = o.Top;
    // Register words count as signed 16-bit, so 0xFFF6 moves the figure 10 pixels left or up; the
    // register number is the low 16 bits of Param1 or Param2.
    if (o.Flag1)
        left += static_cast<std::int16_t>(t.screens.core.registers.get(area, static_cast<int>(o.Param1 & 0xFFFF)));
    if (o.Flag2)
        top += static_cast<std::int16_t>(t.screens.core.registers.get(area, static_cast<int>(o.Param2 & 0xFFFF)));
    if (o.Flag1 || o.Flag2)
        t.image.move(left, top);
    if (o.Flag3)
        t.image.setVisible(t.screens.core.relays.get(0, o.Address) == 1);
}

} // namespace

QImage ConduitTieInSculpt(int w, int h, int corner, std::uint32_t a, std::uint32_t b)
{
    // White is the see-through colour of the result, so a white pipe is painted a shade off white.
    if (a == kWhite)
        a = 0xFFFFFE;
    if (b == kWhite)
        b = 0xFFFFFE;
    w = std::max(w, 1);
    h = std::max(h, 1);
    QImage result(w, h, QImage::Format_RGB32);
    result.fill(Qt::white);
    // A corner code outside 0..3 gives a plain white, all see-through image.
    if (corner < 0 || corner > 3)
        return result;

    // Halves round up: w = 9 gives mx = 5.
    const int mx = (w + 1) / 2;
    const int my = (h + 1) / 2;
    QImage vertical(mx, h, QImage::Format_RGB32);
    // The vertical arm is half the width with gradient 6, and the horizontal arm the full width
    // and half the height with gradient 5.
    pGradientFill(vertical, 6, a, b, 0, 0, mx, h);
    const int gw = w;
    const int gh = my;
    QImage horizontal(gw, gh, QImage::Format_RGB32);
    pGradientFill(horizontal, 5, a, b, 0, 0, gw, gh);

    struct Layout {
        QList<QPoint> cut;
        QPoint verticalAt;
        QPoint horizontalAt;
        QRect cleared;
    };
    const Layout layouts[4] = {
        {{{gw, 0}, {gw, gh}, {mx, gh}}, {mx, 0}, {0, 0}, QRect(QPoint(0, my), QPoint(mx - 1, h - 1))},
        {{{mx, 0}, {gw, 0}, {gw, gh}}, {mx, 0}, {0, my}, QRect(QPoint(0, 0), QPoint(mx - 1, my - 1))},
        {{{0, 0}, {(gw - 1) / 2, 0}, {0, gh}}, {0, 0}, {0, my}, QRect(QPoint(mx, 0), QPoint(w - 1, my - 1))},
        {{{0, 0}, {(gw - 1) / 2, gh}, {0, gh}}, {0, 0}, {0, 0}, QRect(QPoint(mx, my), QPoint(w - 1, h - 1))},
    };
    const Layout& l = layouts[corner];
    VclCanvas arm(&horizontal);
    SolidPenAndBrush(arm, kWhite, kWhite);
    // The cut triangle is painted white so that the loop below removes it from the horizontal arm.
    arm.Polygon(l.cut);

    QPainter p(&result);
    p.drawImage(l.verticalAt, vertical);
    // The horizontal arm is laid over with its white (the cut) left out.
    QImage over = horizontal.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < over.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(over.scanLine(y));
        for (int x = 0; x < over.width(); ++x)
            if ((line[x] & 0xFFFFFF) == 0xFFFFFF)
                line[x] = 0;
    }
    p.drawImage(l.horizontalAt, over);
    // The fourth quadrant is painted white, which the result treats as see-through.
    p.fillRect(l.cleared, Qt::white);
    return result;
}

void DrawPicture20Refresh(const DrawTarget& t)
{
    const ScreenObject& o = t.object;
    const int w = o.Width;
    const int h = o.Height;
    QImage& picture = t.image.picture();
    VclCanvas& c = t.image.canvas();
    SolidPenAndBrush(c, o.Color2, o.Color1);
    // Word3 bit 0 makes the fill colour see-through and skips the gradient.
    const bool transparent = (o.Word3 & 1) != 0;
    t.image.setTransparentColor(ProjectColor(o.Color1));
    t.image.setTransparent(transparent);
    c.Rectangle(0, 0, w, h);

    if (o.Kind == skDrawPicture28) {
        // Figure 28 replaces the picture with a pipe corner, AreaFormat choosing the corner, and
        // white becomes its see-through colour.
        picture = ConduitTieInSculpt(w, h, o.AreaFormat, o.Color2, o.Color1);
        t.image.setTransparentColor(Qt::white);
        t.image.setTransparent(true);
    } else if (o.AreaFormat > 0 && !transparent) {
        pGradientFill(picture, o.AreaFormat, o.Color2, o.Color1, 0, 0, picture.width(), picture.height());
    }

    // Sunken (21) and raised (22) three-pixel frames: top and left lines, then bottom and right, outer to inner.
    if (o.Kind == skDrawPicture21 || o.Kind == skDrawPicture22) {
        const bool sunken = o.Kind == skDrawPicture21;
        const std::uint32_t topLeft[3] = {sunken ? clBtnShadow : o.Color2, sunken ? cl3DDkShadow : o.Color2, sunken ? 0 : kWhite};
        const std::uint32_t bottomRight[3] = {sunken ? kWhite : 0, sunken ? o.Color2 : cl3DDkShadow,
                                              sunken ? o.Color2 : clBtnShadow};
        for (int i = 0; i < 3; ++i) {
            Line(c, topLeft[i], i, i, w - 1 - i, i);
            Line(c, topLeft[i], i, i, i, h - 1 - i);
        }
        // The outermost bottom and right lines run the full width and height, and the inner two
        // rings are drawn one pixel shorter on each side.
        Line(c, bottomRight[0], 0, h - 1, w, h - 1);
        Line(c, bottomRight[0], w - 1, 0, w - 1, h - 1);
        for (int i = 1; i < 3; ++i) {
            Line(c, bottomRight[i], i, h - 1 - i, w - i, h - 1 - i);
            Line(c, bottomRight[i], w - 1 - i, i, w - 1 - i, h - 1 - i);
        }
    }
    t.image.pictureChanged();
    ApplyMovesAndVisibility(t);
}

ScaleTicks ScaleTickPositions(int majors, int minors, int extent)
{
    ScaleTicks ticks;
    // A scale needs two major ticks to have a division: with fewer it keeps only its background and axis line.
    if (majors < 2)
        return ticks;
    minors = std::max(minors, 0);
    const int last = extent - 1;
    // Example: 3 majors, 4 minors and extent 101 give 11 positions at 0, 10, ... 100, with majors
    // at 0, 50 and 100; divisions round down.
    const int all = majors + minors * (majors - 1);
    for (int i = 0; i < majors; ++i)
        ticks.major.push_back(static_cast<int>(static_cast<long long>(last) * i / (majors - 1)));
    for (int g = 0; g < all; ++g)
        ticks.all.push_back(static_cast<int>(static_cast<long long>(last) * g / (all - 1)));
    return ticks;
}

void DrawPicture25Refresh(const DrawTarget& t)
{
    const ScreenObject& o = t.object;
    const int w = o.Width;
    const int h = o.Height;
    ClearToKey(t);
    VclCanvas& c = t.image.canvas();

    if (o.Kind == skDrawPicture26) {
        SolidPenAndBrush(c, o.Color2, o.Color1);
        // Word3 bit 0 leaves the ellipse unfilled, otherwise ByteParam picks the brush; a zero
        // width or height draws nothing.
        c.setBrushStyle((o.Word3 & 1) ? BrushStyle::Clear : BrushStyleFromNumber(o.ByteParam));
        if (w > 0 && h > 0)
            c.Ellipse(0, 0, w, h);
        t.image.pictureChanged();
        ApplyMovesAndVisibility(t);
        return;
    }

    SolidPenAndBrush(c, o.Color2, o.Color1);
    const int w1 = w - 1;
    const int h1 = h - 1;
    const int orientation = o.Word1;
    // Orientations 0..3 put the axis on the top, bottom, left or right edge; Word3 bit 0 leaves
    // the axis out.
    const bool across = orientation <= 1;   // ticks stand across the width
    if (!(o.Word3 & 1)) {
        switch (orientation) {
        case 0: Line(c, o.Color2, 0, 0, w1, 0); break;
        case 1: Line(c, o.Color2, 0, h1, w1, h1); break;
        case 2: Line(c, o.Color2, 0, 0, 0, h1); break;
        case 3: Line(c, o.Color2, w1, 0, w1, h1); break;
        default: break;
        }
    }
    // Any other orientation keeps only the cleared background.
    if (orientation > 3) {
        t.image.pictureChanged();
        return;
    }
    // Address is the major tick count and AreaFormat the minor ticks in each division, spread over
    // the width or the height.
    const ScaleTicks ticks = ScaleTickPositions(o.Address, o.AreaFormat, across ? w : h);
    for (const int p : ticks.major) {
        if (across)
            Line(c, o.Color2, p, 0, p, h1);
        else
            Line(c, o.Color2, 0, p, w1, p);
    }
    // Every tick, minor or major, is drawn half-length from the axis side, over the full-length
    // majors.
    for (const int p : ticks.all) {
        switch (orientation) {
        case 0: Line(c, o.Color2, p, 0, p, h1 / 2); break;
        case 1: Line(c, o.Color2, p, h1 / 2, p, h1); break;
        case 2: Line(c, o.Color2, 0, p, w1 / 2, p); break;
        default: Line(c, o.Color2, w1 / 2, p, w1, p); break;
        }
    }
    // Scales, unlike rectangle figures and ellipses, do not move or hide by registers and relays.
    t.image.pictureChanged();
}

void GridRefresh(const DrawTarget& t)
{
    const ScreenObject& o = t.object;
    const int w = o.Width;
    const int h = o.Height;
    t.image.picture();
    VclCanvas& c = t.image.canvas();
    const int pen = o.Word2;
    SolidPenAndBrush(c, o.Color2, o.Color1);
    c.setPenWidth(pen);
    if (o.Word3 == 0) {
        // A wide border stays inside the object.
        c.setPenColor(ProjectColor(o.Param1));
        // Example: pen 4 gives inner 1 and outer 2, so Rectangle(2, 2, w - 1, h - 1); pen 3 gives
        // Rectangle(1, 1, w - 1, h - 1).
        const int inner = (pen - 1) / 2;
        const int outer = ((pen - 1) % 2 != 0) ? inner + 1 : inner;
        c.Rectangle(outer, outer, w - inner, h - inner);
    }
    c.setPenColor(ProjectColor(o.Color2));
    const int rows = o.Address;
    const int columns = o.AreaFormat;
    // Address rows give rows - 1 inner lines at h × i / rows: h = 100 and 3 rows give lines at 33
    // and 66; AreaFormat columns work the same way across.
    for (int i = 1; i < rows; ++i) {
        const int y = static_cast<int>(static_cast<long long>(h) * i / rows);
        c.MoveTo(0, y);
        c.LineTo(w, y);
    }
    for (int j = 1; j < columns; ++j) {
        const int x = static_cast<int>(static_cast<long long>(w) * j / columns);
        c.MoveTo(x, 0);
        c.LineTo(x, h);
    }
    t.image.pictureChanged();
}

void StaticTextRefresh(const DrawTarget& t, int pageNumber)
{
    const ScreenObject& o = t.object;
    const int w = o.Width;
    const int h = o.Height;
    QImage& picture = t.image.picture();
    // The file is P<page>_<Word4>.Bmp in the run directory.
    const QString path = QDir(t.screens.core.state.RunDirectory)
                             .filePath(QStringLiteral("P%1_%2.Bmp").arg(pageNumber).arg(o.Word4));
    QString why;
    const QImage bands = platform::ReadPictureFile(path, &why);
    if (bands.isNull()) {
        QSet<QString>& logged = t.screens.picturesLogged;
        // Each failing path is logged once per screen context.
        if (!logged.contains(path)) {
            logged.insert(path);
            qWarning().noquote() << "text picture" << path << "cannot be loaded:" << why;
        }
    } else {
        // One band of height H a project language, language 1 at the top.
        QPainter p(&picture);
        // Language 2 copies source rows 2h to 3h - 1.
        p.drawImage(QRect(0, 0, w, h), bands, QRect(0, h * t.screens.core.CurrentLanguage(), w, h));
    }
    t.image.setTransparentColor(ProjectColor(o.Color1));
    // ByteParam 0 makes Color1 see-through.
    t.image.setTransparent(o.ByteParam == 0);
    t.image.pictureChanged();
}

} // namespace tarvo
