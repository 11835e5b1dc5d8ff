// Value objects drawn into their picture controls: fill, frame and bevel pixels, text cell positions from the
// size tables, transparency, numeric and state texts, dates and times.
#include "runtime/engine/project_header.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/screens/font_faces.h"
#include "runtime/screens/object_image.h"
#include "runtime/screens/screen_context.h"
#include "runtime/screens/system_colors.h"
#include "runtime/screens/value_drawing.h"
#include "tests/fixtures/recording_screen_environment.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

using namespace tarvo;

namespace {

constexpr std::uint32_t kYellow = 0x00FFFF; // 0x00BBGGRR
constexpr std::uint32_t kBlue = 0xFF0000;

class ValueDrawingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallFontSubstitutions();
        screens_.environment.languageLines = nullptr;
        page_ = std::make_unique<QWidget>();
        page_->resize(400, 300);
    }
    void TearDown() override { texts_.reset(); }

    // An object of kind k at 100 x 30 with a yellow face, blue text and font size index 3 (9 pt, 6 x 12 cells).
    ScreenObject Object(int kind)
    {
        ScreenObject o;
        o.Kind = static_cast<std::uint8_t>(kind);
        o.Width = 100;
        o.Height = 30;
        o.Color1 = kYellow;
        o.Color2 = kBlue;
        o.Word2 = 3 << 8;
        return o;
    }
    ObjectImage& Image(const ScreenObject& o, int slot = 1)
    {
        auto* image = new ObjectImage(slot, page_.get());
        image->setGeometry(o.Left, o.Top, o.Width, o.Height);
        image->canvas().setFont(MakeObjectFont(QStringLiteral("宋体"), 9, 0));
        return *image;
    }
    // Bounding box of the pixels that are neither the face colour nor the frame rows and columns.
    static QRect Ink(const QImage& img, QColor face)
    {
        QRect box;
        for (int y = 2; y < img.height() - 2; ++y)
            for (int x = 2; x < img.width() - 2; ++x)
                if (img.pixelColor(x, y) != face)
                    box |= QRect(x, y, 1, 1);
        return box;
    }

    RuntimeContext runtime_;
    ScreenContext screens_{runtime_};
    std::unique_ptr<QWidget> page_;
    std::unique_ptr<ShortTextTable> texts_ = std::make_unique<ShortTextTable>();
};

TEST(ByteFaceTextTest, AlignmentCountsGbkBytes)
{
    struct Case { QString text; int bytes; };
    const Case cases[] = {
        {QString(), 0}, {QStringLiteral(" -12.50"), 7}, {QStringLiteral("温度"), 4}, {QStringLiteral("A温b"), 4},
        {QStringLiteral("℃"), 2},
    };
    for (const Case& k : cases)
        EXPECT_EQ(ByteFaceText(k.text).bytes, k.bytes) << k.text.toStdString();
}

TEST_F(ValueDrawingTest, NumericTextPlacedByTheSizeTables)
{
    struct Case { int alignment; std::uint32_t value; int expectedX; };
    // "123.45" is 6 cells of 6 pixels: left 3, centred (100 - 36) / 2, right 100 - 36 - 3.
    const Case cases[] = {{0, 12345, 3}, {1, 12345, 32}, {2, 12345, 61}};
    for (const Case& k : cases) {
        ScreenObject o = Object(skRegister);
        o.AreaFormat = 1;
        o.Word1 = (5 << 8) | 2;
        o.Word2 |= k.alignment << 4;
        ObjectImage& img = Image(o);
        img.setTag(static_cast<std::int32_t>(k.value));
        RegisterRefresh({screens_, o, img, 1, *texts_});
        const QRect ink = Ink(img.picture(), QColor(Qt::yellow));
        ASSERT_TRUE(ink.isValid());
        EXPECT_NEAR(ink.left(), k.expectedX, 2) << k.alignment;
        EXPECT_NEAR(ink.right(), k.expectedX + 36, 3) << k.alignment;
        // Cell top at (30 - 12) / 2 = 9; the ink stays inside the 12-pixel cell.
        EXPECT_GE(ink.top(), 9 - 2);
        EXPECT_LE(ink.bottom(), 9 + 12 + 2);
        // Frame style 0: the frame is drawn in the face colour.
        EXPECT_EQ(img.picture().pixelColor(0, 0), QColor(Qt::yellow));
        EXPECT_EQ(img.picture().pixelColor(99, 29), QColor(Qt::yellow));
    }
}

