/*
 * Keeps one page object's picture in a QImage sized to the control, with a canvas that draws into
 * it, and paints it either in its own paintEvent or through the PicturePage that holds it.
 * Whenever the picture, its transparency or the control's geometry changes, the opaque attribute
 * is worked out again, the transparent-colour cache is dropped where it no longer matches, and
 * schedulePaint or updatePage asks whoever paints the picture to repaint that area. takeKey and
 * takeTextKey let callers skip a redraw when the value or text is unchanged. Mouse events go out
 * as signals that carry the control itself.
 */
#include "runtime/screens/object_image.h"

#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QResizeEvent>

namespace tarvo {

ObjectImage::ObjectImage(int slot, QWidget* parent) : QWidget(parent), slot_(slot)
{
    setObjectName(NameForSlot(slot));
    // Presses and moves stop here and are not passed on to the page under the control.
    setAttribute(Qt::WA_NoMousePropagation);
    // The canvas draws into picture_ by address; sizePicture and setPictureImage assign picture_
    // again and point the canvas back at it.
    canvas_.setImage(&picture_);
    // The picture lives as long as the canvas; picture() and setPictureImage end the kept painter.
    canvas_.setKeepPainter(true);
}

QString ObjectImage::NameForSlot(int slot)
{
    return QStringLiteral("NImage") + QString::number(slot);
}

int ObjectImage::SlotFromName(const QString& name)
{
    // Every control prefix the page form uses is six characters long; the slot follows.
    if (name.size() <= 6)
        return -1;
    bool ok = false;
    // The slot follows the six-character prefix: "NImage12" gives "12" and so 12, while
    // "NImage300" or "NImageab" give -1.
    const int slot = name.mid(6).toInt(&ok);
    return ok && slot >= 0 && slot <= 255 ? slot : -1;
}

QImage& ObjectImage::picture()
{
    sizePicture();
    // Whoever takes the picture may paint on it or replace it.
    canvas_.ReleasePainter();
    return picture_;
}

void ObjectImage::sizePicture()
{
    // At least 1x1, so a control of width 0 and height 20 still gets a valid 1x20 image.
    const QSize want(std::max(1, width()), std::max(1, height()));
    if (picture_.size() != want) {
        // The kept painter still paints into the old image and must end before that image is
        // replaced.
        canvas_.ReleasePainter();
        QImage fresh(want, QImage::Format_RGB32);
        fresh.fill(Qt::white);
        // The old content is kept at the top left and new space is white; growing from 40x20 to
        // 60x20 keeps the first 40 columns.
        if (!picture_.isNull()) {
            QPainter p(&fresh);
            p.drawImage(0, 0, picture_);
        }
        picture_ = fresh;
        canvas_.setImage(&picture_);
        transparentCache_ = QImage();
        updateOpaque();
    }
}

VclCanvas& ObjectImage::canvas()
{
    sizePicture();
    return canvas_;
}

void ObjectImage::setPictureImage(const QImage& image)
{
    canvas_.ReleasePainter();
    picture_ = image;
    canvas_.setImage(&picture_);
    transparentCache_ = QImage();
    updateOpaque();
    schedulePaint();
}

bool ObjectImage::takeKey(std::int32_t value)
{
    // A stale tag counts as different from any value: tag 5 and value 5 give false, but after
    // markTagStale the same 5 gives true and clears the stale flag through setTag.
    if (!tagStale_ && tag_ == value)
        return false;
    setTag(value);
    return true;
}

void ObjectImage::setHint(const QString& text)
{
    hint_ = text;
    updateToolTip();
}

bool ObjectImage::takeTextKey(const QString& text)
{
    // setHint does not clear the stale flag, so it is cleared here.
    if (!tagStale_ && hint_ == text)
        return false;
    tagStale_ = false;
    setHint(text);
    return true;
}

void ObjectImage::setShowHint(bool on)
{
    showHint_ = on;
    updateToolTip();
}

void ObjectImage::updateToolTip()
{
    QString tip;
    if (showHint_) {
        tip = hint_;
        // CR LF is replaced before a lone CR; the reverse order would turn each CR LF into two
        // line breaks.
        tip.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    setToolTip(tip);
}

void ObjectImage::setTransparent(bool on)
{
    if (transparent_ != on) {
        transparent_ = on;
        transparentCache_ = QImage();
        updateOpaque();
        schedulePaint();
    }
}

void ObjectImage::setTransparentColor(const QColor& color)
{
    if (transparentColor_ != color) {
        transparentColor_ = color;
        transparentCache_ = QImage();
        schedulePaint();
    }
}

void ObjectImage::setHandCursor(bool on)
{
    handCursor_ = on;
    if (on)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    setMouseTracking(on);
}

void ObjectImage::updateOpaque()
{
    // Opaque only when the control paints its picture itself, nothing is see-through and the
    // picture covers the whole control.
    const bool opaque = !page_ && !transparent_ && !picture_.isNull() && !picture_.hasAlphaChannel()
        && picture_.width() >= width() && picture_.height() >= height();
    if (testAttribute(Qt::WA_OpaquePaintEvent) != opaque)
        setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

void ObjectImage::setPaintedByPage(PicturePage* page)
{
    if (page_ == page)
        return;
    // The picture is repainted by the one that paints it from now on, and the page where it lay.
    PicturePage* const was = page_;
    page_ = page;
    // While a page paints the picture, the control's own paint events are switched off.
    setUpdatesEnabled(!page);
    updateOpaque();
    if (!isHidden()) {
        if (was)
            was->PictureAreaChanged(geometry());
        if (page)
            page->PictureAreaChanged(geometry());
        else
            update();
    }
}

void ObjectImage::schedulePaint()
{
    if (page_)
        updatePage(geometry());
    else
        update();
}

void ObjectImage::updatePage(const QRect& area)
{
    if (page_ && !isHidden())
        page_->PictureAreaChanged(area);
}

void ObjectImage::moveEvent(QMoveEvent* event)
{
    updatePage(QRect(event->oldPos(), size()));
    updatePage(geometry());
    QWidget::moveEvent(event);
}

void ObjectImage::resizeEvent(QResizeEvent* event)
{
    updateOpaque();
    updatePage(QRect(pos(), event->oldSize()));
    updatePage(geometry());
    QWidget::resizeEvent(event);
}

void ObjectImage::showEvent(QShowEvent* event)
{
    updatePage(geometry());
    QWidget::showEvent(event);
}

void ObjectImage::hideEvent(QHideEvent* event)
{
    // Hidden already: the page repaints where the picture was.
    if (page_)
        page_->PictureAreaChanged(geometry());
    QWidget::hideEvent(event);
}

void ObjectImage::paintEvent(QPaintEvent*)
{
    // A picture painted by the page is drawn through drawPicture from the page's paint, never
    // here.
    if (page_ || picture_.isNull())
        return;
    QPainter p(this);
    drawPicture(p, QPoint());
}

void ObjectImage::drawPicture(QPainter& p, QPoint at)
{
    if (picture_.isNull())
        return;
    // A picture larger than the control shows only as far as the control reaches.
    const auto draw = [&](const QImage& image) {
        if (image.width() <= width() && image.height() <= height())
            p.drawImage(at, image);
        else
            p.drawImage(at, image, QRect(QPoint(), size()));
    };
    if (!transparent_) {
        draw(picture_);
        return;
    }
    // The cache is built once and reused until a change of picture, size, transparency or colour
    // drops it.
    if (transparentCache_.isNull()) {
        transparentCache_ = picture_.convertToFormat(QImage::Format_ARGB32);
        const QRgb key = transparentColor_.rgb();
        for (int y = 0; y < transparentCache_.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(transparentCache_.scanLine(y));
            for (int x = 0; x < transparentCache_.width(); ++x)
                if ((line[x] | 0xFF000000u) == key)
                    line[x] = 0;
        }
    }
    draw(transparentCache_);
}

void ObjectImage::mousePressEvent(QMouseEvent* event)
{
    emit mousePressed(this, event);
}

void ObjectImage::mouseReleaseEvent(QMouseEvent* event)
{
    emit mouseReleased(this, event);
}

void ObjectImage::mouseMoveEvent(QMouseEvent* event)
{
    emit mouseMoved(this, event);
}

void ObjectImage::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click is not a second press.
    event->accept();
}

} // namespace tarvo
