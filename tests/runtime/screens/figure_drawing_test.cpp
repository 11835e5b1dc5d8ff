// Figures drawn into their picture controls: panel frames and gradients, the pipe elbow's corners, the scale's
// ticks by orientation, the ellipse, the grid and the text picture's language band; and the page form drawing
// them at creation, moving and hiding them by their registers.
#include "runtime/engine/project_header.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/screens/figure_drawing.h"
#include "runtime/screens/font_faces.h"
#include "runtime/screens/object_image.h"
#include "runtime/screens/page_form.h"
#include "runtime/screens/screen_context.h"
#include "runtime/screens/system_colors.h"
#include "tests/runtime/screens/drawing_test_support.h"

#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <set>

using namespace tarvo;
using namespace tarvo::drawing_test;

namespace {

// Images are parented to one page widget, which owns and deletes them, so every image a test makes
// lives until the fixture is destroyed.
class FigureDrawingTest : public DrawingFixture {
protected:
    // The run directory is a fresh temporary folder, so the picture file the text test saves is
    // found there and removed afterwards.
    void SetUp() override
    {
        ASSERT_TRUE(runDir_.isValid());
        runtime_.state.RunDirectory = runDir_.path();
        page_ = std::make_unique<QWidget>();
        page_->resize(400, 300);
    }

    // Objects sit at the position given by SizedObject's last two arguments, 10 and 20.
    static ScreenObject Object(int kind, int w, int h) { return SizedObject(kind, w, h, 10, 20); }
    // Each call makes a new image at the object's geometry and fills it magenta first, so any
    // pixel the routine leaves untouched reads as magenta. The routine gets the screens, the
    // object, the image, the value 1 and the text table as one DrawTarget.
    ObjectImage& Draw(void (*routine)(const DrawTarget&), ScreenObject& o)
    {
        auto* image = new ObjectImage(1, page_.get());
        image->setGeometry(o.Left, o.Top, o.Width, o.Height);
        image->picture().fill(Qt::magenta);
        routine({screens_, o, *image, 1, *texts_});
        return *image;
    }

