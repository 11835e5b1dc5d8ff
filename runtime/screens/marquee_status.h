// The marquee of a page (kind 33): one line of text that scrolls across its box, left to right, right to left or
// not at all, a step of some pixels every delay. The scroll step is a plain method that the control's own timer
// calls, so tests step it without waiting.
#pragma once

#include "protocol/screen_object.h"

#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace tarvo {

class ScreenContext;

class MarqueeStatus : public QWidget {
    Q_OBJECT
public:
    enum ScrollType { stLeftToRight = 0, stNone = 1, stRightToLeft = 2 };

    explicit MarqueeStatus(QWidget* parent = nullptr);

    void setCaption(const QString& text);
    QString caption() const { return caption_; }
    void setColors(const QColor& background, const QColor& text);
    void setScrollType(ScrollType type);
    ScrollType scrollType() const { return type_; }
    // Milliseconds between two steps; the timer runs at least every 10 ms.
    void setScrollDelay(int milliseconds);
    int scrollDelay() const { return timer_.interval(); }
    void setScrollSize(int pixels) { step_ = pixels; }
    int scrollSize() const { return step_; }
    // Left edge of the text within the box.
    int textLeft() const { return x_; }
    int textWidth() const;

    // One scroll step: the text moves by the scroll size and comes back in at the other side once it has left.
    void tick();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
    QColor background_ = Qt::white;
    QColor text_ = Qt::black;
    ScrollType type_ = stLeftToRight;
    int step_ = 1;
    int x_ = 0;
    QTimer timer_;
};

// Creates the marquee of the page object in the slot ("NewRzMar" + slot) on the page form: its box, colours and
// font, scroll type from Word2 bits 4..7, delay Address x 10 ms, step AreaFormat pixels, and its caption from the
// ten state-text records of the current language.
MarqueeStatus* GallopLamp(const ScreenContext& screens, QWidget* form, const ScreenObject& o, int slot,
                          const ShortTextTable& texts);

} // namespace tarvo
