#include "runtime/core/lcd_display.h"

#include <QImage>
#include <gtest/gtest.h>

namespace tarvo {
namespace {

QImage Render(TLcdDisplay& lcd)
{
    QImage image(lcd.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    lcd.render(&image);
    return image;
}

// Which of the seven segments (top, upper left, upper right, middle, lower left, lower right, bottom) are lit in
// the digit cell at `left`, `top`, read at each segment's centre.
std::string LitSegments(const QImage& image, const TLcdDisplay& lcd, int left, int top)
{
    const int w = lcd.DigitWidth();
    const int h = lcd.DigitHeight();
    const int l = lcd.DigitLineWidth();
    const int hh = h / 2;
    const QPoint centres[7] = {{w / 2, l / 2},          {l / 2, hh / 2},         {w - 1 - l / 2, hh / 2},
                               {w / 2, hh},             {l / 2, hh + hh / 2},    {w - 1 - l / 2, hh + hh / 2},
                               {w / 2, h - 1 - l / 2}};
    std::string lit;
    for (const QPoint& c : centres) {
        const QColor colour = image.pixelColor(left + c.x(), top + c.y());
        if (colour == lcd.LightOnColor())
            lit += '1';
        else if (colour == lcd.LightOffColor())
            lit += '0';
        else
            lit += '?';
    }
    return lit;
}

TEST(LcdDisplayTest, DefaultsAndEachDigitLightsItsSegments)
{
    TLcdDisplay lcd;
    EXPECT_EQ(lcd.size(), QSize(168, 36));
    EXPECT_EQ(lcd.NumDigits(), 6);
    EXPECT_EQ(lcd.BackgroundColor(), QColor(128, 128, 0));
    EXPECT_EQ(lcd.LightOnColor(), QColor(0, 255, 0));
    EXPECT_EQ(lcd.LightOffColor(), QColor(0, 128, 0));

    // Cell 28 wide, the digit 20 x 30 placed 4 from the cell's left, 3 from the top.
    const char* expected[10] = {"1110111", "0010010", "1011101", "1011011", "0111010",
                                "1101011", "1101111", "1010010", "1111111", "1111011"};
    for (int digit = 0; digit <= 9; ++digit) {
        SCOPED_TRACE(digit);
        lcd.SetValue(digit);
        const QImage image = Render(lcd);
        // Five leading zeros, then the digit.
        EXPECT_EQ(LitSegments(image, lcd, 4, 3), expected[0]);
        EXPECT_EQ(LitSegments(image, lcd, 5 * 28 + 4, 3), expected[digit]);
        // Between the cells only background.
        EXPECT_EQ(image.pixelColor(5 * 28 + 1, 18), lcd.BackgroundColor());
    }
}

TEST(LcdDisplayTest, DigitCountPadsOrCutsTheValue)
{
    TLcdDisplay lcd;
    lcd.resize(40, 30);
    lcd.SetDigitWidth(15);
    lcd.SetDigitHeight(25);
    lcd.SetNumDigits(2);
    const int cell = 20;
    const int left = (cell - 15) / 2;
    const int top = (30 - 25) / 2;
    struct Case { int value; const char* first; const char* second; };
    const Case cases[] = {
        {5, "1110111", "1101011"},       // "05"
        {2024, "1011101", "1110111"},    // "20": digits beyond the count are not drawn
        {37, "1011011", "1010010"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        lcd.SetValue(c.value);
        const QImage image = Render(lcd);
        EXPECT_EQ(LitSegments(image, lcd, left, top), c.first);
        EXPECT_EQ(LitSegments(image, lcd, cell + left, top), c.second);
    }
}

TEST(LcdDisplayTest, NegativeValueShowsOnlyTheBackground)
{
    TLcdDisplay lcd;
    lcd.SetValue(-12);
    const QImage image = Render(lcd);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixelColor(x, y), lcd.BackgroundColor()) << x << "," << y;
}

TEST(LcdDisplayTest, ColourChangeRedrawsTheImagesAndAValueChangeDoesNot)
{
    TLcdDisplay lcd;
    qint64 keys[10];
    for (int d = 0; d < 10; ++d)
        keys[d] = lcd.DigitImage(d).cacheKey();
    lcd.SetValue(42);
    for (int d = 0; d < 10; ++d)
        EXPECT_EQ(lcd.DigitImage(d).cacheKey(), keys[d]);

    lcd.SetLightOnColor(Qt::red);
    for (int d = 0; d < 10; ++d)
        EXPECT_NE(lcd.DigitImage(d).cacheKey(), keys[d]);
    lcd.SetNumDigits(2);
    const QImage image = Render(lcd);
    // "42": the upper left segment of the 4 takes the new colour.
    const int left = (84 - 20) / 2;
    EXPECT_EQ(image.pixelColor(left + 2, 3 + 7), QColor(Qt::red));
    EXPECT_EQ(LitSegments(image, lcd, left, 3), "0111010");
}

TEST(LcdDisplayTest, SegmentsAreSeparatedByABackgroundGap)
{
    // The background pen outlines every segment, so the top and upper-left segments of an 8 do not touch at the
    // corner pixel they share.
    TLcdDisplay lcd;
    const QImage& eight = lcd.DigitImage(8);
    EXPECT_EQ(eight.pixelColor(0, 0), lcd.BackgroundColor());
    EXPECT_EQ(eight.pixelColor(10, 2), lcd.LightOnColor());
}

} // namespace
} // namespace tarvo
