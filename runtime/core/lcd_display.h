// A row of seven-segment digits showing a non-negative integer; the main window's tool-bar clock is six of them.
// Each digit is drawn once into an image whenever a size or colour changes, so painting only places images.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <array>

namespace tarvo {

class TLcdDisplay : public QWidget {
    Q_OBJECT
public:
    explicit TLcdDisplay(QWidget* parent = nullptr);

    int NumDigits() const { return numDigits_; }
    int Value() const { return value_; }
    int DigitHeight() const { return digitHeight_; }
    int DigitWidth() const { return digitWidth_; }
    int DigitLineWidth() const { return digitLineWidth_; }
    QColor BackgroundColor() const { return backgroundColor_; }
    QColor LightOnColor() const { return lightOnColor_; }
    QColor LightOffColor() const { return lightOffColor_; }

    // At least one digit. A negative value has no digits to show: the control shows only its background.
    void SetNumDigits(int digits);
    void SetValue(int value);
    // Sizes below a usable digit (line width 1, a digit of 2 x 2) are raised to it.
    void SetDigitHeight(int height);
    void SetDigitWidth(int width);
    void SetBackgroundColor(const QColor& colour);
    void SetLightOnColor(const QColor& colour);
    void SetLightOffColor(const QColor& colour);

    // Stores the lit or unlit colour of each of the digit's seven segments (top, upper left, upper right, middle,
    // lower left, lower right, bottom).
    void SetDigitSegments(int digit, const std::array<bool, 7>& lit);
    // Fills the segment table for the ten digits and draws their images.
    void BuildDigitImages();
    const QImage& DigitImage(int digit) const { return images_[digit]; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Rebuild();

    int numDigits_ = 6;
    int value_ = 0;
    int digitHeight_ = 30;
    int digitWidth_ = 20;
    int digitLineWidth_ = 5;
    QColor backgroundColor_;
    QColor lightOnColor_;
    QColor lightOffColor_;
    std::array<std::array<QColor, 7>, 10> segments_;
    std::array<QImage, 10> images_;
};

} // namespace tarvo
