// Indicators drawn into their picture controls: lamp shapes and colours, rows of lamps, text and picture lamps,
// bar lengths and fills, state pictures chosen by state, flow blocks by phase; and the page form drawing them
// from the controller images.
#include "runtime/engine/project_header.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/screens/font_faces.h"
#include "runtime/screens/indicator_drawing.h"
#include "runtime/screens/object_image.h"
#include "runtime/screens/page_form.h"
#include "runtime/screens/picture_effects.h"
#include "runtime/screens/screen_context.h"
#include "runtime/screens/system_colors.h"
#include "tests/fixtures/recording_screen_environment.h"
#include "tests/runtime/screens/drawing_test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

using namespace tarvo;
using namespace tarvo::drawing_test;

namespace {


class IndicatorDrawingTest : public DrawingFixture {
protected:
    void SetUp() override
    {
        standIn_.picture = Solid(16, 8, Qt::green);
        screens_.environment.mainWindow = &standIn_;
        ASSERT_TRUE(runDir_.isValid());
        runtime_.state.RunDirectory = runDir_.path();
        page_ = std::make_unique<QWidget>();
        page_->resize(400, 300);
    }

    static ScreenObject Object(int kind, int w, int h) { return SizedObject(kind, w, h, 10, 20); }
    // A picture control as the page form makes it; a lamp's picture starts filled with its transparent key.
    ObjectImage& Image(const ScreenObject& o, QColor prefill = Qt::magenta)
    {
        auto* image = new ObjectImage(1, page_.get());
        image->setGeometry(o.Left, o.Top, o.Width, o.Height);
        image->picture().fill(prefill);
        return *image;
    }
    void Draw(void (*routine)(const DrawTarget&), ScreenObject& o, ObjectImage& image)
    {
        routine({screens_, o, image, 1, *texts_});
    }
    void WritePicture(int number, const QImage& img)
    {
        ASSERT_TRUE(img.save(QDir(runDir_.path()).filePath(QString::number(number) + ".Bmp"), "BMP"));
    }

