// The QR Code picture control: shows one symbol or a grid of symbols for its text, with comments and symbol numbers
// above and below each, turned and mirrored as asked; copies its picture to the clipboard, takes its text from
// the clipboard (also by watching it) and writes the symbols as plain PBM lines. Encoding is the encoder's.
#pragma once

#include "qrcode/qr_encoder.h"
#include "protocol/screen_object.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPicture>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

namespace tarvo {

enum TNumbering : int { nbrNone = 0, nbrHead = 1, nbrTail = 2, nbrIfVoid = 3 };
enum TLocation : int { locLeft = 0, locCenter = 1, locRight = 2 };
enum TPictures : int { picBMP = 0, picEMF = 1, picWMF = 2 };

class TQRCode : public QWidget {
    Q_OBJECT
public:
    // Sender and Watch (true while the text comes from a watched clipboard).
    using TNotifyWatchEvent = std::function<void(TQRCode* sender, bool watch)>;

    explicit TQRCode(QWidget* parent = nullptr);
    ~TQRCode() override;

    // The text: as bytes of the system code page, or as a text encoded to it.
    void SetCode(const QByteArray& bytes);
    void SetCode(const QString& text);
    const QByteArray& CodeBytes() const { return code_; }
    QString Code() const;

    int Len() const { return encoder_->Len(); }
    bool Binary() const { return encoder_->Binary(); }
    void SetBinaryOperation(bool on);
    bool BinaryOperation() const { return encoder_->BinaryOperation(); }
    void SetMode(int mode);
    qr::TQRMode Mode() const { return encoder_->Mode(); }
    void SetCount(int count);
    int Count() const { return encoder_->Count(); }
    void SetColumn(int column);
    int Column() const { return encoder_->Column(); }
    int Parity() const { return encoder_->Parity(); }

    int SymbolWidth() const { return (encoder_->Modules() + 8) * pxmag_; }
    int SymbolHeight() const { return SymbolWidth(); }
    int SymbolWidthS() const { return SymbolWidth() + spaceLeft_ + spaceRight_; }
    int SymbolHeightS() const { return SymbolHeight() + spaceUp_ + spaceDown_; }
    int SymbolWidthA() const { return std::min(Count(), Column()) * SymbolWidthS(); }
    int SymbolHeightA() const { return (Count() + Column() - 1) / Column() * SymbolHeightS(); }
    int QuietZone() const { return 4 * pxmag_; }
    void SetSymbolLeft(int left);
    void SetSymbolTop(int top);
    void SetSymbolSpaceUp(int space);
    void SetSymbolSpaceLeft(int space);

    void SetVersion(int version);
    int Version() const { return encoder_->Version(); }
    void SetEmode(int emode);
    int Emode() const { return encoder_->Emode(); }
    int EmodeR() const { return encoder_->EmodeR(); }
    void SetEclevel(int level);
    int Eclevel() const { return encoder_->Eclevel(); }
    void SetMasktype(int mask);
    int Masktype() const { return encoder_->Masktype(); }
    int MasktypeR() const { return encoder_->MasktypeR(); }
    int Capacity() const { return encoder_->Capacity(); }
    void SetPxmag(int pixels);
    int Pxmag() const { return pxmag_; }
    void SetAngle(int angle);
    int Angle() const { return angle_; }
    void SetReverse(bool on);
    bool Reverse() const { return reverse_; }
    // Rebuilt on every read.
    QStringList PBM();
    void SetMatch(bool on);
    bool Match() const { return match_; }
    void SetTransparent(bool on);
    bool Transparent() const { return transparent_; }
    void SetSymbolPicture(int picture);
    TPictures SymbolPicture() const { return symbolPicture_; }
    bool SymbolDisped() const { return symbolDisped_; }
    void SetClearOption(bool on);
    void SetClipWatch(bool on);

    TNotifyWatchEvent OnChangeCode, OnChangedCode, OnPaintSymbol, OnPaintedSymbol;

    // Encodes and draws every symbol. Illegal parameters draw nothing and are logged (once while they last).
    virtual void PaintSymbol();
    virtual void ClearSymbol();
    virtual void CopyToClipboard();
    virtual void PasteFromClipboard();

    // The picture as shown; the vector picture of the last metafile paint.
    const QImage& Picture() const { return picture_; }

protected:
    virtual void DoChangeCode();
    virtual void DoPaintSymbol();
    virtual void DoPaintedSymbol();
    virtual void DoChangedCode();
    virtual void DoClipboardChange();

    void paintEvent(QPaintEvent* event) override;

private:
    void ClipboardChanged();
    void UpdateClipboardChain();
    void DrawSymbol(QPainter& painter, int cellLeft, int cellTop, const QString& up, const QString& down);
    void RotatePicture(int angle);
    void MirrorPicture();
    void Repaint() { PaintSymbol(); }

    std::unique_ptr<qr::QREncoder> encoder_;
    QString problem_; // the last paint's illegal parameter; empty after a paint that drew
    QByteArray code_;
    TNumbering numbering_ = nbrIfVoid;
    QString commentUp_, commentDown_;
    TLocation commentUpLoc_ = locLeft, commentDownLoc_ = locLeft;
    int symbolLeft_ = 0, symbolTop_ = 0;
    int spaceUp_ = 0, spaceDown_ = 0, spaceLeft_ = 0, spaceRight_ = 0;
    int pxmag_ = 1;
    int angle_ = 0;
    bool reverse_ = false;
    bool match_ = false;
    QFont comFont_;
    bool transparent_ = false;
    QColor symbolColor_ = Qt::black;
    QColor backColor_ = Qt::white;
    TPictures symbolPicture_ = picBMP;
    bool symbolEnabled_ = true;
    bool symbolDisped_ = false;
    bool clearOption_ = false;
    bool clipWatch_ = false;
    QPointer<QObject> watched_;   // the clipboard the watch joined, while it is joined
    bool watch_ = false;

    QImage picture_;
    QPicture metafile_;
};

// A comment as it stands above or below symbol k of count symbols, with its number by the numbering rule.
QString NumberedComment(TNumbering numbering, const QString& comment, int k, int count);

// The QR Code control of a page object (kind 46), "NewQRCode" + slot on the page form: the object's box, ByteParam
// pixels a module (1..10, else 1), sized to its symbol, version 3. A text that no longer fits clears the symbol
// rather than leaving the last one on show.
TQRCode* CreateQRCodeObject(QWidget* form, const ScreenObject& o, int slot);

// The text register field of a kind-46 object: register area AreaFormat, from word Address, Word1's low byte
// bytes long. Empty area -1 when the area lies outside 0..15.
struct QRCodeField {
    int area = -1;
    int address = 0;
    int length = 0;
    int words() const { return (length + 1) / 2; }
};
QRCodeField QRCodeTextField(const ScreenObject& o);

} // namespace tarvo
