/*
 * Draws the indicator objects into their picture controls: a lamp in one of several shapes, a bar
 * over a frame, a picture picked by a register state, and a pipe of moving blocks. Each public
 * routine takes a DrawTarget holding the object's parameters, its image control and the screen
 * context, and paints on the control's canvas before handing the result back through
 * pictureChanged or setPictureImage. The lamp and the flow block take their state from the
 * control's tag. The bar reads its registers itself and keeps its drawn length as text in the
 * hint, so it can skip redraws that change nothing. Picture lamps and state pictures load numbered
 * picture files from the run directory.
 */
#include "runtime/screens/indicator_drawing.h"

#include "platform/media/picture_file.h"
#include "runtime/engine/project_header.h"
#include "runtime/engine/project_text.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/shared_routines.h"
#include "runtime/screens/font_faces.h"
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

// An on lamp draws with Color1 as pen and Color2 as brush, an off lamp the other way round.
void LampColours(VclCanvas& c, const ScreenObject& o, bool on)
{
    if (on)
        SolidPenAndBrush(c, o.Color1, o.Color2);
    else
        SolidPenAndBrush(c, o.Color2, o.Color1);
}

void LampRow(const DrawTarget& t, bool ellipses, bool inverted)
{
    const ScreenObject& o = t.object;
    VclCanvas& c = t.image.canvas();
    // The upper four bits of ByteParam hold the lamp count less one, and lamp i shows bit i of the
    // tag.
    const int q = o.ByteParam >> 4;
    const int gap = o.Word4;
    // The lamps share the width left after the q gaps: a 100-pixel row of 4 lamps (q 3) with gap 4
    // gives w = (100 - 12) / 4 = 22, placed at x 0, 26, 52 and 78.
    const int w = (o.Width - q * gap) / (q + 1);
    // A row too narrow for its lamps draws nothing over the previous picture.
    if (w <= 0)
        return;
    const std::int32_t tag = t.image.tag();
    for (int i = 0; i <= q; ++i) {
        // A row of one lamp is keyed by its single bit, which the loop keeps in place (0 or 2^n), not in bit 0.
        const bool lit = q == 0 ? tag != 0 : ((tag >> i) & 1) != 0;
        // Inversion is applied to each lamp here, which is why LampRefresh passes the flag rather
        // than its own on state.
        LampColours(c, o, lit != inverted);
        const int x = i * (w + gap);
        if (ellipses)
            c.Ellipse(x, 0, x + w, o.Height);
        else
            c.Rectangle(x, 0, x + w, o.Height);
    }
}

void TextLamp(const DrawTarget& t, bool on)
{
    const ScreenObject& o = t.object;
    VclCanvas& c = t.image.canvas();
    const int size = std::clamp<int>(o.Word3, 0, kSizeTableEntries - 1);
    c.setFont(PageObjectFont(t.screens, size));
    // The text takes the pen colour that LampColours has just set, Color1 when on and Color2 when
    // off, so the colours must be set before this call.
    c.setFontColor(c.penColor());
    c.Rectangle(0, 0, o.Width, o.Height);
    const std::string_view bytes = on ? o.Text2.View() : o.Text1.View();
    const QString text = ProjectTextToUnicode(bytes, t.screens.core.header.utf8Texts(t.screens.core.CurrentLanguage()));
    // The third size table gives the cell height used to centre the line vertically; the text
    // starts 2 pixels in from the left.
    const int cellHeight = SizeTables::Entry(t.screens.core.sizeTables.third, size);
    c.TextOut(2, (o.Height - cellHeight) / 2, text);
}

