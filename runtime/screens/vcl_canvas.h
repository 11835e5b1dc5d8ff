// A small drawing canvas over a QImage that keeps the pixel rules the project's pictures were designed with:
// rectangles leave out their right and bottom edges, a one-pixel line leaves out its end pixel, wider pens
// are solid with round caps and joins, text is placed by the top of its cell (opaque under a solid brush),
// hatch brushes keep a clear background, and shapes are never antialiased.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QPainter>
#include <QString>
#include <memory>
#include <optional>

namespace tarvo {

// Brush styles in the numbering project data uses (0 solid .. 7 diagonal cross).
enum class BrushStyle : int {
    Solid = 0,
    Clear = 1,
    Horizontal = 2,
    Vertical = 3,
    FDiagonal = 4,
    BDiagonal = 5,
    Cross = 6,
    DiagCross = 7,
};

// Brush style of a style number from project data; numbers outside 0..7 give a solid brush.
BrushStyle BrushStyleFromNumber(int number);

enum class PenStyle { Solid, Dash, Dot, DashDot, DashDotDot, Clear };

class VclCanvas {
public:
    VclCanvas() = default;
    explicit VclCanvas(QImage* image) : image_(image) {}
    ~VclCanvas();
    VclCanvas(const VclCanvas&) = delete;
    VclCanvas& operator=(const VclCanvas&) = delete;

    void setImage(QImage* image)
    {
        ReleasePainter();
        image_ = image;
    }
    // The image, to paint on or replace: without the painter the canvas kept open on it.
    QImage* image() const
    {
        ReleasePainter();
        return image_;
    }

    // Keeps the painter its texts are drawn with open on the image from one text to the next, rather than opening
    // one and giving it the font for each text (a page draws a text on each changed object every tick, and that
    // set-up costs a fifth of the text). The image must then outlive the canvas, and whoever paints on it with a
    // painter of their own or assigns it another picture first ends the kept one (ReleasePainter, or image()).
    // Pixels written straight into the image meanwhile are fine: an image that a painter is open on is never
    // shared, so it is written in place.
    void setKeepPainter(bool on)
    {
        keepPainter_ = on;
        if (!on)
            ReleasePainter();
    }
    void ReleasePainter() const { painter_.reset(); }

    QColor penColor() const { return penColor_; }
    void setPenColor(const QColor& c) { penColor_ = c; }
    int penWidth() const { return penWidth_; }
    void setPenWidth(int w) { penWidth_ = w < 1 ? 1 : w; }
    PenStyle penStyle() const { return penStyle_; }
    void setPenStyle(PenStyle s) { penStyle_ = s; }

    QColor brushColor() const { return brushColor_; }
    void setBrushColor(const QColor& c) { brushColor_ = c; }
    BrushStyle brushStyle() const { return brushStyle_; }
    void setBrushStyle(BrushStyle s) { brushStyle_ = s; }

    const QFont& font() const { return font_; }
    void setFont(const QFont& f)
    {
        font_ = f;
        fontAscent_ = -1;
        painterFontSet_ = false;
    }
    QColor fontColor() const { return fontColor_; }
    void setFontColor(const QColor& c) { fontColor_ = c; }

    QPoint penPos() const
    {
        settlePen();
        return penPos_;
    }

    // Outline with the pen, inside with the brush. The pen's pixels run from (l, t) to (r - 1, b - 1);
    // with a hidden pen only (l, t)..(r - 2, b - 2) is filled.
    void Rectangle(int l, int t, int r, int b);
    // Fills (l, t)..(r - 1, b - 1) with the brush; the pen is not used.
    void FillRect(int l, int t, int r, int b);
    void Ellipse(int l, int t, int r, int b);
    void Polygon(const QList<QPoint>& points);
    void MoveTo(int x, int y)
    {
        penPos_ = QPoint(x, y);
        penText_.reset();
    }
    // A one-pixel pen leaves out the end pixel; a wider pen is solid with round caps.
    void LineTo(int x, int y);
    // (x, y) is the top-left corner of the text cell; the pen moves to the cell's top-right corner.
    void TextOut(int x, int y, const QString& text);
    int TextWidth(const QString& text) const;
    int TextHeight(const QString& text) const;
    void Draw(int x, int y, const QImage& picture);
    void StretchDraw(const QRect& target, const QImage& picture);

    QColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, const QColor& color);

private:
    // Moves the pen past a text drawn without its cell, which is measured only when the pen is used.
    void settlePen() const;
    bool directPixels() const;
    // Fills r with an opaque colour straight into a 32-bit picture; false where a painter has to do it.
    bool fillDirect(QRect r, const QColor& color);
    void thinLine(QPoint from, QPoint to);
    void plot(int x, int y, QRgb rgb);

    QImage* image_ = nullptr;
    QColor penColor_ = Qt::black;
    int penWidth_ = 1;
    PenStyle penStyle_ = PenStyle::Solid;
    QColor brushColor_ = Qt::white;
    BrushStyle brushStyle_ = BrushStyle::Solid;
    QFont font_;
    QColor fontColor_ = Qt::black;
    mutable QPoint penPos_;
    struct PenText {
        QString text;
        QFont font;
    };
    mutable std::optional<PenText> penText_;
    int dashPhase_ = 0;
    bool keepPainter_ = false;
    mutable std::unique_ptr<QPainter> painter_;
    bool painterFontSet_ = false;
    QColor painterPen_;
    int fontAscent_ = -1;
};

} // namespace tarvo
