/*
 * Shows a byte text as one QR symbol or a grid of symbols by handing it to the encoder and drawing
 * the encoded modules into an offscreen image, plus a recorded vector picture when a metafile
 * output is chosen; paintEvent only copies that image. Each setter stores its value, or forwards
 * it to the encoder, and then calls PaintSymbol whenever the value is taken. PaintSymbol checks
 * the encoder's parameters, undoes the last turn and mirror, lays out Count symbols over Column
 * columns with numbered comments, then turns and mirrors the bitmap again. Joining the clipboard's
 * changed signal makes each change paste its text, with watch_ true for the change callbacks.
 */
#include "runtime/screens/qr_code.h"

#include "platform/media/clipboard.h"
#include "platform/core/gbk_text.h"
#include "protocol/register_image.h"

#include <QDebug>
#include <QFontMetrics>
#include <QPainter>
#include <QTransform>
#include <algorithm>

namespace tarvo {

// The widget owns the encoder, and every encoder-backed getter dereferences it, so it must exist
// from construction onward.
TQRCode::TQRCode(QWidget* parent) : QWidget(parent), encoder_(std::make_unique<qr::QREncoder>())
{
    setAttribute(Qt::WA_TranslucentBackground, false);
}

TQRCode::~TQRCode()
{
    // Leaves the clipboard watch.
    clipWatch_ = false;
    // With clipWatch_ now false, UpdateClipboardChain disconnects from the clipboard only if the
    // watch is joined; otherwise it returns at once.
    UpdateClipboardChain();
}

// --- properties -------------------------------------------------------------------------------------------

void TQRCode::SetCode(const QByteArray& bytes)
{
    // OnChangeCode runs before code_ is replaced, so handlers still read the old text;
    // OnChangedCode runs after the paint, so it sees the new text and the SymbolDisped result.
    DoChangeCode();
    code_ = bytes;
    // The view carries an explicit size, so the encoder gets every byte of code_, embedded zeros
    // included.
    encoder_->SetCode(std::string_view(code_.constData(), static_cast<std::size_t>(code_.size())));
    PaintSymbol();
    DoChangedCode();
}

// Code() decodes the stored bytes back with FromGbk, so it returns the QString form of what was
// stored.
void TQRCode::SetCode(const QString& text) { SetCode(platform::ToGbk(text)); }

QString TQRCode::Code() const { return platform::FromGbk(code_); }

void TQRCode::SetBinaryOperation(bool on)
{
    encoder_->SetBinaryOperation(on);
    // Unlike the encoder setters below, this repaints whether or not the value changed anything.
    Repaint();
}

void TQRCode::SetMode(int mode)
{
    // Repaints only when the encoder's setter returns true; otherwise the current picture stays as
    // it is.
    if (encoder_->SetMode(mode))
        Repaint();
}

void TQRCode::SetCount(int count)
{
    if (encoder_->SetCount(count))
        Repaint();
}

void TQRCode::SetColumn(int column)
{
    if (encoder_->SetColumn(column))
        Repaint();
}

void TQRCode::SetSymbolLeft(int left)
{
    symbolLeft_ = left;
    Repaint();
}

void TQRCode::SetSymbolTop(int top)
{
    symbolTop_ = top;
    Repaint();
}

void TQRCode::SetSymbolSpaceUp(int space)
{
    spaceUp_ = space;
    Repaint();
}

void TQRCode::SetSymbolSpaceLeft(int space)
{
    spaceLeft_ = space;
    Repaint();
}

void TQRCode::SetVersion(int version)
{
    if (encoder_->SetVersion(version))
        Repaint();
}

void TQRCode::SetEmode(int emode)
{
    if (encoder_->SetEmode(emode))
        Repaint();
}

void TQRCode::SetEclevel(int level)
{
    if (encoder_->SetEclevel(level))
        Repaint();
}

void TQRCode::SetMasktype(int mask)
{
    if (encoder_->SetMasktype(mask))
        Repaint();
}

void TQRCode::SetPxmag(int pixels)
{
    // Values outside 1..10 are ignored with no repaint; for example 0 or 11 leaves the previous
    // magnification, which starts at 1.
    if (pixels < 1 || pixels > 10)
        return;
    pxmag_ = pixels;
    Repaint();
}

void TQRCode::SetAngle(int angle)
{
    // Only right angles are accepted, which is what the origin mapping in PaintSymbol handles.
    if (angle != 0 && angle != 90 && angle != 180 && angle != 270)
        return;
    angle_ = angle;
    Repaint();
}

void TQRCode::SetReverse(bool on)
{
    reverse_ = on;
    Repaint();
}

void TQRCode::SetMatch(bool on)
{
    match_ = on;
    // Match and Transparent exclude each other. Turning match off forces bitmap output, because
    // SetSymbolPicture keeps a vector picture only while matching.
    if (on)
        transparent_ = false;
    else
        symbolPicture_ = picBMP;
    Repaint();
}

void TQRCode::SetTransparent(bool on)
{
    transparent_ = on;
    if (on) {
        match_ = false;
        symbolPicture_ = picBMP;
    }
    Repaint();
}

void TQRCode::SetSymbolPicture(int picture)
{
    if (picture < picBMP || picture > picWMF)
        return;
    // When not matching, any valid request is reset to bitmap, and the method returns without a
    // repaint.
    if (!match_) {
        symbolPicture_ = picBMP;
        return;
    }
    symbolPicture_ = static_cast<TPictures>(picture);
    Repaint();
}

void TQRCode::SetClearOption(bool on)
{
    clearOption_ = on;
    // Turning this on clears at once when no symbol is shown; it does not repaint.
    if (on && !symbolDisped_)
        ClearSymbol();
}

void TQRCode::SetClipWatch(bool on)
{
    clipWatch_ = on;
    UpdateClipboardChain();
}

// --- events -----------------------------------------------------------------------------------------------

void TQRCode::DoChangeCode()
{
    // The change events fire only while symbols are enabled. The paint events are reached only
    // through PaintSymbol, which already returns early when they are disabled.
    if (OnChangeCode && symbolEnabled_)
        OnChangeCode(this, watch_);
}

void TQRCode::DoChangedCode()
{
    if (OnChangedCode && symbolEnabled_)
        OnChangedCode(this, watch_);
}

void TQRCode::DoPaintSymbol()
{
    if (OnPaintSymbol)
        OnPaintSymbol(this, watch_);
}

void TQRCode::DoPaintedSymbol()
{
    if (OnPaintedSymbol)
        OnPaintedSymbol(this, watch_);
}

void TQRCode::DoClipboardChange() { ClipboardChanged(); }

// --- clipboard --------------------------------------------------------------------------------------------

void TQRCode::UpdateClipboardChain()
{
    // Joining the watch sends no notice of the clipboard's current content here, so there is no first notice to
    // pass over: the next change is the first one seen.
    const bool joined = !watched_.isNull();
    // Whether the watch is joined is read from watched_, so a repeated call with the same setting
    // does nothing and the connection is made at most once. The QPointer also reads as not joined
    // once the clipboard object is gone.
    if (clipWatch_ == joined)
        return;
    if (clipWatch_) {
        platform::Clipboard& board = platform::SystemClipboard();
        connect(&board, &platform::Clipboard::changed, this, &TQRCode::DoClipboardChange);
        watched_ = &board;
    } else {
        // Removes every connection from the clipboard object to this widget, not just the changed
        // signal.
        disconnect(watched_.data(), nullptr, this, nullptr);
        watched_ = nullptr;
    }
}

void TQRCode::ClipboardChanged()
{
    // watch_ is true only for the duration of the paste, so the change callbacks fired inside
    // SetCode report that the text came from the watch.
    watch_ = true;
    PasteFromClipboard();
    watch_ = false;
}

void TQRCode::CopyToClipboard()
{
    platform::Clipboard& board = platform::SystemClipboard();
    // The vector picture is offered only when symbols are shown and the output is not a bitmap;
    // otherwise the image is offered, which is null after ClearSymbol.
    if (symbolDisped_ && symbolPicture_ != picBMP)
        board.setPicture(metafile_);
    else
        board.setImage(picture_);
}

void TQRCode::PasteFromClipboard()
{
    QByteArray text;
    // The bytes overload is used, so the clipboard's bytes are stored exactly as returned; nothing
    // changes when text() reports failure.
    if (platform::SystemClipboard().text(text))
        SetCode(text);
}

// --- painting ---------------------------------------------------------------------------------------------

void TQRCode::ClearSymbol()
{
    symbolDisped_ = false;
    picture_ = QImage();
    metafile_ = QPicture();
    // paintEvent draws nothing for a null image, so the widget shows no symbol until the next
    // successful paint.
    update();
}

void TQRCode::RotatePicture(int angle)
{
    // The angle is normalised first; for example 360 - 0 becomes 0, so nothing is turned.
    angle %= 360;
    if (angle != 0 && !picture_.isNull()) {
        picture_ = picture_.transformed(QTransform().rotate(angle));
        // A quarter turn swaps width and height, so the widget is resized to keep fitting the
        // turned image.
        if (angle != 180)
            resize(height(), width());
    }
    MirrorPicture();
}

void TQRCode::MirrorPicture()
{
    if (reverse_ && !picture_.isNull())
        picture_ = picture_.mirrored(true, false);
}

void TQRCode::DrawSymbol(QPainter& p, int cellLeft, int cellTop, const QString& up, const QString& down)
{
    const qr::QREncoder& e = *encoder_;
    const int modules = e.Modules();
    // Each symbol starts after the left space and a four-module quiet zone: for cellLeft 10,
    // spaceLeft 5 and pxmag 2, x0 = 10 + 5 + 8 = 23.
    const int x0 = cellLeft + spaceLeft_ + 4 * pxmag_;
    const int y0 = cellTop + spaceUp_ + 4 * pxmag_;
    p.setPen(Qt::NoPen);
    p.setBrush(symbolColor_);
    for (int r = 0; r < modules; ++r) {
        // Each horizontal run of dark modules becomes one rectangle: dark modules 3, 4 and 5 give
        // one rect at x0 + 3*pxmag, 3*pxmag wide.
        for (int a = 0; a < modules;) {
            if (!e.IsDark(r, a)) {
                ++a;
                continue;
            }
            int b = a + 1;
            while (b < modules && e.IsDark(r, b))
                ++b;
            p.drawRect(x0 + a * pxmag_, y0 + r * pxmag_, (b - a) * pxmag_, pxmag_);
            a = b;
        }
    }
    // Comments above and below, on the background colour.
    p.setFont(comFont_);
    const QFontMetrics metrics(comFont_);
    const int contentWidth = SymbolWidth() + spaceLeft_ + spaceRight_;
    auto drawComment = [&](const QString& text, TLocation location, bool above) {
        if (text.isEmpty())
            return;
        const int tw = metrics.horizontalAdvance(text);
        const int th = metrics.height();
        // Centre or right alignment is measured over the symbol plus both side spaces. A text
        // wider than that is clamped to the cell's left edge.
        int dx = location == locCenter ? (contentWidth - tw) / 2 : location == locRight ? contentWidth - tw : 0;
        dx = std::max(dx, 0);
        // Above: if spaceUp_ holds the text, it is drawn at cellTop; otherwise it is raised so
        // that it ends at the symbol's top. Below: with spaceDown_ 20 and a text height of 14, y
        // is the symbol's bottom + 6, so the text ends at the cell's bottom.
        const int y = above ? std::min(cellTop, cellTop + spaceUp_ - th)
                            : std::max(cellTop + spaceUp_ + SymbolHeight(), cellTop + spaceUp_ + spaceDown_ + SymbolHeight() - th);
        const QRect box(cellLeft + dx, y, tw, th);
        // The box is filled with the background colour, so the text also covers any modules it
        // overlaps.
        p.fillRect(box, backColor_);
        p.setPen(symbolColor_);
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
        // The pen is cleared again so the next module rectangles get no outline.
        p.setPen(Qt::NoPen);
    };
    drawComment(up, commentUpLoc_, true);
    drawComment(down, commentDownLoc_, false);
}

void TQRCode::PaintSymbol()
{
    if (!symbolEnabled_)
        return;
    symbolDisped_ = false;
    // The data is split into pieces before the check, and before PieceLength and EncodePiece are
    // called for each symbol.
    encoder_->SplitData();
    if (const auto problem = encoder_->CheckParameters()) {
        const QString text = QString::fromStdString(*problem);
        // The warning is logged only when the problem text changes. A successful check clears
        // problem_, so the same problem after a good paint is logged again.
        if (text != problem_)
            qWarning().noquote() << objectName() << "draws no QR Code:" << text;
        problem_ = text;
        return;
    }
    problem_.clear();
    DoPaintSymbol();

    if (picture_.isNull()) {
        // Sizes are clamped to at least 1 so that a zero-sized widget still gets a valid image.
        picture_ = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_ARGB32_Premultiplied);
        picture_.fill(transparent_ ? Qt::transparent : QColor(Qt::white));
    }
    const bool bitmap = symbolPicture_ == picBMP;
    int originX = symbolLeft_;
    int originY = symbolTop_;
    // Without match, the origin is mapped into the unturned frame: at 180 degrees with width 200,
    // symbolLeft 10 and a grid 60 wide, originX = 130, so after the turn the grid lands 10 from
    // the left.
    if (!match_) {
        switch (angle_) {
        case 90: originX = symbolTop_; originY = width() - symbolLeft_ - SymbolHeightA(); break;
        case 180:
            originX = width() - symbolLeft_ - SymbolWidthA();
            originY = height() - symbolTop_ - SymbolHeightA();
            break;
        case 270: originX = height() - symbolTop_ - SymbolWidthA(); originY = symbolLeft_; break;
        default: break;
        }
        // The picture as it was before its last turn and mirror: mirrored back first, then turned back.
        MirrorPicture();
        // Mirroring is its own inverse. reverse_ is held off during the back-turn so that
        // RotatePicture's trailing mirror does not apply again, and the quarter-turn resize swaps
        // the widget back.
        const bool mirror = reverse_;
        reverse_ = false;
        RotatePicture(360 - angle_);
        reverse_ = mirror;
    }

