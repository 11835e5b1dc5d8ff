// The picture control of one page object ("NImage" + slot): it shows a picture of the object's size, keeps
// the value it was last drawn with (Tag) and the text last drawn (Hint), and can let the page show through
// one transparent colour. Input handlers find the slot again from the control's name. The control takes the
// object's presses, hover and hint; its picture is painted by the control itself, or by the page form that
// holds it (one paint for all the page's pictures, see TOPDisplay::PlanPicturePaint).
#pragma once

#include "runtime/screens/vcl_canvas.h"

#include <QImage>
#include <QString>
#include <QWidget>
#include <cstdint>

class QPainter;

namespace tarvo {

// The page that paints the pictures of its controls in its own paint (the page form): told where a picture
// changed, moved, showed or hid, so that it repaints there.
class PicturePage {
public:
    virtual void PictureAreaChanged(const QRect& area) = 0;

protected:
    ~PicturePage() = default;
};

class ObjectImage : public QWidget {
    Q_OBJECT
public:
    ObjectImage(int slot, QWidget* parent);

    // The name's prefix every page object's picture control carries; the slot follows in decimal.
    static QString NameForSlot(int slot);
    // The slot number in a control name ("NImage12" gives 12), or -1 when the name carries none.
    static int SlotFromName(const QString& name);

    int slot() const { return slot_; }

    // The picture, sized to the control on first use and whenever the control's size changed, to read, paint on
    // or replace.
    QImage& picture();
    // The canvas that draws into the picture.
    VclCanvas& canvas();
    // Replaces the picture (an animation frame with its own alpha); the control shows it as it stands.
    void setPictureImage(const QImage& image);
    // Shows the picture after drawing into it.
    void pictureChanged()
    {
        transparentCache_ = QImage();
        updateOpaque();
        schedulePaint();
    }
    // Paints the picture, as far as the control reaches, with its top-left corner at `at`.
    void drawPicture(QPainter& painter, QPoint at);

    // The page paints the picture in its own paint instead of the control (which then paints nothing), and is
    // told where the picture changes, moves, shows or hides. nullptr (a control on its own): the control paints.
    void setPaintedByPage(PicturePage* page);
    bool paintedByPage() const { return page_ != nullptr; }
    // The page that paints the picture is being destroyed: the control forgets it without telling it anything,
    // so that hiding and deleting the control afterwards reaches no part of the page that is gone.
    void forgetPage() { page_ = nullptr; }

    // The value last drawn. A stale tag differs from every value (a disabled object, a fresh control).
    std::int32_t tag() const { return tag_; }
    bool tagStale() const { return tagStale_; }
    void setTag(std::int32_t value) { tag_ = value; tagStale_ = false; }
    void markTagStale() { tagStale_ = true; }
    // True, and the tag stored, when the value differs from the tag.
    bool takeKey(std::int32_t value);

    const QString& hint() const { return hint_; }
    void setHint(const QString& text);
    bool takeTextKey(const QString& text);
    bool showHint() const { return showHint_; }
    void setShowHint(bool on);

    int designInfo() const { return designInfo_; }
    void setDesignInfo(int value) { designInfo_ = value; }

    // The page shows through every pixel of the transparent colour.
    void setTransparent(bool on);
    bool transparent() const { return transparent_; }
    void setTransparentColor(const QColor& color);
    QColor transparentColor() const { return transparentColor_; }

    // The object's control sits above the page; true for the objects that take presses.
    void setHandCursor(bool on);
    bool handCursor() const { return handCursor_; }

signals:
    void mousePressed(ObjectImage* image, QMouseEvent* event);
    void mouseReleased(ObjectImage* image, QMouseEvent* event);
    void mouseMoved(ObjectImage* image, QMouseEvent* event);

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void sizePicture();
    void updateToolTip();
    // A control whose picture covers it without a see-through pixel paints every pixel itself: the page need not
    // be painted under it, and the window system repaints it alone when it changes.
    void updateOpaque();
    // Asks for the picture's repaint by whoever paints it.
    void schedulePaint();
    // Tells the page an area of its own to repaint while it paints the picture and the control is not hidden.
    void updatePage(const QRect& area);

    int slot_;
    QImage picture_;
    QImage transparentCache_;
    VclCanvas canvas_;
    std::int32_t tag_ = 0;
    bool tagStale_ = true;
    QString hint_;
    bool showHint_ = false;
    int designInfo_ = 0;
    bool transparent_ = false;
    QColor transparentColor_ = Qt::white;
    bool handCursor_ = false;
    PicturePage* page_ = nullptr;
};

} // namespace tarvo
