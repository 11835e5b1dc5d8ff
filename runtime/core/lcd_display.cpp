/*
 * Draws a row of seven-segment digits that show value_ zero-padded to numDigits_. BuildDigitImages
 * turns the kDigitSegments bit table into one lit or unlit colour per segment of each digit, then
 * paints each of the ten digits once into an image. Setters for digit size or colour go through
 * Rebuild, so the images follow them. Value and digit count only schedule a repaint. paintEvent
 * fills the background and places one digit image per character cell.
 */
#include "runtime/core/lcd_display.h"

#include <QPainter>
#include <QPolygon>
#include <algorithm>

namespace tarvo {
namespace {

// Lit segments per digit, bit k for segment k + 1 (top, upper left, upper right, middle, lower left, lower right,
// bottom).
constexpr std::array<std::uint8_t, 10> kDigitSegments = {
    0b1110111,   // 0: 1 2 3 5 6 7
    0b0100100,   // 1: 3 6
    0b1011101,   // 2: 1 3 4 5 7
    0b1101101,   // 3: 1 3 4 6 7
    0b0101110,   // 4: 2 3 4 6
    0b1101011,   // 5: 1 2 4 6 7
    0b1111011,   // 6: 1 2 4 5 6 7
    0b0100101,   // 7: 1 3 6
    0b1111111,   // 8
    0b1101111,   // 9: 1 2 3 4 6 7
};

} // namespace

TLcdDisplay::TLcdDisplay(QWidget* parent)
    : QWidget(parent), backgroundColor_(128, 128, 0), lightOnColor_(0, 255, 0), lightOffColor_(0, 128, 0)
{
    resize(168, 36);
    BuildDigitImages();
}

void TLcdDisplay::SetNumDigits(int digits)
{
    // Zero or negative counts become 1, so the division by numDigits_ in paintEvent always has a
    // nonzero divisor.
    numDigits_ = std::max(1, digits);
    update();
}

void TLcdDisplay::SetValue(int value)
{
    value_ = value;
    update();
}

void TLcdDisplay::SetDigitHeight(int height)
{
    digitHeight_ = std::max(2, height);
    Rebuild();
}

void TLcdDisplay::SetDigitWidth(int width)
{
    digitWidth_ = std::max(2, width);
    Rebuild();
}

void TLcdDisplay::SetBackgroundColor(const QColor& colour)
{
    backgroundColor_ = colour;
    Rebuild();
}

void TLcdDisplay::SetLightOnColor(const QColor& colour)
{
    lightOnColor_ = colour;
    Rebuild();
}

void TLcdDisplay::SetLightOffColor(const QColor& colour)
{
    lightOffColor_ = colour;
    Rebuild();
}

void TLcdDisplay::Rebuild()
{
    BuildDigitImages();
    update();
}

void TLcdDisplay::SetDigitSegments(int digit, const std::array<bool, 7>& lit)
{
    if (digit < 0 || digit > 9)
        return;
    for (int s = 0; s < 7; ++s)
        segments_[digit][s] = lit[s] ? lightOnColor_ : lightOffColor_;
}

void TLcdDisplay::BuildDigitImages()
{
    for (int d = 0; d < 10; ++d) {
        std::array<bool, 7> lit{};
        for (int s = 0; s < 7; ++s)
            lit[s] = (kDigitSegments[d] >> s) & 1;
        SetDigitSegments(d, lit);
    }

    const int w = digitWidth_;
    const int h = digitHeight_;
    const int l = digitLineWidth_;
    // hh is the middle line's y and hl half the line width, so the middle segment spans hh - hl to
    // hh + hl. Example with the defaults w 20, h 30, l 5: hh = 15, hl = 2, middle band from y 13
    // to 17.
    const int hh = h / 2;
    const int hl = l / 2;
    const std::array<QPolygon, 7> outlines = {
        QPolygon({QPoint(0, 0), QPoint(w - 1, 0), QPoint(w - l, l - 1), QPoint(l - 1, l - 1)}),
        QPolygon({QPoint(0, 0), QPoint(l - 1, l - 1), QPoint(l - 1, hh - hl), QPoint(0, hh)}),
        QPolygon({QPoint(w - 1, 0), QPoint(w - 1, hh), QPoint(w - l, hh - hl), QPoint(w - l, l - 1)}),
        QPolygon({QPoint(0, hh), QPoint(l - 1, hh - hl), QPoint(w - l, hh - hl), QPoint(w - 1, hh),
                  QPoint(w - l, hh + hl), QPoint(l - 1, hh + hl)}),
        QPolygon({QPoint(0, hh), QPoint(l - 1, hh + hl), QPoint(l - 1, h - l), QPoint(0, h - 1)}),
        QPolygon({QPoint(w - 1, hh), QPoint(w - 1, h - 1), QPoint(w - l, h - l), QPoint(w - l, hh + hl)}),
        QPolygon({QPoint(0, h - 1), QPoint(l - 1, h - l), QPoint(w - l, h - l), QPoint(w - 1, h - 1)}),
    };
    for (int d = 0; d < 10; ++d) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(backgroundColor_);
        QPainter p(&image);
        // Each segment is outlined in the background colour, which leaves a one-pixel gap between
        // neighbouring segments.
        p.setPen(QPen(backgroundColor_, 1));
        for (int s = 0; s < 7; ++s) {
            p.setBrush(segments_[d][s]);
            p.drawPolygon(outlines[s]);
        }
        p.end();
        images_[d] = image;
    }
}

void TLcdDisplay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), backgroundColor_);
    // A negative value gets no digits, since a minus sign has no image.
    if (value_ < 0)
        return;
    // Example: 6 digits and value 42 give "000042". A value with more digits than numDigits_ is
    // not cut by arg(); only its first numDigits_ characters are drawn.
    const QString text = QStringLiteral("%1").arg(value_, numDigits_, 10, QLatin1Char('0'));
    // Each digit gets an equal cell and its image is centred horizontally in it and vertically in
    // the widget. Example: the tool bar's 4-digit clock is 76 x 29 with 15 x 25 digits, so cell =
    // 19, first left = 2, top = 2.
    const int cell = width() / numDigits_;
    const int top = (height() - digitHeight_) / 2;
    int left = (cell - digitWidth_) / 2;
    for (int i = 0; i < numDigits_; ++i) {
        p.drawImage(left, top, images_[text[i].digitValue()]);
        left += cell;
    }
}

} // namespace tarvo