    const int count = Count();
    std::unique_ptr<QPainter> painter;
    std::unique_ptr<QPainter> recorder;
    for (int k = 1; k <= count; ++k) {
        symbolDisped_ = false;
        // Symbols go row by row: with Column 3, k = 5 gives row 1, column 1.
        const int row = (k - 1) / Column();
        const int column = (k - 1) % Column();
        const int cellLeft = originX + column * SymbolWidthS();
        const int cellTop = originY + row * SymbolHeightS();
        const QString up = NumberedComment(numbering_, commentUp_, k, count);
        const QString down = NumberedComment(numbering_, commentDown_, k, count);
        // The loop stops at the first piece that is too long or fails to encode, and earlier
        // symbols stay drawn. Because each pass resets symbolDisped_, it ends true only when every
        // piece was drawn.
        if (encoder_->PieceLength(k) > qr::kMaxPieceBytes || !encoder_->EncodePiece(k))
            break;
        if (k == 1) {
            if (match_) {
                // Match sizes the control to the grid plus its offset and starts over on a fresh
                // white image of that size.
                resize(SymbolWidthA() + symbolLeft_, SymbolHeightA() + symbolTop_);
                QImage sized(std::max(1, width()), std::max(1, height()), QImage::Format_ARGB32_Premultiplied);
                sized.fill(Qt::white);
                picture_ = sized;
            }
            painter = std::make_unique<QPainter>(&picture_);
            if (!transparent_) {
                // With match, the fill covers the offset margins from 0,0; otherwise it covers
                // only the grid.
                const QRect fill = match_ ? QRect(0, 0, originX + SymbolWidthA(), originY + SymbolHeightA())
                                          : QRect(originX, originY, SymbolWidthA(), SymbolHeightA());
                painter->fillRect(fill, backColor_);
            }
            if (!bitmap) {
                metafile_ = QPicture();
                recorder = std::make_unique<QPainter>(&metafile_);
                recorder->fillRect(QRect(0, 0, width(), height()), backColor_);
            }
        }
        if (painter)
            DrawSymbol(*painter, cellLeft, cellTop, up, down);
        if (recorder)
            DrawSymbol(*recorder, cellLeft, cellTop, up, down);
        symbolDisped_ = true;
    }
    // Destroying the painter ends painting on picture_ before RotatePicture transforms it.
    painter.reset();
    if (recorder) {
        recorder.reset();
        // One unit wider and higher than the control, as the picture's frame.
        metafile_.setBoundingRect(QRect(0, 0, width() + 1, height() + 1));
    }
    // The bitmap is turned and mirrored to the current angle, except when matching drew nothing;
    // in that case the old picture was never turned back and is left as it is.
    if (bitmap && !(match_ && !symbolDisped_))
        RotatePicture(angle_);
    update();
    DoPaintedSymbol();
    // With the clear option on, a paint that did not draw every piece leaves nothing on show.
    if (!symbolDisped_ && clearOption_)
        ClearSymbol();
}

