// A button of the on-screen keyboards whose caption always fits it: a caption wider than the button is broken
// into lines at its spaces, and its font made smaller only as far as it still does not fit, so a translated
// caption ("Input method" on a 60-pixel key) shows whole instead of losing both its ends.
#pragma once

#include <QPushButton>

namespace tarvo {

class TKeyButton : public QPushButton {
    Q_OBJECT
public:
    // Alignment and breaking of the caption: centred, broken at spaces, "&&" shown as one "&".
    static constexpr int kCaptionFlags = Qt::AlignCenter | Qt::TextWordWrap | Qt::TextHideMnemonic;
    // The smallest font the caption is shrunk to, in pixels.
    static constexpr int kSmallestPixelSize = 7;

    explicit TKeyButton(const QString& caption, QWidget* parent = nullptr);

    // Where the caption is drawn: the button less its frame and margins.
    QRect CaptionArea() const;
    // The button's own font when the caption fits CaptionArea() with it (on one line or broken at spaces),
    // otherwise the largest smaller one with which it fits (kSmallestPixelSize at the least).
    QFont CaptionFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tarvo
