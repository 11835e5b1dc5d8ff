/*
 * Gives the program a Clipboard that another object can replace. SetClipboard installs one, and
 * SystemClipboard returns it while it exists; the QPointer empties itself when that object is
 * destroyed, so calls fall back to the desktop clipboard. The desktop version relays Qt's
 * dataChanged as changed, renders pictures to an image and reads text as GBK bytes.
 */
#include "platform/clipboard.h"

#include "platform/gbk_text.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QPointer>

namespace tarvo::platform {
namespace {

class DesktopClipboard final : public Clipboard {
public:
    DesktopClipboard()
    {
        if (QClipboard* board = QGuiApplication::clipboard())
            connect(board, &QClipboard::dataChanged, this, &Clipboard::changed);
    }
    void setImage(const QImage& image) override
    {
        if (QClipboard* board = QGuiApplication::clipboard())
            board->setImage(image);
    }
    void setPicture(const QPicture& picture) override
    {
        QClipboard* board = QGuiApplication::clipboard();
        if (!board)
            return;
        const QRect bounds = picture.boundingRect();
        // The size runs from the origin to the picture's right and bottom edges. For example,
        // bounds (10,5) of size 20×30 give right 29 and bottom 34, so the image is 30×35. An empty
        // picture still gets 1×1.
        QImage image(std::max(1, bounds.right() + 1), std::max(1, bounds.bottom() + 1), QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            // The painter sits in its own scope so that it finishes before the image is copied
            // into the mime data.
            QPainter p(&image);
            p.drawPicture(0, 0, picture);
        }
        auto* data = new QMimeData;
        data->setImageData(image);
        // The picture's raw bytes travel beside the rendered image, so a reader that knows
        // kPictureMimeType gets the picture and any other reader gets the image. The clipboard
        // takes ownership of data.
        data->setData(QString::fromLatin1(kPictureMimeType), QByteArray(picture.data(), picture.size()));
        board->setMimeData(data);
    }
    bool text(QByteArray& bytes) const override
    {
        const QClipboard* board = QGuiApplication::clipboard();
        const QMimeData* data = board ? board->mimeData() : nullptr;
        // Returns false and leaves bytes unchanged when the clipboard holds no text.
        if (!data || !data->hasText())
            return false;
        bytes = ToGbk(data->text());
        return true;
    }
};

QPointer<Clipboard> installed;

} // namespace

Clipboard& SystemClipboard()
{
    if (installed)
        return *installed;
    // Created on the first call made without an installed clipboard, and never deleted.
    static DesktopClipboard* real = new DesktopClipboard;   // lives as long as the process, like the desktop's
    return *real;
}

void SetClipboard(Clipboard* clipboard) { installed = clipboard; }

} // namespace tarvo::platform
