// The page's charts: the record buffer trend (kind 4), which plots a page of records every 2.1 s with a scroll
// bar, a cursor and a time row; the sample trend (kind 29), whose channels are blocks of registers; and the X/Y
// trend (kind 30), whose curves are blocks of X and Y registers. Points of a record buffer trend are 10 pixels
// apart whatever the chart's width.
#pragma once

#include "runtime/screens/value_drawing.h"

#include <QString>
#include <QStringList>
#include <vector>

class QScrollBar;

namespace tarvo {

class ScreenContext;

// The record buffer trend's page position, as its scroll bar keeps it: the first record shown, the record
// count it can scroll over, and the number of points across the plot.
struct TrendScroll {
    int position = 0;
    int maximum = 0;
    int pageSize = 1;
};
TrendScroll ReadTrendScroll(const QScrollBar* bar);
void WriteTrendScroll(QScrollBar* bar, const TrendScroll& scroll);

// Draws the record buffer trend in t, reading its page through the screen context's record buffers; bar is the
// trend's scroll bar ("NScroll" + slot), which the page position is read from and written back to.
void LSTrendRefresh(const DrawTarget& t, QScrollBar* bar);
void SSTrendRefresh(const DrawTarget& t);
void XYTrendRefresh(const DrawTarget& t);

// A block of register words a chart draws from.
struct TrendWordBlock {
    int area = 0;
    int address = 0;
    int count = 0;
    bool operator==(const TrendWordBlock&) const = default;
};
// The blocks a sample or X/Y trend reads: each channel's (or curve's) own block found by its number, and the
// registers that hold a limit. Blocks outside the register image are left out.
std::vector<TrendWordBlock> TrendWordBlocks(const ScreenContext& screens, const ScreenObject& o);
// The words of the blocks as they stand: the chart is drawn again when this changes.
QString TrendWordsKey(const ScreenContext& screens, const std::vector<TrendWordBlock>& blocks);

// The texts of count Y labels from top to bottom, with a point before the last 1..3 decimals.
QStringList TrendYLabelTexts(qint64 top, qint64 bottom, int count, int decimals);

// The sample trend's display condition (the condition word in the object's own area); true when it has none.
bool SSTrendShown(const ScreenContext& screens, const ScreenObject& o);

} // namespace tarvo