    QTemporaryDir runDir_;
    std::unique_ptr<QWidget> page_;
    std::unique_ptr<ShortTextTable> texts_ = std::make_unique<ShortTextTable>();
};

// Five major ticks over 101 pixels are 25 apart (100 / 4); four minor ticks between each pair make
// 4 × 5 + 1 = 21 positions, 5 pixels apart.
TEST_F(FigureDrawingTest, ScaleTickPositionsSpreadOverTheLength)
{
    const ScaleTicks ticks = ScaleTickPositions(5, 4, 101);
    EXPECT_EQ(ticks.major, (std::vector<int>{0, 25, 50, 75, 100}));
    ASSERT_EQ(ticks.all.size(), 21u);
    for (int g = 0; g < 21; ++g)
        EXPECT_EQ(ticks.all[static_cast<std::size_t>(g)], g * 5);
    // One major tick has nothing to divide and none has nothing at all: neither draws a tick.
    for (const int majors : {1, 0}) {
        EXPECT_TRUE(ScaleTickPositions(majors, 3, 101).major.empty()) << majors;
        EXPECT_TRUE(ScaleTickPositions(majors, 3, 101).all.empty()) << majors;
    }
}

TEST_F(FigureDrawingTest, ScaleOfFiveMajorAndFourMinorTicksByOrientation)
{
    struct Case {
        int orientation;
        int w, h;
    };
    // Orientations 0 and 1 run across a 101 by 21 object, 2 and 3 down a 21 by 101 one; Address
    // holds the major count, AreaFormat the minor count, and Color2 draws the lines.
    for (const Case c : {Case{0, 101, 21}, Case{1, 101, 21}, Case{2, 21, 101}, Case{3, 21, 101}}) {
        ScreenObject o = Object(skDrawPicture25, c.w, c.h);
        o.Word1 = static_cast<std::uint16_t>(c.orientation);
        o.Address = 5;
        o.AreaFormat = 4;
        o.Color1 = kYellow;
        o.Color2 = kBlue;
        ObjectImage& image = Draw(DrawPicture25Refresh, o);
        const QImage& p = image.picture();
        const bool across = c.orientation <= 1;
        // Count the tick lines crossing a line near the short side's far end (full ticks only) and one near the
        // side where the minor ticks start (every tick).
        auto countAt = [&](int depth) {
            // Counts the distinct positions along the length where the line colour is found at the
            // given depth.
            std::set<int> found;
            for (int i = 0; i < 101; ++i) {
                const QPoint at = across ? QPoint(i, depth) : QPoint(depth, i);
                if (p.pixelColor(at) == C(kBlue))
                    found.insert(i);
            }
            return found.size();
        };
        // Orientations 0 and 2 keep the axis at depth 0, so minors reach depth 2 but only majors
        // reach 17; orientations 1 and 3 put the axis at the far edge, which swaps the two depths.
        const int minorSide = (c.orientation == 0 || c.orientation == 2) ? 2 : 17;
        const int majorOnly = (c.orientation == 0 || c.orientation == 2) ? 17 : 2;
        EXPECT_EQ(countAt(majorOnly), 5u) << "orientation " << c.orientation;
        EXPECT_EQ(countAt(minorSide), 21u) << "orientation " << c.orientation;
        // The axis line lies along its edge; the background is the see-through key.
        const QPoint axis = c.orientation == 0 ? QPoint(3, 0) : c.orientation == 1 ? QPoint(3, 20)
                          : c.orientation == 2 ? QPoint(0, 3) : QPoint(20, 3);
        EXPECT_EQ(p.pixelColor(axis), C(kBlue)) << "orientation " << c.orientation;
        // The see-through key is the complement of the line colour, so it never matches a tick or
        // the axis.
        EXPECT_TRUE(image.transparent());
        EXPECT_EQ(image.transparentColor(), C(~kBlue & 0xFFFFFF));
    }
}

TEST_F(FigureDrawingTest, ScaleWithoutAxisAndWithOneOrNoTick)
{
    // One major tick and Word3 = 1 leave neither ticks nor axis.
    ScreenObject o = Object(skDrawPicture25, 101, 21);
    o.Address = 1;
    o.AreaFormat = 4;
    o.Color2 = kBlue;
    o.Word3 = 1;   // no axis line
    const QImage bare = Draw(DrawPicture25Refresh, o).picture();
    EXPECT_NE(bare.pixelColor(0, 15), C(kBlue));   // no tick at the start
    EXPECT_NE(bare.pixelColor(50, 0), C(kBlue));   // no axis
    // One major tick or none: the axis line alone.
    o.Word3 = 0;
    // Address carries the major count; with one or none the axis still appears at y = 0 but
    // nothing appears at depths 15 or 5.
    for (const int majors : {1, 0}) {
        o.Address = majors;
        const QImage p = Draw(DrawPicture25Refresh, o).picture();
        EXPECT_EQ(p.pixelColor(50, 0), C(kBlue)) << majors;
        EXPECT_NE(p.pixelColor(0, 15), C(kBlue)) << majors;
        EXPECT_NE(p.pixelColor(0, 5), C(kBlue)) << majors;
    }
}

TEST_F(FigureDrawingTest, PanelsPlainGradientTransparentAndFramed)
{
    // Panel kind 20: Color2 draws a one-pixel frame, Color1 fills, and the picture is opaque.
    ScreenObject plain = Object(skDrawPicture20, 60, 40);
    plain.Color1 = kYellow;
    plain.Color2 = kBlue;
    ObjectImage& a = Draw(DrawPicture20Refresh, plain);
    EXPECT_EQ(a.picture().pixelColor(0, 10), C(kBlue));
    EXPECT_EQ(a.picture().pixelColor(59, 39), C(kBlue));
    EXPECT_EQ(a.picture().pixelColor(30, 20), C(kYellow));
    EXPECT_FALSE(a.transparent());

    ScreenObject gradient = plain;
    gradient.AreaFormat = 1;   // top to bottom, from line colour to fill colour
    const QImage g = Draw(DrawPicture20Refresh, gradient).picture();
    // Only that the two ends of the gradient differ is checked, not its shades.
    EXPECT_NE(g.pixelColor(30, 1), g.pixelColor(30, 38));

    ScreenObject see = gradient;
    see.Word3 = 1;   // transparent: the gradient is skipped
    // Word3 = 1 fills with Color1 and makes Color1 the see-through key.
    ObjectImage& t = Draw(DrawPicture20Refresh, see);
    EXPECT_EQ(t.picture().pixelColor(30, 20), C(kYellow));
    EXPECT_TRUE(t.transparent());
    EXPECT_EQ(t.transparentColor(), C(kYellow));

    struct Pixel {
        int x, y;
        std::uint32_t colour;
    };
    const int w = 60, h = 40;
    ScreenObject sunken = plain;
    // Kind 21 is sunken: shadow, dark shadow and black on the left and top edges, white then two
    // pixels of Color2 on the right and bottom, with Color1 inside.
    sunken.Kind = skDrawPicture21;
    sunken.Color2 = kRed;
    const QImage s = Draw(DrawPicture20Refresh, sunken).picture();
    for (const Pixel px : {Pixel{0, 10, clBtnShadow}, Pixel{1, 10, cl3DDkShadow}, Pixel{2, 10, 0},
                           Pixel{10, 0, clBtnShadow}, Pixel{10, 2, 0}, Pixel{w - 1, 10, 0xFFFFFF},
                           Pixel{w - 2, 10, kRed}, Pixel{w - 3, 10, kRed}, Pixel{10, h - 1, 0xFFFFFF},
                           Pixel{10, h - 3, kRed}, Pixel{30, 20, kYellow}})
        EXPECT_EQ(s.pixelColor(px.x, px.y), C(px.colour)) << "sunken " << px.x << "," << px.y;
    ScreenObject raised = sunken;
    // Kind 22 is raised: Color2 and white on the left, and black, dark shadow and shadow inwards
    // from the right and bottom.
    raised.Kind = skDrawPicture22;
    const QImage r = Draw(DrawPicture20Refresh, raised).picture();
    for (const Pixel px : {Pixel{0, 10, kRed}, Pixel{1, 10, kRed}, Pixel{2, 10, 0xFFFFFF},
                           Pixel{w - 1, 10, 0}, Pixel{w - 2, 10, cl3DDkShadow}, Pixel{w - 3, 10, clBtnShadow},
                           Pixel{10, h - 1, 0}, Pixel{10, h - 3, clBtnShadow}})
        EXPECT_EQ(r.pixelColor(px.x, px.y), C(px.colour)) << "raised " << px.x << "," << px.y;
}

TEST_F(FigureDrawingTest, ElbowCornersClearTheirQuarter)
{
    const int w = 40, h = 30;   // arms 20 wide and 15 high
    struct Case {
        int corner;
        QPoint cleared;      // inside the cleared quarter
        QPoint verticalArm;  // inside the vertical arm only
        QPoint horizontalArm;
    };
    const Case cases[] = {
        {0, {5, 25}, {30, 25}, {5, 7}},
        {1, {5, 5}, {30, 5}, {5, 22}},
        {2, {30, 5}, {10, 5}, {30, 22}},
        {3, {30, 25}, {10, 25}, {30, 7}},
    };
    for (const Case& c : cases) {
        // Corners 0 to 3 clear the bottom-left, top-left, top-right and bottom-right 20 by 15
        // quarter in turn, while both arms keep their colour.
        const QImage elbow = ConduitTieInSculpt(w, h, c.corner, kRed, kBlue);
        EXPECT_EQ(elbow.pixelColor(c.cleared), QColor(Qt::white)) << c.corner;
        EXPECT_NE(elbow.pixelColor(c.verticalArm), QColor(Qt::white)) << c.corner;
        EXPECT_NE(elbow.pixelColor(c.horizontalArm), QColor(Qt::white)) << c.corner;
    }
    // White pipes are painted just off white so that they stay visible.
    const QImage white = ConduitTieInSculpt(w, h, 0, 0xFFFFFF, 0xFFFFFF);
    // The arm at (30, 25) is 0xFFFFFE rather than white, since white is the see-through key.
    EXPECT_EQ(white.pixelColor(30, 25), C(0xFFFFFE));
    // An unknown corner leaves nothing but the see-through white.
    const QImage blank = ConduitTieInSculpt(w, h, 7, kRed, kBlue);
    for (const QPoint at : {QPoint(5, 5), QPoint(30, 25), QPoint(20, 15)})
        EXPECT_EQ(blank.pixelColor(at), QColor(Qt::white));

    // Kind 28 draws through the panel routine with AreaFormat as the corner: corner 1 clears the
    // top-left quarter, and white is the key.
    ScreenObject o = Object(skDrawPicture28, w, h);
    o.AreaFormat = 1;
    o.Color1 = kBlue;
    o.Color2 = kRed;
    ObjectImage& image = Draw(DrawPicture20Refresh, o);
    EXPECT_TRUE(image.transparent());
    EXPECT_EQ(image.transparentColor(), QColor(Qt::white));
    EXPECT_EQ(image.picture().pixelColor(5, 5), QColor(Qt::white));
}

TEST_F(FigureDrawingTest, EllipseFilledHollowAndOfNoSize)
{
    // Kind 26 goes through the scale routine: Color1 fills the ellipse and Color2 outlines it.
    ScreenObject o = Object(skDrawPicture26, 60, 40);
    o.Color1 = kGreen;
    o.Color2 = kBlue;   // the see-through key is its complement, yellow
    ObjectImage& filled = Draw(DrawPicture25Refresh, o);
    EXPECT_EQ(filled.picture().pixelColor(30, 20), C(kGreen));
    EXPECT_EQ(filled.picture().pixelColor(1, 1), C(kYellow));   // outside: the see-through key
    // Word3 = 1 draws the outline only, so the key colour shows inside.
    o.Word3 = 1;
    ObjectImage& hollow = Draw(DrawPicture25Refresh, o);
    EXPECT_EQ(hollow.picture().pixelColor(30, 20), C(kYellow));
    ScreenObject none = Object(skDrawPicture26, 0, 0);
    Draw(DrawPicture25Refresh, none);   // nothing to draw, nothing to fail
}

TEST_F(FigureDrawingTest, GridLinesAndBorder)
{
    // Param1 colours the border, Word2 sets its width, Color2 draws the lines and Color1 fills;
    // Address rows and AreaFormat columns divide the 60 and 80 pixels into 20-pixel cells.
    ScreenObject o = Object(skGrid, 80, 60);
    o.Color1 = kYellow;
    o.Color2 = kBlue;
    o.Param1 = kRed;
    o.Word2 = 1;
    o.Address = 3;      // rows: lines at y = 20 and 40
    o.AreaFormat = 4;   // columns: lines at x = 20, 40, 60
    const QImage g = Draw(GridRefresh, o).picture();
    EXPECT_EQ(g.pixelColor(10, 20), C(kBlue));
    EXPECT_EQ(g.pixelColor(10, 40), C(kBlue));
    EXPECT_EQ(g.pixelColor(60, 10), C(kBlue));
    EXPECT_EQ(g.pixelColor(10, 10), C(kYellow));
    EXPECT_EQ(g.pixelColor(0, 10), C(kRed));    // border
    EXPECT_EQ(g.pixelColor(79, 10), C(kRed));

    o.Word2 = 3;        // a wide border kept inside the object
    const QImage wide = Draw(GridRefresh, o).picture();
    // A 3-pixel border still reaches the outermost pixels, x 79 and y 59.
    EXPECT_EQ(wide.pixelColor(0, 10), C(kRed));
    EXPECT_EQ(wide.pixelColor(79, 10), C(kRed));
    EXPECT_EQ(wide.pixelColor(10, 59), C(kRed));

    o.Word3 = 1;        // lines only
    o.Address = 0;
    o.AreaFormat = 1;   // no row and no column line, and no division by zero
    const QImage bare = Draw(GridRefresh, o).picture();
    // With Word3 = 1 there is neither fill nor border at the edge, so the magenta laid down by
    // Draw remains.
    EXPECT_EQ(bare.pixelColor(0, 10), QColor(Qt::magenta));
}

TEST_F(FigureDrawingTest, TextPictureTakesTheBandOfTheLanguage)
{
    const int w = 30, h = 10;
    // Four bands of 10 rows stacked in one bitmap, one colour per language.
    QImage bands(w, 4 * h, QImage::Format_RGB32);
    const Qt::GlobalColor colours[4] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    for (int l = 0; l < 4; ++l)
        QPainter(&bands).fillRect(0, l * h, w, h, colours[l]);
    runtime_.state.CurrentPage = 7;
    // The file name joins page 7 and Word4 3 as P7_3.Bmp in the run directory.
    ASSERT_TRUE(bands.save(QDir(runDir_.path()).filePath("P7_3.Bmp"), "BMP"));
    ScreenObject o = Object(skStaticText, w, h);
    o.Word4 = 3;
    o.Color1 = kRed;
    for (int language = 0; language < 4; ++language) {
        // The language register in the system area picks which band is copied into the 30 by 10
        // picture.
        runtime_.registers.set(SystemArea::Area, SystemArea::Language, static_cast<std::uint16_t>(language));
        auto* image = new ObjectImage(1, page_.get());
        image->setGeometry(0, 0, w, h);
        StaticTextRefresh({screens_, o, *image, 1, *texts_}, 7);
        EXPECT_EQ(image->picture().pixelColor(15, 5), QColor(colours[language])) << language;
        EXPECT_TRUE(image->transparent());
    }
    // Without its file the picture stays empty, and the transparency still applies.
    o.Word4 = 4;
    o.ByteParam = 1;
    auto* missing = new ObjectImage(1, page_.get());
    missing->setGeometry(0, 0, w, h);
    StaticTextRefresh({screens_, o, *missing, 1, *texts_}, 7);
    // With no P7_4 file the picture reads white at its centre.
    EXPECT_EQ(missing->picture().pixelColor(15, 5), QColor(Qt::white));
    EXPECT_FALSE(missing->transparent());
}

// ---- On the page -------------------------------------------------------------------------------------------

class FigurePageTest : public FigureDrawingTest {
protected:
    // The base SetUp runs first, so the run directory is set before the blank page model is made
    // from the runtime.
    void SetUp() override
    {
        FigureDrawingTest::SetUp();
        model_ = BlankRunPage(runtime_);
    }
    std::unique_ptr<PageModel> model_;
};

TEST_F(FigurePageTest, FiguresDrawnAtCreationMoveByRegisterAndHideByBit)
{
    // Word3's high nibble picks area 2 for the move registers. Flag1 and Param1 name the x offset
    // register 10, Flag2 and Param2 the y offset register 11, and Flag3 with Address ties
    // visibility to relay 5 of relay area 0.
    ScreenObject& panel = AddObject(*model_, 0, skDrawPicture20, 100, 100, 40, 30);
    panel.Color1 = kYellow;
    panel.Color2 = kBlue;
    panel.Word3 = 2 << 4;   // move registers in area 2
    panel.Flag1 = 1;
    panel.Param1 = 10;
    panel.Flag2 = 1;
    panel.Param2 = 11;
    panel.Flag3 = 1;
    panel.Address = 5;
    ScreenObject& scale = AddObject(*model_, 1, skDrawPicture25, 10, 10, 101, 21);
    scale.Address = 5;
    scale.AreaFormat = 4;
    scale.Color2 = kBlue;
    ScreenObject& grid = AddObject(*model_, 2, skGrid, 200, 10, 40, 40);
    grid.Word2 = 1;
    grid.Address = 2;
    grid.Color1 = kYellow;
    grid.Color2 = kBlue;
    grid.Param1 = kRed;
    // The bit is on before the first tick, so the panel starts shown.
    runtime_.relays.set(0, 5, true);
    auto form = QuietForm(screens_, *model_);
    form->show();
    form->Timer1Timer();
    // The scale's tick at x 25 and the grid's row line at y 20 (40 / 2) show that the figures were
    // drawn when the form was created.
    EXPECT_EQ(form->Image(1)->picture().pixelColor(25, 15), C(kBlue));
    EXPECT_EQ(form->Image(2)->picture().pixelColor(10, 20), C(kBlue));

    struct Move {
        std::int16_t dx, dy;
    };
    // Offsets are signed 16-bit words stored as their unsigned bits, and each is added to the
    // design position of 100, 100.
    for (const Move m : {Move{-10, 0}, Move{0, 25}, Move{7, -3}}) {
        runtime_.registers.set(2, 10, static_cast<std::uint16_t>(m.dx));
        runtime_.registers.set(2, 11, static_cast<std::uint16_t>(m.dy));
        form->Timer1Timer();
        EXPECT_EQ(form->Image(0)->pos(), QPoint(100 + m.dx, 100 + m.dy));
        const QImage shot = form->grab().toImage();
        // In a grab of the form, the panel's centre shows the fill and its left edge the frame at
        // the moved place.
        EXPECT_EQ(shot.pixelColor(100 + m.dx + 20, 100 + m.dy + 15), C(kYellow));
        EXPECT_EQ(shot.pixelColor(100 + m.dx, 100 + m.dy + 15), C(kBlue));
    }
    // Clearing the bit hides the panel on the next tick, and setting it shows the panel again.
    runtime_.relays.set(0, 5, false);
    form->Timer1Timer();
    EXPECT_TRUE(form->Image(0)->isHidden());
    runtime_.relays.set(0, 5, true);
    form->Timer1Timer();
    EXPECT_FALSE(form->Image(0)->isHidden());
}

TEST_F(FigurePageTest, AMoveAndTheVisibilityBitChangingTogetherAreBothShown)
{
    ScreenObject& panel = AddObject(*model_, 0, skDrawPicture23, 100, 100, 40, 30);
    panel.Word3 = 0;
    panel.Flag1 = 1;
    panel.Param1 = 10;
    panel.Flag3 = 1;
    panel.Address = 5;
    // Word3 = 0 puts the move register in area 0; the value 6 with the bit off starts the panel
    // hidden.
    runtime_.registers.set(0, 10, 6);
    auto form = QuietForm(screens_, *model_);
    form->Timer1Timer();
    EXPECT_TRUE(form->Image(0)->isHidden());
    // The register steps back by one while the bit comes on: the old key (register + bit) would not change.
    runtime_.registers.set(0, 10, 5);
    runtime_.relays.set(0, 5, true);
    form->Timer1Timer();
    EXPECT_FALSE(form->Image(0)->isHidden());
    // The x offset of 5 puts the panel at 105.
    EXPECT_EQ(form->Image(0)->pos(), QPoint(105, 100));
}

} // namespace
