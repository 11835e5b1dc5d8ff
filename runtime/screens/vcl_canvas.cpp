#include "runtime/screens/vcl_canvas.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cwchar>
#include <optional>
#include <utility>

namespace tarvo {

namespace {

Qt::BrushStyle QtBrushStyle(BrushStyle s)
{
    switch (s) {
    case BrushStyle::Solid: return Qt::SolidPattern;
    case BrushStyle::Clear: return Qt::NoBrush;
    case BrushStyle::Horizontal: return Qt::HorPattern;
    case BrushStyle::Vertical: return Qt::VerPattern;
    case BrushStyle::FDiagonal: return Qt::FDiagPattern;
    case BrushStyle::BDiagonal: return Qt::BDiagPattern;
    case BrushStyle::Cross: return Qt::CrossPattern;
    case BrushStyle::DiagCross: return Qt::DiagCrossPattern;
    }
    return Qt::SolidPattern;
}

// On/off run lengths of the one-pixel dash styles, in pixels.
std::pair<const int*, int> DashPattern(PenStyle s)
{
    static constexpr std::array<int, 2> dash = {18, 6};
    static constexpr std::array<int, 2> dot = {3, 3};
    static constexpr std::array<int, 4> dashDot = {9, 6, 3, 6};
    static constexpr std::array<int, 6> dashDotDot = {9, 3, 3, 3, 3, 3};
    switch (s) {
    case PenStyle::Dash: return {dash.data(), 2};
    case PenStyle::Dot: return {dot.data(), 2};
    case PenStyle::DashDot: return {dashDot.data(), 4};
    case PenStyle::DashDotDot: return {dashDotDot.data(), 6};
    default: return {nullptr, 0};
    }
}

bool PatternOn(PenStyle s, int phase)
{
    auto [runs, n] = DashPattern(s);
    if (!runs)
        return true;
    int period = 0;
    for (int i = 0; i < n; ++i)
        period += runs[i];
    int p = phase % period;
    for (int i = 0; i < n; ++i) {
        if (p < runs[i])
            return i % 2 == 0;
        p -= runs[i];
    }
    return true;
}

// Sets n pixels of a 32-bit scan line from p on. wchar_t is four bytes here, so the C library's vectorised
// wide-character fill does it.
void FillRow(QRgb* p, int n, QRgb rgb)
{
    static_assert(sizeof(wchar_t) == sizeof(QRgb));
    std::wmemset(reinterpret_cast<wchar_t*>(p), static_cast<wchar_t>(rgb), static_cast<std::size_t>(n));
}

void Normalize(int& l, int& t, int& r, int& b)
{
    if (r < l)
        std::swap(l, r);
    if (b < t)
        std::swap(t, b);
}

} // namespace

BrushStyle BrushStyleFromNumber(int number)
{
    if (number < 0 || number > 7)
        return BrushStyle::Solid;
    return static_cast<BrushStyle>(number);
}

void VclCanvas::plot(int x, int y, QRgb rgb)
{
    if (x < 0 || y < 0 || x >= image_->width() || y >= image_->height())
        return;
    if (image_->format() == QImage::Format_RGB32 || image_->format() == QImage::Format_ARGB32)
        image_->setPixel(x, y, rgb);
    else
        image_->setPixelColor(x, y, QColor::fromRgb(rgb));
}

bool VclCanvas::directPixels() const
{
    return image_->format() == QImage::Format_RGB32 || image_->format() == QImage::Format_ARGB32;
}

bool VclCanvas::fillDirect(QRect r, const QColor& color)
{
    // An opaque solid fill of a 32-bit picture is written straight into the scan lines: the same pixels a
    // painter gives, without setting up a paint engine for each call (a page redraw fills every face).
    if (!directPixels() || color.alpha() != 255)
        return false;
    r = r.intersected(image_->rect());
    if (r.isEmpty())
        return true;
    const QRgb rgb = color.rgb();
    uchar* const bits = image_->bits();
    const qsizetype stride = image_->bytesPerLine();
    for (int y = r.top(); y <= r.bottom(); ++y)
        FillRow(reinterpret_cast<QRgb*>(bits + y * stride) + r.left(), r.width(), rgb);
    return true;
}

void VclCanvas::thinLine(QPoint from, QPoint to)
{
    // Pixels of a 32-bit image are written straight into the scan lines: one detach for the whole line instead
    // of QImage::setPixel's checks per pixel (one-pixel borders are most of what a page redraw writes).
    const QRgb rgb = penColor_.rgb();
    const bool direct = directPixels();
    uchar* const bits = direct ? image_->bits() : nullptr;
    const qsizetype stride = image_->bytesPerLine();
    const int width = image_->width(), height = image_->height();
    const auto put = [&](int px, int py) {
        if (px < 0 || py < 0 || px >= width || py >= height)
            return;
        if (direct)
            reinterpret_cast<QRgb*>(bits + py * stride)[px] = rgb;
        else
            plot(px, py, rgb);
    };

    int x = from.x(), y = from.y();
    const int dx = std::abs(to.x() - x), dy = -std::abs(to.y() - y);
    const int sx = x < to.x() ? 1 : -1, sy = y < to.y() ? 1 : -1;
    if (direct && penStyle_ == PenStyle::Solid && dy == 0) {
        // A solid horizontal run: one row, clipped once; 'to' itself is left out.
        const int lo = std::max(sx > 0 ? x : to.x() + 1, 0);
        const int hi = std::min(sx > 0 ? to.x() - 1 : x, width - 1);
        dashPhase_ += dx;
        if (y >= 0 && y < height && lo <= hi)
            FillRow(reinterpret_cast<QRgb*>(bits + y * stride) + lo, hi - lo + 1, rgb);
        return;
    }
    if (direct && penStyle_ == PenStyle::Solid && dx == 0) {
        // A solid vertical run, the same way down one column.
        const int lo = std::max(sy > 0 ? y : to.y() + 1, 0);
        const int hi = std::min(sy > 0 ? to.y() - 1 : y, height - 1);
        dashPhase_ -= dy;
        if (x >= 0 && x < width)
            for (int row = lo; row <= hi; ++row)
                reinterpret_cast<QRgb*>(bits + row * stride)[x] = rgb;
        return;
    }
    // Bresenham from 'from' towards 'to', leaving out 'to' itself.
    int err = dx + dy;
    while (x != to.x() || y != to.y()) {
        if (PatternOn(penStyle_, dashPhase_))
            put(x, y);
        ++dashPhase_;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

VclCanvas::~VclCanvas() = default;

void VclCanvas::settlePen() const
{
    if (penText_) {
        penPos_.rx() += QFontMetrics(penText_->font).horizontalAdvance(penText_->text);
        penText_.reset();
    }
}

void VclCanvas::LineTo(int x, int y)
{
    settlePen();
    const QPoint to(x, y);
    if (image_ && penStyle_ != PenStyle::Clear) {
        if (penWidth_ <= 1) {
            thinLine(penPos_, to);
        } else {
            ReleasePainter();
            QPainter p(image_);
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setPen(QPen(penColor_, penWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawLine(penPos_, to);
        }
    }
    penPos_ = to;
}

void VclCanvas::Rectangle(int l, int t, int r, int b)
{
    if (!image_)
        return;
    Normalize(l, t, r, b);
    if (penStyle_ == PenStyle::Clear) {
        FillRect(l, t, r - 1, b - 1);
        return;
    }
    if (r - l < 1 || b - t < 1)
        return;
    if (penWidth_ > 1) {
        ReleasePainter();
        QPainter p(image_);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(penColor_, penWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QBrush(brushColor_, QtBrushStyle(brushStyle_)));
        p.drawRect(QRect(l, t, r - l - 1, b - t - 1));
        return;
    }
    if (r - l > 2 && b - t > 2)
        FillRect(l + 1, t + 1, r - 1, b - 1);
    const QPoint saved = penPos_;
    dashPhase_ = 0;
    if (r - l == 1 || b - t == 1) {
        // A one-pixel-wide rectangle is a single run of pixels.
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
                plot(x, y, penColor_.rgb());
    } else {
        penPos_ = QPoint(l, t);
        thinLine(QPoint(l, t), QPoint(r - 1, t));
        thinLine(QPoint(r - 1, t), QPoint(r - 1, b - 1));
        thinLine(QPoint(r - 1, b - 1), QPoint(l, b - 1));
        thinLine(QPoint(l, b - 1), QPoint(l, t));
    }
    penPos_ = saved;
}

void VclCanvas::FillRect(int l, int t, int r, int b)
{
    if (!image_ || brushStyle_ == BrushStyle::Clear)
        return;
    Normalize(l, t, r, b);
    if (r == l || b == t)
        return;
    const QRect area(l, t, r - l, b - t);
    if (brushStyle_ == BrushStyle::Solid && fillDirect(area, brushColor_))
        return;
    ReleasePainter();
    QPainter p(image_);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(area, QBrush(brushColor_, QtBrushStyle(brushStyle_)));
}

void VclCanvas::Ellipse(int l, int t, int r, int b)
{
    if (!image_)
        return;
    Normalize(l, t, r, b);
    ReleasePainter();
    QPainter p(image_);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (penStyle_ == PenStyle::Clear)
        p.setPen(Qt::NoPen);
    else
        p.setPen(QPen(penColor_, penWidth_ > 1 ? penWidth_ : 0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QBrush(brushColor_, QtBrushStyle(brushStyle_)));
    p.drawEllipse(QRect(l, t, r - l - 1, b - t - 1));
}

void VclCanvas::Polygon(const QList<QPoint>& points)
{
    if (!image_ || points.isEmpty())
        return;
    ReleasePainter();
    QPainter p(image_);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (penStyle_ == PenStyle::Clear)
        p.setPen(Qt::NoPen);
    else
        p.setPen(QPen(penColor_, penWidth_ > 1 ? penWidth_ : 0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QBrush(brushColor_, QtBrushStyle(brushStyle_)));
    p.drawPolygon(points.data(), static_cast<int>(points.size()));
}

namespace {

// A text a single laid-out line may place otherwise than a plain run: control and line-separating characters,
// and right-to-left or embedding characters. Such texts are measured and drawn the plain way.
bool NeedsPlainRun(const QString& text)
{
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x20 || u == 0x85 || u == 0x2028 || u == 0x2029)
            return true;
        switch (ch.direction()) {
        case QChar::DirR: case QChar::DirAL: case QChar::DirAN: case QChar::DirRLE: case QChar::DirRLO:
        case QChar::DirLRE: case QChar::DirLRO: case QChar::DirPDF: case QChar::DirRLI: case QChar::DirLRI:
        case QChar::DirFSI: case QChar::DirPDI:
            return true;
        default: break;
        }
    }
    return false;
}

} // namespace

void VclCanvas::TextOut(int x, int y, const QString& text)
{
    if (brushStyle_ == BrushStyle::Clear) {
        // Without a cell to fill the text needs no measuring: it is drawn as a plain run, and measured only when
        // the pen is used next.
        penPos_ = QPoint(x, y);
        penText_ = PenText{text, font_};
        if (!image_ || text.isEmpty())
            return;
        if (fontAscent_ < 0)
            fontAscent_ = QFontMetrics(font_).ascent();
        std::optional<QPainter> local;
        QPainter* p = painter_.get();
        if (!keepPainter_) {
            p = &local.emplace(image_);
        } else if (!p || !p->isActive()) {
            painter_ = std::make_unique<QPainter>(image_);
            p = painter_.get();
            painterFontSet_ = false;
            painterPen_ = QColor();
        }
        if (!keepPainter_ || !painterFontSet_) {
            p->setRenderHint(QPainter::Antialiasing, false);
            p->setFont(font_);
            painterFontSet_ = keepPainter_;
        }
        if (!keepPainter_ || painterPen_ != fontColor_) {
            p->setPen(fontColor_);
            painterPen_ = fontColor_;
        }
        p->drawText(QPoint(x, y + fontAscent_), text);
        return;
    }
    const QFontMetrics fm(font_);
    penText_.reset();
    if (!image_) {
        penPos_ = QPoint(x + fm.horizontalAdvance(text), y);
        return;
    }
    if (text.isEmpty()) {
        penPos_ = QPoint(x, y);
        return;
    }
    // Most texts are shaped once, the width of their opaque cell and the glyphs drawn coming from one layout
    // (measuring and then drawing shaped every text twice, the larger part of a page redraw). The others are
    // measured and drawn as a plain run.
    std::optional<QTextLayout> layout;
    QTextLine line;
    int width = 0;
    if (NeedsPlainRun(text)) {
        width = fm.horizontalAdvance(text);
    } else {
        layout.emplace(text, font_, image_);
        QTextOption option = layout->textOption();
        option.setTextDirection(QGuiApplication::layoutDirection());
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        line = layout->createLine();
        layout->endLayout();
        width = qRound(line.horizontalAdvance());
    }
    const QRect cell(x, y, width, fm.height());
    const bool filled = fillDirect(cell, brushColor_);
    ReleasePainter();
    QPainter p(image_);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (!filled)
        p.fillRect(cell, brushColor_);
    p.setPen(fontColor_);
    const int baseline = y + fm.ascent();
    if (layout) {
        // A line puts its baseline its own ascent below the given point, and that ascent covers any fallback font
        // the line holds: the baseline stays at the font's ascent.
        line.draw(&p, QPointF(x, baseline - line.ascent()));
    } else {
        p.setFont(font_);
        p.drawText(QPoint(x, baseline), text);
    }
    penPos_ = QPoint(x + width, y);
}

int VclCanvas::TextWidth(const QString& text) const
{
    return QFontMetrics(font_).horizontalAdvance(text);
}

int VclCanvas::TextHeight(const QString&) const
{
    return QFontMetrics(font_).height();
}

void VclCanvas::Draw(int x, int y, const QImage& picture)
{
    if (!image_ || picture.isNull())
        return;
    ReleasePainter();
    QPainter p(image_);
    p.drawImage(QPoint(x, y), picture);
}

void VclCanvas::StretchDraw(const QRect& target, const QImage& picture)
{
    if (!image_ || picture.isNull())
        return;
    ReleasePainter();
    QPainter p(image_);
    p.drawImage(target, picture);
}

QColor VclCanvas::Pixel(int x, int y) const
{
    if (!image_ || !image_->valid(x, y))
        return QColor();
    return image_->pixelColor(x, y);
}

void VclCanvas::SetPixel(int x, int y, const QColor& color)
{
    if (image_)
        plot(x, y, color.rgb());
}

} // namespace tarvo