QStringList TQRCode::PBM()
{
    QStringList lines;
    lines << QStringLiteral("P1");
    static const char* const modeNames[] = {"Single Mode (Count = ", "Connect Mode (Count = ", "Plus Mode (Count = "};
    // The mode name is picked by indexing with Mode(), so the mode is taken to lie in 0..2.
    lines << QString::fromLatin1(modeNames[Mode()]) + QString::number(Count()) + QLatin1Char(')');
    const int w = SymbolWidth();
    lines << QString::number(w) + QLatin1Char(' ') + QString::number(w);
    const QString dark = QStringLiteral(" 1");
    const QString light = QStringLiteral(" 0");
    const QString quietLine = light.repeated(w);
    // A row is written with two characters per pixel. With 21 modules and pxmag 2, w = (21 + 8) *
    // 2 = 58: an 8-pixel quiet edge on each side and 42 module pixels.
    const QString quietEdge = light.repeated(4 * pxmag_);
    for (int k = 1; k <= Count(); ++k) {
        if (encoder_->PieceLength(k) > qr::kMaxPieceBytes || !encoder_->EncodePiece(k))
            break;
        lines << QString() << QString();
        for (int i = 0; i < 4 * pxmag_; ++i)
            lines << quietLine;
        const int modules = encoder_->Modules();
        for (int r = 0; r < modules; ++r) {
            QString line = quietEdge;
            line.reserve(w * 2);
            for (int c = 0; c < modules; ++c)
                line += (encoder_->IsDark(r, c) ? dark : light).repeated(pxmag_);
            line += quietEdge;
            // Each module row is repeated pxmag_ times so that modules come out square.
            for (int i = 0; i < pxmag_; ++i)
                lines << line;
        }
        for (int i = 0; i < 4 * pxmag_; ++i)
            lines << quietLine;
    }
    return lines;
}

