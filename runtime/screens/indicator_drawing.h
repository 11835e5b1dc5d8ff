// Drawing of the indicator objects: the lamp (kind 3), the bar (kind 5), the state picture (kind 6) and the
// flow block (kind 16). Each routine draws one object into its picture control from the value the refresh loop
// keeps in the control (the bar reads its registers itself and keeps its drawn length in the control's hint).
#pragma once

#include "runtime/screens/value_drawing.h"

#include <QImage>
#include <cstdint>
#include <vector>

namespace tarvo {

class ScreenContext;

void LampRefresh(const DrawTarget& t);
void VirgateRefresh(const DrawTarget& t);
void BmpRefresh(const DrawTarget& t);
void FlowBlockRefresh(const DrawTarget& t);

// Length in pixels of a bar over extent pixels: the value above the minimum (0 below it), held at the maximum,
// as a share of the range (1 when the maximum is not above the minimum), rounded half to even and kept within
// 0..extent.
int BarLength(std::int64_t value, std::int64_t minimum, std::int64_t maximum, int extent);

// The blocks of a flow pipe: their length and their start offsets counted from the edge they are placed from.
// A pipe of no blocks has none.
struct FlowBlockLayout {
    int length = 0;
    std::vector<int> starts;
};
FlowBlockLayout FlowBlockGeometry(int pipeLength, int blocks, int phase);

// The picture file "<number>.Bmp" of the run directory. A file that cannot be loaded gives a null image and a
// log line, once per file name for the life of the process.
QImage LoadNumberedPicture(ScreenContext& screens, int number);

} // namespace tarvo
