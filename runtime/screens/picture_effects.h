// Picture effects used by the drawing routines: a two-colour gradient fill, the thinning of text faces and
// colour inversion. Colours are project colour values (0x00BBGGRR or a system colour).
#pragma once

#include <QImage>
#include <cstdint>

namespace tarvo {

// Fills (left, top)..(right - 1, bottom - 1) of the picture with a gradient from colour a to colour b, never
// touching a pixel outside that rectangle or the picture. Mode 1 runs top to bottom, mode 2 left to right,
// mode 5 shades a horizontal pipe (b at the top and bottom edges, a along the middle), mode 6 a vertical
// pipe (b at the left and right edges, a down the middle). Every other mode fills with colour a.
void pGradientFill(QImage& picture, int mode, std::uint32_t a, std::uint32_t b, int left, int top, int right,
                   int bottom);

// Snaps every pixel of a text face to the font colour or the background colour, whichever it is nearer,
// so that the smoothed edges of the glyphs leave no third colour behind.
void pThinColor(QImage& picture, std::uint32_t fontColor, std::uint32_t backgroundColor);

// Inverts the colours of the picture in place (the pressed look of a button).
void pReverseColor(QImage& picture);

} // namespace tarvo
