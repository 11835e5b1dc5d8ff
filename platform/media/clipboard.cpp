/*
 * Provides the process-wide clipboard in two forms. DesktopClipboard passes each call to the
 * desktop's clipboard. FileClipboard keeps text in a UTF-8 file whose existence means the
 * clipboard holds text. SystemClipboard chooses between them unless SetClipboard installed
 * another. Both forms make GBK text from the plain text through ToGbk. plainTextStart cuts the
 * UTF-8 bytes after reading the whole text, except for the file, which is cut while it is read.
 */
#include "platform/media/clipboard.h"

#include "platform/core/gbk_text.h"
#include "platform/core/plain_file.h"

#include <QBuffer>
#include <QClipboard>
#include <QDebug>
#include <QFile>
#include <QSaveFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QPointer>

namespace tarvo::platform {
namespace {

// The start of text as plainTextStart gives it.
QString Start(const QString& text, qsizetype maxBytes, bool* tooLong)
{
    // Example: "héllo" is 6 UTF-8 bytes. With maxBytes 2, "h" and the first byte of "é" remain,
    // and decoding turns that lone byte into a replacement character.
    QByteArray bytes = text.toUtf8();
    const bool longer = bytes.size() > maxBytes;
    if (tooLong)
        *tooLong = longer;
    if (!longer)
        return text;
    bytes.truncate(maxBytes);
    return QString::fromUtf8(bytes);
}

class DesktopClipboard final : public Clipboard {
public:
    DesktopClipboard()
    {
        // Forwards the desktop clipboard's dataChanged as changed; without a clipboard nothing is
        // ever signalled.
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
        // The bitmap reaches from the origin to the picture's far corner and is at least 1×1. A
        // picture bounded by (10,10)-(49,29) gives a 50×30 image whose uncovered top-left part
        // stays white.
        QImage image(std::max(1, bounds.right() + 1), std::max(1, bounds.bottom() + 1), QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            p.drawPicture(0, 0, picture);
        }
        // Both forms go in one QMimeData, which the clipboard takes over: bitmap readers get the
        // image, and readers of kPictureMimeType get the picture's own bytes.
        auto* data = new QMimeData;
        data->setImageData(image);
        data->setData(QString::fromLatin1(kPictureMimeType), QByteArray(picture.data(), picture.size()));
        board->setMimeData(data);
    }
    bool text(QByteArray& bytes) const override
    {
        const QClipboard* board = QGuiApplication::clipboard();
        const QMimeData* data = board ? board->mimeData() : nullptr;
        if (!data || !data->hasText())
            return false;
        bytes = ToGbk(data->text());
        return true;
    }
    void setText(const QString& text) override
    {
        if (QClipboard* board = QGuiApplication::clipboard())
            board->setText(text);
    }
    bool plainText(QString& text) const override
    {
        const QClipboard* board = QGuiApplication::clipboard();
        const QMimeData* data = board ? board->mimeData() : nullptr;
        if (!data || !data->hasText())
            return false;
        text = data->text();
        return true;
    }
    void clear() override
    {
        if (QClipboard* board = QGuiApplication::clipboard())
            board->clear();
    }
};

// A file standing for the clipboard: it exists while the clipboard holds text. Pictures are not kept; putting
// one empties the clipboard, as it replaces any text on the desktop's.
class FileClipboard final : public Clipboard {
public:
    explicit FileClipboard(QString path) : path_(std::move(path)) {}
    void setImage(const QImage&) override { clear(); }
    void setPicture(const QPicture&) override { clear(); }
    bool text(QByteArray& bytes) const override
    {
        QString t;
        if (!plainText(t))
            return false;
        bytes = ToGbk(t);
        return true;
    }
    void setText(const QString& text) override
    {
        // QSaveFile writes a temporary file and renames it on commit, so another process never
        // reads half a text. changed is emitted even when the write failed.
        QSaveFile file(path_);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
            qWarning().noquote() << "clipboard file" << path_ << "not written:" << file.errorString();
        emit changed();
    }
    bool plainText(QString& text) const override { return Read(text, -1, nullptr); }
    bool plainTextStart(QString& text, qsizetype maxBytes, bool* tooLong) const override
    {
        return Read(text, maxBytes, tooLong);
    }
    void clear() override
    {
        // A missing file already means an empty clipboard, so only a failed removal is reported.
        if (QFile::exists(path_) && !QFile::remove(path_))
            qWarning().noquote() << "clipboard file" << path_ << "not emptied";
        emit changed();
    }

private:
    // The file's text, no more than maxBytes of it when maxBytes is not negative: one byte more is read to tell
    // whether there is more.
    bool Read(QString& text, qsizetype maxBytes, bool* tooLong) const
    {
        QByteArray bytes;
        QString why;
        bool missing = false;
        // A missing file means no text and returns false without logging; any other read failure
        // is logged.
        if (!ReadPlainFile(path_, bytes, &why, &missing, maxBytes < 0 ? -1 : maxBytes + 1)) {
            if (!missing)
                qWarning().noquote() << "clipboard file" << path_ << "cannot be read:" << why;
            return false;
        }
        // With maxBytes 4 and a 10-byte file, 5 bytes come back, so longer is true and 4 bytes are
        // kept. With a 4-byte file, longer is false.
        const bool longer = maxBytes >= 0 && bytes.size() > maxBytes;
        if (tooLong)
            *tooLong = longer;
        if (longer)
            bytes.truncate(maxBytes);
        text = QString::fromUtf8(bytes);
        return true;
    }

    QString path_;
};

// Held by QPointer: an installed clipboard that is destroyed reads as null, and SystemClipboard
// falls back to the real one.
QPointer<Clipboard> installed;

} // namespace

bool Clipboard::plainTextStart(QString& text, qsizetype maxBytes, bool* tooLong) const
{
    QString whole;
    if (!plainText(whole))
        return false;
    text = Start(whole, maxBytes, tooLong);
    return true;
}

Clipboard& SystemClipboard()
{
    if (installed)
        return *installed;
    // Chosen on the first call only, so a later change of the variable has no effect. The object
    // is never deleted.
    static Clipboard* real = []() -> Clipboard* {   // lives as long as the process, like the desktop's
        const QString file = qEnvironmentVariable(kClipboardFileVariable);
        if (!file.isEmpty())
            return new FileClipboard(file);
        return new DesktopClipboard;
    }();
    return *real;
}

void SetClipboard(Clipboard* clipboard) { installed = clipboard; }

} // namespace tarvo::platform
