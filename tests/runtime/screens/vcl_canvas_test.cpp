// Pixel rules of the drawing canvas, the picture effects and the picture control.
#include "runtime/screens/font_faces.h"
#include "runtime/screens/object_image.h"
#include "runtime/screens/picture_effects.h"
#include "runtime/screens/system_colors.h"
#include "runtime/screens/vcl_canvas.h"

#include <QApplication>
#include <QFontInfo>
#include <QPainter>
#include <QScreen>
#include <functional>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

using namespace tarvo;

namespace {

// Builds an opaque RGB32 picture filled with one colour (white by default), so every pixel a test
// did not expect to touch can be checked against that colour.
QImage Blank(int w, int h, QColor c = Qt::white)
{
    // RGB32 has no alpha channel, so pixelColor returns fully opaque colours that compare exactly
    // with the opaque QColor values the tests expect.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// Counts the pixels of one colour inside a rectangle (r, b exclusive).
int Count(const QImage& img, QColor c, QRect area)
{
    int n = 0;
    // QRect's bottom() and right() are top+height-1 and left+width-1, so the loops visit exactly
    // width × height pixels; QRect(0, 0, 20, 20) covers columns and rows 0..19.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += img.pixelColor(x, y) == c;
    return n;
}

} // namespace

// Project colours keep red in the low byte and blue in the third, so 0x123456 becomes red 0x56,
// green 0x34, blue 0x12; values with the top byte set look up the system colour table, and an
// index the table lacks gives black.
TEST(ProjectColorTest, RgbOrderAndSystemTable)
{
    EXPECT_EQ(ProjectColor(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(ProjectColor(0xFF0000), QColor(0, 0, 255));
    EXPECT_EQ(ProjectColor(0x123456), QColor(0x56, 0x34, 0x12));
    EXPECT_EQ(ProjectColor(clBtnShadow), QColor(0xA0, 0xA0, 0xA0));
    EXPECT_EQ(ProjectColor(clWindow), QColor(Qt::white));
    EXPECT_EQ(ProjectColor(0xFF0000FE), QColor(Qt::black)); // unknown index
    EXPECT_EQ(ColorToProject(QColor(0x56, 0x34, 0x12)), 0x123456u);
}

// Rectangle(2, 3, 12, 9) outlines columns 2..11 and rows 3..8, a 10 × 6 frame: two rows of 10 plus
// two columns of the 4 rows between them gives 28 black pixels, and the brush fills columns 3..10,
// rows 4..7.
TEST(VclCanvasTest, RectangleLeavesOutRightAndBottomEdges)
{
    QImage img = Blank(20, 20);
    VclCanvas c(&img);
    c.setPenColor(Qt::black);
    c.setBrushColor(Qt::red);
    c.Rectangle(2, 3, 12, 9);
    EXPECT_EQ(img.pixelColor(2, 3), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(11, 8), QColor(Qt::black));   // last outline pixel
    EXPECT_EQ(img.pixelColor(12, 8), QColor(Qt::white));   // right edge left out
    EXPECT_EQ(img.pixelColor(11, 9), QColor(Qt::white));   // bottom edge left out
    EXPECT_EQ(img.pixelColor(3, 4), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(10, 7), QColor(Qt::red));
    EXPECT_EQ(Count(img, Qt::black, QRect(0, 0, 20, 20)), 2 * 10 + 2 * 4);
}

// With a clear pen Rectangle(0, 0, 10, 5) fills columns 0..8 and rows 0..3, 9 × 4 = 36 pixels, one
// fewer in each direction than the area inside the right and bottom bounds.
TEST(VclCanvasTest, HiddenPenFillsOnePixelLess)
{
    QImage img = Blank(20, 20);
    VclCanvas c(&img);
    c.setPenStyle(PenStyle::Clear);
    c.setBrushColor(Qt::blue);
    c.Rectangle(0, 0, 10, 5);
    EXPECT_EQ(Count(img, Qt::blue, QRect(0, 0, 20, 20)), 9 * 4);
    EXPECT_EQ(img.pixelColor(8, 3), QColor(Qt::blue));
    EXPECT_EQ(img.pixelColor(9, 3), QColor(Qt::white));
}

// FillRect draws no outline and leaves out its right and bottom bounds: FillRect(1, 1, 4, 3) fills
// columns 1..3 and rows 1..2, 3 × 2 pixels.
TEST(VclCanvasTest, FillRectAndClearBrush)
{
    QImage img = Blank(10, 10);
    VclCanvas c(&img);
    c.setBrushColor(Qt::green);
    c.FillRect(1, 1, 4, 3);
    EXPECT_EQ(Count(img, Qt::green, QRect(0, 0, 10, 10)), 3 * 2);
    // A clear brush paints nothing at all, even after its colour changes.
    c.setBrushStyle(BrushStyle::Clear);
    c.setBrushColor(Qt::red);
    c.FillRect(0, 0, 10, 10);
    EXPECT_EQ(Count(img, Qt::red, QRect(0, 0, 10, 10)), 0);
}

TEST(VclCanvasTest, ThinLineLeavesOutEndPixel)
{
    struct Case { QPoint from, to; int pixels; };
    const Case cases[] = {
        {{0, 5}, {10, 5}, 10},  // horizontal
        {{3, 0}, {3, 7}, 7},    // vertical
        {{0, 0}, {6, 6}, 6},    // diagonal
        {{9, 2}, {1, 2}, 8},    // right to left
        {{4, 4}, {4, 4}, 0},    // a point draws nothing
        {{5, 9}, {5, 1}, 8},    // bottom to top
        {{2, -3}, {2, 4}, 4},   // starts above the image: rows 0..3
        {{7, 10}, {7, 15}, 2},  // runs off the bottom: rows 10 and 11
        {{-4, 6}, {3, 6}, 3},   // starts left of the image: columns 0..2
        {{12, 3}, {12, 9}, 0},  // a column right of the image
    };
    for (const Case& k : cases) {
        QImage img = Blank(12, 12);
        VclCanvas c(&img);
        c.setPenColor(Qt::black);
        c.MoveTo(k.from.x(), k.from.y());
        c.LineTo(k.to.x(), k.to.y());
        EXPECT_EQ(Count(img, Qt::black, QRect(0, 0, 12, 12)), k.pixels) << k.from.x() << "," << k.from.y();
        // The start pixel is checked only when the case draws something and the start lies on the
        // image; the point case draws nothing, so its start stays white.
        if (k.pixels > 0 && img.valid(k.from)) {
            EXPECT_EQ(img.pixelColor(k.from), QColor(Qt::black));
        }
        // The left-out end pixel must stay background wherever it lies on the image.
        if (img.valid(k.to)) {
            EXPECT_EQ(img.pixelColor(k.to), QColor(Qt::white));
        }
        // The pen position ends at the target even when nothing is drawn or the line is wholly off
        // the image.
        EXPECT_EQ(c.penPos(), k.to);
    }
}

TEST(VclCanvasTest, SolidFillsGiveThePaintersPixels)
{
    // Solid fills of 32-bit pictures are written without a painter; every case must match QPainter::fillRect.
    struct Case { QImage::Format format; QRect area; QColor colour; };
    // The cases cover plain, clipped and wholly outside areas, a translucent colour that must
    // blend with the background instead of overwriting it, and both alpha formats.
    const Case cases[] = {
        {QImage::Format_RGB32, QRect(2, 3, 9, 4), QColor(10, 200, 30)},
        {QImage::Format_RGB32, QRect(-5, -2, 12, 6), QColor(10, 200, 30)},          // clipped at the top left
        {QImage::Format_RGB32, QRect(15, 10, 20, 20), QColor(250, 0, 90)},          // clipped at the bottom right
        {QImage::Format_RGB32, QRect(30, 1, 4, 4), QColor(250, 0, 90)},             // wholly outside
        {QImage::Format_RGB32, QRect(1, 1, 10, 10), QColor(0, 0, 255, 100)},       // translucent: blended
        {QImage::Format_ARGB32, QRect(4, 4, 7, 30), QColor(77, 66, 55)},
        {QImage::Format_ARGB32_Premultiplied, QRect(0, 0, 8, 8), QColor(77, 66, 55)},
    };
    for (const Case& k : cases) {
        QImage img(20, 16, k.format);
        img.fill(QColor(200, 180, 160));
        // The expected picture comes from QPainter::fillRect on a copy, so the canvas's own writes
        // are judged against the painter pixel for pixel.
        QImage want = img.copy();
        {
            QPainter p(&want);
            p.fillRect(k.area, k.colour);
        }
        VclCanvas c(&img);
        c.setBrushColor(k.colour);
        // FillRect takes exclusive right and bottom bounds while QRect's are inclusive, hence the
        // +1: QRect(2, 3, 9, 4) has right() 10, so 11 is passed and columns 2..10, nine pixels,
        // are filled.
        c.FillRect(k.area.left(), k.area.top(), k.area.right() + 1, k.area.bottom() + 1);
        // The whole images are compared, so a stray pixel outside the area fails the case too.
        EXPECT_TRUE(img == want) << k.format << " " << k.area.x() << "," << k.area.y();
    }
}

TEST(VclCanvasTest, TextGivesThePixelsOfAPlainMeasuredRun)
{
    // Whatever the text holds, its picture is that of measuring it with the font metrics, filling that cell and
    // drawing the run with its baseline at the font's ascent.
    InstallFontSubstitutions();
    const QFont fonts[] = {
        MakeObjectFont(QStringLiteral("宋体"), 12, 0),
        MakeObjectFont(QStringLiteral("方正大黑简体"), 9, 0x20),
        MakeObjectFont(QStringLiteral("DejaVu Serif"), 16, 0x10),
        // Chinese characters come from a fallback font whose ascent is larger than this font's.
        MakeObjectFont(QStringLiteral("DejaVu Sans"), 9, 0),
    };
    // The texts cover leading and trailing spaces, kerning pairs and a ligature, CJK, a combining
    // accent, a character outside the basic plane, right-to-left script, a tab, a newline and the
    // empty string.
    const QString texts[] = {
        QStringLiteral("  -0012.50"), QStringLiteral("trailing   "), QStringLiteral("AV To. fi"),
        QStringLiteral("温度 25.3℃"), QStringLiteral("Mixed 中文"), QStringLiteral("e\u0301 combining"),
        QStringLiteral("\U0001F600 x"), QStringLiteral("العربية abc"), QStringLiteral("a\tb"),
        QStringLiteral("one\ntwo"), QString(),
    };
    // The second place starts left of the image and low in it, so runs are clipped on the left and
    // possibly at the bottom.
    const QPoint places[] = {{4, 6}, {-5, 30}};
    for (const QFont& font : fonts)
        for (const QString& text : texts)
            for (const QPoint at : places)
                for (const bool opaque : {true, false}) {
                    QImage img(140, 48, QImage::Format_RGB32);
                    img.fill(QColor(240, 240, 200));
                    QImage want = img.copy();
                    const QFontMetrics fm(font);
                    // The advance width sizes the opaque cell and is also how far the pen moves
                    // on.
                    const int width = fm.horizontalAdvance(text);
                    {
                        QPainter p(&want);
                        if (opaque)
                            p.fillRect(QRect(at.x(), at.y(), width, fm.height()), QColor(30, 60, 200));
                        p.setFont(font);
                        p.setPen(QColor(250, 250, 0));
                        // The baseline sits one ascent below the given y, so the text hangs down
                        // from that point.
                        p.drawText(QPoint(at.x(), at.y() + fm.ascent()), text);
                    }
                    VclCanvas c(&img);
                    c.setFont(font);
                    c.setFontColor(QColor(250, 250, 0));
                    c.setBrushColor(QColor(30, 60, 200));
                    c.setBrushStyle(opaque ? BrushStyle::Solid : BrushStyle::Clear);
                    c.TextOut(at.x(), at.y(), text);
                    EXPECT_TRUE(img == want) << font.family().toStdString() << " " << text.toStdString();
                    // The pen moves right by the advance width and keeps its y.
                    EXPECT_EQ(c.penPos(), QPoint(at.x() + width, at.y())) << text.toStdString();
                }
}

// A pen wider than one pixel draws solid whatever its dash style, and its round caps reach half
// the width past each end point.
TEST(VclCanvasTest, WidePenIsSolidWithRoundCaps)
{
    QImage img = Blank(30, 30);
    VclCanvas c(&img);
    c.setPenColor(Qt::black);
    c.setPenWidth(5);
    c.setPenStyle(PenStyle::Dash); // a wide pen ignores its dash style
    c.MoveTo(5, 15);
    c.LineTo(25, 15);
    for (int x = 5; x <= 25; ++x)
        EXPECT_EQ(img.pixelColor(x, 15), QColor(Qt::black)) << x;
    // Round caps reach past both end points along the line but not at the corners.
    EXPECT_EQ(img.pixelColor(3, 15), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(26, 15), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(1, 15), QColor(Qt::white));
    // Pixel (2, 12) lies three rows above and three columns before the start, where a square cap
    // would reach but a round one does not.
    EXPECT_EQ(img.pixelColor(2, 12), QColor(Qt::white));
}

TEST(VclCanvasTest, DottedThinLine)
{
    // A dotted thin pen repeats three pixels on and three off, starting with ink on the first
    // pixel.
    QImage img = Blank(20, 3);
    VclCanvas c(&img);
    c.setPenColor(Qt::black);
    c.setPenStyle(PenStyle::Dot);
    c.MoveTo(0, 1);
    c.LineTo(12, 1);
    const bool expected[] = {1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0};
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ(img.pixelColor(x, 1) == QColor(Qt::black), expected[x]) << x;
}

// A hatch brush inks only its pattern lines and leaves the rest of the background as it was.
TEST(VclCanvasTest, HatchBrushKeepsBackground)
{
    QImage img = Blank(16, 16, Qt::yellow);
    VclCanvas c(&img);
    c.setBrushColor(Qt::blue);
    c.setBrushStyle(BrushStyle::Horizontal);
    c.FillRect(0, 0, 16, 16);
    const int blue = Count(img, Qt::blue, QRect(0, 0, 16, 16));
    const int yellow = Count(img, Qt::yellow, QRect(0, 0, 16, 16));
    EXPECT_GT(blue, 0);
    EXPECT_GT(yellow, blue);
    // The two counts summing to 16 × 16 shows no third colour appeared.
    EXPECT_EQ(blue + yellow, 256);
    // The numeric brush codes map onto styles; 9 gives Solid and 5 gives BDiagonal.
    EXPECT_EQ(BrushStyleFromNumber(9), BrushStyle::Solid);
    EXPECT_EQ(BrushStyleFromNumber(5), BrushStyle::BDiagonal);
}

// The brush style is never set here, yet the cell is filled red, so a fresh canvas's brush is
// solid.
TEST(VclCanvasTest, TextCellTopAtYAndOpaqueUnderSolidBrush)
{
    InstallFontSubstitutions();
    QImage img = Blank(120, 60);
    VclCanvas c(&img);
    QFont f = MakeObjectFont(QStringLiteral("宋体"), 12, 0);
    c.setFont(f);
    c.setFontColor(Qt::black);
    c.setBrushColor(Qt::red);
    c.TextOut(10, 20, QStringLiteral("H"));
    // TextHeight gives the height of the cell TextOut fills, so the red run ends on the row just
    // above 20 + cellHeight.
    const int cellHeight = c.TextHeight(QStringLiteral("H"));
    // The opaque cell starts exactly at (10, 20).
    EXPECT_EQ(img.pixelColor(10, 20), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(9, 20), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(10, 19), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(10, 20 + cellHeight - 1), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(10, 20 + cellHeight), QColor(Qt::white));
    // Ink lies inside the cell.
    int top = 1000, bottom = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 60) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_GE(top, 20);
    EXPECT_LT(bottom, 20 + cellHeight);

    // The same text with a clear brush leaves no red anywhere, though the brush colour is red.
    QImage clear = Blank(120, 60);
    VclCanvas c2(&clear);
    c2.setFont(f);
    c2.setBrushStyle(BrushStyle::Clear);
    c2.setBrushColor(Qt::red);
    c2.TextOut(10, 20, QStringLiteral("H"));
    EXPECT_EQ(Count(clear, Qt::red, QRect(0, 0, 120, 60)), 0);
}

// A canvas that keeps its text painter open draws every step as a canvas that opens one for each text does: the
// texts in the font and colour set last, and the steps that paint with a painter of their own or straight into
// the pixels between them.
TEST(VclCanvasTest, KeptTextPainterGivesTheSamePixels)
{
    InstallFontSubstitutions();
    // Both canvases run the same steps; only the first keeps its text painter open, and the second
    // serves as the expected result.
    QImage keptImage = Blank(120, 60), freshImage = Blank(120, 60);
    VclCanvas kept(&keptImage), fresh(&freshImage);
    kept.setKeepPainter(true);
    const QImage stamp = Blank(10, 10, Qt::darkCyan);
    // Each step mixes texts with fills, an ellipse, a wide line and a picture stamp, so the open
    // painter must stay in step with drawing done through other painters or straight into the
    // pixels.
    const std::vector<std::pair<const char*, std::function<void(VclCanvas&)>>> steps = {
        {"text", [](VclCanvas& c) {
             c.setFont(MakeObjectFont(QStringLiteral("宋体"), 12, 0));
             c.setBrushStyle(BrushStyle::Clear);
             c.TextOut(2, 2, QStringLiteral("12.34"));
         }},
        {"fill", [](VclCanvas& c) {
             c.setBrushStyle(BrushStyle::Solid);
             c.setBrushColor(Qt::yellow);
             c.FillRect(0, 20, 60, 40);
         }},
        {"text in another font and colour", [](VclCanvas& c) {
             c.setFont(MakeObjectFont(QStringLiteral("方正大黑简体"), 9, 0x20));
             c.setFontColor(Qt::red);
             c.setBrushStyle(BrushStyle::Clear);
             c.TextOut(4, 22, QStringLiteral("温度 25"));
         }},
        {"ellipse", [](VclCanvas& c) {
             c.setBrushStyle(BrushStyle::Solid);
             c.setBrushColor(Qt::blue);
             c.Ellipse(70, 5, 110, 30);
         }},
        {"text over the ellipse", [](VclCanvas& c) {
             c.setBrushStyle(BrushStyle::Clear);
             c.TextOut(72, 10, QStringLiteral("AV"));
         }},
        {"wide line and picture", [&stamp](VclCanvas& c) {
             c.setPenWidth(3);
             c.MoveTo(0, 55);
             c.LineTo(119, 45);
             c.Draw(100, 45, stamp);
         }},
        {"text on a solid brush", [](VclCanvas& c) {
             c.setBrushStyle(BrushStyle::Solid);
             c.setBrushColor(Qt::green);
             c.TextOut(60, 40, QStringLiteral("-7"));
         }},
        {"text after it", [](VclCanvas& c) {
             c.setBrushStyle(BrushStyle::Clear);
             c.TextOut(30, 44, QStringLiteral("x"));
         }},
    };
    // After every step the pen positions and the whole images must match, so a mismatch is traced
    // to the step that caused it.
    for (const auto& [name, step] : steps) {
        step(kept);
        step(fresh);
        EXPECT_EQ(kept.penPos(), fresh.penPos()) << name;
        EXPECT_TRUE(keptImage == freshImage) << name;
    }
    // Handing the image out ends the kept painter: a painter of one's own then draws on it.
    {
        // A QPainter on an image that another painter is still painting does not become active, so
        // this passes only if image() ended the canvas's kept painter.
        QPainter p(kept.image());
        ASSERT_TRUE(p.isActive());
        p.fillRect(0, 0, 4, 4, Qt::magenta);
    }
    EXPECT_EQ(keptImage.pixelColor(1, 1), QColor(Qt::magenta));
}

TEST(FontFacesTest, PixelSizesAndFaces)
{
    // Point sizes become pixel sizes at four thirds, rounded to nearest: 11 points is 14.67 pixels
    // and gives 15, 7 points is 9.33 and gives 9.
    EXPECT_EQ(PixelSizeForPoints(9), 12);
    EXPECT_EQ(PixelSizeForPoints(12), 16);
    EXPECT_EQ(PixelSizeForPoints(11), 15); // 14.67
    EXPECT_EQ(PixelSizeForPoints(7), 9);   // 9.33
    EXPECT_EQ(DefaultFaceForAttribute(0x21), QStringLiteral("方正大黑简体"));
    EXPECT_EQ(DefaultFaceForAttribute(0x03), QStringLiteral("方正水柱简体"));
    EXPECT_EQ(DefaultFaceForAttribute(0x0C), QStringLiteral("宋体"));
    // Attribute 0x30 makes the font both bold and italic, and 9 points gives a 12-pixel font.
    const QFont f = MakeObjectFont(QStringLiteral("宋体"), 9, 0x30);
    EXPECT_EQ(f.pixelSize(), 12);
    EXPECT_TRUE(f.bold());
    EXPECT_TRUE(f.italic());
    // Once the substitutions are installed, the requested face must resolve to one of the two
    // installed font families the test accepts.
    InstallFontSubstitutions();
    EXPECT_TRUE(QFontInfo(f).family().contains(QStringLiteral("WenQuanYi"), Qt::CaseInsensitive)
                || QFontInfo(f).family().contains(QStringLiteral("Noto"), Qt::CaseInsensitive))
        << QFontInfo(f).family().toStdString();
}

TEST(PictureEffectsTest, GradientModesStayInsideTheRectangle)
{
    // Every mode from 0 to 255 paints exactly the rectangle's 10 × 10 pixels, columns 2..11 and
    // rows 3..12, leaving the other 300 green.
    for (int mode = 0; mode < 256; ++mode) {
        QImage img = Blank(20, 20, Qt::green);
        pGradientFill(img, mode, 0x000000, 0xFFFFFF, 2, 3, 12, 13);
        EXPECT_EQ(Count(img, Qt::green, QRect(0, 0, 20, 20)), 400 - 100) << mode;
        // (12, 5) and (5, 13) lie just past the exclusive right and bottom bounds and must stay
        // green.
        EXPECT_EQ(img.pixelColor(12, 5), QColor(Qt::green));
        EXPECT_EQ(img.pixelColor(5, 13), QColor(Qt::green));
    }
    QImage img = Blank(20, 20);
    // Mode 1 runs top to bottom; in project order 0x0000FF is red and 0xFF0000 is blue, and each
    // row is one colour.
    pGradientFill(img, 1, 0x0000FF, 0xFF0000, 0, 0, 20, 20); // red at the top, blue at the bottom
    EXPECT_EQ(img.pixelColor(10, 0), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(10, 19), QColor(0, 0, 255));
    EXPECT_EQ(img.pixelColor(0, 7), img.pixelColor(19, 7));
    // Mode 2 runs left to right, each column one colour.
    pGradientFill(img, 2, 0x000000, 0xFFFFFF, 0, 0, 20, 20);
    EXPECT_EQ(img.pixelColor(0, 10), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(19, 10), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(7, 0), img.pixelColor(7, 19));
    // The height of 21 puts row 10 exactly in the middle, so it takes the first colour unblended
    // while the edges take the second.
    pGradientFill(img, 5, 0xFFFFFF, 0x000000, 0, 0, 20, 21); // pipe: dark edges, light middle row
    EXPECT_EQ(img.pixelColor(5, 0), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(5, 10), QColor(Qt::white));
    // The same pipe across columns: with width 21 column 10 is the middle.
    pGradientFill(img, 6, 0xFFFFFF, 0x000000, 0, 0, 21, 20);
    EXPECT_EQ(img.pixelColor(0, 5), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(10, 5), QColor(Qt::white));
    // Mode 200 paints every pixel in the first colour; 0x00FFFF in project order is red and green,
    // that is yellow.
    pGradientFill(img, 200, 0x00FFFF, 0, 0, 0, 20, 20);
    EXPECT_EQ(Count(img, QColor(Qt::yellow), QRect(0, 0, 20, 20)), 400);
    // Empty, inverted and off-picture rectangles are safe.
    pGradientFill(img, 1, 0, 0, 5, 5, 5, 9);
    pGradientFill(img, 2, 0, 0, 100, 100, 200, 200);
    pGradientFill(img, 2, 0, 0, -50, -50, -10, -10);
    // The empty, inverted and off-picture calls leave every pixel yellow.
    EXPECT_EQ(Count(img, QColor(Qt::yellow), QRect(0, 0, 20, 20)), 400);
}

TEST(PictureEffectsTest, ThinningLeavesTwoColoursAndReverseIsAnInvolution)
{
    // An antialiased ellipse gives edge pixels in many blended shades, so thinning has mixed
    // colours to reduce.
    QImage img = Blank(40, 20);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setBrush(QColor(0, 0, 200));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(3.3, 2.7, 30.1, 14.2));
    }
    // In project order 0xC80000 is blue 200, so afterwards every pixel is either QColor(0, 0, 200)
    // or white.
    pThinColor(img, 0xC80000, 0xFFFFFF);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            EXPECT_TRUE(c == QColor(0, 0, 200) || c == QColor(Qt::white));
        }
    const QImage before = img;
    // Reversing inverts each channel, so white becomes black, and doing it twice restores the
    // picture.
    pReverseColor(img);
    EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::black));
    pReverseColor(img);
    EXPECT_EQ(img, before);
}