    QTemporaryDir runDir_;
    std::unique_ptr<QWidget> page_;
    std::unique_ptr<ShortTextTable> texts_ = std::make_unique<ShortTextTable>();
    fixtures::StandInPicture standIn_;
};

// ---- Lamps -------------------------------------------------------------------------------------------------

TEST_F(IndicatorDrawingTest, LampOnAndOffColoursAndShapes)
{
    // On: pen Color1 (red), brush Color2 (blue). Off: the other way round.
    struct Case { int shape; std::int32_t tag; bool inverted; bool lit; };
    const Case cases[] = {
        {0, 0, false, false}, {0, 1, false, true}, {0, 32, false, true},
        {0, 0, true, true},   {0, 32, true, false},
        {1, 0, false, false}, {1, 4, false, true}, {1, 0, true, true},
    };
    for (const Case& k : cases) {
        ScreenObject o = Object(skLamp, 40, 30);
        o.ByteParam = static_cast<std::uint8_t>(k.shape);
        o.Flag2 = k.inverted;
        o.Color1 = kRed;
        o.Color2 = kBlue;
        ObjectImage& img = Image(o);
        img.setTag(k.tag);
        Draw(LampRefresh, o, img);
        const QImage& p = img.picture();
        const QColor pen = C(k.lit ? kRed : kBlue), brush = C(k.lit ? kBlue : kRed);
        const std::string what = "shape " + std::to_string(k.shape) + " tag " + std::to_string(k.tag)
            + (k.inverted ? " inverted" : "");
        EXPECT_EQ(p.pixelColor(20, 15), brush) << what;
        EXPECT_EQ(p.pixelColor(0, 15), pen) << what;
        if (k.shape == 0) {
            // The ellipse leaves the corners to the transparent key.
            EXPECT_EQ(p.pixelColor(0, 0), QColor(Qt::magenta)) << what;
            EXPECT_EQ(p.pixelColor(39, 29), QColor(Qt::magenta)) << what;
        } else {
            EXPECT_EQ(p.pixelColor(0, 0), pen) << what;
            EXPECT_EQ(p.pixelColor(39, 29), pen) << what;
        }
    }
}

TEST_F(IndicatorDrawingTest, RowOfLampsByBits)
{
    // Three lamps (q = 2) with gap 4 in 100 pixels: 30 wide at x = 0, 34 and 68.
    struct Case { std::int32_t tag; bool inverted; std::array<bool, 3> lit; };
    const Case cases[] = {
        {0b000, false, {false, false, false}},
        {0b101, false, {true, false, true}},
        {0b010, false, {false, true, false}},
        {0b101, true, {false, true, false}},
        {0b000, true, {true, true, true}},
    };
    for (const int shape : {2, 3}) {
        for (const Case& k : cases) {
            ScreenObject o = Object(skLamp, 100, 20);
            o.ByteParam = static_cast<std::uint8_t>(0x20 | shape);
            o.Word4 = 4;
            o.Flag2 = k.inverted;
            o.Color1 = kRed;
            o.Color2 = kBlue;
            ObjectImage& img = Image(o);
            img.setTag(k.tag);
            Draw(LampRefresh, o, img);
            const QImage& p = img.picture();
            for (int i = 0; i < 3; ++i) {
                const int x = i * 34;
                const QColor pen = C(k.lit[i] ? kRed : kBlue), brush = C(k.lit[i] ? kBlue : kRed);
                EXPECT_EQ(p.pixelColor(x + 15, 10), brush) << "shape " << shape << " lamp " << i << " tag " << k.tag;
                EXPECT_EQ(p.pixelColor(x, 10), pen) << "shape " << shape << " lamp " << i;
                EXPECT_EQ(p.pixelColor(x + 29, 10), pen) << "shape " << shape << " lamp " << i;
            }
            // The gaps keep the transparent key.
            for (int x : {30, 33, 64, 67})
                EXPECT_EQ(p.pixelColor(x, 10), QColor(Qt::magenta)) << "shape " << shape << " x " << x;
        }
    }
}

TEST_F(IndicatorDrawingTest, RowOfOneLampFollowsItsBitWhereverItSits)
{
    // The loop keys a one-bit lamp with the bit in place (bit 3 gives 8): the lamp is on.
    ScreenObject o = Object(skLamp, 30, 20);
    o.ByteParam = 3;
    o.Color1 = kRed;
    o.Color2 = kBlue;
    ObjectImage& img = Image(o);
    img.setTag(8);
    Draw(LampRefresh, o, img);
    EXPECT_EQ(img.picture().pixelColor(15, 10), C(kBlue));
    img.setTag(0);
    Draw(LampRefresh, o, img);
    EXPECT_EQ(img.picture().pixelColor(15, 10), C(kRed));
}

TEST_F(IndicatorDrawingTest, TextLampShowsItsOnOrOffText)
{
    ScreenObject o = Object(skLamp, 120, 30);
    o.ByteParam = 4;
    o.Word3 = 3; // 9 pt, 12-pixel cells
    o.Color1 = kRed;
    o.Color2 = kYellow;
    o.Text1.Assign("OFF");
    o.Text2.Assign("RUNNING");
    // Glyph edges are smoothed: the ink is every pixel off the background, and its core is near the font colour.
    auto ink = [](const QImage& p, QColor background) {
        QRect box;
        for (int y = 1; y < p.height() - 1; ++y)
            for (int x = 1; x < p.width() - 1; ++x)
                if (p.pixelColor(x, y) != background)
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    auto greenest = [](const QImage& p, QRect box) {
        int g = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                g = std::max(g, p.pixelColor(x, y).green());
        return g;
    };
    auto leastGreen = [](const QImage& p, QRect box) {
        int g = 255;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                g = std::min(g, p.pixelColor(x, y).green());
        return g;
    };
    ObjectImage& img = Image(o);
    img.setTag(1);
    Draw(LampRefresh, o, img);
    // On: red text on yellow, framed in red, placed from x = 2 in the cell at (30 - 12) / 2.
    const QRect on = ink(img.picture(), C(kYellow));
    ASSERT_TRUE(on.isValid());
    EXPECT_EQ(img.picture().pixelColor(119, 15), C(kRed));
    EXPECT_EQ(img.picture().pixelColor(115, 15), C(kYellow));
    EXPECT_NEAR(on.left(), 2, 2);
    EXPECT_GE(on.top(), 9 - 2);
    EXPECT_LE(on.bottom(), 9 + 12 + 2);
    EXPECT_LT(leastGreen(img.picture(), on), 100);

    img.setTag(0);
    Draw(LampRefresh, o, img);
    // Off: yellow text on red, and the shorter text.
    EXPECT_EQ(img.picture().pixelColor(115, 15), C(kRed));
    const QRect off = ink(img.picture(), C(kRed));
    ASSERT_TRUE(off.isValid());
    EXPECT_NEAR(off.left(), 2, 2);
    EXPECT_LT(off.width(), on.width());
    EXPECT_GT(greenest(img.picture(), off), 150);
}

TEST_F(IndicatorDrawingTest, PictureLampShowsTheNumberedPictureStretched)
{
    WritePicture(7, Solid(4, 4, Qt::red));
    WritePicture(8, Solid(4, 4, Qt::blue));
    WritePicture(6, Solid(4, 4, Qt::yellow));
    struct Case { const char* offText; const char* onText; std::int32_t tag; QColor expected; };
    const Case cases[] = {
        {"7", "8", 0, Qt::red},
        {"7", "8", 1, Qt::blue},
        {"7", "lamp", 1, Qt::yellow},   // not a number: picture 6
    };
    for (const Case& k : cases) {
        ScreenObject o = Object(skLamp, 40, 30);
        o.ByteParam = 5;
        o.Text1.Assign(k.offText);
        o.Text2.Assign(k.onText);
        ObjectImage& img = Image(o);
        img.setTag(k.tag);
        Draw(LampRefresh, o, img);
        EXPECT_EQ(img.picture().pixelColor(0, 0), k.expected) << k.onText << " " << k.tag;
        EXPECT_EQ(img.picture().pixelColor(39, 29), k.expected) << k.onText << " " << k.tag;
        EXPECT_TRUE(img.transparent());
        EXPECT_EQ(img.transparentColor(), QColor(Qt::white));
    }
}

TEST_F(IndicatorDrawingTest, PictureLampWithoutItsFileKeepsWhatItShowed)
{
    WritePicture(7, Solid(4, 4, Qt::red));
    // A file that is not a picture and a file that is missing.
    QFile bad(QDir(runDir_.path()).filePath("9.Bmp"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    for (const char* onText : {"9", "10"}) {
        ScreenObject o = Object(skLamp, 40, 30);
        o.ByteParam = 5;
        o.Text1.Assign("7");
        o.Text2.Assign(onText);
        ObjectImage& img = Image(o);
        img.setTag(0);
        Draw(LampRefresh, o, img);
        ASSERT_EQ(img.picture().pixelColor(20, 15), QColor(Qt::red));
        img.setTag(1);
        Draw(LampRefresh, o, img);
        EXPECT_EQ(img.picture().pixelColor(20, 15), QColor(Qt::red)) << onText;
    }
}

// ---- Bars --------------------------------------------------------------------------------------------------

TEST_F(IndicatorDrawingTest, BarLengthAgainstValueAndRange)
{
    struct Case { std::int64_t value, minimum, maximum; int extent; int expected; };
    const Case cases[] = {
        {60, 10, 110, 100, 50},     // half way
        {5, 10, 110, 100, 0},       // below the minimum: empty
        {10, 10, 110, 100, 0},
        {110, 10, 110, 100, 100},   // at the maximum: full
        {500, 10, 110, 100, 100},   // beyond: full
        {1, 0, 2, 5, 2},            // 2.5 rounds to even
        {1, 0, 2, 3, 2},            // 1.5 rounds to even
        {5, 0, 4, 10, 10},          // beyond the maximum: held there
        {1, 0, 8, 20, 2},           // 2.5 rounds to 2
        {3, 0, 8, 20, 8},           // 7.5 rounds to 8
        {120, 100, 50, 40, 40},     // reversed range: range 1, any value above the minimum fills
        {100, 100, 50, 40, 0},
        {150, 100, 0, 40, 0},       // reversed with maximum 0: held at 0
        {70000, 0, 100000, 100, 70},
        {65500, -100, -50, 40, 0},  // a negative maximum gives no negative length
    };
    for (const Case& k : cases)
        EXPECT_EQ(BarLength(k.value, k.minimum, k.maximum, k.extent), k.expected)
            << k.value << " in " << k.minimum << ".." << k.maximum << " over " << k.extent;
}

TEST_F(IndicatorDrawingTest, BarFillsByDirection)
{
    // Value 60 in 10..110: half of the 100-pixel length. Colour 1 is the background, colour 2 the bar.
    struct Case { int direction; int w, h; QPoint inBar, outside; QPoint edge; bool outlined; };
    const Case cases[] = {
        {0, 40, 100, {20, 90}, {20, 45}, {20, 51}, false},  // upwards: bar from y = 51
        {1, 40, 100, {20, 10}, {20, 49}, {20, 48}, false},  // downwards: bar down to y = 48
        {2, 100, 40, {10, 20}, {55, 20}, {49, 20}, true},   // to the right, outlined in black up to x = 49
        {3, 100, 40, {90, 20}, {45, 20}, {51, 20}, false},  // to the left: from x = 51
    };
    for (const Case& k : cases) {
        ScreenObject o = Object(skVirgate, k.w, k.h);
        o.AreaFormat = 0x30; // area 3, 16-bit
        o.Address = 7;
        o.Param2 = 10;
        o.Param1 = 110;
        o.Word2 = static_cast<std::uint16_t>(k.direction << 8);
        o.Color1 = kYellow;
        o.Color2 = kBlue;
        runtime_.registers.set(3, 7, 60);
        ObjectImage& img = Image(o);
        Draw(VirgateRefresh, o, img);
        const QImage& p = img.picture();
        EXPECT_EQ(img.hint(), "50") << k.direction;
        EXPECT_EQ(p.pixelColor(k.inBar), C(kBlue)) << k.direction;
        EXPECT_EQ(p.pixelColor(k.outside), C(kYellow)) << k.direction;
        EXPECT_EQ(p.pixelColor(k.edge), k.outlined ? QColor(Qt::black) : C(kBlue)) << k.direction;
        // The sunken bevel.
        EXPECT_EQ(p.pixelColor(0, 0), C(clBtnShadow)) << k.direction;
        EXPECT_EQ(p.pixelColor(k.w - 1, k.h - 1), C(clWhite)) << k.direction;
        EXPECT_EQ(p.pixelColor(1, 1), C(cl3DDkShadow)) << k.direction;
    }
}

TEST_F(IndicatorDrawingTest, BarRedrawsOnlyWhenItsLengthChanges)
{
    ScreenObject o = Object(skVirgate, 40, 100);
    o.AreaFormat = 0x01; // area 0, 32-bit
    o.Address = 20;
    o.Flag1 = 1;         // maximum from register 30
    o.Word1 = 30;
    o.Flag3 = 1;         // minimum from register 40
    o.Word3 = 40;
    o.Color1 = kYellow;
    o.Color2 = kBlue;
    auto set32 = [this](int address, std::uint32_t v) {
        runtime_.registers.set(0, address, static_cast<std::uint16_t>(v & 0xFFFF));
        runtime_.registers.set(0, address + 1, static_cast<std::uint16_t>(v >> 16));
    };
    set32(30, 100000);
    set32(40, 0);
    set32(20, 70000);
    ObjectImage& img = Image(o);
    Draw(VirgateRefresh, o, img);
    EXPECT_EQ(img.hint(), "70");
    EXPECT_EQ(img.picture().pixelColor(20, 40), C(kBlue));
    EXPECT_EQ(img.picture().pixelColor(20, 25), C(kYellow));

    // Same length (70,200 is still 70 pixels): nothing is drawn.
    img.picture().setPixelColor(20, 50, Qt::red);
    set32(20, 70200);
    Draw(VirgateRefresh, o, img);
    EXPECT_EQ(img.picture().pixelColor(20, 50), QColor(Qt::red));

    set32(20, 20000);
    Draw(VirgateRefresh, o, img);
    EXPECT_EQ(img.hint(), "20");
    EXPECT_EQ(img.picture().pixelColor(20, 50), C(kYellow));
    EXPECT_EQ(img.picture().pixelColor(20, 90), C(kBlue));
}

TEST_F(IndicatorDrawingTest, BarStylesGradientsAndUnknownDirection)
{
    auto bar = [&](int direction, int style) -> ObjectImage& {
        ScreenObject o = Object(skVirgate, 40, 100);
        o.Address = 1;
        o.Param1 = 100;
        o.Word2 = static_cast<std::uint16_t>(direction << 8 | style);
        o.Color1 = kYellow;
        o.Color2 = kBlue;
        runtime_.registers.set(0, 1, 50);
        ObjectImage& img = Image(o);
        Draw(VirgateRefresh, o, img);
        return img;
    };
    // Style 8, upwards: the bar shades from colour 2 down its middle column to white at its sides; the
    // background from colour 1 at the top to white at the bottom.
    {
        const QImage& p = bar(0, 8).picture();
        EXPECT_EQ(p.pixelColor(20, 80), C(kBlue));
        EXPECT_EQ(p.pixelColor(39, 80).blue(), 255);
        EXPECT_GT(p.pixelColor(3, 80).red(), 200);
        const QColor top = p.pixelColor(20, 3), lower = p.pixelColor(20, 45);
        EXPECT_EQ(top.red(), 255);
        EXPECT_LT(top.blue(), lower.blue()); // yellow towards white
    }
    // Style 10 runs from white at the bar's top to colour 2 at its bottom.
    {
        const QImage& p = bar(0, 10).picture();
        EXPECT_GT(p.pixelColor(20, 52).red(), 200);
        EXPECT_LT(p.pixelColor(20, 97).red(), 20);
    }
    // Hatched style 2 keeps the background between its lines.
    {
        const QImage& p = bar(0, 2).picture();
        int blue = 0, yellow = 0;
        for (int y = 52; y < 97; ++y) {
            const QColor c = p.pixelColor(20, y);
            blue += c == C(kBlue);
            yellow += c == C(kYellow);
        }
        EXPECT_GT(blue, 0);
        EXPECT_GT(yellow, 0);
    }
    // A direction above 3 draws only the background and the bevel.
    {
        const QImage& p = bar(4, 0).picture();
        for (int y = 2; y < 98; y += 5)
            EXPECT_EQ(p.pixelColor(20, y), C(kYellow)) << y;
        EXPECT_EQ(p.pixelColor(0, 0), C(clBtnShadow));
    }
}

// ---- State pictures ----------------------------------------------------------------------------------------

TEST_F(IndicatorDrawingTest, StatePictureChosenByState)
{
    const Qt::GlobalColor colours[] = {Qt::red, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta, Qt::darkRed};
    // Pictures 0x001..0x004 for states 1..4; 0x0A1 and 0x0B1 for states 17 and 18.
    for (int n = 1; n <= 4; ++n)
        WritePicture(n, Solid(8, 8, colours[n - 1]));
    WritePicture(0xA1, Solid(8, 8, colours[4]));
    WritePicture(0xB1, Solid(8, 8, colours[5]));
    struct Case { int states; std::uint16_t value; QColor expected; };
    const Case cases[] = {
        {4, 0, Qt::red},
        {4, 1, Qt::blue},
        {4, 3, Qt::cyan},
        {4, 9, Qt::cyan},        // held at the last state
        {4, 0xFFFF, Qt::cyan},
        {20, 16, Qt::magenta},   // state 17: the first field of the second text
        {20, 17, Qt::darkRed},
        {20, 18, Qt::green},     // state 19 names picture 0x00Z: not a number, picture 0, missing: placeholder
    };
    for (const Case& k : cases) {
        ScreenObject o = Object(skBmp, 40, 30);
        o.AreaFormat = static_cast<std::uint8_t>(k.states);
        o.Word2 = 5 << 4; // area 5
        o.Address = 12;
        o.Word3 = 0x02;   // stretched
        o.Text1.Assign("001002003004");
        o.Text2.Assign("0A10B100Z");
        runtime_.registers.set(5, 12, k.value);
        ObjectImage& img = Image(o);
        Draw(BmpRefresh, o, img);
        EXPECT_EQ(img.picture().pixelColor(20, 15), k.expected) << k.states << " states, value " << k.value;
        EXPECT_EQ(img.picture().pixelColor(39, 29), k.expected) << k.states << " states, value " << k.value;
    }
}

TEST_F(IndicatorDrawingTest, StatePictureSizeTransparencyMovesAndVisibility)
{
    WritePicture(1, Solid(10, 10, Qt::red));
    ScreenObject o = Object(skBmp, 40, 30);
    o.AreaFormat = 2;
    o.Text1.Assign("001");
    o.Color1 = kRed;

    // Not stretched: the picture at its own size, the page showing through the rest.
    ObjectImage& plain = Image(o);
    Draw(BmpRefresh, o, plain);
    EXPECT_EQ(plain.picture().pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(plain.picture().pixelColor(20, 20).alpha(), 0);
    EXPECT_FALSE(plain.transparent());

    // Transparent in colour 1; the left edge moved by the signed word of register 50, the top by register 51.
    o.Word3 = 0x01 | 0x10;
    o.Word1 = 9;        // visibility relay bit
    o.Flag1 = 1;
    o.Param1 = 50;
    o.Flag2 = 1;
    o.Param2 = 51;
    runtime_.registers.set(0, 50, static_cast<std::uint16_t>(-5));
    runtime_.registers.set(0, 51, 7);
    page_->show();
    ObjectImage& moved = Image(o);
    Draw(BmpRefresh, o, moved);
    EXPECT_TRUE(moved.transparent());
    EXPECT_EQ(moved.transparentColor(), QColor(Qt::red));
    EXPECT_EQ(moved.pos(), QPoint(10 - 5, 20 + 7));
    EXPECT_FALSE(moved.isVisible());
    runtime_.relays.set(0, 9, true);
    Draw(BmpRefresh, o, moved);
    EXPECT_TRUE(moved.isVisible());
}

TEST_F(IndicatorDrawingTest, StatePictureWithoutMainWindowDrawsNothing)
{
    screens_.environment.mainWindow = nullptr;
    ScreenObject o = Object(skBmp, 40, 30);
    o.AreaFormat = 1;
    o.Word3 = 0x02;
    o.Text1.Assign("3E7"); // no such file
    ObjectImage& img = Image(o);
    Draw(BmpRefresh, o, img);
    EXPECT_EQ(img.picture().pixelColor(20, 15).alpha(), 0);
}

// ---- Flow blocks -------------------------------------------------------------------------------------------

TEST_F(IndicatorDrawingTest, FlowBlockGeometryByPhase)
{
    struct Case { int pipe, blocks, phase; int length; std::vector<int> starts; };
    const Case cases[] = {
        {90, 3, 0, 20, {1, 31, 61}},     // 20-pixel blocks every 30 pixels
        {90, 3, 1, 20, {11, 41, 71}},
        {90, 3, 2, 20, {21, 51, 81}},
        {100, 4, 1, 16, {9, 33, 57, 81}},
        {90, 0, 0, 0, {}},
        {10, 20, 0, 0, {}},              // blocks too small to draw
    };
    for (const Case& k : cases) {
        const FlowBlockLayout l = FlowBlockGeometry(k.pipe, k.blocks, k.phase);
        EXPECT_EQ(l.length, k.length) << k.pipe << "/" << k.blocks << " phase " << k.phase;
        EXPECT_EQ(l.starts, k.starts) << k.pipe << "/" << k.blocks << " phase " << k.phase;
    }
}

TEST_F(IndicatorDrawingTest, FlowBlocksPlacedFromTheirEdge)
{
    struct Case { int direction; int w, h; int phase; std::vector<QPoint> block; std::vector<QPoint> pipe; };
    const Case cases[] = {
        // From the left: blocks at 1..20, 31..50, 61..80.
        {1, 90, 20, 0, {{1, 10}, {20, 10}, {31, 10}, {80, 10}}, {{0, 10}, {21, 10}, {30, 10}, {85, 10}}},
        // From the right: at 69..88, 39..58, 9..28.
        {0, 90, 20, 0, {{88, 10}, {69, 10}, {9, 10}}, {{89, 10}, {68, 10}, {5, 10}}},
        // Phase 2 from the right: starts 21, 51, 81 give 49..68, 19..38, and -11..8.
        {0, 90, 20, 2, {{68, 10}, {49, 10}, {8, 10}}, {{69, 10}, {48, 10}, {12, 10}}},
        // Vertical from the top and from the bottom.
        {3, 20, 90, 0, {{10, 1}, {10, 20}, {10, 31}}, {{10, 0}, {10, 25}}},
        {2, 20, 90, 1, {{10, 78}, {10, 59}}, {{10, 79}, {10, 58}}},
    };
    for (const Case& k : cases) {
        ScreenObject o = Object(skFlowBlock, k.w, k.h);
        o.Word1 = static_cast<std::uint16_t>(k.direction);
        o.Word4 = 3;
        o.Color1 = kRed;
        o.Text2.Assign("00FF00FF0000FFFF00"); // pipe green, second pipe colour blue, border cyan
        ObjectImage& img = Image(o);
        img.setTag(k.phase);
        Draw(FlowBlockRefresh, o, img);
        for (QPoint b : k.block)
            EXPECT_EQ(img.picture().pixelColor(b), C(kRed)) << "direction " << k.direction << " at " << b.x()
                                                              << "," << b.y();
        for (QPoint b : k.pipe)
            EXPECT_EQ(img.picture().pixelColor(b), C(kGreen)) << "direction " << k.direction << " at " << b.x()
                                                                << "," << b.y();
    }
}

TEST_F(IndicatorDrawingTest, FlowBlockGradientBorderAndNoBlocks)
{
    ScreenObject o = Object(skFlowBlock, 90, 21);
    o.Word1 = 1;
    o.Word3 = 1; // gradient look
    o.Flag1 = 1; // border
    o.Word4 = 3;
    o.Color1 = kRed;
    o.Color2 = kYellow;
    o.Text2.Assign("00FF00FF0000FFFF00");
    ObjectImage& img = Image(o);
    img.setTag(0);
    Draw(FlowBlockRefresh, o, img);
    const QImage& p = img.picture();
    // A block shades from colour 1 along its middle row to colour 2 at its top and bottom; the pipe from
    // green along the middle to blue at its edges; the border in the third colour.
    EXPECT_EQ(p.pixelColor(10, 10), C(kRed));
    EXPECT_EQ(p.pixelColor(10, 1), C(kYellow));
    EXPECT_EQ(p.pixelColor(25, 10), C(kGreen));
    EXPECT_GT(p.pixelColor(25, 2).blue(), 150);
    EXPECT_EQ(p.pixelColor(0, 0), C(kCyan));
    EXPECT_EQ(p.pixelColor(89, 20), C(kCyan));

    // No blocks: only the pipe.
    o.Word3 = 0;
    o.Word4 = 0;
    ObjectImage& empty = Image(o);
    empty.setTag(0);
    Draw(FlowBlockRefresh, o, empty);
    for (int x = 0; x < 90; x += 7)
        EXPECT_EQ(empty.picture().pixelColor(x, 10), C(kGreen)) << x;
}

// ---- On the page -------------------------------------------------------------------------------------------

class IndicatorPageTest : public IndicatorDrawingTest {
protected:
    void SetUp() override
    {
        IndicatorDrawingTest::SetUp();
        model_ = BlankRunPage(runtime_);
    }
    ScreenObject& Add(int slot, int kind, int left, int top, int width, int height)
    {
        return AddObject(*model_, slot, kind, left, top, width, height);
    }
    std::unique_ptr<TOPDisplay> Form()
    {
        return QuietForm(screens_, *model_);
    }
    std::unique_ptr<PageModel> model_;
};

TEST_F(IndicatorPageTest, LampFollowsItsBitAndLetsThePageShowThrough)
{
    ScreenObject& l = Add(0, skLamp, 10, 10, 40, 40);
    l.AreaFormat = 0x03; // word area 0, bit 3
    l.Address = 100;
    l.Color1 = kRed;
    l.Color2 = kBlue;
    auto form = Form();
    form->Timer1Timer();
    QImage shot = form->grab().toImage();
    EXPECT_EQ(shot.pixelColor(30, 30), C(kRed));   // off: brush colour 1
    EXPECT_EQ(shot.pixelColor(11, 11), C(kCyan));  // the page beyond the ellipse

    runtime_.registers.set(0, 100, 1 << 3);
    form->Timer1Timer();
    shot = form->grab().toImage();
    EXPECT_EQ(shot.pixelColor(30, 30), C(kBlue));
    EXPECT_EQ(shot.pixelColor(11, 11), C(kCyan));
}

TEST_F(IndicatorPageTest, BarStatePictureAndFlowBlockFollowTheImages)
{
    WritePicture(1, Solid(8, 8, Qt::red));
    WritePicture(2, Solid(8, 8, Qt::blue));
    ScreenObject& bar = Add(0, skVirgate, 10, 10, 40, 100);
    bar.Address = 1;
    bar.Param1 = 100;
    bar.Color1 = kYellow;
    bar.Color2 = kBlue;
    ScreenObject& pic = Add(1, skBmp, 60, 10, 30, 30);
    pic.AreaFormat = 2;
    pic.Address = 2;
    pic.Word3 = 0x02;
    pic.Text1.Assign("001002");
    ScreenObject& flow = Add(2, skFlowBlock, 100, 10, 90, 20);
    flow.AreaFormat = 0x05; // word area 0, bit 5
    flow.Address = 3;
    flow.Word1 = 1;
    flow.Word4 = 3;
    flow.ByteParam = 1;     // a phase step every tick
    flow.Color1 = kRed;
    flow.Text2.Assign("00FF00FF0000FFFF00");
    auto form = Form();
    form->Timer1Timer();
    EXPECT_EQ(form->Image(0)->hint(), "0");
    EXPECT_EQ(form->Image(1)->picture().pixelColor(15, 15), QColor(Qt::red));
    EXPECT_EQ(form->Image(2)->picture().pixelColor(1, 10), C(kRed));

    runtime_.registers.set(0, 1, 75);
    runtime_.registers.set(0, 2, 1);
    runtime_.registers.set(0, 3, 1 << 5);
    form->Timer1Timer();
    EXPECT_EQ(form->Image(0)->hint(), "75");
    EXPECT_EQ(form->Image(0)->picture().pixelColor(20, 40), C(kBlue));
    EXPECT_EQ(form->Image(1)->picture().pixelColor(15, 15), QColor(Qt::blue));
    // Phase 1: the first block starts at 11.
    EXPECT_EQ(form->Image(2)->tag(), 1);
    EXPECT_EQ(form->Image(2)->picture().pixelColor(1, 10), C(kGreen));
    EXPECT_EQ(form->Image(2)->picture().pixelColor(11, 10), C(kRed));
}

} // namespace
