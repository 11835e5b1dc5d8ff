// Drawing of the gauges: the dial meter (kind 32), the seven-segment digits (kind 36), the pointer hand
// (kind 37) and the sector ring gauge (kind 44). Each routine draws one object into its picture control; the
// meter keeps its drawn pointer angle in the control's hint, the sector gauge its drawn arc length in Text1
// and its blink counter in the control's tag.
#pragma once

#include "runtime/screens/value_drawing.h"

#include <QDateTime>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace tarvo {

void MeterRefresh(const DrawTarget& t);
void DrawLEDRefresh(const DrawTarget& t);
void HandRefresh(const DrawTarget& t);
void FanRefresh(const DrawTarget& t);

// Red, green and blue of a colour (a project colour value) each multiplied by factor, rounded half to even and
// kept within 0..255; the result is a plain 0x00BBGGRR value.
std::uint32_t ScaleColor(std::uint32_t colour, double factor);

// The angle of the vector (x, y) in radians, in all four quadrants.
double PointAngle(double x, double y);

// Pointer angle of the meter in degrees, 30 (left) to 150 (right): the register above the minimum (0 below it),
// held at the maximum, over the range (1 when the maximum is not above the minimum).
double MeterPointerAngle(std::int64_t value, std::int64_t minimum, std::int64_t maximum);

// The labels of a meter's n major ticks, evenly from first to last and rounded; each decimal text is cut to its
// first kept characters (1..4; other counts keep all) and, with 1..3 decimals, shown as whole "." fraction.
QStringList MeterLabels(int first, int last, int n, int kept, int decimals);

// Hand angle in degrees before the 90-degree turn to its tip, from the value, limits, start angle and direction.
double HandAngle(std::int64_t value, std::int64_t minimum, std::int64_t maximum, int startAngle,
                 bool counterClockwise);

// Arc length in whole degrees of a sector gauge spanning span degrees.
int FanArcLength(std::int64_t value, std::int64_t minimum, std::int64_t maximum, int span);

// The cells of a seven-segment display, left to right. A number too long for its digit cells shows a bar (the
// middle segment alone) in each of them.
struct LedCell {
    enum Type { Digit, Point, Dash, Colon, Bar };
    Type type = Digit;
    int digit = 0; // 0..9; any other value lights no segment
};
std::vector<LedCell> LedCells(int mode, int digits, int decimals, std::int64_t value, const QDateTime& now);

// Segment mask of a digit: bit 0 top, 1 upper left, 2 upper right, 3 middle, 4 lower left, 5 lower right,
// 6 bottom. A value outside 0..9 lights none.
int SevenSegmentMask(int digit);

} // namespace tarvo
