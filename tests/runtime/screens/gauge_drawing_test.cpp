// Gauges drawn into their picture controls: meter needle angles, ticks, zones, labels and bevels; seven-segment
// patterns for every digit, points, dashes, colons and negative values; the hand's direction, shading and hub;
// the sector gauge's arc length, zones, blinking, ticks and raised centre; and the page form drawing them from
// the register image.
#include "runtime/engine/project_header.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/screens/font_faces.h"
#include "runtime/screens/gauge_drawing.h"
#include "runtime/screens/object_image.h"
#include "runtime/screens/page_form.h"
#include "runtime/screens/screen_context.h"
#include "runtime/screens/system_colors.h"
#include "tests/runtime/screens/drawing_test_support.h"

#include <QWidget>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <set>

using namespace tarvo;
using namespace tarvo::drawing_test;

namespace {


std::string At(QPoint p)
{
    return std::string("(").append(std::to_string(p.x())).append(",").append(std::to_string(p.y())).append(")");
}

// True when the pixel or one of its eight neighbours has the colour: thick lines and rounded ends may sit half a
// pixel either way.
bool Near(const QImage& img, QPoint p, const QColor& colour)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint q = p + QPoint(dx, dy);
            if (img.rect().contains(q) && img.pixelColor(q) == colour)
                return true;
        }
    return false;
}

double Rad(double degrees) { return degrees * std::numbers::pi / 180.0; }

// The meter's dial: 30 degrees on the left, 90 at the top, 150 on the right, around a centre c pixels from the
// top-left corner.
QPoint Dial(int w, double degrees, double k)
{
    const double c = (w + w / 2) * 0.333;
    return QPoint(static_cast<int>(std::lround(c * (1 - k * std::cos(Rad(degrees))))),
                  static_cast<int>(std::lround(c * (1 - k * std::sin(Rad(degrees))))));
}

class GaugeDrawingTest : public DrawingFixture {
protected:
    void SetUp() override
    {
        page_ = std::make_unique<QWidget>();
        page_->resize(640, 480);
    }

    static ScreenObject Object(int kind, int w, int h) { return SizedObject(kind, w, h); }
    ObjectImage& Image(const ScreenObject& o)
    {
        auto* image = new ObjectImage(1, page_.get());
        image->setGeometry(0, 0, o.Width, o.Height);
        image->picture().fill(Qt::magenta);
        return *image;
    }
    void Draw(void (*routine)(const DrawTarget&), ScreenObject& o, ObjectImage& image)
    {
        routine({screens_, o, image, 1, *texts_});
    }

    std::unique_ptr<QWidget> page_;
    std::unique_ptr<ShortTextTable> texts_ = std::make_unique<ShortTextTable>();
};

// ---- Dial meter ---------------------------------------------------------------------------------------------

struct MeterFields {
    std::uint32_t needle = kRed;
    int setPoint = 0;
    std::uint32_t setPointColour = kMagenta;
    std::uint32_t scale = kBlue;
    std::uint32_t low = kYellow;
    std::uint32_t high = kCyan;
    int lowPercent = 0;
    int highPercent = 0;
    bool labels = false;
    int kept = 5;
    int decimals = 0;
    int last = 0;
    int first = 0;
    int face = 0;

    std::string Text() const
    {
        return QString::asprintf("%06X%02X%06X%06X%06X%06X%02X%02X%d%d%d%04X%04X%X", needle, setPoint,
                                 setPointColour, scale, low, high, lowPercent, highPercent, labels ? 1 : 0, kept,
                                 decimals, last, first, face)
            .toStdString();
    }
};

ScreenObject Meter(int w, int h, int minimum, int maximum, int majorTicks, const MeterFields& f)
{
    ScreenObject o;
    o.Kind = skMeter;
    o.Width = static_cast<std::uint16_t>(w);
    o.Height = static_cast<std::uint16_t>(h);
    o.Param2 = 0; // area 0
    o.Address = 40;
    o.Word2 = static_cast<std::uint16_t>(minimum);
    o.Word1 = static_cast<std::uint16_t>(maximum);
    o.AreaFormat = static_cast<std::uint8_t>(majorTicks);
    o.Color1 = kGrey;
    o.Color2 = kGreen;
    o.Text2.Assign(f.Text());
    return o;
}

TEST_F(GaugeDrawingTest, MeterPointerAngleOverTheRange)
{
    struct Case { std::int64_t value, minimum, maximum; double degrees; };
    const Case cases[] = {
        {0, 0, 200, 30},     {100, 0, 200, 90},   {200, 0, 200, 150},  {250, 0, 200, 150},
        {20, 50, 150, 30},   {100, 50, 150, 90},  {65535, 50, 150, 150},
        // An empty or inverted range counts as a range of 1: at or below the minimum the needle rests, above it
        // the needle is at the end of the scale.
        {100, 100, 100, 30}, {101, 100, 100, 150}, {5, 9, 3, 30},
    };
    for (const Case& k : cases)
        EXPECT_DOUBLE_EQ(MeterPointerAngle(k.value, k.minimum, k.maximum), k.degrees)
            << k.value << " in " << k.minimum << ".." << k.maximum;
}