TEST(ObjectImageTest, NamesKeysAndTransparency)
{
    // Slot numbers and control names convert both ways; other prefixes, a missing number and 300
    // give -1.
    EXPECT_EQ(ObjectImage::NameForSlot(17), QStringLiteral("NImage17"));
    EXPECT_EQ(ObjectImage::SlotFromName(QStringLiteral("NImage17")), 17);
    EXPECT_EQ(ObjectImage::SlotFromName(QStringLiteral("NewQRCode200")), -1);
    EXPECT_EQ(ObjectImage::SlotFromName(QStringLiteral("NewMemo140")), -1);
    EXPECT_EQ(ObjectImage::SlotFromName(QStringLiteral("NScroll9")), -1);
    EXPECT_EQ(ObjectImage::SlotFromName(QStringLiteral("NImage")), -1);
    EXPECT_EQ(ObjectImage::SlotFromName(QStringLiteral("NImage300")), -1);

    QWidget page;
    page.resize(100, 100);
    // The green palette filled automatically is what shows through wherever the control leaves
    // pixels see-through.
    page.setAutoFillBackground(true);
    QPalette pal = page.palette();
    pal.setColor(QPalette::Window, Qt::green);
    page.setPalette(pal);
    auto* image = new ObjectImage(3, &page);
    image->setGeometry(10, 10, 20, 20);
    // A fresh control differs from every value, 0x80000001 included.
    EXPECT_TRUE(image->takeKey(static_cast<std::int32_t>(0x80000001)));
    EXPECT_FALSE(image->takeKey(static_cast<std::int32_t>(0x80000001)));
    // Marking the tag stale forgets the stored key, so the same value counts as new again.
    image->markTagStale();
    EXPECT_TRUE(image->takeKey(static_cast<std::int32_t>(0x80000001)));
    EXPECT_TRUE(image->takeTextKey(QStringLiteral("AB")));
    EXPECT_FALSE(image->takeTextKey(QStringLiteral("AB")));
    // The hint is kept but no tooltip appears until hints are shown; a carriage return in it then
    // becomes a newline.
    image->setHint(QStringLiteral("a\rb"));
    EXPECT_TRUE(image->toolTip().isEmpty());
    image->setShowHint(true);
    EXPECT_EQ(image->toolTip(), QStringLiteral("a\nb"));

    VclCanvas& c = image->canvas();
    // The picture takes the control's 20 × 20 size from its geometry.
    EXPECT_EQ(image->picture().size(), QSize(20, 20));
    c.setBrushColor(Qt::red);
    c.FillRect(0, 0, 20, 20);
    c.setBrushColor(Qt::blue);
    c.FillRect(5, 5, 10, 10);
    // Drawing through the canvas alone does not reach the window; pictureChanged makes the grab
    // show the new pixels.
    image->pictureChanged();
    QImage shot = page.grab().toImage();
    // Page point (11, 11) is picture point (1, 1), in the red border left around the blue square.
    EXPECT_EQ(shot.pixelColor(11, 11), QColor(Qt::red));
    image->setTransparentColor(Qt::red);
    image->setTransparent(true);
    shot = page.grab().toImage();
    // With red transparent the page's green shows through, while the blue square at picture (6, 6)
    // stays.
    EXPECT_EQ(shot.pixelColor(11, 11), QColor(Qt::green));
    EXPECT_EQ(shot.pixelColor(16, 16), QColor(Qt::blue));
}