void PictureLamp(const DrawTarget& t, bool on)
{
    const ScreenObject& o = t.object;
    bool ok = false;
    // Text2 names the picture when on and Text1 when off; a text that is not a whole number
    // selects picture 6.
    int number = Latin1Text(on ? o.Text2.View() : o.Text1.View()).trimmed().toInt(&ok);
    if (!ok)
        number = 6;
    const QImage picture = LoadNumberedPicture(t.screens, number);
    // A picture that cannot be loaded leaves the lamp as it was last drawn.
    if (picture.isNull())
        return;
    VclCanvas& c = t.image.canvas();
    c.setBrushStyle(BrushStyle::Solid);
    // White is made the transparent colour below, so the page shows through wherever white
    // remains, including white inside the picture itself.
    c.setBrushColor(Qt::white);
    c.FillRect(0, 0, o.Width, o.Height);
    c.StretchDraw(QRect(0, 0, o.Width, o.Height), picture);
    t.image.setTransparentColor(Qt::white);
    t.image.setTransparent(true);
}

std::uint32_t ReadValue(const ScreenContext& screens, int area, int address, bool wide)
{
    // For a wide value, the register at address + 1 supplies the upper 16 bits: a low register of
    // 0x1234 and a next one of 0x0002 give 0x00021234.
    const std::uint32_t low = screens.core.registers.get(area, address);
    if (!wide)
        return low;
    return low | (static_cast<std::uint32_t>(screens.core.registers.get(area, address + 1)) << 16);
}

// Quotient of num / den (den > 0) rounded to the nearest integer, halves to the even one.
std::int64_t RoundHalfEven(std::int64_t num, std::int64_t den)
{
    std::int64_t q = num / den;
    std::int64_t r = num % den;
    // C++ division truncates toward zero, so a negative quotient is moved down by one to keep r
    // within 0..den-1: -7 / 2 becomes q -4 with r 1.
    if (r < 0) {
        --q;
        r += den;
    }
    // Exactly half goes to the even quotient: 5 / 2 stays 2, 7 / 2 becomes 4, and -7 / 2 stays -4.
    if (2 * r > den || (2 * r == den && (q & 1) != 0))
        ++q;
    return q;
}

struct Corners {
    int left, top, right, bottom;
};

// The bar's rectangle for a brush-style fill, by direction 0..3.
Corners BarRectangle(int direction, int w, int h, int len)
{
    // Directions 0 and 1 grow from the bottom and from the top, 2 and 3 from the left and from the
    // right. With h 50 and len 20, direction 0 covers rows 31..50.
    switch (direction) {
    case 0: return {1, h - len + 1, w, h};
    case 1: return {1, 1, w, len};
    case 2: return {1, 1, len, h};
    default: return {w - len + 1, 1, w, h};
    }
}

void GradientBar(const DrawTarget& t, int direction, int style, int len)
{
    const ScreenObject& o = t.object;
    const int w = o.Width, h = o.Height;
    const bool vertical = direction <= 1;
    // Styles 8 and 10 fade the background from Color1 to white, while 9 and 11 fade from white to
    // Color1.
    const bool fromColour = style == 8 || style == 10;
    pGradientFill(t.image.picture(), vertical ? 1 : 2, fromColour ? o.Color1 : clWhite,
                  fromColour ? clWhite : o.Color1, 0, 0, w, h);
    // Styles 10 and 11 use one pair of gradient modes and 8 and 9 another, each chosen by
    // orientation; style 10 alone swaps the order of Color2 and white in the bar.
    const int mode = style >= 10 ? (vertical ? 1 : 2) : (vertical ? 6 : 5);
    const std::uint32_t a = style == 10 ? clWhite : o.Color2;
    const std::uint32_t b = style == 10 ? o.Color2 : clWhite;
    // The bar is painted into its own image of the bar's size and drawn at its corner, so the
    // background gradient around it stays.
    int bw = len, bh = h, x = 1, y = 1;
    switch (direction) {
    case 0: bw = w - 1; bh = len; y = h - len + 1; break;
    case 1: bw = w; bh = len; break;
    case 2: break;
    default: x = w - len + 1; break;
    }
    if (bw <= 0 || bh <= 0)
        return;
    QImage bar(bw, bh, QImage::Format_RGB32);
    pGradientFill(bar, mode, a, b, 0, 0, bw, bh);
    t.image.canvas().Draw(x, y, bar);
}

