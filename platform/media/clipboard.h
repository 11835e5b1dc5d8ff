// The system clipboard: pictures, vector pictures and plain text put on it, its text read as plain text or in the
// system code page (GBK), and a notice whenever its content changes. The real one is the desktop's clipboard;
// when the environment names a file in TARVO_CLIPBOARD_FILE (headless use and tests across processes), that file
// stands for it and holds its text as UTF-8. Tests may also install a fake.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPicture>
#include <QString>

namespace tarvo::platform {

class Clipboard : public QObject {
    Q_OBJECT
public:
    ~Clipboard() override = default;
    virtual void setImage(const QImage& image) = 0;
    // A vector picture; the clipboard also gets it drawn as a bitmap for readers that take only bitmaps.
    virtual void setPicture(const QPicture& picture) = 0;
    // The clipboard's text as bytes of the system code page; false when it holds no text.
    virtual bool text(QByteArray& bytes) const = 0;
    virtual void setText(const QString& text) = 0;
    // The clipboard's plain text; false when it holds no text.
    virtual bool plainText(QString& text) const = 0;
    // The start of the clipboard's plain text: all of it when its UTF-8 takes at most maxBytes, else its first
    // maxBytes bytes (a character cut there becomes a replacement character) and tooLong set. The file standing
    // for the clipboard is read no further; the desktop's clipboard hands its text over whole. False when it holds
    // no text.
    virtual bool plainTextStart(QString& text, qsizetype maxBytes, bool* tooLong) const;
    // Empties the clipboard.
    virtual void clear() = 0;

signals:
    // The clipboard's content changed (by this program or another one).
    void changed();
};

// The process-wide clipboard: the real one (or the file TARVO_CLIPBOARD_FILE names) unless a test installed another
// (nullptr restores the real one).
Clipboard& SystemClipboard();
void SetClipboard(Clipboard* clipboard);
// The MIME type under which vector pictures travel.
inline constexpr const char* kPictureMimeType = "application/x-tarvo-picture";
inline constexpr char kClipboardFileVariable[] = "TARVO_CLIPBOARD_FILE";

} // namespace tarvo::platform
