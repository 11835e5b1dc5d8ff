/*
 * Draws three kinds of trend chart into an object's image: a record trend read a page at a time
 * from the record buffers, a sample trend read from register words, and an X/Y trend whose points
 * are register word pairs. Each refresh paints the background, then the Y labels and a time or X
 * row, then a framed plot with an optional grid, and then each channel whose kind is nonzero,
 * scaled between its minimum and maximum. Every risky step runs under Guarded, so one failing step
 * leaves the rest of the chart drawn. The record trend keeps state in its object between
 * refreshes: Param1 holds the last record count (0 marks a fresh showing) and Address holds the
 * cursor's pixel position. TrendWordBlocks and TrendWordsKey turn the words a sample or X/Y trend
 * reads into one string of their current values.
 */
#include "runtime/screens/trend_charts.h"

#include "runtime/engine/annal_buffer.h"
#include "runtime/engine/project_header.h"
#include "runtime/engine/runtime_context.h"
#include "protocol/object_kinds.h"
#include "runtime/engine/shared_routines.h"
#include "runtime/screens/font_faces.h"
#include "runtime/screens/object_image.h"
#include "runtime/screens/screen_context.h"
#include "runtime/screens/system_colors.h"
#include "runtime/screens/vcl_canvas.h"

#include <QDebug>
#include <QScrollBar>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <stdexcept>

