// Drawing of the objects operators touch or read as a chosen state: the letters object (kind 31), the bit switch
// (34), the slider (39), the drop-down box (40), the multi-state switch and display (41, 42) and the scrolling
// alarm line (43). Each routine draws one object into its picture control from the value the refresh loop keeps
// in the control's tag; the alarm line keeps its scroll position in the object.
#pragma once

#include "runtime/engine/runtime_cycle.h"
#include "runtime/screens/value_drawing.h"

#include <QImage>
#include <QString>
#include <cstdint>
#include <vector>

namespace tarvo {

class PictureLibrary;
class ProjectLanguageTexts;

void MonogramRefresh(const DrawTarget& t);
void BitManipulationRefresh(const DrawTarget& t);
void TrackBarRefresh(const DrawTarget& t);
void DropDownBoxRefresh(const DrawTarget& t);
void MultiStateSwitchRefresh(const DrawTarget& t);
void AlarmMessageRefresh(const DrawTarget& t);

// The text of the alarm line for the standing alarms: each alarm's prefix (mode 1 its time "hh:mm:ss", mode 2
// its number and "."), its text in the project language from texts and two spaces; newest first when asked.
QString AlarmLineText(const ProjectLanguageTexts& texts, const std::vector<ActiveAlarm>& alarms, int prefixMode,
                      bool newestFirst, int language);

// The next position of a text of textWidth pixels scrolling by step over width pixels: leftwards it restarts at
// the right edge once it has left on the left (or stands beyond the right edge); rightwards it restarts just
// left of the object once it has passed the right edge.
int AlarmLineStep(int x, int step, bool toTheRight, int textWidth, int width);

// A w x h switch face of face type 1..20 with its background colourA while off, colourB while on. Types 1 and
// 2 are bevelled faces; the others are the off (left) or on (right) half of picture number = type of pictures,
// stretched over the face. A library picture that is missing leaves the face white.
QImage PopPic(const PictureLibrary& pictures, int w, int h, std::uint32_t colourA, std::uint32_t colourB,
              int faceType, bool off);

// Fills the face with colour and bevels it: the outer bevel is raised while off or for face type 2 and sunken
// otherwise; face type 2 adds an inner bevel six pixels in, raised while off and sunken while on.
void DrawType12Image(QImage& image, int w, int h, bool off, int faceType, std::uint32_t colour);

// Left (or top) edge of a slider's thumb of width thumb on a track of extent pixels; reversed sliders count from
// the far edge. A range that is negative counts as 10, an empty one as 1; the edge stays within
// 5 .. extent - thumb - 5.
int TrackBarThumbPosition(std::int64_t value, std::int64_t minimum, std::int64_t maximum, int extent, int thumb,
                          bool reversed);

// The state a multi-state object shows for a register value: the value itself, or in one-hot mode i + 1 for
// the value 2^i (i = 0..15) and 0 for any other value.
int MultiStateOf(std::uint16_t value, bool oneHot);

} // namespace tarvo
