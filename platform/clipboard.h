// The system clipboard: pictures and vector pictures put on it, its text read in the system code page (GBK), and a
// notice whenever its content changes. The real one is the desktop's clipboard; tests install a fake that keeps
// what was put on it and raises the notice when told.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPicture>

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

signals:
    // The clipboard's content changed (by this program or another one).
    void changed();
};

// The process-wide clipboard: the real one unless a test installed another (nullptr restores the real one).
Clipboard& SystemClipboard();
void SetClipboard(Clipboard* clipboard);
// The MIME type under which vector pictures travel.
inline constexpr const char* kPictureMimeType = "application/x-tarvo-picture";

} // namespace tarvo::platform
