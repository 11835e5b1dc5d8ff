// Grey levels and inversion of a page picture for printing: the brightness of a pixel is
// (55 red + 151 green + 28 blue) >> 8, and the reductions map it to 2, 4 or 16 levels.
#pragma once

#include <QImage>

namespace tarvo::report {

enum class GreyLevels { Two, Four, Sixteen };

int Brightness(QRgb pixel);
// The level a brightness of 0 .. 255 becomes.
int GreyLevel(GreyLevels levels, int brightness);
// The picture reduced to grey levels, in its former pixel format.
QImage Grizzle(const QImage& picture, GreyLevels levels);
// Every colour byte b becomes 255 - b; the result has 24 bits a pixel.
QImage ReverseColours(const QImage& picture);

} // namespace tarvo::report