QImage PlaceholderPicture(const ScreenContext& screens)
{
    return screens.environment.PlaceholderPicture();
}

} // namespace

void LampRefresh(const DrawTarget& t)
{
    const ScreenObject& o = t.object;
    VclCanvas& c = t.image.canvas();
    const std::int32_t tag = t.image.tag();
    const bool inverted = o.Flag2 != 0;
    // A negative tag is off either way; with inversion, only a tag of exactly 0 is on.
    const bool on = (tag > 0 && !inverted) || (tag == 0 && inverted);
    // The low three bits of ByteParam choose the shape: 0 an ellipse, 1 a rectangle, 2 and 3 a row
    // of ellipses or rectangles, 4 a captioned box, 5 a picture.
    switch (o.ByteParam & 7) {
    case 0:
        LampColours(c, o, on);
        c.Ellipse(0, 0, o.Width, o.Height);
        break;
    case 1:
        LampColours(c, o, on);
        c.Rectangle(0, 0, o.Width, o.Height);
        break;
    case 2:
    case 3:
        LampRow(t, (o.ByteParam & 7) == 2, inverted);
        break;
    case 4:
        LampColours(c, o, on);
        TextLamp(t, on);
        break;
    case 5:
        PictureLamp(t, on);
        break;
    default:
        // Shapes 6 and 7 have no drawing.
        break;
    }
    t.image.pictureChanged();
}

int BarLength(std::int64_t value, std::int64_t minimum, std::int64_t maximum, int extent)
{
    // For value 75, minimum 0, maximum 100 and extent 50, the length is 50 * 75 / 100 = 37.5,
    // rounded to 38; value 25 gives 12.5, rounded to the even 12.
    std::int64_t v = value < minimum ? 0 : value - minimum;
    if (v > maximum)
        v = maximum;
    const std::int64_t range = maximum > minimum ? maximum - minimum : 1;
    // The product is formed in 64 bits, so a 32-bit value times the extent cannot overflow.
    const std::int64_t len = RoundHalfEven(static_cast<std::int64_t>(extent) * v, range);
    // A negative maximum would give a negative length; such a bar is empty.
    return static_cast<int>(std::clamp<std::int64_t>(len, 0, std::max(extent, 0)));
}

void VirgateRefresh(const DrawTarget& t)
{
    const ScreenObject& o = t.object;
    const int area = o.AreaFormat >> 4;
    // A low nibble of 1 reads every value as 32 bits from two registers.
    const bool wide = (o.AreaFormat & 0xF) == 1;
    const std::int64_t value = ReadValue(t.screens, area, o.Address, wide);
    // Flag3 and Flag1 take the limits from registers at Word3 and Word1, with the same area and
    // width as the value; otherwise the limits are Param2 and Param1.
    const std::int64_t minimum = o.Flag3 ? ReadValue(t.screens, area, o.Word3, wide) : o.Param2;
    const std::int64_t maximum = o.Flag1 ? ReadValue(t.screens, area, o.Word1, wide) : o.Param1;
    // The high byte of Word2 is the direction (0 and 1 vertical, measured along the height) and
    // the low byte is the fill style.
    const int direction = o.Word2 >> 8;
    const int style = o.Word2 & 0xFF;
    const int w = o.Width, h = o.Height;
    const int len = BarLength(value, minimum, maximum, direction <= 1 ? h : w);

    // Called on every tick: only a change of the drawn length is worth a redraw.
    const QString key = QString::number(len);
    if (key == t.image.hint())
        return;
    t.image.setHint(key);

    VclCanvas& c = t.image.canvas();
    // The whole control is first painted as a Color1 frame with a black outline; directions above
    // 3 show only this frame.
    SolidPenAndBrush(c, clBlack, o.Color1);
    c.Rectangle(0, 0, w, h);
    if (direction <= 3) {
        if (style >= 8 && style <= 11) {
            GradientBar(t, direction, style, len);
        } else {
            c.setBrushStyle(BrushStyleFromNumber(style));
            c.setBrushColor(ProjectColor(o.Color2));
            // Only the bar to the right keeps the black pen, which outlines it.
            if (direction != 2)
                c.setPenStyle(PenStyle::Clear);
            const Corners r = BarRectangle(direction, w, h, len);
            c.Rectangle(r.left, r.top, r.right, r.bottom);
            c.setPenStyle(PenStyle::Solid);
            c.setBrushStyle(BrushStyle::Solid);
        }
    }
    EditGenusDrawRim(c, w, h);
    t.image.pictureChanged();
}