// The picture control's canvas keeps its text painter open between redraws; the picture handed out, resized or
// replaced meanwhile is painted, shown and drawn into as it should be.
TEST(ObjectImageTest, PictureHandedOutResizedOrReplacedAfterAText)
{
    InstallFontSubstitutions();
    QWidget page;
    auto* image = new ObjectImage(3, &page);
    image->setGeometry(0, 0, 40, 20);
    VclCanvas& c = image->canvas();
    c.setFont(MakeObjectFont(QStringLiteral("宋体"), 12, 0));
    c.setBrushStyle(BrushStyle::Clear);
    c.setFontColor(Qt::black);
    // This TextOut leaves the canvas's text painter open, so the painter below becomes active only
    // if handing out the picture ends it.
    c.TextOut(2, 2, QStringLiteral("88"));
    {
        QPainter p(&image->picture());
        ASSERT_TRUE(p.isActive());
        p.fillRect(30, 0, 10, 20, Qt::red);
    }
    EXPECT_EQ(image->picture().pixelColor(35, 10), QColor(Qt::red));

    c.TextOut(2, 2, QStringLiteral("88"));
    // Growing the control grows the picture to 60 × 20, keeping the pixels already drawn.
    image->resize(60, 20);
    // The canvas must draw into the grown picture, not into the one it painted before the resize.
    image->canvas().TextOut(44, 2, QStringLiteral("1"));
    EXPECT_EQ(image->picture().size(), QSize(60, 20));
    EXPECT_EQ(image->picture().pixelColor(35, 10), QColor(Qt::red)) << "kept when the picture grew";
    // Fewer than all 320 pixels in the new strip are white, so the text's ink landed there.
    EXPECT_LT(Count(image->picture(), Qt::white, QRect(44, 0, 16, 20)), 16 * 20) << "drawn into the grown picture";

    c.TextOut(2, 2, QStringLiteral("88"));
    // A replaced picture is the one shown and the one the canvas draws into next, though the old
    // painter was left open on the old picture.
    image->setPictureImage(Blank(60, 20, Qt::green));
    image->canvas().TextOut(2, 2, QStringLiteral("88"));
    const QImage shown = image->picture();
    EXPECT_EQ(shown.pixelColor(35, 10), QColor(Qt::green));
    EXPECT_LT(Count(shown, Qt::green, QRect(0, 0, 30, 20)), 30 * 20) << "drawn into the new picture";
}

