/*
 * Draws the value-driven gauges of a page: a dial meter, seven-segment LED digits, a turning
 * pointer hand and a sector ring. Each refresh function reads its settings from ScreenObject
 * fields and from hexadecimal fields of the object's second text. It paints the ObjectImage's
 * canvas and then calls pictureChanged. The angle and layout arithmetic lives in separate pure
 * functions (MeterPointerAngle, HandAngle, FanArcLength, LedCells, MeterLabels) that the refresh
 * functions call. MeterRefresh and FanRefresh return early when a key kept in the image hint or in
 * Text1 equals the state last drawn.
 */
#include "runtime/screens/gauge_drawing.h"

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

#include <QPainter>
#include <QPoint>
#include <algorithm>
#include <array>
#include <cmath>

namespace tarvo {

namespace {

// Coordinates are rounded to the nearest pixel, halves to the even one (the default rounding mode).
int Round(double v)
{
    return static_cast<int>(std::nearbyint(v));
}

// A field of hexadecimal parameter text, position counted from 1.
int Field(const QString& text, int position, int length)
{
    return HexTextToInt(text, position, length);
}

// A wide value joins two consecutive registers, the one at address + 1 shifted into the upper 16
// bits: 0x1234 and 0x0001 give 0x00011234.
std::uint32_t ReadValue(const ScreenContext& screens, int area, int address, bool wide)
{
    const std::uint32_t low = screens.core.registers.get(area, address);
    if (!wide)
        return low;
    return low | (static_cast<std::uint32_t>(screens.core.registers.get(area, address + 1)) << 16);
}

// A line from one point to another. The arcs are drawn as one short line per degree whose ends often round to
// the same pixel; a wide pen then leaves a round dot of its width there, so the arc stays unbroken.
void Line(VclCanvas& c, QPoint from, QPoint to)
{
    // A clear pen draws nothing, so it gets no dot either; without an image there is nothing to
    // paint on.
    if (from == to && c.penWidth() > 1 && c.penStyle() != PenStyle::Clear && c.image()) {
        QPainter p(c.image());
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(c.penColor(), c.penWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPoint(to);
    }
    c.MoveTo(from.x(), from.y());
    c.LineTo(to.x(), to.y());
}

// Three one-pixel rings inside the corners (l, t)..(r, b), both inclusive, outer ring first.
void Bevel3(VclCanvas& c, int l, int t, int r, int b, const std::array<std::uint32_t, 3>& topLeft,
            const std::array<std::uint32_t, 3>& bottomRight)
{
    // Each ring lies one pixel further in; once the rectangle is empty, the remaining rings are
    // skipped.
    for (int i = 0; i < 3; ++i) {
        const int left = l + i, top = t + i, right = r - i, bottom = b - i;
        if (right < left || bottom < top)
            return;
        const QColor tl = ProjectColor(topLeft[static_cast<std::size_t>(i)]);
        const QColor br = ProjectColor(bottomRight[static_cast<std::size_t>(i)]);
        for (int x = left; x <= right; ++x) {
            c.SetPixel(x, top, tl);
            c.SetPixel(x, bottom, br);
        }
        for (int y = top; y <= bottom; ++y) {
            c.SetPixel(left, y, tl);
            c.SetPixel(right, y, br);
        }
        // The corner where the light and the dark edges meet belongs to the dark one.
        c.SetPixel(right, top, br);
        c.SetPixel(left, bottom, br);
    }
}

// ---- Dial meter ---------------------------------------------------------------------------------------------

struct MeterGeometry {
    // Scale factor of the dial: its centre is at (c, c), and a point at radius factor k lies k * c
    // from it.
    double c;
    // The point at angle degrees (30 left, 90 top, 150 right) and radius factor k.
    QPoint At(double degrees, double k, double toRadians) const
    {
        const double a = degrees * toRadians;
        return QPoint(Round(c * (1 - k * std::cos(a))), Round(c * (1 - k * std::sin(a))));
    }
};

// Degree-to-radian factors: ticks, arcs and labels use the first, and both needles use the second.
constexpr double kMeterRadians = 0.01745;
constexpr double kNeedleRadians = 0.0175;

// Example: value 12345 with kept 3 and decimals 1 keeps "123", then prints 123 / 10 and 123 % 10
// as "12.3". Kept or decimals outside 1..4 or 1..3 leave that step out.
QString MeterLabel(std::int64_t value, int kept, int decimals)
{
    QString text = QString::number(value);
    if (kept >= 1 && kept <= 4)
        text = text.left(kept);
    if (decimals >= 1 && decimals <= 3) {
        const std::int64_t number = text.toLongLong();
        std::int64_t scale = 1;
        for (int i = 0; i < decimals; ++i)
            scale *= 10;
        text = QString::number(number / scale) + QLatin1Char('.')
            + QStringLiteral("%1").arg(std::abs(number % scale), decimals, 10, QLatin1Char('0'));
    }
    return text;
}

} // namespace

// Multiplies red, green and blue each by factor, rounds and clamps to 0..255, then packs them red
// in the low byte. Example: red 255 at factor 0.5 gives 127.5, rounded to the even 128.
std::uint32_t ScaleColor(std::uint32_t colour, double factor)
{
    const QColor c = ProjectColor(colour);
    auto part = [factor](int v) { return static_cast<std::uint32_t>(std::clamp(Round(v * factor), 0, 255)); };
    return part(c.red()) | (part(c.green()) << 8) | (part(c.blue()) << 16);
}

double PointAngle(double x, double y)
{
    return std::atan2(y, x);
}

// Spreads n label values evenly from first to last; with fewer than two, no labels are made.
// Example: 0 to 100 with n = 5 gives 0, 25, 50, 75 and 100 before MeterLabel trims and scales
// them.
QStringList MeterLabels(int first, int last, int n, int kept, int decimals)
{
    QStringList labels;
    for (int i = 0; i < n && n >= 2; ++i) {
        const double value = std::nearbyint(i * static_cast<double>(last - first) / (n - 1) + first);
        labels << MeterLabel(static_cast<std::int64_t>(value), kept, decimals);
    }
    return labels;
}

// Maps the value onto 30..150 degrees, with 30 at or below the minimum. Example: minimum 0,
// maximum 200, value 50 gives 50 * 120 / 200 + 30 = 60.
double MeterPointerAngle(std::int64_t value, std::int64_t minimum, std::int64_t maximum)
{
    std::int64_t v = value < minimum ? 0 : value - minimum;
    if (v > maximum)
        v = maximum;
    // An empty range would divide by zero; it counts as a range of 1, as the bar's does.
    const std::int64_t range = maximum > minimum ? maximum - minimum : 1;
    return std::min(static_cast<double>(v) * 120.0 / static_cast<double>(range) + 30.0, 150.0);
}

void MeterRefresh(const DrawTarget& t)
{
    const ScreenObject& o = t.object;
    ObjectImage& image = t.image;
    const int area = o.Param2 & 0xFF;
    const double p = MeterPointerAngle(t.screens.core.registers.get(area, o.Address), o.Word2, o.Word1);
    // The angle written at full precision is the redraw key: the picture is drawn again only when
    // this text differs from the stored hint.
    const QString key = QString::number(p, 'g', 17);
    if (key == image.hint())
        return;
    image.setHint(key);

    // Field positions count from 1: needle colour 1, set point percent 7, set point colour 9,
    // scale colour 15, low and high zone colours 21 and 27, zone widths in percent 33 and 35, then
    // digits kept 38, decimals 39, last label 40, first label 44 and face mode 48.
    const QString fields = Latin1Text(o.Text2.View());
    const std::uint32_t needleColour = static_cast<std::uint32_t>(Field(fields, 1, 6));
    // A set point beyond 100 % would turn its needle past the end of the scale.
    const int setPoint = std::min(Field(fields, 7, 2), 100);
    const std::uint32_t setPointColour = static_cast<std::uint32_t>(Field(fields, 9, 6));
    const std::uint32_t scaleColour = static_cast<std::uint32_t>(Field(fields, 15, 6));
    const std::uint32_t lowColour = static_cast<std::uint32_t>(Field(fields, 21, 6));
    const std::uint32_t highColour = static_cast<std::uint32_t>(Field(fields, 27, 6));
    const int lowZone = Field(fields, 33, 2);
    const int highZone = Field(fields, 35, 2);
    const bool labels = fields.mid(36, 1) == QLatin1String("1");
    const int kept = Field(fields, 38, 1);
    const int decimals = Field(fields, 39, 1);
    const int lastLabel = Field(fields, 40, 4);
    const int firstLabel = Field(fields, 44, 4);
    const int faceMode = Field(fields, 48, 1);

    const int w = o.Width, h = o.Height;
    const int m = w / 3, u = w / 2;
    // Example: w = 300 gives c = 450 * 0.333 = 149.85, so the dial's centre lies near the middle
    // of the width; m = 100 is the face height used below.
    const MeterGeometry g{(w + w / 2) * 0.333};
    const int n = o.AreaFormat;

    // The meter's font is the 19-point entry of the size tables from 361 pixels of width, the 12-point one below.
    const std::size_t sizeEntry = w >= 361 ? 6 : 5;
    const int cw = kFixedSecondSizes[sizeEntry];
    const int ch = kFixedThirdSizes[sizeEntry];
    const int points = kFixedFontSizes[sizeEntry];
    VclCanvas& c = image.canvas();
    c.setFont(MakeObjectFont(QStringLiteral("宋体"), points, 0));
    c.setFontColor(ProjectColor(scaleColour));

    // Body and dial face.
    SolidPenAndBrush(c, o.Color1, o.Color1);
    c.Rectangle(0, 0, w, h);
    if (faceMode != 0) {
        // A face of non-positive size cannot be made into an image, so it is skipped.
        if (w - 12 > 0 && m + 12 > 0) {
            QImage face(w - 12, m + 12, QImage::Format_RGB32);
            pGradientFill(face, faceMode, o.Color2, clWhite, 0, 0, face.width(), face.height());
            c.Draw(6, 6, face);
        }
    } else {
        c.setBrushColor(ProjectColor(o.Color2));
        c.FillRect(6, 6, w - 6, m + 18);
    }

    c.setBrushStyle(BrushStyle::Clear);
    c.setPenWidth(2);
    c.setPenColor(ProjectColor(scaleColour));

    // Major ticks and their labels. Fewer than two major ticks leave no interval to divide: none are drawn.
    if (n >= 2) {
        const QStringList texts = labels ? MeterLabels(firstLabel, lastLabel, n, kept, decimals) : QStringList();
        for (int i = 0; i < n; ++i) {
            const double a = i * 120.0 / (n - 1) + 30.0;
            const QPoint outer = g.At(a, 0.8, kMeterRadians);
            Line(c, outer, g.At(a, 0.7, kMeterRadians));
            if (labels) {
                const QString& text = texts[i];
                // Labels left of the top move left by two thirds of their text width, the others
                // by one third.
                const double share = a >= 90 ? 3.0 : 1.5;
                const int shift = Round(text.size() * cw / share);
                c.TextOut(outer.x() - shift, outer.y() - ch, text);
            }
        }
    }

    // Minor ticks.
    c.setPenWidth(1);
    // The total counts ByteParam ticks between each pair of majors plus the majors themselves.
    // Example: n = 5 and ByteParam 4 give 4 * 4 + 5 = 21 ticks, one every 6 degrees.
    const int minor = o.ByteParam * (n - 1) + n;
    if (minor >= 2) {
        for (int i = 0; i < minor; ++i) {
            const double a = i * 120.0 / (minor - 1) + 30.0;
            Line(c, g.At(a, 0.75, kMeterRadians), g.At(a, 0.7, kMeterRadians));
        }
    }

    // Scale arc and coloured zones, one short line per whole degree.
    if (o.Flag1) {
        // The lines run from radius 0.7 to 0.701, so the arc's thickness comes from the pen, 1 %
        // of the width.
        c.setPenWidth(Round(w * 0.01));
        for (int a = 30; a <= 150; ++a)
            Line(c, g.At(a, 0.701, kMeterRadians), g.At(a, 0.7, kMeterRadians));
    }
    if (o.Flag3) {
        c.setPenWidth(Round(w * 0.01) + 1);
        // Zone widths are percentages of the 120-degree scale. Example: lowZone 25 gives lowEnd
        // 60, so degrees 30..59 take the low colour; highZone 10 gives highStart 138, so degrees
        // 139..150 take the high colour.
        const int lowEnd = Round(lowZone * 1.2 + 30);
        const int highStart = Round(150 - highZone * 1.2);
        for (int a = 30; a <= 150; ++a) {
            const std::uint32_t colour = a < lowEnd ? lowColour : a > highStart ? highColour : scaleColour;
            c.setPenColor(ProjectColor(colour));
            Line(c, g.At(a, 0.631, kMeterRadians), g.At(a, 0.63, kMeterRadians));
        }
    }

    // Needles from below the dial's centre.
    const int d = m + 10;
    // The base lies a third of d below d, at the middle of the width, where d is 10 pixels past
    // the face height m.
    const QPoint base(u, d + Round(d * 0.333));
    if (o.Flag2) {
        c.setPenWidth(2);
        c.setPenColor(ProjectColor(setPointColour));
        // The set point percent maps onto degrees as the zones do: 50 % gives 90, straight up.
        Line(c, base, g.At(setPoint * 1.2 + 30, 0.8, kNeedleRadians));
    }
    c.setPenWidth(2);
    c.setPenColor(ProjectColor(needleColour));
    Line(c, base, g.At(p, 0.8, kNeedleRadians));

    const QString caption =
        ProjectTextToUnicode(o.Text1.View(), t.screens.core.header.utf8Texts(t.screens.core.CurrentLanguage()));
    // The caption is centred on the byte count of Text1 times the cell width.
    c.TextOut(u - Round(static_cast<double>(o.Text1.size()) * cw / 2), Round(d * 0.8), caption);

    // Lower panel.
    SolidPenAndBrush(c, o.Color1, o.Color1);
    c.Rectangle(3, m + 19, w - 3, h - 3);
    if (w - 6 > 0 && h - m - 22 > 0) {
        QImage panel(w - 6, h - m - 22, QImage::Format_RGB32);
        pGradientFill(panel, 2, o.Color1, clWhite, 0, 0, panel.width(), panel.height());
        c.Draw(3, m + 19, panel);
    }

    // The outer bevel is light at top left and dark at bottom right; the face's bevel swaps the
    // two.
    Bevel3(c, 0, 0, w - 1, h - 1, {0xD1D8DA, clWhite, clWhite}, {clBlack, cl3DDkShadow, clBtnShadow});
    Bevel3(c, 6, 6, w - 7, m + 18, {clBtnShadow, cl3DDkShadow, clBlack}, {clWhite, clWhite, 0xD1D8DA});
    image.pictureChanged();
}

// ---- Seven-segment digits -----------------------------------------------------------------------------------

int SevenSegmentMask(int digit)
{
    // Bits: 0 top, 1 upper left, 2 upper right, 3 middle, 4 lower left, 5 lower right, 6 bottom.
    static constexpr std::array<int, 10> masks{
        0b1110111, // 0
        0b0100100, // 1
        0b1011101, // 2
        0b1101101, // 3
        0b0101110, // 4
        0b1101011, // 5
        0b1111011, // 6
        0b0100101, // 7
        0b1111111, // 8
        0b1101111, // 9
    };
    // Digits outside 0..9 give 0, which lights no segment.
    return digit >= 0 && digit <= 9 ? masks[static_cast<std::size_t>(digit)] : 0;
}

std::vector<LedCell> LedCells(int mode, int digits, int decimals, std::int64_t value, const QDateTime& now)
{
    std::vector<LedCell> cells;
    // Pushes count digits of number, most significant first, padding with zeros: add(7, 2) gives 0
    // then 7.
    auto add = [&cells](int number, int count) {
        for (int i = count - 1; i >= 0; --i) {
            int v = number;
            for (int k = 0; k < i; ++k)
                v /= 10;
            cells.push_back({LedCell::Digit, v % 10});
        }
    };
    // Mode 0 shows the value; 1 shows the date as year-month-day and 2 the time as
    // hour:minute:second; any other mode gives no cells.
    switch (mode) {
    case 0: {
        const int count = digits + (decimals > 0 ? 1 : 0);
        cells.resize(static_cast<std::size_t>(count));
        // Filled from the right; a negative value leaves digits that light nothing where its own digits fall.
        std::int64_t v = value;
        // Example: 4 digits, 1 decimal and value 1234 give five cells with the point at index 3: 1
        // 2 3 . 4.
        const int pointAt = decimals > 0 ? count - 1 - decimals : -1;
        for (int i = count - 1; i >= 0; --i) {
            LedCell& cell = cells[static_cast<std::size_t>(i)];
            if (i == pointAt) {
                cell.type = LedCell::Point;
                continue;
            }
            cell.digit = static_cast<int>(v % 10);
            v /= 10;
        }
        // A number with more digits than the cells hold would show only its last digits, a wrong value that
        // looks right: every digit cell shows a bar instead.
        if (v > 0) {
            for (LedCell& cell : cells)
                if (cell.type == LedCell::Digit)
                    cell.type = LedCell::Bar;
        }
        break;
    }
    case 1:
        add(now.date().year(), 4);
        cells.push_back({LedCell::Dash, 0});
        add(now.date().month(), 2);
        cells.push_back({LedCell::Dash, 0});
        add(now.date().day(), 2);
        break;
    case 2:
        add(now.time().hour(), 2);
        cells.push_back({LedCell::Colon, 0});
        add(now.time().minute(), 2);
        cells.push_back({LedCell::Colon, 0});
        add(now.time().second(), 2);
        break;
    default:
        break;
    }
    return cells;
}

void DrawLEDRefresh(const DrawTarget& t)
{
    const ScreenObject& o = t.object;
    ObjectImage& image = t.image;
    VclCanvas& c = image.canvas();
    const int w = o.Width, h = o.Height;
    SolidPenAndBrush(c, o.Color1, o.Color1);
    c.Rectangle(0, 0, w, h);
    if (o.Flag2) {
        image.setTransparentColor(ProjectColor(o.Color1));
        image.setTransparent(true);
    }

    // Only a low nibble of 1 means a 32-bit value; otherwise only the low 16 bits of the tag
    // count, unsigned.
    const bool wide = (o.AreaFormat & 0xF) == 1;
    const std::int64_t value = wide ? static_cast<std::int64_t>(image.tag())
                                    : static_cast<std::int64_t>(static_cast<std::uint16_t>(image.tag()));
    const std::vector<LedCell> cells =
        LedCells(o.ByteParam, o.Word1 >> 8, o.Word1 & 0xFF, value, t.screens.environment.now());
    const int r = static_cast<int>(cells.size());
    // A display without cells (no digits, no decimals) keeps its background only.
    if (r == 0) {
        image.pictureChanged();
        return;
    }
    const int g = o.Word2, th = o.Word4;
    // The width left after the gaps and a 2-pixel margin on each side is shared evenly. Example: w
    // = 100, five cells and gap 4 give (100 - 16 - 4) / 5 = 16.
    const int cw = (w - (r - 1) * g - 4) / r;
    const int hs = h - 4;
    // Gaps too wide for the object leave no room for a cell.
    if (cw < 1 || hs < 1) {
        image.pictureChanged();
        return;
    }
    // th is the segment thickness. ya is the lower edge of the top segment, ym the middle line
    // with j half the thickness on each side, y1 the bottom edge and yb the upper edge of the
    // bottom segment.
    const int ya = th + 1, ym = hs / 2 + 2, j = th / 2, y1 = hs + 1, yb = hs - th + 2;
    const QColor lit = ProjectColor(static_cast<std::uint32_t>(o.Param1));
    const QColor unlit = ProjectColor(o.Color2);
    auto paint = [&c](const QColor& colour) {
        c.setPenStyle(PenStyle::Solid);
        c.setPenWidth(1);
        c.setPenColor(colour);
        c.setBrushStyle(BrushStyle::Solid);
        c.setBrushColor(colour);
    };
    for (int i = 0; i < r; ++i) {
        const LedCell& cell = cells[static_cast<std::size_t>(i)];
        const int x0 = (cw + g) * i + 2;
        const int x1 = x0 + cw - 1, xa = x0 + th - 1, xb = x0 + cw - th;
        const int xc = x0 + (cw - th) / 2;
        switch (cell.type) {
        case LedCell::Digit:
        case LedCell::Bar: {
            // The segments have slanted ends, so neighbours meet along diagonals; the middle one
            // is a six-sided shape.
            const std::array<QList<QPoint>, 7> segments{
                QList<QPoint>{{x0, 2}, {x1, 2}, {xb, ya}, {xa, ya}},
                QList<QPoint>{{x0, 2}, {xa, ya}, {xa, ym - j}, {x0, ym}},
                QList<QPoint>{{x1, 2}, {x1, ym}, {xb, ym - j}, {xb, ya}},
                QList<QPoint>{{x0, ym}, {xa, ym - j}, {xb, ym - j}, {x1, ym}, {xb, ym + j}, {xa, ym + j}},
                QList<QPoint>{{x0, ym}, {xa, ym + j}, {xa, yb}, {x0, y1}},
                QList<QPoint>{{x1, ym}, {x1, y1}, {xb, yb}, {xb, ym + j}},
                QList<QPoint>{{x0, y1}, {xa, yb}, {xb, yb}, {x1, y1}},
            };
            // A Bar cell lights only bit 3, the middle segment.
            const int mask = cell.type == LedCell::Bar ? 1 << 3 : SevenSegmentMask(cell.digit);
            for (std::size_t s = 0; s < segments.size(); ++s) {
                // Unlit segments are painted too, in the unlit colour, so the whole digit outline
                // shows.
                paint((mask >> s) & 1 ? lit : unlit);
                c.Polygon(segments[s]);
            }
            break;
        }
        case LedCell::Point:
            paint(lit);
            c.Rectangle(xc, hs - th, xc + th, hs);
            break;
        case LedCell::Colon:
            paint(lit);
            c.Rectangle(xc, hs * 3 / 10, xc + th, hs * 3 / 10 + th);
            c.Rectangle(xc, hs * 7 / 10, xc + th, hs * 7 / 10 + th);
            break;
        case LedCell::Dash:
            paint(lit);
            c.Rectangle(x0 + 2, hs / 2, x0 - 2 + cw, hs / 2 + th);
            break;
        }
    }
    image.pictureChanged();
}

// ---- Pointer hand -------------------------------------------------------------------------------------------

double HandAngle(std::int64_t value, std::int64_t minimum, std::int64_t maximum, int startAngle,
                 bool counterClockwise)
{
    // Example: minimum 0, maximum 100, value 25 and start 0 give 90; clockwise turns this into 360
    // - 90 = 270.
    std::int64_t v = value < minimum ? 0 : value - minimum;
    if (v > maximum)
        v = maximum;
    // An empty range would divide by zero; it counts as a range of 1.
    const std::int64_t range = maximum > minimum ? maximum - minimum : 1;
    double theta = startAngle + static_cast<double>(v) * 360.0 / static_cast<double>(range);
    if (!counterClockwise)
        theta = 360 - theta;
    return theta;
}

void HandRefresh(const DrawTarget& t)
{
    const ScreenObject& o = t.object;
    ObjectImage& image = t.image;
    VclCanvas& c = image.canvas();
    const int w = o.Width, h = o.Height;
    // Black is the see-through colour, so only the hand and the hub show.
    image.setTransparentColor(Qt::black);
    image.setTransparent(true);
    SolidPenAndBrush(c, clBlack, clBlack);
    c.FillRect(0, 0, w, h);

    const int cx = w / 2, cy = h / 2;
    const int radius = std::min(cx, cy);
    auto at = [cx, cy](double phi, double r) {
        return QPoint(Round(cx + r * std::cos(phi)), Round(cy - r * std::sin(phi)));
    };
    const double a = static_cast<std::int16_t>(o.Word3), b = static_cast<std::int16_t>(o.Word4);
    const double r0 = std::sqrt(a * a + b * b);
    // The signed offset in Word3 and Word4 places the two base points of the hand: r0 is their
    // distance from the centre and offset turns them.
    const double offset = a == 0 ? -M_PI / 2 : -PointAngle(a, b);

    // The value is the tag's low 16 bits. Param2 and Param1 are the range, Word2 is the signed
    // start angle and Flag2 selects counter-clockwise; the degrees are then turned into radians.
    const double theta = HandAngle(static_cast<std::uint16_t>(image.tag()), o.Param2, o.Param1,
                                   static_cast<std::int16_t>(o.Word2), o.Flag2 != 0) * 0.0174532925;
    const QPoint centre(cx, cy);
    const QPoint p1 = at(theta + offset, r0);
    const QPoint p1b = at(3.14159265 - offset + theta, r0);
    // The tip lies 90 degrees past theta, 5 pixels inside the radius; the tail lies opposite it,
    // ByteParam pixels from the centre.
    const QPoint tip = at(theta + 90 * 0.0174532925, radius - 5);
    const QPoint tail = at(theta + 90 * 0.0174532925 + 3.141592653589793, o.ByteParam);

    c.setPenWidth(o.Word1 >> 8);
    auto triangle = [&c](std::uint32_t colour, QPoint p, QPoint q, QPoint s) {
        c.setPenColor(ProjectColor(colour));
        c.setBrushColor(ProjectColor(colour));
        c.Polygon({p, q, s});
    };
    // The four triangles take half, full and 70 % brightness, so the two sides of the hand differ
    // in shade.
    triangle(ScaleColor(o.Color1, 0.5), centre, p1, tip);
    triangle(o.Color1, centre, p1b, tip);
    triangle(ScaleColor(o.Color1, 0.7), centre, p1b, p1);
    triangle(ScaleColor(o.Color1, 0.7), p1b, p1, tail);

    const int hub = o.Word1 & 0xFF;
    if (hub > 0) {
        c.setPenStyle(PenStyle::Clear);
        std::uint32_t colour = o.Color2;
        // Discs shrink from radius hub to 0, each 1.2 times brighter than the last and clamped at
        // 255, so the hub lightens towards its middle.
        for (int k = hub; k >= 0; --k) {
            colour = ScaleColor(colour, 1.2);
            c.setBrushColor(ProjectColor(colour));
            c.Ellipse(cx - k, cy - k, cx + k, cy + k);
        }
        c.setPenStyle(PenStyle::Solid);
    }
    image.pictureChanged();
}

// ---- Sector ring gauge --------------------------------------------------------------------------------------

int FanArcLength(std::int64_t value, std::int64_t minimum, std::int64_t maximum, int span)
{
    // Example: range 0..200, value 50 and span 180 give 50 * 180 / 200 = 45 degrees; values past
    // the maximum fill the whole span.
    const std::int64_t e = value < minimum ? 0 : value - minimum;
    const std::int64_t range = maximum > minimum ? maximum - minimum : 1;
    const double l = std::nearbyint(static_cast<double>(std::min(range, e)) * span / static_cast<double>(range));
    return static_cast<int>(std::min<double>(l, span));
}

void FanRefresh(const DrawTarget& t)
{
    ScreenObject& o = t.object;
    ObjectImage& image = t.image;
    const int area = o.AreaFormat >> 4;
    const bool wide = (o.AreaFormat & 0xF) == 1;
    const std::int64_t value = ReadValue(t.screens, area, o.Address, wide);
    // When Flag3 or Flag2 is set, Param2 or Param1 is a register address in the same area rather
    // than the limit itself.
    const std::int64_t minimum =
        o.Flag3 ? ReadValue(t.screens, area, static_cast<std::uint16_t>(o.Param2), wide) : o.Param2;
    const std::int64_t maximum =
        o.Flag2 ? ReadValue(t.screens, area, static_cast<std::uint16_t>(o.Param1), wide) : o.Param1;
    const int start = o.Word1;
    // An end angle before the start, or a span beyond one turn, comes from a damaged project: the span is kept
    // within one turn so that the per-degree drawing stays bounded.
    const int span = std::clamp(static_cast<int>(o.Word2) - start, 0, 360);
    int l = FanArcLength(value, minimum, maximum, span);

    const int high = o.Word3 >> 8, low = o.Word3 & 0xFF;
    // Example: span 180 with high 80 and low 20: an arc of 150 is at least 144, giving 2; an arc
    // of 30 is at most 36, giving 1.
    const int zone = l >= span * high / 100.0 ? 2 : l <= span * low / 100.0 ? 1 : 0;

    const QString fields = Latin1Text(o.Text2.View());
    if (o.State != 0 && zone != 0) {
        // The tag counts 1..20 and then wraps to 0. For a blinking zone the arc is hidden at
        // counts 0..9, and the "**" written at 10 and 20 makes the comparison below fail, so those
        // counts redraw.
        const int count = image.tag() >= 20 ? 0 : image.tag() + 1;
        image.setTag(count);
        const bool blinks = fields.mid(zone == 2 ? 18 : 19, 1) == QLatin1String("1");
        if (blinks) {
            if (count < 10)
                l = 0;
            if (count == 10 || count == 20)
                o.Text1.Assign("**");
        }
    }
    // The arc length as text in Text1 is the redraw key: an unchanged length returns without
    // drawing.
    const QByteArray drawn = QByteArray::number(l);
    if (o.Text1.View() == std::string_view(drawn.constData(), static_cast<std::size_t>(drawn.size())))
        return;
    o.Text1.Assign(std::string_view(drawn.constData(), static_cast<std::size_t>(drawn.size())));

    const int w = o.Width, h = o.Height;
    const int half = w / 2;
    // A ring that starts at 180 degrees and passes it has every point moved up by half the width.
    const int raise = start == 180 && o.Word2 > 180 ? w / 2 : 0;
    // Word4 thickens the ring inwards in hundredths: 20 gives an inner factor of 0.68 against the
    // outer 0.88, and the factor never drops below 0.
    const double inner = std::max(0.0, 0.88 - o.Word4 * 0.01);
    auto at = [half, raise](double degrees, double k) {
        const double a = degrees * 0.01745;
        return QPoint(Round(half * (1 - k * std::cos(a))), Round(half * (1 - k * std::sin(a)) - raise));
    };

    VclCanvas& c = image.canvas();
    image.setTransparentColor(Qt::white);
    image.setTransparent(true);
    SolidPenAndBrush(c, clWhite, clWhite);
    c.Rectangle(0, 0, w, h);

    // Fields from 1: tick switch 21, major count 22, minor ticks per interval 24, tick colour 13.
    if (Field(fields, 21, 1) != 0) {
        const int major = Field(fields, 22, 2);
        const int minorPer = Field(fields, 24, 2);
        c.setPenColor(ProjectColor(static_cast<std::uint32_t>(Field(fields, 13, 6))));
        // Fewer than two ticks leave no interval to divide: none are drawn.
        if (major >= 2) {
            c.setPenWidth(2);
            for (int j = 0; j < major; ++j) {
                const double a = start + static_cast<double>(span) * j / (major - 1);
                Line(c, at(a, 0.99), at(a, 0.88));
            }
            c.setPenWidth(1);
            const int all = major + minorPer * (major - 1);
            for (int j = 0; j < all; ++j) {
                const double a = start + static_cast<double>(span) * j / (all - 1);
                Line(c, at(a, 0.95), at(a, 0.88));
            }
        }
    }

    const int ringPen = Round(w * 0.02) + 1;
    // With Flag1 set, the whole span is first drawn as a track in Color1, and the value arc is
    // drawn over it.
    if (o.Flag1) {
        c.setPenWidth(ringPen);
        c.setPenColor(ProjectColor(o.Color1));
        for (int a = start; a <= start + span; ++a)
            Line(c, at(a, 0.88), at(a, inner));
    }
    if (l > 0) {
        // The high zone takes field 1's colour, the low zone field 7's, and the middle takes
        // Color2.
        const std::uint32_t colour = zone == 2 ? static_cast<std::uint32_t>(Field(fields, 1, 6))
                                   : zone == 1 ? static_cast<std::uint32_t>(Field(fields, 7, 6))
                                               : o.Color2;
        c.setPenWidth(ringPen);
        c.setPenColor(ProjectColor(colour));
        // A non-zero ByteParam fills from the end backwards: start 0, span 180 and an arc of 45
        // draw degrees 135..180.
        const int from = o.ByteParam != 0 ? start + span - l : start;
        for (int a = from; a <= from + l; ++a)
            Line(c, at(a, 0.88), at(a, inner));
    }
    image.pictureChanged();
}

} // namespace tarvo