// A null picture lets each caller choose what to do: the picture lamp keeps its last drawing, and
// the state picture falls back to the placeholder.
QImage LoadNumberedPicture(ScreenContext& screens, int number)
{
    const QString path =
        QDir(screens.core.state.RunDirectory).filePath(QString::number(number) + QStringLiteral(".Bmp"));
    QString why;
    QImage picture = platform::ReadPictureFile(path, &why);
    if (picture.isNull()) {
        QSet<QString>& logged = screens.picturesLogged;
        if (!logged.contains(path)) {
            logged.insert(path);
            qWarning().noquote() << "picture" << path << "cannot be loaded:" << why;
        }
    }
    return picture;
}

void BmpRefresh(const DrawTarget& t)
{
    const ScreenObject& o = t.object;
    ObjectImage& image = t.image;
    const int states = std::clamp<int>(o.AreaFormat, 1, 32);
    const int area = (o.Word2 >> 4) & 0xFF;
    // A state past the last one shows the last picture.
    const int state = std::min<int>(t.screens.core.registers.get(area, o.Address), states - 1);
    const int i = state + 1;
    // Each picture number is three hex digits at position 3i - 2 of Text1 for i 1..16 (i 16 at
    // 46), or at 3i - 50 of Text2 for i 17..32 (i 17 at 1).
    const int number = i <= 16 ? HexTextToInt(Latin1Text(o.Text1.View()), 3 * i - 2, 3)
                               : HexTextToInt(Latin1Text(o.Text2.View()), 3 * i - 50, 3);

    if (o.Flag1 || o.Flag2) {
        // Offsets are added to the designed Left and Top on every refresh, so they never pile up
        // across calls.
        int left = o.Left, top = o.Top;
        if (o.Flag1)
            left += static_cast<std::int16_t>(t.screens.core.registers.get(area, static_cast<std::uint16_t>(o.Param1)));
        if (o.Flag2)
            top += static_cast<std::int16_t>(t.screens.core.registers.get(area, static_cast<std::uint16_t>(o.Param2)));
        image.move(left, top);
    }
    // Word3 bit 0x10 shows the control only while relay Word1 is 1.
    if (o.Word3 & 0x10)
        image.setVisible(t.screens.core.relays.get(0, o.Word1) == 1);

    QImage picture = LoadNumberedPicture(t.screens, number);
    if (picture.isNull())
        picture = PlaceholderPicture(t.screens);
    // Where the picture does not cover the control, the page shows through.
    QImage face(std::max(1, image.width()), std::max(1, image.height()), QImage::Format_ARGB32);
    face.fill(Qt::transparent);
    if (!picture.isNull()) {
        QPainter p(&face);
        // Word3 bit 0x02 stretches the picture over the control; otherwise it is drawn at its own
        // size from the top-left corner.
        if (o.Word3 & 0x02)
            p.drawImage(QRect(0, 0, face.width(), face.height()), picture);
        else
            p.drawImage(0, 0, picture);
    }
    image.setTransparentColor(ProjectColor(o.Color1));
    image.setTransparent((o.Word3 & 0x01) != 0);
    image.setPictureImage(face);
}