TEST_F(GaugeDrawingTest, MeterNeedleAtMinimumMiddleMaximumAndBeyond)
{
    const int w = 300, h = 200;
    // The needle starts below the dial's centre at (150, 147) and ends on radius 0.8.
    const QPoint base(150, 147);
    struct Case { int value; double degrees; };
    const Case cases[] = {{0, 30}, {100, 90}, {200, 150}, {250, 150}, {50, 60}};
    for (const Case& k : cases) {
        ScreenObject o = Meter(w, h, 0, 200, 2, MeterFields{});
        ObjectImage& img = Image(o);
        runtime_.registers.set(0, 40, static_cast<std::uint16_t>(k.value));
        Draw(MeterRefresh, o, img);
        const QImage& p = img.picture();
        for (double other : {30.0, 60.0, 90.0, 150.0}) {
            const QPoint tip = Dial(w, other, 0.8);
            const QPoint onNeedle = tip + (base - tip) / 4;
            EXPECT_EQ(Near(p, onNeedle, C(kRed)), other == k.degrees)
                << "value " << k.value << " looking at " << other << " degrees " << At(onNeedle);
        }
    }
}

TEST_F(GaugeDrawingTest, MeterRedrawsOnlyWhenTheAngleChanges)
{
    ScreenObject o = Meter(300, 200, 0, 200, 2, MeterFields{});
    ObjectImage& img = Image(o);
    runtime_.registers.set(0, 40, 100);
    Draw(MeterRefresh, o, img);
    EXPECT_EQ(img.hint(), "90");
    img.picture().setPixelColor(20, 20, Qt::magenta);
    Draw(MeterRefresh, o, img);
    EXPECT_EQ(img.picture().pixelColor(20, 20), QColor(Qt::magenta));
    // 250 and 200 both hold the needle at the end of the scale.
    runtime_.registers.set(0, 40, 200);
    Draw(MeterRefresh, o, img);
    EXPECT_EQ(img.picture().pixelColor(20, 20), C(kGreen));
    img.picture().setPixelColor(20, 20, Qt::magenta);
    runtime_.registers.set(0, 40, 250);
    Draw(MeterRefresh, o, img);
    EXPECT_EQ(img.picture().pixelColor(20, 20), QColor(Qt::magenta));
}

TEST_F(GaugeDrawingTest, MeterMajorAndMinorTicks)
{
    const int w = 300;
    struct Case { int major, minorBetween; std::vector<double> ticks, bare; };
    const Case cases[] = {
        // Five major ticks every 30 degrees; with one minor tick between two major ones, minors every 15.
        {5, 0, {30, 60, 90, 120, 150}, {45, 75, 105, 135}},
        {5, 1, {30, 45, 60, 75, 90, 105, 120, 135, 150}, {37.5, 52.5}},
        {3, 0, {30, 90, 150}, {60, 120}},
        // A single major tick leaves no interval: no ticks at all rather than a failed drawing.
        {1, 0, {}, {30, 90, 150}},
    };
    for (const Case& k : cases) {
        ScreenObject o = Meter(w, 200, 0, 100, k.major, MeterFields{});
        o.ByteParam = static_cast<std::uint8_t>(k.minorBetween);
        ObjectImage& img = Image(o);
        runtime_.registers.set(0, 40, 10); // the needle at 42 degrees, clear of the probes
        Draw(MeterRefresh, o, img);
        for (double a : k.ticks)
            EXPECT_TRUE(Near(img.picture(), Dial(w, a, 0.725), C(kBlue)))
                << k.major << "/" << k.minorBetween << " tick at " << a;
        for (double a : k.bare)
            EXPECT_FALSE(Near(img.picture(), Dial(w, a, 0.725), C(kBlue)))
                << k.major << "/" << k.minorBetween << " no tick at " << a;
        // Major ticks reach out to radius 0.8, minor ones only to 0.75.
        if (k.major == 5 && k.minorBetween == 1) {
            EXPECT_TRUE(Near(img.picture(), Dial(w, 60, 0.78), C(kBlue)));
            EXPECT_FALSE(Near(img.picture(), Dial(w, 45, 0.79), C(kBlue)));
        }
    }
}

TEST_F(GaugeDrawingTest, MeterZoneArcSetPointAndScaleArc)
{
    const int w = 300;
    MeterFields f;
    f.lowPercent = 20;  // degrees below 54
    f.highPercent = 10; // degrees above 138
    f.setPoint = 75;    // 120 degrees
    ScreenObject o = Meter(w, 200, 0, 100, 2, f);
    o.Flag1 = 1;
    o.Flag2 = 1;
    o.Flag3 = 1;
    ObjectImage& img = Image(o);
    runtime_.registers.set(0, 40, 0);
    Draw(MeterRefresh, o, img);
    const QImage& p = img.picture();
    struct Probe { double degrees; std::uint32_t colour; };
    for (const Probe& k : {Probe{35, kYellow}, Probe{50, kYellow}, Probe{58, kBlue}, Probe{90, kBlue},
                           Probe{134, kBlue}, Probe{142, kCyan}, Probe{148, kCyan}})
        EXPECT_EQ(p.pixelColor(Dial(w, k.degrees, 0.63)), C(k.colour)) << "zone at " << k.degrees;
    // The scale arc runs along radius 0.7 between the ticks.
    EXPECT_TRUE(Near(p, Dial(w, 75, 0.7), C(kBlue)));
    // The set-point needle points to 120 degrees, the needle itself (value 0) to 30.
    const QPoint setPointTip = Dial(w, 120, 0.8), needleTip = Dial(w, 30, 0.8);
    EXPECT_TRUE(Near(p, setPointTip + (QPoint(150, 147) - setPointTip) / 4, C(kMagenta)));
    EXPECT_TRUE(Near(p, needleTip + (QPoint(150, 147) - needleTip) / 4, C(kRed)));

    // A set point beyond 100 % stays at the end of the scale.
    f.setPoint = 200;
    ScreenObject beyond = Meter(w, 200, 0, 100, 2, f);
    beyond.Flag2 = 1;
    ObjectImage& far = Image(beyond);
    Draw(MeterRefresh, beyond, far);
    const QPoint endTip = Dial(w, 150, 0.8);
    EXPECT_TRUE(Near(far.picture(), endTip + (QPoint(150, 147) - endTip) / 4, C(kMagenta)));

    // Without the flags there is neither arc nor set point.
    o.Flag1 = o.Flag2 = o.Flag3 = 0;
    ObjectImage& bare = Image(o);
    Draw(MeterRefresh, o, bare);
    EXPECT_EQ(bare.picture().pixelColor(Dial(w, 40, 0.63)), C(kGreen));
    EXPECT_EQ(bare.picture().pixelColor(Dial(w, 75, 0.7)), C(kGreen));
    EXPECT_EQ(bare.picture().pixelColor(Dial(w, 120, 0.6)), C(kGreen));
}

