// Drawing of the figure objects: panel figures and the pipe elbow (kinds 20..24, 28), the scale (25), the ellipse
// (26), the grid (35) and the text picture (38). Panels, elbows and ellipses move by their registers and show or
// hide by their relay bit; the others are drawn once.
#pragma once

#include "runtime/screens/value_drawing.h"

#include <QImage>
#include <cstdint>
#include <vector>

namespace tarvo {

void DrawPicture20Refresh(const DrawTarget& t);
void DrawPicture25Refresh(const DrawTarget& t);
void GridRefresh(const DrawTarget& t);
// pageNumber: the page on show, which names the picture file.
void StaticTextRefresh(const DrawTarget& t, int pageNumber);

// The pipe elbow of a w x h figure for corner 0..3, shaded from colour a (middle) to b (edges), on white that
// stands for transparent. Another corner gives an all-white picture.
QImage ConduitTieInSculpt(int w, int h, int corner, std::uint32_t a, std::uint32_t b);

// Positions of a scale's ticks along extent pixels (the last pixel is extent - 1): `majors` major ticks and
// `minors` minor ticks between two majors. One major tick lies at the start; none gives no tick.
struct ScaleTicks {
    std::vector<int> major;
    std::vector<int> all;
};
ScaleTicks ScaleTickPositions(int majors, int minors, int extent);

} // namespace tarvo