// What the shown window holds on the screen (its backing store on the offscreen platform), once the events that
// repaint it have run.
QImage OnScreen(QWidget& window)
{
    // Several passes let the posted update and paint events run, so the backing store holds the
    // new frame before it is read.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    // grabWindow reads what the window shows on the screen, unlike QWidget::grab, which renders
    // the widget afresh.
    return window.screen()->grabWindow(window.winId()).toImage();
}

// A control whose picture covers it paints every pixel itself; where its picture does not reach (a smaller picture,
// an animation frame with see-through pixels) the page shows on the screen.
TEST(ObjectImageTest, PageShowsWhereThePictureDoesNotReach)
{
    QWidget page;
    page.resize(100, 100);
    page.setAutoFillBackground(true);
    QPalette pal = page.palette();
    pal.setColor(QPalette::Window, Qt::green);
    page.setPalette(pal);
    auto* image = new ObjectImage(3, &page);
    image->setGeometry(10, 10, 40, 40);
    image->canvas().setBrushColor(Qt::blue);
    image->canvas().FillRect(0, 0, 40, 40);
    image->pictureChanged();
    page.show();
    // Page point (45, 45) is picture point (35, 35), inside the blue fill.
    EXPECT_EQ(OnScreen(page).pixelColor(45, 45), QColor(Qt::blue));

    QImage smaller(20, 20, QImage::Format_RGB32);
    smaller.fill(Qt::red);
    // The 20 × 20 picture reaches only picture points 0..19, so page point (45, 45) lies outside
    // it and must show the page's green.
    image->setPictureImage(smaller);
    QImage shot = OnScreen(page);
    EXPECT_EQ(shot.pixelColor(15, 15), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(45, 45), QColor(Qt::green));

    // After a fill over the control's whole area and pictureChanged, the corner shows blue again.
    image->canvas().FillRect(0, 0, 40, 40);
    image->pictureChanged();
    EXPECT_EQ(OnScreen(page).pixelColor(45, 45), QColor(Qt::blue));
    // An ARGB frame that is see-through everywhere lets the page show at that same point.
    QImage frame(40, 40, QImage::Format_ARGB32);
    frame.fill(Qt::transparent);
    image->setPictureImage(frame);
    EXPECT_EQ(OnScreen(page).pixelColor(45, 45), QColor(Qt::green));
}