TEST_F(GaugeDrawingTest, MeterLabelTexts)
{
    struct Case { int first, last, n, kept, decimals; QStringList labels; };
    const Case cases[] = {
        {0, 100, 5, 5, 0, {"0", "25", "50", "75", "100"}},
        {0, 100, 4, 5, 0, {"0", "33", "67", "100"}},
        {1000, 0, 3, 5, 0, {"1000", "500", "0"}},
        {0, 1005, 2, 5, 2, {"0.00", "10.05"}},
        {0, 2000, 3, 5, 3, {"0.000", "1.000", "2.000"}},
        {0, 12345, 2, 3, 0, {"0", "123"}},
        {0, 12345, 2, 3, 1, {"0.0", "12.3"}},
        {0, 7, 2, 4, 2, {"0.00", "0.07"}},
        {0, 9, 1, 5, 0, {}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(MeterLabels(k.first, k.last, k.n, k.kept, k.decimals), k.labels)
            << k.first << ".." << k.last << " n " << k.n << " kept " << k.kept << " decimals " << k.decimals;
}

TEST_F(GaugeDrawingTest, MeterLabelsAreDrawnAboveTheirTicks)
{
    const int w = 300;
    auto scaleInks = [](const QImage& p, QRect r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += p.pixelColor(x, y) == C(kBlue) ? 1 : 0;
        return n;
    };
    MeterFields f;
    f.first = 0;
    f.last = 888;
    ScreenObject plain = Meter(w, 200, 0, 100, 3, f);
    ObjectImage& without = Image(plain);
    Draw(MeterRefresh, plain, without);
    f.labels = true;
    ScreenObject labelled = Meter(w, 200, 0, 100, 3, f);
    ObjectImage& with = Image(labelled);
    Draw(MeterRefresh, labelled, with);
    // The middle label "444" sits one text line above the top tick's outer end, shifted left by a third of its
    // width (three characters of 8 pixels below 361 pixels of width).
    const QPoint top = Dial(w, 90, 0.8);
    const QRect cell(top.x() - 8, top.y() - 16, 24, 13);
    EXPECT_EQ(scaleInks(without.picture(), cell), 0);
    EXPECT_GT(scaleInks(with.picture(), cell), 10);
}

TEST_F(GaugeDrawingTest, MeterBodyFacePanelAndBevels)
{
    const int w = 300, h = 200, m = w / 3;
    for (int face : {0, 1}) {
        MeterFields f;
        f.face = face;
        ScreenObject o = Meter(w, h, 0, 100, 2, f);
        ObjectImage& img = Image(o);
        Draw(MeterRefresh, o, img);
        const QImage& p = img.picture();
        const std::string what = "face mode " + std::to_string(face);
        // Raised bevel round the object, light on top and left, dark on bottom and right.
        EXPECT_EQ(p.pixelColor(5, 0), C(0xD1D8DA)) << what;
        EXPECT_EQ(p.pixelColor(1, 5), C(clWhite)) << what;
        EXPECT_EQ(p.pixelColor(100, h - 1), C(clBlack)) << what;
        EXPECT_EQ(p.pixelColor(w - 2, 100), C(cl3DDkShadow)) << what;
        EXPECT_EQ(p.pixelColor(w - 3, 100), C(clBtnShadow)) << what;
        // Sunken bevel round the dial face.
        EXPECT_EQ(p.pixelColor(100, 6), C(clBtnShadow)) << what;
        EXPECT_EQ(p.pixelColor(8, 50), C(clBlack)) << what;
        EXPECT_EQ(p.pixelColor(100, m + 18), C(clWhite)) << what;
        EXPECT_EQ(p.pixelColor(w - 9, 50), C(0xD1D8DA)) << what;
        // The face: plain Color2, or from Color2 at the top to white at the bottom.
        if (face == 0) {
            EXPECT_EQ(p.pixelColor(20, 20), C(kGreen)) << what;
            EXPECT_EQ(p.pixelColor(20, m + 10), C(kGreen)) << what;
        } else {
            EXPECT_LT(p.pixelColor(20, 12).red(), 40) << what;
            EXPECT_GT(p.pixelColor(20, m + 14).red(), 200) << what;
        }
        // The lower panel shades from the body colour on its left to white on its right.
        EXPECT_NEAR(p.pixelColor(4, m + 40).red(), 0x80, 4) << what;
        EXPECT_GT(p.pixelColor(w - 5, m + 40).red(), 245) << what;
        // The body's colour shows between the dial's and the object's bevel.
        EXPECT_EQ(p.pixelColor(4, m + 10), C(kGrey)) << what;
    }
}

// ---- Seven-segment digits -----------------------------------------------------------------------------------

enum Segment { Top, UpperLeft, UpperRight, Middle, LowerLeft, LowerRight, Bottom };

// A point well inside each segment of the cell starting at x0, for cell width cw, thickness t, usable height hs.
QPoint SegmentCentre(Segment s, int x0, int cw, int t, int hs)
{
    const int x1 = x0 + cw - 1, ym = hs / 2 + 2, y1 = hs + 1;
    const int midX = (x0 + x1) / 2, left = x0 + t / 3, right = x1 - t / 3;
    switch (s) {
    case Top: return {midX, 2 + t / 2};
    case UpperLeft: return {left, (2 + ym) / 2};
    case UpperRight: return {right, (2 + ym) / 2};
    case Middle: return {midX, ym};
    case LowerLeft: return {left, (ym + y1) / 2};
    case LowerRight: return {right, (ym + y1) / 2};
    default: return {midX, y1 - t / 2};
    }
}

ScreenObject Digits(int w, int h, int digits, int decimals)
{
    ScreenObject o;
    o.Kind = skDrawLED;
    o.Width = static_cast<std::uint16_t>(w);
    o.Height = static_cast<std::uint16_t>(h);
    o.Word1 = static_cast<std::uint16_t>((digits << 8) | decimals);
    o.Word2 = 4;  // gap
    o.Word4 = 6;  // thickness
    o.Param1 = kRed;
    o.Color2 = kGrey;
    o.Color1 = kBlue;
    return o;
}

TEST_F(GaugeDrawingTest, SevenSegmentPatternOfEveryDigit)
{
    const std::set<Segment> lit[10] = {
        {Top, UpperLeft, UpperRight, LowerLeft, LowerRight, Bottom},
        {UpperRight, LowerRight},
        {Top, UpperRight, Middle, LowerLeft, Bottom},
        {Top, UpperRight, Middle, LowerRight, Bottom},
        {UpperLeft, UpperRight, Middle, LowerRight},
        {Top, UpperLeft, Middle, LowerRight, Bottom},
        {Top, UpperLeft, Middle, LowerLeft, LowerRight, Bottom},
        {Top, UpperRight, LowerRight},
        {Top, UpperLeft, UpperRight, Middle, LowerLeft, LowerRight, Bottom},
        {Top, UpperLeft, UpperRight, Middle, LowerRight, Bottom},
    };
    // Ten cells of 40 pixels every 44 in 440 pixels show 0123456789.
    ScreenObject o = Digits(440, 84, 10, 0);
    ObjectImage& img = Image(o);
    img.setTag(123456789);
    o.AreaFormat = 1; // 32 bits
    Draw(DrawLEDRefresh, o, img);
    const int cw = (440 - 9 * 4 - 4) / 10;
    ASSERT_EQ(cw, 40);
    for (int d = 0; d <= 9; ++d) {
        const int x0 = (cw + 4) * d + 2;
        for (Segment s : {Top, UpperLeft, UpperRight, Middle, LowerLeft, LowerRight, Bottom}) {
            const QPoint at = SegmentCentre(s, x0, cw, 6, 80);
            EXPECT_EQ(img.picture().pixelColor(at), C(lit[d].count(s) ? kRed : kGrey))
                << "digit " << d << " segment " << s << " at " << At(at);
        }
        // Gaps between cells keep the background.
        EXPECT_EQ(img.picture().pixelColor(x0 + cw + 1, 40), C(kBlue)) << "gap after digit " << d;
    }
}

TEST_F(GaugeDrawingTest, DigitCellsForNumbersDatesAndTimes)
{
    const QDateTime now(QDate(2026, 3, 7), QTime(9, 5, 30));
    using T = LedCell::Type;
    struct Case { int mode, digits, decimals; std::int64_t value; std::string cells; };
    // One character a cell: a digit, "." point, "-" dash, ":" colon, "x" a digit that lights nothing, "=" the bar
    // of a number too long for its cells.
    const Case cases[] = {
        {0, 4, 1, 123, "012.3"},
        {0, 4, 0, 123, "0123"},
        {0, 3, 0, 98765, "==="},
        {0, 3, 0, 999, "999"},
        {0, 3, 1, 1000, "==.="},
        {0, 5, 0, 65535, "65535"},
        {0, 2, 2, 5, ".05"},
        {0, 5, 0, -123, "00xxx"},
        {0, 0, 0, 7, ""},
        {1, 0, 0, 0, "2026-03-07"},
        {2, 0, 0, 0, "09:05:30"},
        {3, 4, 0, 1, ""},
    };
    for (const Case& k : cases) {
        std::string shown;
        for (const LedCell& c : LedCells(k.mode, k.digits, k.decimals, k.value, now)) {
            switch (c.type) {
            case T::Point: shown += '.'; break;
            case T::Dash: shown += '-'; break;
            case T::Colon: shown += ':'; break;
            case T::Bar: shown += '='; break;
            case T::Digit: shown += SevenSegmentMask(c.digit) ? static_cast<char>('0' + c.digit) : 'x'; break;
            }
        }
        EXPECT_EQ(shown, k.cells) << "mode " << k.mode << " value " << k.value;
    }
}

TEST_F(GaugeDrawingTest, DigitPointDashColonAndNegativeValueOnThePicture)
{
    // 4 digits and 1 decimal: five 16-pixel cells every 20 pixels; the point is the fourth cell.
    ScreenObject o = Digits(100, 44, 4, 1);
    ObjectImage& img = Image(o);
    img.setTag(123);
    Draw(DrawLEDRefresh, o, img);
    const int hs = 40, t = 6;
    const int pointX0 = 20 * 3 + 2, xc = pointX0 + (16 - t) / 2;
    EXPECT_EQ(img.picture().pixelColor(xc + 2, hs - 3), C(kRed));
    EXPECT_EQ(img.picture().pixelColor(xc + 2, 10), C(kBlue));
    // The cell left of the point shows 2 (lower left lit), the one right of it 3 (lower left unlit).
    EXPECT_EQ(img.picture().pixelColor(SegmentCentre(LowerLeft, 42, 16, t, hs)), C(kRed));
    EXPECT_EQ(img.picture().pixelColor(SegmentCentre(LowerLeft, 82, 16, t, hs)), C(kGrey));

    // A negative 32-bit value: its own digits light nothing, the cells to their left show 0.
    ScreenObject n = Digits(100, 44, 5, 0);
    n.AreaFormat = 1;
    ObjectImage& neg = Image(n);
    neg.setTag(-12);
    Draw(DrawLEDRefresh, n, neg);
    EXPECT_EQ(neg.picture().pixelColor(SegmentCentre(Top, 2, 16, t, hs)), C(kRed));
    for (int cell : {3, 4})
        for (Segment s : {Top, UpperRight, Middle, LowerRight, Bottom})
            EXPECT_EQ(neg.picture().pixelColor(SegmentCentre(s, 20 * cell + 2, 16, t, hs)), C(kGrey))
                << "cell " << cell << " segment " << s;
    // The same bits as a 16-bit register are 65524.
    n.AreaFormat = 0;
    Draw(DrawLEDRefresh, n, neg);
    EXPECT_EQ(neg.picture().pixelColor(SegmentCentre(Middle, 82, 16, t, hs)), C(kRed)); // 4
    EXPECT_EQ(neg.picture().pixelColor(SegmentCentre(Top, 82, 16, t, hs)), C(kGrey));

    // A number too long for its cells shows bars, not its last digits.
    n.AreaFormat = 1;
    neg.setTag(123456);
    Draw(DrawLEDRefresh, n, neg);
    for (int cell = 0; cell < 5; ++cell) {
        EXPECT_EQ(neg.picture().pixelColor(SegmentCentre(Middle, 20 * cell + 2, 16, t, hs)), C(kRed)) << cell;
        EXPECT_EQ(neg.picture().pixelColor(SegmentCentre(UpperRight, 20 * cell + 2, 16, t, hs)), C(kGrey)) << cell;
    }

    // Time: colons of two t x t squares at 3/10 and 7/10 of the height; date: dashes across the middle.
    screens_.environment.now = [] { return QDateTime(QDate(2026, 3, 7), QTime(9, 5, 30)); };
    ScreenObject tm = Digits(160, 44, 0, 0);
    tm.ByteParam = 2;
    ObjectImage& clock = Image(tm);
    Draw(DrawLEDRefresh, tm, clock);
    const int ccw = (160 - 7 * 4 - 4) / 8, colonX = (ccw + 4) * 2 + 2 + (ccw - t) / 2;
    EXPECT_EQ(clock.picture().pixelColor(colonX + 2, hs * 3 / 10 + 2), C(kRed));
    EXPECT_EQ(clock.picture().pixelColor(colonX + 2, hs * 7 / 10 + 2), C(kRed));
    EXPECT_EQ(clock.picture().pixelColor(colonX + 2, hs / 2), C(kBlue));
    tm.ByteParam = 1;
    tm.Width = 200;
    ObjectImage& calendar = Image(tm);
    Draw(DrawLEDRefresh, tm, calendar);
    const int dcw = (200 - 9 * 4 - 4) / 10, dashX = (dcw + 4) * 4 + 2;
    EXPECT_EQ(calendar.picture().pixelColor(dashX + dcw / 2, hs / 2 + 2), C(kRed));
    EXPECT_EQ(calendar.picture().pixelColor(dashX + dcw / 2, 5), C(kBlue));
}

TEST_F(GaugeDrawingTest, DigitsWithoutCellsAndTransparentBackground)
{
    ScreenObject o = Digits(60, 30, 0, 0);
    o.Flag2 = 1;
    ObjectImage& img = Image(o);
    img.setTag(5);
    Draw(DrawLEDRefresh, o, img);
    for (QPoint p : {QPoint(0, 0), QPoint(30, 15), QPoint(59, 29)})
        EXPECT_EQ(img.picture().pixelColor(p), C(kBlue)) << At(p);
    EXPECT_TRUE(img.transparent());
    EXPECT_EQ(img.transparentColor(), C(kBlue));

    // Gaps wider than the object leave no room for cells: the background only.
    ScreenObject tight = Digits(60, 30, 2, 0);
    tight.Word2 = 200;
    ObjectImage& none = Image(tight);
    none.setTag(88);
    Draw(DrawLEDRefresh, tight, none);
    for (int x = 0; x < 60; x += 5)
        EXPECT_EQ(none.picture().pixelColor(x, 15), C(kBlue)) << x;
}

// ---- Pointer hand -------------------------------------------------------------------------------------------

TEST_F(GaugeDrawingTest, ScaleColorAndPointAngle)
{
    struct Case { std::uint32_t colour; double factor; std::uint32_t result; };
    const Case cases[] = {
        {0x808080, 0.5, 0x404040},
        {0x0000FF, 0.7, 0x0000B2}, // 178.5 rounds to the even 178
        {0x0A141E, 1.2, 0x0C1824},
        {0xC8FFC8, 1.2, 0xF0FFF0}, // limited to 255
        {0x123456, 0.0, 0x000000},
        {clBtnShadow, 1.0, ColorToProject(ProjectColor(clBtnShadow))},
    };
    for (const Case& k : cases)
        EXPECT_EQ(ScaleColor(k.colour, k.factor), k.result) << std::hex << k.colour << " x " << k.factor;

    EXPECT_DOUBLE_EQ(PointAngle(1, 0), 0);
    EXPECT_DOUBLE_EQ(PointAngle(0, 1), std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(PointAngle(-1, 0), std::numbers::pi);
    EXPECT_DOUBLE_EQ(PointAngle(0, -1), -std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(PointAngle(-1, -1), -3 * std::numbers::pi / 4);
}

TEST_F(GaugeDrawingTest, HandAngleOverTheRange)
{
    struct Case { std::int64_t value, minimum, maximum; int start; bool ccw; double theta; };
    const Case cases[] = {
        {25, 0, 100, 0, false, 270}, {25, 0, 100, 0, true, 90},   {0, 0, 100, 0, false, 360},
        {100, 0, 100, 0, false, 0},  {150, 0, 100, 0, false, 0},  {5, 10, 110, 0, false, 360},
        {60, 10, 110, 0, true, 180}, {0, 0, 100, -90, true, -90}, {0, 0, 100, 45, false, 315},
        // An empty range counts as a range of 1.
        {7, 7, 7, 0, true, 0},       {8, 7, 7, 0, true, 360},
    };
    for (const Case& k : cases)
        EXPECT_DOUBLE_EQ(HandAngle(k.value, k.minimum, k.maximum, k.start, k.ccw), k.theta)
            << k.value << " in " << k.minimum << ".." << k.maximum << " start " << k.start << (k.ccw ? " ccw" : "");
}

TEST_F(GaugeDrawingTest, HandPointsShadesAndHub)
{
    // A 100 x 100 hand around (50, 50) with a base 6 pixels either side of its axis and a 10-pixel tail.
    const std::uint32_t colour = 0x00C8C8; // olive-yellow: 200 red and green
    const QColor full = C(colour), dark = C(ScaleColor(colour, 0.5)), mid = C(ScaleColor(colour, 0.7));
    struct Case { int value; QPoint tip; QPoint side; };
    // The tip direction, and the unit step to the clockwise side of the axis (on screen).
    const Case cases[] = {
        {25, {1, 0}, {0, 1}},   // 0 degrees: right
        {0, {0, -1}, {1, 0}},   // 90: up
        {75, {-1, 0}, {0, -1}}, // 180: left
        {50, {0, 1}, {-1, 0}},  // 270: down
    };
    const QPoint centre(50, 50);
    for (const Case& k : cases) {
        ScreenObject o = Object(skHand, 100, 100);
        o.Param2 = 0;
        o.Param1 = 100;
        o.Word3 = 6;
        o.Word4 = 0;
        o.ByteParam = 10;
        o.Word1 = 0x0100; // pen 1, no hub
        o.Color1 = colour;
        ObjectImage& img = Image(o);
        img.setTag(k.value);
        Draw(HandRefresh, o, img);
        const QImage& p = img.picture();
        const std::string what = "value " + std::to_string(k.value);
        // The tip reaches to R - 5 = 45 pixels; the other three directions stay black.
        EXPECT_NE(p.pixelColor(centre + k.tip * 40), QColor(Qt::black)) << what;
        EXPECT_EQ(p.pixelColor(centre + k.tip * 47), QColor(Qt::black)) << what;
        for (QPoint away : {QPoint(-k.tip.x(), -k.tip.y()) * 30, k.side * 30, k.side * -30})
            EXPECT_EQ(p.pixelColor(centre + away), QColor(Qt::black)) << what << " towards " << At(away);
        // Clockwise of the axis the darker half, the other way the full colour; behind the centre the tail.
        EXPECT_EQ(p.pixelColor(centre + k.tip * 15 + k.side * 2), dark) << what;
        EXPECT_EQ(p.pixelColor(centre + k.tip * 15 - k.side * 2), full) << what;
        EXPECT_EQ(p.pixelColor(centre - k.tip * 5), mid) << what;
        EXPECT_TRUE(img.transparent());
        EXPECT_EQ(img.transparentColor(), QColor(Qt::black));
    }

    // The hub: discs lightening by a fifth each step towards the centre, starting from Color2 x 1.2.
    ScreenObject o = Object(skHand, 100, 100);
    o.Param1 = 100;
    o.Word1 = 0x0108; // hub radius 8
    o.Color1 = colour;
    o.Color2 = 0x282828; // 40
    ObjectImage& img = Image(o);
    img.setTag(0);
    Draw(HandRefresh, o, img);
    const QImage& hub = img.picture();
    EXPECT_EQ(hub.pixelColor(50, 43).red(), 48); // 40 x 1.2, the outer ring
    EXPECT_GT(hub.pixelColor(50, 46).red(), hub.pixelColor(50, 43).red());
    EXPECT_GT(hub.pixelColor(50, 50).red(), hub.pixelColor(50, 46).red());
    EXPECT_EQ(hub.pixelColor(50, 50).red(), hub.pixelColor(50, 50).blue());
}

// ---- Sector ring gauge --------------------------------------------------------------------------------------

TEST_F(GaugeDrawingTest, FanArcLengthOverTheRange)
{
    struct Case { std::int64_t value, minimum, maximum; int span, degrees; };
    const Case cases[] = {
        {50, 0, 100, 180, 90}, {0, 0, 100, 180, 0},   {100, 0, 100, 180, 180}, {500, 0, 100, 180, 180},
        {5, 10, 110, 180, 0},  {60, 10, 110, 270, 135},
        {1, 0, 4, 90, 22},     {3, 0, 4, 90, 68}, // 22.5 and 67.5 round to even
        {10, 10, 10, 180, 0},  {11, 10, 10, 180, 180},                   // empty range: 1
        {50, 0, 100, 0, 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(FanArcLength(k.value, k.minimum, k.maximum, k.span), k.degrees)
            << k.value << " in " << k.minimum << ".." << k.maximum << " over " << k.span;
}

// A sector gauge of 200 x 200 from start to end degrees over the constant range 0..100, its value in registers.
ScreenObject Fan(WordImage& registers, int start, int end, int value)
{
    ScreenObject o;
    o.Kind = skFan;
    o.Width = 200;
    o.Height = 200;
    o.AreaFormat = 0;
    o.Address = 50;
    o.Param2 = 0;
    o.Param1 = 100;
    o.Word1 = static_cast<std::uint16_t>(start);
    o.Word2 = static_cast<std::uint16_t>(end);
    o.Word3 = 200 << 8;       // no high zone (200 % of the span), no low zone
    o.Word4 = 20;             // ring from 0.88 to 0.68
    o.Color1 = kGrey;
    o.Color2 = kGreen;
    o.Text2.Assign(QString::asprintf("%06X%06X%06X00%d%02X%02X", kRed, kYellow, kBlue, 0, 0, 0).toStdString());
    o.Text1.Assign("***");
    registers.set(0, 50, static_cast<std::uint16_t>(value));
    return o;
}

// A point in the middle of the ring at degrees (0 left, 90 top, 180 right), centre raised by raise pixels.
QPoint Ring(double degrees, int raise = 0)
{
    const double k = 0.78;
    return QPoint(static_cast<int>(std::lround(100 * (1 - k * std::cos(Rad(degrees))))),
                  static_cast<int>(std::lround(100 * (1 - k * std::sin(Rad(degrees))) - raise)));
}

TEST_F(GaugeDrawingTest, FanFillsItsShareOfTheSpan)
{
    struct Case { int start, end, value; bool fromEnd; std::vector<double> filled, empty; };
    const Case cases[] = {
        {0, 180, 50, false, {5, 45, 85}, {95, 135, 175}},
        {0, 180, 50, true, {95, 135, 175}, {5, 45, 85}},
        {0, 180, 0, false, {}, {5, 90, 175}},
        {0, 180, 100, false, {5, 90, 175}, {}},
        {30, 150, 25, false, {35, 55}, {65, 120}},
        // An end before the start leaves nothing to fill.
        {150, 30, 100, false, {}, {40, 90, 140}},
    };
    for (const Case& k : cases) {
        ScreenObject o = Fan(runtime_.registers, k.start, k.end, k.value);
        o.ByteParam = k.fromEnd ? 1 : 0;
        o.Flag1 = 1;
        ObjectImage& img = Image(o);
        Draw(FanRefresh, o, img);
        const std::string what = std::to_string(k.start) + ".." + std::to_string(k.end) + " value "
            + std::to_string(k.value) + (k.fromEnd ? " from the end" : "");
        for (double a : k.filled)
            EXPECT_EQ(img.picture().pixelColor(Ring(a)), C(kGreen)) << what << " at " << a;
        for (double a : k.empty) {
            const bool inSpan = k.end > k.start && a >= k.start && a <= k.end;
            EXPECT_EQ(img.picture().pixelColor(Ring(a)), C(inSpan ? kGrey : clWhite)) << what << " at " << a;
        }
        EXPECT_EQ(img.picture().pixelColor(100, 100), C(clWhite)) << what;
        EXPECT_TRUE(img.transparent());
    }
}

TEST_F(GaugeDrawingTest, FanZoneColours)
{
    struct Case { int high, low, value; std::uint32_t colour; };
    const Case cases[] = {
        {80, 20, 90, kRed},    {80, 20, 80, kRed},   {80, 20, 50, kGreen},
        {80, 20, 20, kYellow}, {80, 20, 10, kYellow}, {0, 0, 50, kRed},
    };
    for (const Case& k : cases) {
        ScreenObject o = Fan(runtime_.registers, 0, 180, k.value);
        o.Word3 = static_cast<std::uint16_t>((k.high << 8) | k.low);
        ObjectImage& img = Image(o);
        Draw(FanRefresh, o, img);
        EXPECT_EQ(img.picture().pixelColor(Ring(5)), C(k.colour))
            << "zones " << k.low << "/" << k.high << " value " << k.value;
    }
}

TEST_F(GaugeDrawingTest, FanRedrawsOnlyWhenItsArcChangesAndBlinks)
{
    ScreenObject o = Fan(runtime_.registers, 0, 180, 50);
    ObjectImage& img = Image(o);
    Draw(FanRefresh, o, img);
    EXPECT_EQ(o.Text1.View(), "90");
    img.picture().setPixelColor(Ring(45), Qt::magenta);
    runtime_.registers.set(0, 50, 50);
    Draw(FanRefresh, o, img);
    EXPECT_EQ(img.picture().pixelColor(Ring(45)), QColor(Qt::magenta));
    runtime_.registers.set(0, 50, 51);
    Draw(FanRefresh, o, img);
    EXPECT_EQ(img.picture().pixelColor(Ring(45)), C(kGreen));

    // A blinking high zone: hidden for counts 1..9, shown for 10..20, hidden again from 0.
    ScreenObject b = Fan(runtime_.registers, 0, 180, 95);
    b.Word3 = (80 << 8) | 20;
    b.Text2.Assign(QString::asprintf("%06X%06X%06X10000000", kRed, kYellow, kBlue).toStdString());
    b.State = 1;
    ObjectImage& blink = Image(b);
    blink.setTag(0);
    for (int call = 1; call <= 22; ++call) {
        Draw(FanRefresh, b, blink);
        const int count = call <= 20 ? call : call - 21;
        EXPECT_EQ(blink.tag(), count) << "call " << call;
        EXPECT_EQ(blink.picture().pixelColor(Ring(45)), C(count >= 10 ? kRed : clWhite)) << "call " << call;
    }
    // The low zone's own flag is clear: a low value does not blink, though the counter runs.
    runtime_.registers.set(0, 50, 10);
    Draw(FanRefresh, b, blink);
    EXPECT_EQ(blink.picture().pixelColor(Ring(5)), C(kYellow));
}

TEST_F(GaugeDrawingTest, FanTicksRaisedCentreAndRegisterLimits)
{
    // Three major ticks (0, 90, 180) and one minor between each pair.
    ScreenObject o = Fan(runtime_.registers, 0, 180, 0);
    o.Text2.Assign(QString::asprintf("%06X%06X%06X00%d%02X%02X", kRed, kYellow, kMagenta, 1, 3, 1).toStdString());
    ObjectImage& img = Image(o);
    Draw(FanRefresh, o, img);
    auto rim = [](double degrees, double k) {
        return QPoint(static_cast<int>(std::lround(100 * (1 - k * std::cos(Rad(degrees))))),
                      static_cast<int>(std::lround(100 * (1 - k * std::sin(Rad(degrees))))));
    };
    for (double a : {0.0, 90.0, 180.0})
        EXPECT_TRUE(Near(img.picture(), rim(a, 0.97), C(kMagenta))) << "major tick at " << a;
    for (double a : {45.0, 135.0}) {
        EXPECT_TRUE(Near(img.picture(), rim(a, 0.92), C(kMagenta))) << "minor tick at " << a;
        EXPECT_FALSE(Near(img.picture(), rim(a, 0.98), C(kMagenta))) << "minor tick ends at 0.95, " << a;
    }
    EXPECT_FALSE(Near(img.picture(), rim(67.5, 0.92), C(kMagenta)));

    // From 180 to 360 degrees the centre moves up by half the width: the lower half ring fills the picture.
    ScreenObject lower = Fan(runtime_.registers, 180, 360, 100);
    ObjectImage& half = Image(lower);
    Draw(FanRefresh, lower, half);
    EXPECT_EQ(half.picture().pixelColor(Ring(270, 100)), C(kGreen));
    EXPECT_EQ(half.picture().pixelColor(Ring(200, 100)), C(kGreen));

    // 32-bit value and maximum from registers, low word first: 65536 of 131072 is half the span.
    ScreenObject wide = Fan(runtime_.registers, 0, 180, 0);
    wide.AreaFormat = 0x01;
    wide.Flag2 = 1;
    wide.Param1 = 60;
    runtime_.registers.set(0, 50, 0);
    runtime_.registers.set(0, 51, 1);
    runtime_.registers.set(0, 60, 0);
    runtime_.registers.set(0, 61, 2);
    ObjectImage& w = Image(wide);
    Draw(FanRefresh, wide, w);
    EXPECT_EQ(wide.Text1.View(), "90");
}

// ---- On the page --------------------------------------------------------------------------------------------

class GaugePageTest : public GaugeDrawingTest {
protected:
    void SetUp() override
    {
        GaugeDrawingTest::SetUp();
        model_ = BlankRunPage(runtime_);
    }
    std::unique_ptr<PageModel> model_;
};

TEST_F(GaugePageTest, GaugesFollowTheRegisters)
{
    ScreenObject& meter = model_->Objects[0];
    meter = Meter(300, 200, 0, 200, 2, MeterFields{});
    ScreenObject& digits = model_->Objects[1];
    digits = Digits(100, 44, 4, 0);
    digits.Left = 310;
    digits.Address = 41;
    ScreenObject& hand = model_->Objects[2];
    hand = Object(skHand, 100, 100);
    hand.Left = 310;
    hand.Top = 100;
    hand.Address = 42;
    hand.Param1 = 100;
    hand.Word3 = 6;
    hand.Word1 = 0x0100;
    hand.Color1 = kYellow;
    ScreenObject& fan = model_->Objects[3];
    fan = Fan(runtime_.registers, 0, 180, 0);
    fan.Left = 420;
    fan.Address = 43;
    auto form = std::make_unique<TOPDisplay>(screens_, *model_, nullptr);
    form->SetRefreshEnabled(false);
    form->Timer1Timer();
    EXPECT_EQ(form->Image(0)->hint(), "30");
    EXPECT_EQ(model_->Objects[3].Text1.View(), "0");

    runtime_.registers.set(0, 40, 100);
    runtime_.registers.set(0, 41, 8);
    runtime_.registers.set(0, 42, 25);
    runtime_.registers.set(0, 43, 50);
    form->Timer1Timer();
    EXPECT_EQ(form->Image(0)->hint(), "90");
    EXPECT_TRUE(Near(form->Image(0)->picture(), QPoint(150, 60), C(kRed)));
    // The last cell shows 8: its middle bar is lit.
    EXPECT_EQ(form->Image(1)->picture().pixelColor(SegmentCentre(Middle, 62, 22, 6, 40)), C(kRed));
    // The hand points right.
    EXPECT_NE(form->Image(2)->picture().pixelColor(90, 50), QColor(Qt::black));
    EXPECT_EQ(form->Image(2)->picture().pixelColor(50, 10), QColor(Qt::black));
    EXPECT_EQ(model_->Objects[3].Text1.View(), "90");
    EXPECT_EQ(form->Image(3)->picture().pixelColor(Ring(45)), C(kGreen));
}

} // namespace
