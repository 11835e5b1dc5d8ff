/*
 * Scrolls one line of caption text across a widget's box. The QTimer started in the constructor
 * calls tick, which moves the text's left edge x_ by the step and wraps it to the other side once
 * the text has left the box. paintEvent then draws the caption at x_, centred vertically.
 * GallopLamp builds one such control from a page object: its box, font, colours, scroll type,
 * delay and step come from the object's fields, and its caption from the current language's text
 * records. Setting the caption or the scroll type puts x_ back at the starting edge for the
 * direction.
 */
#include "runtime/screens/marquee_status.h"

#include "runtime/engine/project_header.h"
#include "runtime/engine/project_text.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/screens/font_faces.h"
#include "runtime/screens/screen_context.h"
#include "runtime/screens/system_colors.h"
#include "runtime/screens/value_drawing.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <string>

namespace tarvo {

MarqueeStatus::MarqueeStatus(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(false);
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &MarqueeStatus::tick);
    timer_.start();
}

void MarqueeStatus::setCaption(const QString& text)
{
    caption_ = text;
    // Right-to-left text starts at the right edge so that it enters from there; every other type
    // starts at 0.
    x_ = type_ == stRightToLeft ? width() : 0;
    update();
}

void MarqueeStatus::setColors(const QColor& background, const QColor& text)
{
    background_ = background;
    text_ = text;
    update();
}

void MarqueeStatus::setScrollType(ScrollType type)
{
    type_ = type;
    x_ = type_ == stRightToLeft ? width() : 0;
    update();
}

void MarqueeStatus::setScrollDelay(int milliseconds)
{
    // A delay of 0 would run the timer without pause and take the whole main thread.
    timer_.setInterval(std::max(milliseconds, 10));
}

int MarqueeStatus::textWidth() const { return QFontMetrics(font()).horizontalAdvance(caption_); }

void MarqueeStatus::tick()
{
    // A still marquee or a step of 0 leaves x_ and the picture as they are.
    if (type_ == stNone || step_ == 0)
        return;
    const int tw = textWidth();
    if (type_ == stLeftToRight) {
        x_ += step_;
        // Once the left edge reaches the right border, the text restarts fully hidden on the left;
        // with width 100, text 40 and step 5, x_ goes 95, 100, then -40.
        if (x_ >= width())
            x_ = -tw;
    } else {
        x_ -= step_;
        // The text has fully left at the left side once its right end x_ + tw is at 0 or less; it
        // then restarts at the right border.
        if (x_ + tw <= 0)
            x_ = width();
    }
    update();
}

void MarqueeStatus::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), background_);
    p.setPen(text_);
    p.setFont(font());
    const QFontMetrics metrics(font());
    // Baseline of the vertically centred line: box height 30, font height 16, ascent 12 gives (30
    // - 16) / 2 + 12 = 19.
    p.drawText(x_, (height() - metrics.height()) / 2 + metrics.ascent(), caption_);
}

MarqueeStatus* GallopLamp(const ScreenContext& screens, QWidget* form, const ScreenObject& o, int slot,
                          const ShortTextTable& texts)
{
    auto* marquee = new MarqueeStatus(form);
    marquee->setObjectName(QStringLiteral("NewRzMar") + QString::number(slot));
    marquee->setGeometry(o.Left, o.Top, o.Width, o.Height);
    QFont font = PageObjectFont(screens, FontSizeIndex(o));
    marquee->setFont(font);
    marquee->setColors(ProjectColor(o.Color1), ProjectColor(o.Color2));
    // Type 1 is still and 2 is right to left; 0 and every value from 3 to 15 scroll left to right.
    const int type = (o.Word2 >> 4) & 0xF;
    marquee->setScrollType(type == 1 ? MarqueeStatus::stNone
                                     : type == 2 ? MarqueeStatus::stRightToLeft : MarqueeStatus::stLeftToRight);
    // Address 5 gives 50 ms between steps; an Address of 0 is raised to 10 ms by setScrollDelay.
    marquee->setScrollDelay(o.Address * 10);
    marquee->setScrollSize(o.AreaFormat);

    // The language's text was cut into ten records of up to 30 bytes: joined first, then decoded, so that a
    // character cut between two records comes back whole.
    const int language = screens.core.CurrentLanguage();
    std::string bytes;
    // Only list slots have text records; any other slot gets an empty caption.
    if (slot >= kFirstListSlot && slot < kScreenObjectSlots) {
        for (int i = 1; i <= 10; ++i) {
            const int entry = ListTextBase(slot) + 10 * language + i;
            if (texts.Valid(entry))
                bytes += texts[entry].View();
        }
    }
    // Languages 2 and up are always read as UTF-8; languages 0 and 1 follow the project header's
    // flag.
    const bool utf8 = language >= 2 || screens.core.header.utf8Texts(language);
    marquee->setCaption(ProjectTextToUnicode(bytes, utf8));
    marquee->show();
    return marquee;
}

} // namespace tarvo