namespace tarvo {

namespace {

const QString kTrendFace = QStringLiteral("宋体");
// The record trend gives each record ten pixels; without a scroll bar this spacing also fixes how
// many records fit on a page.
constexpr int kPointSpacing = 10;

// A size index picks an entry of the project's size tables: the font's point size, a character's
// width or a character's height.
const SizeTables& Sizes(const ScreenContext& screens) { return screens.core.sizeTables; }
int PointSize(const ScreenContext& screens, int index) { return SizeTables::Entry(Sizes(screens).font, index); }
int CharW(const ScreenContext& screens, int index) { return SizeTables::Entry(Sizes(screens).second, index); }
int CharH(const ScreenContext& screens, int index) { return SizeTables::Entry(Sizes(screens).third, index); }

// Only the low 24 bits of the colour are used.
void SetTrendFont(const ScreenContext& screens, VclCanvas& c, int sizeIndex, std::uint32_t colour)
{
    c.setFont(MakeObjectFont(kTrendFace, PointSize(screens, sizeIndex), 0));
    c.setFontColor(ProjectColor(colour & 0xFFFFFF));
}

// Style codes 1 to 5 name the dashed, dotted and clear pens; 0 and any other code give a solid
// pen.
PenStyle PenStyleOf(int code)
{
    switch (code) {
    case 1: return PenStyle::Dash;
    case 2: return PenStyle::Dot;
    case 3: return PenStyle::DashDot;
    case 4: return PenStyle::DashDotDot;
    case 5: return PenStyle::Clear;
    default: return PenStyle::Solid;
    }
}

// Rounds halves to even, as the chart's arithmetic always has.
qint64 RoundEven(double v) { return static_cast<qint64>(std::nearbyint(v)); }

// A point put before the last d (1..3) digits. The digits are first padded to d + 1, so that a value shorter than
// its decimals keeps its size (5 with two decimals reads 0.05, not 0.5).
QString InsertPoint(const QString& text, int d)
{
    if (d < 1 || d > 3)
        return text;
    const bool negative = text.startsWith(QLatin1Char('-'));
    QString digits = negative ? text.mid(1) : text;
    // Example: "-5" with d = 2 gives digits "5", padded to "005", then "0.05", and with the sign
    // "-0.05".
    digits = digits.rightJustified(d + 1, QLatin1Char('0'));
    digits.insert(digits.size() - d, QLatin1Char('.'));
    return negative ? QLatin1Char('-') + digits : digits;
}

// maximum and minimum are the raw values mapped to the plot's top and bottom.
struct Channel {
    int kind = 0;              // 0 off, 1 line, 2 dots, 3 bars
    std::uint32_t colour = 0;
    int style = 0;
    int width = 1;
    qint64 maximum = 0;
    qint64 minimum = 0;
};

void SetChannelPen(VclCanvas& c, const Channel& ch)
{
    c.setPenColor(ProjectColor(ch.colour & 0xFFFFFF));
    c.setPenStyle(PenStyleOf(ch.style));
    c.setPenWidth(ch.width);
}

// One step of a channel: from point (x0, y0) to (x1, y1) by the channel's kind; bars end at bottom.
void DrawStep(VclCanvas& c, int kind, int x0, int y0, int x1, int y1, int bottom)
{
    switch (kind) {
    case 1:
        c.MoveTo(x0, y0);
        c.LineTo(x1, y1);
        break;
    // Dots draw a one-pixel line at each end of the step, so every inner point is drawn once by
    // each of its two steps.
    case 2:
        for (const auto& [x, y] : {std::pair{x0, y0}, std::pair{x1, y1}}) {
            c.MoveTo(x, y);
            c.LineTo(x + 1, y);
        }
        break;
    case 3:
        for (const auto& [x, y] : {std::pair{x0, y0}, std::pair{x1, y1}}) {
            c.MoveTo(x, y);
            c.LineTo(x, bottom);
        }
        break;
    // Kind 0 and unknown kinds draw nothing; the X/Y trend relies on this to drop bars.
    default:
        break;
    }
}

// Vertical lines start at left and step by (right - left) / vertical, with none at the right edge.
// Example: left 40, right 240, vertical 4 gives x = 40, 90, 140, 190. A count of zero draws no
// line of that direction.
void DrawGrid(VclCanvas& c, int left, int right, int bottom, int vertical, int horizontal)
{
    for (int i = 0; i < vertical; ++i) {
        const int x = i * (right - left) / vertical + left;
        c.MoveTo(x, 0);
        c.LineTo(x, bottom);
    }
    for (int i = 0; i < horizontal; ++i) {
        const int y = i * bottom / horizontal;
        c.MoveTo(left, y);
        c.LineTo(right, y);
    }
}

// The Y labels' column: its width L0 (0 without labels) and the drawing of the labels.
struct YLabels {
    bool shown = false;
    int sizeIndex = 0;
    int count = 0;
    qint64 top = 0;
    qint64 bottom = 0;
    int decimals = 0;
    // digits is the column's width in characters; labels shorter than it are padded on the left.
    int digits = 0;
    int width = 0;
};

YLabels MeasureYLabels(const ScreenContext& screens, const ScreenObject& o, const TrendCommonText& text,
                       bool signedBottom)
{
    YLabels y;
    // Flag2 hides the labels; width then stays 0 and the plot starts at the left edge.
    y.shown = !o.Flag2;
    if (!y.shown)
        return y;
    // Word3 packs the labels: bits 4..7 the size index, bits 8..11 the count, bits 12..15 the
    // decimals.
    y.sizeIndex = (o.Word3 >> 4) & 0xF;
    y.count = (o.Word3 >> 8) & 0xF;
    y.top = text.topLabel;
    // The record trend reads Word4 as a signed 16-bit value, the sample trend as it stands.
    y.bottom = signedBottom ? qint64(static_cast<std::int16_t>(o.Word4)) : qint64(o.Word4);
    y.decimals = o.Word3 >> 12;
    // The width counts the top's digits, one for a minus sign when the bottom is negative, and one
    // for the point. Example: top 1000, bottom -50, one decimal gives 4 + 1 + 1 = 6 characters, so
    // width = 6 character widths + 2.
    y.digits = static_cast<int>(QString::number(y.top).size()) + (signedBottom && y.bottom < 0 ? 1 : 0)
        + (y.decimals > 0 ? 1 : 0);
    y.width = CharW(screens, y.sizeIndex) * y.digits + 2;
    return y;
}

void DrawYLabels(const ScreenContext& screens, VclCanvas& c, const ScreenObject& o, const TrendCommonText& text,
                 const YLabels& y, int reserved)
{
    if (!y.shown)
        return;
    // Guarded catches this, so the column stays blank while its width is still kept free.
    if (y.count < 2)
        throw std::runtime_error("a chart with fewer than two Y labels");
    SetTrendFont(screens, c, y.sizeIndex, text.labelColour);
    c.setBrushColor(ProjectColor(o.Color1));
    c.setBrushStyle(BrushStyle::Solid);
    const int cw = CharW(screens, y.sizeIndex);
    const QStringList texts = TrendYLabelTexts(y.top, y.bottom, y.count, y.decimals);
    for (int i = 0; i < y.count; ++i) {
        const QString& text = texts[i];
        // Right-aligns each label in the column by starting it (digits - length) character widths
        // in.
        const int x = (y.digits - int(text.size())) * cw;
        // Label i is drawn at i (Height - reserved) / (count - 1), so the first is at the top and
        // the last at Height - reserved.
        c.TextOut(x, i * (o.Height - reserved) / (y.count - 1), text);
    }
}

// Runs one drawing step; a failure drops that step only and is logged once per chart.
template <typename Step>
void Guarded(const DrawTarget& t, const char* what, Step&& step)
{
    // The flag is an image property named after the step, so each step's failure is logged once
    // per image although the step is retried at each refresh.
    try {
        step();
    } catch (const std::exception& e) {
        if (!t.image.property(what).toBool()) {
            t.image.setProperty(what, true);
            qWarning().noquote() << "chart in slot" << t.slot << what << "not drawn:" << e.what();
        }
    }
}

// A time text in the charts' formats 1..7 (others h:mm); fourDigitYear for the sample trend's clock row.
QString ChartTimeText(int format, int year, int month, int day, int hour, int minute, int second, bool fourDigitYear)
{
    // Minutes, seconds, days, months and two-digit years are padded with a zero; the hour is not.
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    const QString hm = QString::number(hour) + QLatin1Char(':') + two(minute);
    const QString hms = hm + QLatin1Char(':') + two(second);
    const QString yy = fourDigitYear ? QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0')) : two(year % 100);
    switch (format) {
    case 1: return hms;
    case 2: return two(day) + QLatin1Char(' ') + hm;
    case 3: return two(day) + QLatin1Char(' ') + hms;
    case 4: return two(month) + QLatin1Char('-') + two(day) + QLatin1Char(' ') + hm;
    case 5: return two(month) + QLatin1Char('-') + two(day) + QLatin1Char(' ') + hms;
    case 6: return yy + QLatin1Char('-') + two(month) + QLatin1Char('-') + two(day) + QLatin1Char(' ') + hm;
    case 7: return yy + QLatin1Char('-') + two(month) + QLatin1Char('-') + two(day) + QLatin1Char(' ') + hms;
    default: return hm;
    }
}

// ---- record buffer trend ---------------------------------------------------------------------------------------

struct LSChannel : Channel {
    int field = -1;   // record field; -1: not read
};

// The pen and kind of a channel as its text gives them.
void TakePen(Channel& x, int kind, std::uint32_t colour, int penStyle, int penWidth)
{
    x.kind = kind;
    x.colour = colour;
    x.style = penStyle;
    x.width = penWidth;
}

std::array<LSChannel, 5> LSChannels(const ScreenContext& screens, const ScreenObject& o, const RecordTrendText& text)
{
    // The minimum is taken as a signed 16-bit value, so a stored 0xFFFF reads as -1.
    std::array<LSChannel, 5> ch{};
    for (std::size_t c = 0; c < 5; ++c) {
        const TrendChannelText& from = text.channels[c];
        LSChannel& x = ch[c];
        TakePen(x, from.kind, from.colour, from.penStyle, from.penWidth);
        x.maximum = from.maximum;
        x.minimum = static_cast<std::int16_t>(from.minimum);
    }
    for (int c = 0; c < 5; ++c) {
        LSChannel& x = ch[std::size_t(c)];
        // A channel that is off gets field -1 so nothing is read for it; other fields are held to
        // -1..127 to fit the int8 array passed to the read.
        x.field = x.kind == 0 ? -1 : std::clamp(text.recordFields[std::size_t(c)], -1, 127);
        // Bit c set: the maximum's low 16 bits are a register address in SystemArea::Area, whose
        // word (and, when AreaFormat is nonzero, the next one as the high half) becomes the
        // maximum. Invalid addresses read as 0.
        if (x.kind != 0 && (text.maximumsFromRegisters >> c) & 1) {
            const int at = static_cast<int>(x.maximum & 0xFFFF);
            const WordImage& image = screens.core.registers;
            std::uint32_t v = image.valid(SystemArea::Area, at) ? image.get(SystemArea::Area, at) : 0;
            if (o.AreaFormat != 0 && image.valid(SystemArea::Area, at + 1))
                v |= std::uint32_t(image.get(SystemArea::Area, at + 1)) << 16;
            x.maximum = v;
        }
    }
    return ch;
}

} // namespace

// Labels run evenly from top down to bottom. Example: top 100, bottom 0, count 3, one decimal
// gives "10.0", "5.0", "0.0". A count below 2 gives an empty list.
QStringList TrendYLabelTexts(qint64 top, qint64 bottom, int count, int decimals)
{
    QStringList texts;
    for (int i = 0; i < count && count > 1; ++i)
        texts << InsertPoint(QString::number(top - RoundEven(double(top - bottom) * i / (count - 1))), decimals);
    return texts;
}

// No bar gives a default position; a page step below 1 is taken as 1 so the page size is never 0.
TrendScroll ReadTrendScroll(const QScrollBar* bar)
{
    if (!bar)
        return {};
    return {bar->value(), bar->maximum(), std::max(bar->pageStep(), 1)};
}

// The maximum is set first so the position can be clamped to the bar's new range.
void WriteTrendScroll(QScrollBar* bar, const TrendScroll& s)
{
    if (!bar)
        return;
    bar->setMaximum(std::max(s.maximum, 0));
    bar->setValue(std::clamp(s.position, 0, bar->maximum()));
}

void LSTrendRefresh(const DrawTarget& t, QScrollBar* bar)
{
    ScreenObject& o = t.object;
    ObjectImage& image = t.image;
    const RecordTrendText text = ReadRecordTrendText(o);
    // 1. The display condition.
    if (text.condition.on) {
        const bool met = t.screens.core.registers.get(SystemArea::Area, text.condition.word) == text.condition.value;
        image.setVisible(met);
        if (bar)
            bar->setVisible(met);
        if (!met) {
            o.Param1 = 0;
            return;
        }
    }
    const std::array<LSChannel, 5> channels = LSChannels(t.screens, o, text);
    const int W = o.Width, H = o.Height;
    VclCanvas& c = image.canvas();
    image.picture();
    // 3. Background and Y labels.
    SolidPenAndBrush(c, o.Color1, o.Color1);
    c.Rectangle(0, 0, W, H);
    const int timeSize = o.Word2 & 0xF;
    // Flag1 hides the time row; it then takes no height.
    const int rowHeight = o.Flag1 ? 0 : CharH(t.screens, timeSize) + 2;
    const YLabels labels = MeasureYLabels(t.screens, o, text, true);
    const int L0 = labels.shown ? labels.width : 0;
    Guarded(t, "Y labels", [&] {
        // The labels' span leaves out 22 pixels unless Flag3 is set, 16 pixels per size step, and
        // the time row.
        const int reserved = (o.Flag3 ? 0 : 22) + (labels.sizeIndex + 1) * 16 + rowHeight;
        DrawYLabels(t.screens, c, o, text, labels, reserved);
    });

    // 4. The page position follows the newest records unless scrolled back by more than ten.
    TrendScroll s = ReadTrendScroll(bar);
    // Without a bar the page is as many records as fit. Example: W 300, L0 40 gives (260 / 10) + 1
    // = 27, at position 0.
    if (!bar)
        s = {0, std::max((W - L0) / kPointSpacing + 1, 1), std::max((W - L0) / kPointSpacing + 1, 1)};
    // Example: maximum 200, page 27: a position from 163 up snaps to 173, the last page; 162 or
    // less stays where the user put it.
    if (s.pageSize < s.maximum && s.position >= s.maximum - s.pageSize - 10)
        s.position = s.maximum - s.pageSize;
    // The position used below is one past the bar's value; the bar gets the unshifted value back
    // only through the later assignments.
    s.position += 1;
    // The cursor's pixel position becomes a record index on the page. Example: Address 95, L0 40
    // gives 5.
    int cursor = o.Address < L0 ? 0 : (o.Address - L0) / kPointSpacing;

    // 5. One page of records.
    const int trend = std::max(image.tag(), 0);
    // Without record buffers a page reads as a missing file: a record of zeros.
    TrendRecord noRecords{};
    AnnalBuffer* records = t.screens.environment.recordBuffers;
    // With no record buffers the page reads from a zeroed local record, so N below is 0.
    TrendRecord& record = records ? records->TrendData(trend) : noRecords;
    std::array<std::int8_t, 5> fields{};
    for (int k = 0; k < 5; ++k)
        fields[std::size_t(k)] = static_cast<std::int8_t>(channels[std::size_t(k)].field);
    // The page passed to the read is held to 1..kMaxTrendPageRecords.
    const int page = std::clamp(s.pageSize, 1, kMaxTrendPageRecords);
    const int decimals = o.Word3 >> 12;
    auto readPage = [&](int first, int at) {
        if (records)
            records->ReadTrendChannels(trend, o.ByteParam + 1, fields, first, page, decimals, o.AreaFormat, at);
    };
    readPage(s.position, cursor);
    // After the read, record[6] holds the number of records N.
    const int N = record[6];
    int points = page;
    // More records than a page: the bar spans all records. Otherwise every record is drawn, the
    // cursor sits on the last one and the bar cannot move.
    if (N > s.pageSize) {
        s.maximum = N;
    } else {
        if (N == 0)
            o.Address = 0;
        points = N;
        cursor = N;
        s.maximum = s.pageSize;
        s.position = 0;
    }
    // Param1 0 marks a fresh showing: the position jumps to the newest page whatever the bar held.
    if (o.Param1 == 0) {
        s.position = s.maximum - s.pageSize;
        if (N < s.pageSize)
            o.Address = 0;
        // A trend shown afresh draws the newest page at once, not the page it read before it knew the count.
        if (N > s.pageSize)
            readPage(s.position, cursor);
    }
    // The count is stored so the next refresh is no longer fresh, unless N is 0.
    o.Param1 = N;
    WriteTrendScroll(bar, s);

    // 6. The time row: the cursor record's time, its place in the file and the channel values at the cursor.
    if (!o.Flag1) {
        Guarded(t, "time row", [&] {
            SetTrendFont(t.screens, c, timeSize, std::uint32_t(o.Param2));
            const int format = (o.Word2 >> 8) & 0xF;
            QString row;
            // Word2 bit 0x800 leaves out the time text; the place and the values are still shown.
            if (!(o.Word2 & 0x800))
                row = ChartTimeText(format, record[0], record[1], record[2], record[3], record[4], record[5], false);
            const int place = s.position + cursor;
            // Example: position 10, cursor 5, maximum 200 gives " [16/200]"; a place at or past
            // the maximum is shown as it is.
            row += QStringLiteral(" [%1/%2]").arg(place < s.maximum ? place + 1 : place).arg(s.maximum);
            if (!o.Flag3) {
                row += QLatin1Char(' ');
                for (int k = 0; k < 5; ++k)
                    if (channels[std::size_t(k)].kind != 0)
                        row += QStringLiteral("%1)%2; ").arg(k + 1).arg(record[std::size_t(10 + k)]);
            }
            c.TextOut(L0, H - rowHeight - 20, row);
        });
    }

    // 7..9. Plot frame, grid and cursor.
    const int Hp = H - rowHeight - 22;
    // The frame uses Color2 as pen over the Color1 background; the grid below keeps this pen.
    SolidPenAndBrush(c, o.Color2, o.Color1);
    c.Rectangle(L0, 0, W, Hp);
    if (text.grid)
        DrawGrid(c, L0, W, Hp, o.Word1 & 0xFF, (o.Word1 >> 8) & 0x7F);
    // The cursor is a two-pixel line at Address, never left of the plot's edge.
    c.setPenWidth(2);
    c.MoveTo(std::max<int>(o.Address, L0), 0);
    c.LineTo(std::max<int>(o.Address, L0), Hp);

    // 10. The channels, ten pixels a point from the plot's left edge.
    const int HpInner = Hp - 1;
    for (int k = 0; k < 5; ++k) {
        const LSChannel& ch = channels[std::size_t(k)];
        if (ch.kind == 0)
            continue;
        Guarded(t, "channel", [&] {
            // Equal limits would divide by zero in the scaling, so the channel is skipped and
            // logged.
            if (ch.maximum == ch.minimum)
                throw std::runtime_error("a channel whose maximum equals its minimum");
            SetChannelPen(c, ch);
            auto yOf = [&](int i) {
                // The record holds each channel's page of points from index 15 on. Example: page
                // 27, channel 2, point 3 is at 15 + 54 + 3 = 72.
                const std::size_t at = std::size_t(15 + k * page + i);
                if (at >= record.size())
                    throw std::runtime_error("a point outside the trend record");
                // Example: minimum 0, maximum 1000, HpInner 199, value 500 gives h = 99.5, rounded
                // to even 100, so y = 99; values over the maximum are held at the top line.
                const qint64 h = RoundEven(double(record[at] - ch.minimum) * HpInner / double(ch.maximum - ch.minimum));
                return int(HpInner - std::min<qint64>(HpInner, h));
            };
            for (int i = 0; i + 1 < points; ++i) {
                // The first point starts half a pen width right of the plot edge; later points sit
                // exactly ten pixels apart.
                const int x = L0 + kPointSpacing * i + (i == 0 ? ch.width / 2 : 0);
                DrawStep(c, ch.kind, x, yOf(i), L0 + kPointSpacing * (i + 1), yOf(i + 1), HpInner);
            }
        });
    }
    image.pictureChanged();
}

// ---- sample and X/Y trends -------------------------------------------------------------------------------------

namespace {

struct SSChannel : Channel {};

// AreaFormat's low nibble gives the sample format (0 one word, 1 two-word integer, 2 two-word
// float) and its high nibble the register area.
int SampleWidth(const ScreenObject& o) { return (o.AreaFormat & 0xF) >= 1 ? 2 : 1; }
int SampleArea(const ScreenObject& o) { return o.AreaFormat >> 4; }

std::array<SSChannel, 3> SSChannels(const ScreenContext& screens, const ScreenObject& o, const SampleTrendText& text)
{
    std::array<SSChannel, 3> ch{};
    const int area = SampleArea(o);
    // Only the integer format reads a register maximum over two words; the float format reads one.
    const bool wide = (o.AreaFormat & 0xF) == 1;
    const WordImage& image = screens.core.registers;
    for (std::size_t c = 0; c < 3; ++c) {
        const TrendChannelText& from = text.channels[c];
        SSChannel& x = ch[c];
        TakePen(x, from.kind, from.colour, from.penStyle, from.penWidth);
        const std::uint32_t maximum = from.maximum;
        const int minimum = from.minimum;
        // Bit 31 set: the low 16 bits are a register address holding the maximum. Bit 15 of the
        // minimum plays the same part with a 15-bit address and one word.
        if (maximum & 0x80000000u) {
            const int at = int(maximum & 0xFFFF);
            std::uint32_t v = image.valid(area, at) ? image.get(area, at) : 0;
            if (wide && image.valid(area, at + 1))
                v |= std::uint32_t(image.get(area, at + 1)) << 16;
            x.maximum = v;
        } else {
            x.maximum = maximum;
        }
        if (minimum & 0x8000) {
            const int at = minimum & 0x7FFF;
            x.minimum = image.valid(area, at) ? image.get(area, at) : 0;
        } else {
            x.minimum = minimum;
        }
    }
    return ch;
}

// Sample i of channel c: 16-bit, 32-bit (low word first) or a rounded single.
qint64 Sample(const ScreenContext& screens, const ScreenObject& o, int c, int n, int i)
{
    // Channel c's n samples lie one after another from Address. Example: Address 100, n 50,
    // two-word samples, c 1, i 3 reads words 206 and 207.
    const int w = SampleWidth(o);
    const int area = SampleArea(o);
    const int at = o.Address + (c * n + i) * w;
    const WordImage& image = screens.core.registers;
    if (!image.validRange(area, at, w))
        return 0;
    if (w == 1)
        return image.get(area, at);
    const std::uint32_t bits = image.get(area, at) | (std::uint32_t(image.get(area, at + 1)) << 16);
    if ((o.AreaFormat & 0xF) == 2) {
        const float f = std::bit_cast<float>(bits);
        // Floats that are not finite or too large for a 64-bit integer read as 0; others are
        // rounded to even.
        return std::isfinite(f) && std::fabs(f) < 9.2e18f ? RoundEven(f) : 0;
    }
    return bits;
}

struct XYCurve : Channel {
    qint64 xMaximum = 0, xMinimum = 0, yMaximum = 0, yMinimum = 0;
};

std::array<XYCurve, 3> XYCurves(const ScreenObject& o)
{
    const XYTrendText text = ReadXYTrendText(o);
    std::array<XYCurve, 3> curves{};
    for (std::size_t r = 0; r < 3; ++r) {
        const XYCurveText& from = text.curves[r];
        XYCurve& x = curves[r];
        TakePen(x, from.kind, from.colour, from.penStyle, from.penWidth);
        x.xMaximum = from.xMaximum;
        x.xMinimum = from.xMinimum;
        x.yMaximum = from.yMaximum;
        x.yMinimum = from.yMinimum;
    }
    return curves;
}

// The count of curves that are on sets where the Y values start.
int CurvesOn(const std::array<XYCurve, 3>& curves)
{
    return int(std::count_if(curves.begin(), curves.end(), [](const XYCurve& c) { return c.kind != 0; }));
}

// The X/Y trend's points: curve r's X values from word r n, its Y values from word n k + r n.
int XYWord(const ScreenContext& screens, const ScreenObject& o, int at)
{
    // Example: n 10 with two curves on: curve 1's X values are at Address + 10..19, its Y values
    // at Address + 30..39. Invalid words read as 0.
    const int area = o.AreaFormat >> 4;
    return screens.core.registers.valid(area, o.Address + at) ? screens.core.registers.get(area, o.Address + at) : 0;
}

} // namespace

// A sample trend without a display condition is always shown.
bool SSTrendShown(const ScreenContext& screens, const ScreenObject& o)
{
    const TrendDisplayCondition condition = ReadSampleTrendCondition(o);
    if (!condition.on)
        return true;
    return screens.core.registers.get(SampleArea(o), condition.word) == condition.value;
}

// Lists the register blocks a sample or X/Y trend reads; empty or invalid ranges are left out, and
// other kinds give an empty list.
std::vector<TrendWordBlock> TrendWordBlocks(const ScreenContext& screens, const ScreenObject& o)
{
    std::vector<TrendWordBlock> blocks;
    auto add = [&](int area, int address, int count) {
        if (count > 0 && screens.core.registers.validRange(area, address, count))
            blocks.push_back({area, address, count});
    };
    if (o.Kind == skSSTrend) {
        const SampleTrendText text = ReadSampleTrendText(o);
        const int n = text.samples;
        const int w = SampleWidth(o);
        const int area = SampleArea(o);
        for (int c = 0; c < 3; ++c) {
            const TrendChannelText& channel = text.channels[std::size_t(c)];
            if (channel.kind == 0)
                continue;
            // Channel c's samples: n samples of w words from Address + c n w.
            add(area, o.Address + c * n * w, n * w);
            const std::uint32_t maximum = channel.maximum;
            if (maximum & 0x80000000u)
                add(area, int(maximum & 0xFFFF), (o.AreaFormat & 0xF) == 1 ? 2 : 1);
            const int minimum = channel.minimum;
            if (minimum & 0x8000)
                add(area, minimum & 0x7FFF, 1);
        }
    } else if (o.Kind == skXYTrend) {
        const std::array<XYCurve, 3> curves = XYCurves(o);
        // The X/Y trend's point count is Param1's low 16 bits.
        const int n = o.Param1 & 0xFFFF;
        const int k = CurvesOn(curves);
        const int area = o.AreaFormat >> 4;
        for (int r = 0; r < 3; ++r) {
            if (curves[std::size_t(r)].kind == 0)
                continue;
            add(area, o.Address + r * n, n);
            add(area, o.Address + n * k + r * n, n);
        }
    }
    return blocks;
}

// Each word becomes one UTF-16 unit, block after block, so two keys from the same blocks are equal
// exactly when every word is.
QString TrendWordsKey(const ScreenContext& screens, const std::vector<TrendWordBlock>& blocks)
{
    QString key;
    for (const TrendWordBlock& b : blocks) {
        key.reserve(key.size() + b.count);
        for (int i = 0; i < b.count; ++i)
            key.append(QChar(char16_t(screens.core.registers.get(b.area, b.address + i))));
    }
    return key;
}

void SSTrendRefresh(const DrawTarget& t)
{
    ScreenObject& o = t.object;
    ObjectImage& image = t.image;
    const bool shown = SSTrendShown(t.screens, o);
    image.setVisible(shown);
    // A hidden sample trend draws nothing and changes no state of its object.
    if (!shown)
        return;
    const SampleTrendText text = ReadSampleTrendText(o);
    const std::array<SSChannel, 3> channels = SSChannels(t.screens, o, text);
    const int n = text.samples;
    const int W = o.Width, H = o.Height;
    VclCanvas& c = image.canvas();
    image.picture();
    SolidPenAndBrush(c, o.Color1, o.Color1);
    c.Rectangle(0, 0, W, H);
    const int rowSize = o.Word2 & 0xF;
    const int rowHeight = o.Flag1 ? 0 : CharH(t.screens, rowSize) + 2;
    const YLabels labels = MeasureYLabels(t.screens, o, text, false);
    const int L0 = labels.shown ? labels.width : 0;
    // Unlike the record trend, no 22-pixel margin is left below the labels.
    Guarded(t, "Y labels",
            [&] { DrawYLabels(t.screens, c, o, text, labels, (labels.sizeIndex + 1) * 16 + rowHeight); });

    if (!o.Flag1) {
        Guarded(t, "X row", [&] {
            SetTrendFont(t.screens, c, rowSize, std::uint32_t(o.Param2));
            c.setBrushColor(ProjectColor(o.Color1));
            // ByteParam's high nibble is the number of X labels, its low nibble the decimals of
            // value labels.
            const int q = o.ByteParam >> 4;
            const int y = H - rowHeight + 2;
            // A nonzero top nibble of Word2 makes the labels values from 0 to Param1 with a unit
            // from bits 4..7; otherwise every label shows the same current time.
            if (o.Word2 >> 12) {
                static const char* const kUnits[] = {"秒", "分", "时", "天", "月", "年", "mm"};
                const int unit = (o.Word2 >> 4) & 0xF;
                const QString unitText = unit < 7 ? QString::fromUtf8(kUnits[unit]) : QString();
                const qint64 S = o.Param1;
                const int e = o.ByteParam & 0xF;
                // The last label starts at W minus this reference width, so labels spread over the
                // plot's width without running past its right edge.
                const int reference = c.TextWidth(QString::number(S) + QStringLiteral(" mm") + (e > 0 ? "." : ""));
                for (int i = 0; i < q; ++i) {
                    // Example: Param1 60 and four labels give 0, 20, 40, 60.
                    const qint64 v = q > 1 ? RoundEven(double(S) * i / (q - 1)) : 0;
                    const int x = q > 1 ? L0 + i * (W - L0 - reference) / (q - 1) : L0;
                    c.TextOut(x, y, InsertPoint(QString::number(v), e) + QLatin1Char(' ') + unitText);
                }
            } else {
                const ScreenEnvironment& env = t.screens.environment;
                // The environment's clock is used when it has one, else the system clock.
                const QDateTime now = env.now ? env.now() : QDateTime::currentDateTime();
                const QDate d = now.date();
                const QTime tm = now.time();
                const QString stamp = (o.Word2 & 0x800) ? QString()
                    : ChartTimeText((o.Word2 >> 8) & 0xF, d.year(), d.month(), d.day(), tm.hour(), tm.minute(),
                                    tm.second(), true);
                const int reference = c.TextWidth(stamp);
                for (int i = 0; i < q; ++i)
                    c.TextOut(q > 1 ? L0 + i * (W - L0 - reference) / (q - 1) : L0, y, stamp);
            }
        });
    }

    // The sample plot fills everything above the X row.
    const int Hp = H - rowHeight;
    SolidPenAndBrush(c, o.Color2, o.Color1);
    c.Rectangle(L0, 0, W, Hp);
    if (text.grid)
        DrawGrid(c, L0, W, Hp, o.Word1 & 0xFF, (o.Word1 >> 8) & 0xFF);

    const int Wp = W - L0;
    for (int ci = 0; ci < 3; ++ci) {
        const SSChannel& ch = channels[std::size_t(ci)];
        // Fewer than two samples make no step, so the channel is skipped.
        if (ch.kind == 0 || n < 2)
            continue;
        Guarded(t, "channel", [&] {
            if (ch.maximum == ch.minimum)
                throw std::runtime_error("a channel whose maximum equals its minimum");
            SetChannelPen(c, ch);
            auto point = [&](int i) {
                // The sample less the minimum is held to 0..maximum, then scaled by the range.
                // Example: minimum 0, maximum 100, Hp 200, sample 25 gives h 50 and y 150.
                const qint64 v = std::min(std::max<qint64>(Sample(t.screens, o, ci, n, i) - ch.minimum, 0), ch.maximum);
                const qint64 h = RoundEven(double(v) * Hp / double(ch.maximum - ch.minimum));
                // Samples are spread so the first sits at L0 and the last at W.
                return QPoint(i * Wp / (n - 1) + L0, int(Hp - std::min<qint64>(Hp, h)));
            };
            for (int i = 0; i + 1 < n; ++i) {
                QPoint a = point(i);
                const QPoint b = point(i + 1);
                if (i == 0)
                    a.rx() += ch.width / 2;
                DrawStep(c, ch.kind, a.x(), a.y(), b.x(), b.y(), Hp);
            }
        });
    }
    image.pictureChanged();
}

// The X/Y trend has no labels, no row and no display condition; its grid covers the whole image.
void XYTrendRefresh(const DrawTarget& t)
{
    ScreenObject& o = t.object;
    ObjectImage& image = t.image;
    const int W = o.Width, H = o.Height;
    VclCanvas& c = image.canvas();
    image.picture();
    SolidPenAndBrush(c, o.Color2, o.Color1);
    c.Rectangle(0, 0, W, H);
    DrawGrid(c, 0, W, H, o.Word1 & 0xFF, (o.Word1 >> 8) & 0x7F);

    const std::array<XYCurve, 3> curves = XYCurves(o);
    const int n = o.Param1 & 0xFFFF;
    const int k = CurvesOn(curves);
    for (int r = 0; r < 3; ++r) {
        const XYCurve& cv = curves[std::size_t(r)];
        if (cv.kind == 0 || n < 2)
            continue;
        Guarded(t, "curve", [&] {
            if (cv.xMaximum == cv.xMinimum || cv.yMaximum == cv.yMinimum)
                throw std::runtime_error("a curve whose maximum equals its minimum");
            SetChannelPen(c, cv);
            auto point = [&](int i) {
                const qint64 x0 = XYWord(t.screens, o, r * n + i);
                const qint64 y0 = XYWord(t.screens, o, n * k + r * n + i);
                // X and Y are each offset by their minimum, held to 0..maximum, then scaled to the
                // image's width and height.
                const qint64 X = std::min(std::max<qint64>(x0 - cv.xMinimum, 0), cv.xMaximum);
                const qint64 Y = std::min(std::max<qint64>(y0 - cv.yMinimum, 0), cv.yMaximum);
                const qint64 x = std::min<qint64>(RoundEven(double(X) * W / double(cv.xMaximum - cv.xMinimum)), W);
                const qint64 y = H - std::min<qint64>(H, RoundEven(double(Y) * H / double(cv.yMaximum - cv.yMinimum)));
                return QPoint(int(x), int(y));
            };
            for (int i = 0; i + 1 < n; ++i) {
                QPoint a = point(i);
                const QPoint b = point(i + 1);
                if (i == 0)
                    a.rx() += cv.width / 2;
                // Bars are drawn as kind 0, so a bar curve draws nothing; lines and dots are drawn
                // as given.
                DrawStep(c, cv.kind == 3 ? 0 : cv.kind, a.x(), a.y(), b.x(), b.y(), H);
            }
        });
    }
    image.pictureChanged();
}

} // namespace tarvo
