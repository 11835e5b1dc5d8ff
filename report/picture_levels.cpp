/*
 * Computes pixel brightness, maps it to grey levels, and applies that map or an inversion to a
 * whole picture.
 */
#include "report/picture_levels.h"

namespace tarvo::report {

// Weighted sum shifted down by 8: pure green (0, 255, 0) gives 151 * 255 >> 8 = 150.
int Brightness(QRgb pixel) { return (55 * qRed(pixel) + 151 * qGreen(pixel) + 28 * qBlue(pixel)) >> 8; }

int GreyLevel(GreyLevels levels, int y)
{
    switch (levels) {
    case GreyLevels::Two: return y <= 128 ? 0 : 255;
    case GreyLevels::Four: return y <= 64 ? 0 : y <= 128 ? 96 : y <= 192 ? 160 : 255;
    // Sixteen levels in steps of 16: y = 100 gives 24 + 16 * ((100 - 17) / 16) = 24 + 16 * 5 =
    // 104.
    case GreyLevels::Sixteen: return y <= 16 ? 0 : y <= 240 ? 24 + 16 * ((y - 17) / 16) : 248;
    }
    return y;
}

QImage Grizzle(const QImage& picture, GreyLevels levels)
{
    // In 24-bit RGB each pixel is three bytes, red, green and blue, which the loop reads and
    // overwrites in place.
    QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y) {
        uchar* line = rgb.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            uchar* p = line + 3 * x;
            const int level = GreyLevel(levels, Brightness(qRgb(p[0], p[1], p[2])));
            p[0] = p[1] = p[2] = uchar(level);
        }
    }
    // A null picture has no format to return to, so the empty converted image comes back as it is.
    return picture.format() == QImage::Format_Invalid ? rgb : rgb.convertToFormat(picture.format());
}

QImage ReverseColours(const QImage& picture)
{
    QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    rgb.invertPixels();
    return rgb;
}

} // namespace tarvo::report