TEST_F(ValueDrawingTest, RightAlignedTextWiderThanTheObjectStartsAtThree)
{
    ScreenObject o = Object(skRegister);
    o.Width = 30;
    o.AreaFormat = 1;
    o.Word1 = (9 << 8);
    o.Word2 |= 2 << 4;
    ObjectImage& img = Image(o);
    img.setTag(123456789);
    RegisterRefresh({screens_, o, img, 1, *texts_});
    EXPECT_NEAR(Ink(img.picture(), QColor(Qt::yellow)).left(), 3, 2);
}

TEST_F(ValueDrawingTest, FramesAndBevels)
{
    // Black frame.
    ScreenObject o = Object(skRegister);
    o.Word2 |= 1 << 12;
    o.Word1 = 5 << 8;
    ObjectImage& a = Image(o);
    a.setTag(0);
    RegisterRefresh({screens_, o, a, 1, *texts_});
    EXPECT_EQ(a.picture().pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(a.picture().pixelColor(99, 29), QColor(Qt::black));
    EXPECT_EQ(a.picture().pixelColor(1, 1), QColor(Qt::yellow));

    // Sunken bevel: shadow top-left, white bottom-right, inner dark shadow and scroll-bar colour.
    o.Word2 = (3 << 8) | (2 << 12);
    ObjectImage& b = Image(o);
    RegisterRefresh({screens_, o, b, 1, *texts_});
    const QImage& p = b.picture();
    EXPECT_EQ(p.pixelColor(5, 0), ProjectColor(clBtnShadow));
    EXPECT_EQ(p.pixelColor(0, 5), ProjectColor(clBtnShadow));
    EXPECT_EQ(p.pixelColor(5, 1), ProjectColor(cl3DDkShadow));
    EXPECT_EQ(p.pixelColor(5, 29), QColor(Qt::white));
    EXPECT_EQ(p.pixelColor(99, 5), QColor(Qt::white));
    EXPECT_EQ(p.pixelColor(5, 28), ProjectColor(clScrollBar));
    EXPECT_EQ(p.pixelColor(98, 5), ProjectColor(clScrollBar));
    EXPECT_EQ(p.pixelColor(2, 2), QColor(Qt::yellow));

    // A button of style 2 gets the raised bevel.
    ScreenObject k = Object(skFunKey);
    k.Word2 = (3 << 8) | (2 << 12);
    k.Text1.Assign("OK");
    ObjectImage& c = Image(k);
    FunKeyRefresh({screens_, k, c, 1, *texts_});
    EXPECT_EQ(c.picture().pixelColor(5, 0), ProjectColor(clScrollBar));
    EXPECT_EQ(c.picture().pixelColor(5, 1), QColor(Qt::white));
    EXPECT_EQ(c.picture().pixelColor(5, 29), ProjectColor(cl3DDkShadow));
    EXPECT_EQ(c.picture().pixelColor(5, 28), ProjectColor(clBtnShadow));
}

TEST_F(ValueDrawingTest, GradientButtonRunsFromTheFaceToWhite)
{
    ScreenObject k = Object(skFunKey);
    k.Word2 = (3 << 8) | (3 << 12);
    k.Color1 = 0x000080; // dark red
    ObjectImage& c = Image(k);
    FunKeyRefresh({screens_, k, c, 1, *texts_});
    const QImage& p = c.picture();
    EXPECT_NEAR(p.pixelColor(2, 15).red(), 0x80, 4);
    EXPECT_LT(p.pixelColor(2, 15).green(), 8);
    EXPECT_GT(p.pixelColor(97, 15).green(), 0xF0);
    EXPECT_GT(p.pixelColor(97, 15).red(), 0xF0);
    EXPECT_EQ(p.pixelColor(2, 5), p.pixelColor(2, 25)); // horizontal: same colour down a column
}

TEST_F(ValueDrawingTest, HighlightTransparencyAndThinning)
{
    runtime_.header = ProjectHeader(std::array<std::uint8_t, 128>{});
    std::array<std::uint8_t, 128> bytes{};
    bytes[27] = 0x00; bytes[28] = 0x80; bytes[29] = 0x00; // green highlight
    runtime_.header = ProjectHeader(bytes);
    ScreenObject o = Object(skRegister);
    o.State = 1;
    o.Word1 = 5 << 8;
    o.Word3 = 1; // transparent face
    ObjectImage& img = Image(o);
    img.setTag(8);
    screens_.core.settings.FontOptimize = false;
    RegisterRefresh({screens_, o, img, 1, *texts_});
    EXPECT_EQ(img.picture().pixelColor(10, 3), QColor(0, 0x80, 0));
    EXPECT_TRUE(img.transparent());
    EXPECT_EQ(img.transparentColor(), QColor(0, 0x80, 0));
    // Thinned: only the face and the font colour remain inside the frame.
    for (int y = 1; y < 29; ++y)
        for (int x = 1; x < 99; ++x) {
            const QColor c = img.picture().pixelColor(x, y);
            ASSERT_TRUE(c == QColor(0, 0x80, 0) || c == QColor(Qt::blue)) << x << "," << y;
        }
    // A character string's transparent colour is Color1 even while highlighted.
    ScreenObject s = Object(skChText);
    s.State = 1;
    s.Word3 = 1;
    ObjectImage& si = Image(s);
    si.setHint(QStringLiteral("AB"));
    ChTextRefresh({screens_, s, si, 1, *texts_});
    EXPECT_EQ(si.transparentColor(), QColor(Qt::yellow));
}

TEST_F(ValueDrawingTest, DisabledObjectsShowAsterisks)
{
    ScreenObject o = Object(skRegister);
    o.Word1 = 5 << 8;
    o.Word2 |= 0; // left
    ObjectImage& img = Image(o);
    img.setEnabled(false);
    RegisterRefresh({screens_, o, img, 1, *texts_});
    // Five asterisks: 30 pixels of cells from x = 3.
    const QRect ink = Ink(img.picture(), QColor(Qt::yellow));
    EXPECT_NEAR(ink.left(), 3, 2);
    EXPECT_NEAR(ink.right(), 3 + 30, 3);
}

TEST_F(ValueDrawingTest, StateTexts)
{
    const int slot = 150;
    const int base = ListTextBase(slot);
    for (int k = 0; k < 20; ++k) {
        (*texts_)[base + k + 1].Assign(std::string("S").append(std::to_string(k)).append("0001").c_str());
        (*texts_)[base + 20 + k + 1].Assign(
            std::string("E").append(std::to_string(k)).append("000").append(std::to_string(k % 10)).c_str());
    }
    (*texts_)[base + 3].Assign("Run0000"); // a zero line number is stripped too
    EXPECT_EQ(StateText(screens_, *texts_, slot, 5, 0), QStringLiteral("S5"));
    EXPECT_EQ(StateText(screens_, *texts_, slot, 5, 1), QStringLiteral("E5"));
    EXPECT_EQ(StateText(screens_, *texts_, slot, 2, 0), QStringLiteral("Run"));
    EXPECT_EQ(StateText(screens_, *texts_, slot, 20, 0), QString());     // past the slot's states
    EXPECT_EQ(StateText(screens_, *texts_, 100, 0, 0), QString());       // not a list slot
    EXPECT_EQ(StateText(screens_, *texts_, 255, 0, 0), QString());       // its block lies past the table
    const fixtures::LanguageLinesFrom lines(
        [](int file, int line) { return QStringLiteral("L%1-%2").arg(file).arg(line); });
    screens_.environment.languageLines = &lines;
    EXPECT_EQ(StateText(screens_, *texts_, slot, 5, 2), QStringLiteral("L3-1"));
    EXPECT_EQ(StateText(screens_, *texts_, slot, 7, 3), QStringLiteral("L4-7"));
    EXPECT_EQ(StateText(screens_, *texts_, slot, 0, 3), QStringLiteral("L4-1")); // line 0 falls back to line 1

    // 20 states and a register of 45 shows state 5 ("S5": two cells from x = 3).
    ScreenObject o = Object(skDText);
    o.AreaFormat = 20;
    ObjectImage& img = Image(o, slot);
    img.setTag(45);
    DTextRefresh({screens_, o, img, slot, *texts_});
    QRect ink = Ink(img.picture(), QColor(Qt::yellow));
    EXPECT_NEAR(ink.right(), 3 + 12, 3);

    // No states: an empty face, no failure.
    o.AreaFormat = 0;
    ObjectImage& none = Image(o, slot);
    DTextRefresh({screens_, o, none, slot, *texts_});
    EXPECT_FALSE(Ink(none.picture(), QColor(Qt::yellow)).isValid());
}

TEST_F(ValueDrawingTest, DateAndTimeTexts)
{
    const QDate d(2024, 3, 5); // a Tuesday
    EXPECT_EQ(FormatDateText(d, 0, false, 0), QStringLiteral("2024年03月5日"));
    EXPECT_EQ(FormatDateText(d, 1, false, 0), QStringLiteral("2024-03-05"));
    EXPECT_EQ(FormatDateText(d, 2, false, 0), QStringLiteral("03/05/2024"));
    EXPECT_EQ(FormatDateText(d, 3, false, 0), QStringLiteral("2024/03/05"));
    EXPECT_EQ(FormatDateText(d, 1, true, 0), QStringLiteral("星期二 2024-03-05"));
    EXPECT_EQ(FormatDateText(QDate(2024, 3, 3), 1, true, 1), QStringLiteral("SUN 2024-03-03"));
    const QTime t(7, 4, 9);
    EXPECT_EQ(FormatTimeText(t, 0), QStringLiteral("7时04分09秒"));
    EXPECT_EQ(FormatTimeText(t, 1), QStringLiteral("7时04分"));
    EXPECT_EQ(FormatTimeText(t, 2), QStringLiteral("7:04:09"));
    EXPECT_EQ(FormatTimeText(t, 3), QStringLiteral("7:04"));

    // A date in format 0 counts GBK bytes for centring: "2024年03月5日" is 13 bytes of 6-pixel cells.
    screens_.environment.now = [] { return QDateTime(QDate(2024, 3, 5), QTime(7, 4, 9)); };
    ScreenObject o = Object(skDate);
    o.Width = 120;
    o.Word2 |= 1 << 4;
    ObjectImage& img = Image(o);
    DateTimeRefresh({screens_, o, img, 1, *texts_});
    EXPECT_NEAR(Ink(img.picture(), QColor(Qt::yellow)).left(), (120 - 13 * 6) / 2, 2);
    screens_.environment.now = [] { return QDateTime::currentDateTime(); };
}

TEST_F(ValueDrawingTest, TextObjectColourAndVisibilityBits)
{
    ScreenObject o = Object(skText);
    o.Text1.Assign("Hi");
    o.Flag2 = 1;
    o.Flag3 = 1;
    o.Param1 = 0x0000FF; // red face while the bit is set
    o.Param2 = 0xFFFFFF;
    ObjectImage& img = Image(o);
    img.setTag(0);
    img.show();
    TextRefresh({screens_, o, img, 1, *texts_});
    EXPECT_FALSE(img.isVisibleTo(page_.get()));
    EXPECT_EQ(img.picture().pixelColor(1, 1), QColor(Qt::yellow));
    img.setTag(1);
    TextRefresh({screens_, o, img, 1, *texts_});
    EXPECT_TRUE(img.isVisibleTo(page_.get()));
    EXPECT_EQ(img.picture().pixelColor(1, 1), QColor(Qt::red));
    // Language 3 takes the line of Language3.bin; a missing line draws an empty face.
    runtime_.registers.set(SystemArea::Area, SystemArea::Language, 2);
    o.Word1 = 9;
    TextRefresh({screens_, o, img, 1, *texts_});
    EXPECT_FALSE(Ink(img.picture(), QColor(Qt::red)).isValid());
    runtime_.registers.set(SystemArea::Area, SystemArea::Language, 0);
}

} // namespace
