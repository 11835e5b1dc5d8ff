/*
 * Paints the keyboard button's caption itself, so that it breaks at spaces and shrinks until it
 * fits. The style draws the frame with the text removed, and the caption is then drawn into
 * CaptionArea with CaptionFont. A button with an icon keeps the stock painting.
 */
#include "runtime/screens/key_button.h"

#include <QFontMetrics>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace tarvo {

namespace {

bool Fits(const QFont& font, const QRect& area, const QString& caption)
{
    const QRect needed = QFontMetrics(font).boundingRect(area, TKeyButton::kCaptionFlags, caption);
    // A single word wider than the area makes the wrapped box wider than the area, so such a
    // caption fails the check too.
    return needed.width() <= area.width() && needed.height() <= area.height();
}

} // namespace

TKeyButton::TKeyButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

QRect TKeyButton::CaptionArea() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, &option, this) / 2;
    return style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).adjusted(margin, 0, -margin, 0);
}

QFont TKeyButton::CaptionFont() const
{
    QFont font = this->font();
    const QRect area = CaptionArea();
    const QString caption = text();
    if (caption.isEmpty() || Fits(font, area, caption))
        return font;
    // A font set in points has a pixel size of -1, so the size actually in use is taken from
    // QFontInfo. From 12 pixels the loop tries 11, 10 and so on, stopping at 7 even if the caption
    // still does not fit.
    int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    while (pixels > kSmallestPixelSize) {
        font.setPixelSize(--pixels);
        if (Fits(font, area, caption))
            break;
    }
    return font;
}

void TKeyButton::paintEvent(QPaintEvent* event)
{
    QStyleOptionButton option;
    initStyleOption(&option);
    if (!option.icon.isNull()) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    const QString caption = option.text;
    // The text is cleared so that the style paints only the button itself and not its own one-line
    // caption.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    QRect area = CaptionArea();
    if (isDown() || isChecked())
        area.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                       style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    painter.setFont(CaptionFont());
    painter.setPen(option.palette.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(area, kCaptionFlags, caption);
}

} // namespace tarvo
