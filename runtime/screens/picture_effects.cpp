/*
 * Pixel operations on QImage pictures. A gradient fill by mode takes colours converted through
 * ProjectColor, a thinning pass snaps each pixel to the nearer of two colours, and an in-place
 * inversion gives the pressed look. Each one returns at once on a null picture.
 */
#include "runtime/screens/picture_effects.h"

#include "runtime/screens/system_colors.h"

#include <algorithm>

namespace tarvo {

namespace {

QRgb Mix(const QColor& a, const QColor& b, int step, int steps)
{
    // step 0 gives a, step == steps gives b.
    if (steps <= 0)
        return a.rgb();
    // Integer interpolation truncates. From red 0 to red 255, step 1 of 3 gives 0 + 255 * 1 / 3 =
    // 85.
    auto lerp = [&](int ca, int cb) { return ca + (cb - ca) * step / steps; };
    return qRgb(lerp(a.red(), b.red()), lerp(a.green(), b.green()), lerp(a.blue(), b.blue()));
}

int Sq(int v) { return v * v; }

} // namespace

void pGradientFill(QImage& picture, int mode, std::uint32_t a, std::uint32_t b, int left, int top, int right,
                   int bottom)
{
    if (picture.isNull())
        return;
    // w and h come from the unclipped rectangle, so a clipped fill keeps the colours of the full
    // gradient.
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    const int w = right - left, h = bottom - top;
    const int x0 = std::max(left, 0), y0 = std::max(top, 0);
    const int x1 = std::min(right, picture.width()), y1 = std::min(bottom, picture.height());
    if (x0 >= x1 || y0 >= y1)
        return;
    const QColor ca = ProjectColor(a), cb = ProjectColor(b);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            QRgb c;
            switch (mode) {
            // With h = 5 the divisor is 4, so rows 0 to 4 take steps 0 to 4 and the last row is
            // exactly b. With h = 1 the divisor is 0, and Mix returns a.
            case 1: c = Mix(ca, cb, y - top, h - 1); break;
            case 2: c = Mix(ca, cb, x - left, w - 1); break;
            case 5: {
                // With h = 5: half is 2, distances per row are 2, 1, 0, 1, 2 over divisor 2,
                // giving b, mid, a, mid, b. With h = 4 the distances are 1, 0, 1, 2, so only the
                // bottom row reaches b.
                const int half = (h - 1) / 2;
                const int d = std::abs((y - top) - half);
                c = Mix(ca, cb, d, std::max(half, (h - 1) - half));
                break;
            }
            case 6: {
                const int half = (w - 1) / 2;
                const int d = std::abs((x - left) - half);
                c = Mix(ca, cb, d, std::max(half, (w - 1) - half));
                break;
            }
            default: c = ca.rgb(); break;
            }
            picture.setPixelColor(x, y, QColor::fromRgb(c));
        }
    }
}

void pThinColor(QImage& picture, std::uint32_t fontColor, std::uint32_t backgroundColor)
{
    if (picture.isNull())
        return;
    if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32)
        picture.convertTo(QImage::Format_RGB32);
    const QColor f = ProjectColor(fontColor), g = ProjectColor(backgroundColor);
    const QRgb fr = f.rgb(), gr = g.rgb();
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            // Alpha is forced opaque before comparing, since rgb() values are opaque.
            const QRgb c = line[x] | 0xFF000000u;
            if (c == fr || c == gr)
                continue;
            const int df = Sq(qRed(c) - f.red()) + Sq(qGreen(c) - f.green()) + Sq(qBlue(c) - f.blue());
            const int dg = Sq(qRed(c) - g.red()) + Sq(qGreen(c) - g.green()) + Sq(qBlue(c) - g.blue());
            // Ties go to the background. With a black font and white background, grey 128 gives df
            // = 49152 and dg = 48387, so it becomes white.
            line[x] = df < dg ? fr : gr;
        }
    }
}

void pReverseColor(QImage& picture)
{
    if (!picture.isNull())
        picture.invertPixels(QImage::InvertRgb);
}

} // namespace tarvo