FlowBlockLayout FlowBlockGeometry(int pipeLength, int blocks, int phase)
{
    FlowBlockLayout layout;
    if (blocks <= 0 || pipeLength <= 0)
        return layout;
    // Each block takes two thirds of its share of the pipe, and the division comes first: 120
    // pixels of 4 blocks give len 20 and pitch 30, leaving gaps of half a block.
    const int len = ((pipeLength / blocks) * 2) / 3;
    if (len <= 0)
        return layout;
    const int pitch = len + len / 2;
    // Phases 1 and 2 shift the blocks by half a block and by a whole one, and any other phase
    // counts as 0. With len 20, phase 0 starts at 1, 31, 61 and 91, and phase 2 at 21, 51, 81 and
    // 111.
    const int offset = phase == 1 ? len / 2 + 1 : phase == 2 ? len + 1 : 1;
    layout.length = len;
    layout.starts.reserve(static_cast<std::size_t>(blocks));
    for (int j = 0; j < blocks; ++j)
        layout.starts.push_back(offset + j * pitch);
    return layout;
}

void FlowBlockRefresh(const DrawTarget& t)
{
    const ScreenObject& o = t.object;
    VclCanvas& c = t.image.canvas();
    const int w = o.Width, h = o.Height;
    // Text2 holds three six-digit hex colours: the pipe fill or gradient start, the gradient end,
    // and the border.
    const QString colours = Latin1Text(o.Text2.View());
    const std::uint32_t pipe1 = static_cast<std::uint32_t>(HexTextToInt(colours, 1, 6));
    const std::uint32_t pipe2 = static_cast<std::uint32_t>(HexTextToInt(colours, 7, 6));
    const std::uint32_t border = static_cast<std::uint32_t>(HexTextToInt(colours, 13, 6));
    // Directions 0 and 1 run along the width and 2 and 3 along the height; 0 and 2 place the
    // blocks from the right or bottom edge, and directions above 3 get only the fill and the
    // border.
    const int direction = o.Word1;
    const bool horizontal = direction <= 1;
    const bool fromFarEdge = direction == 0 || direction == 2;
    const bool gradient = o.Word3 != 0;
    const int pipeLength = horizontal ? w : h;

    if (gradient) {
        pGradientFill(t.image.picture(), horizontal ? 5 : 6, pipe1, pipe2, 0, 0, w, h);
    } else {
        SolidPenAndBrush(c, pipe1, pipe1);
        c.Rectangle(0, 0, w, h);
    }
    // A pipe of no blocks shows only its fill.
    if (o.Word4 == 0) {
        t.image.pictureChanged();
        return;
    }

    if (direction <= 3) {
        const FlowBlockLayout layout = FlowBlockGeometry(pipeLength, o.Word4, t.image.tag());
        const int len = layout.length;
        QImage block;
        // A gradient block is filled once and then stamped at every position.
        if (gradient && len > 0) {
            const int bw = horizontal ? len : w - 2, bh = horizontal ? h - 2 : len;
            if (bw > 0 && bh > 0) {
                block = QImage(bw, bh, QImage::Format_RGB32);
                pGradientFill(block, horizontal ? 5 : 6, o.Color1, o.Color2, 0, 0, bw, bh);
            }
        }
        SolidPenAndBrush(c, o.Color1, o.Color1);
        for (int start : layout.starts) {
            // From the far edge a start is mirrored: in a 120-pixel pipe, start 1 with len 20
            // places the block at 99.
            const int at = fromFarEdge ? pipeLength - start - len : start;
            if (gradient) {
                if (horizontal)
                    c.Draw(at, 1, block);
                else
                    c.Draw(1, at, block);
            } else if (horizontal) {
                c.Rectangle(at, 1, at + len, h - 1);
            } else {
                c.Rectangle(1, at, w - 1, at + len);
            }
        }
    }
    if (o.Flag1) {
        // The clear brush outlines the pipe in the border colour without covering the blocks.
        c.setBrushStyle(BrushStyle::Clear);
        c.setPenStyle(PenStyle::Solid);
        c.setPenWidth(1);
        c.setPenColor(ProjectColor(border));
        c.Rectangle(0, 0, w, h);
        c.setBrushStyle(BrushStyle::Solid);
    }
    t.image.pictureChanged();
}

} // namespace tarvo