QString NumberedComment(TNumbering numbering, const QString& comment, int k, int count)
{
    // Numbering applies only to multiple symbols. For k = 2 and comment "Lot": head gives "2 Lot",
    // tail gives "Lot 2", and if-void gives "Lot"; an empty comment gives "2" under all three
    // rules.
    if (count <= 1)
        return comment;
    const QString number = QString::number(k);
    switch (numbering) {
    case nbrHead: return comment.isEmpty() ? number : number + QLatin1Char(' ') + comment;
    case nbrTail: return comment.isEmpty() ? number : comment + QLatin1Char(' ') + number;
    case nbrIfVoid: return comment.isEmpty() ? number : comment;
    default: return comment;
    }
}

TQRCode* CreateQRCodeObject(QWidget* form, const ScreenObject& o, int slot)
{
    auto* code = new TQRCode(form);
    code->setObjectName(QStringLiteral("NewQRCode") + QString::number(slot));
    code->setGeometry(o.Left, o.Top, o.Width, o.Height);
    // Each setter repaints. SetMatch(true) comes before SetVersion(3), so the version repaint
    // sizes the control to its grid. A ByteParam outside 1..10 is ignored, and the magnification
    // stays at 1.
    code->SetClearOption(true);
    code->SetPxmag(o.ByteParam);
    code->SetMatch(true);
    code->SetVersion(3);
    code->show();
    return code;
}

QRCodeField QRCodeTextField(const ScreenObject& o)
{
    QRCodeField field;
    // One length for both the words polled and the bytes read: Word1's low byte.
    field.length = o.Word1 & 0xFF;
    field.address = o.Address;
    if (o.AreaFormat < kRegisterAreas)
        field.area = o.AreaFormat;
    return field;
}

void TQRCode::paintEvent(QPaintEvent*)
{
    if (picture_.isNull())
        return;
    QPainter p(this);
    // The image is drawn unscaled at the top-left corner.
    p.drawImage(0, 0, picture_);
}

} // namespace tarvo
