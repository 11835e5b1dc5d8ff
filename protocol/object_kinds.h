// The object kinds of a page: for every kind byte its name, what it is, whether it takes a list slot, its record
// layout in both directions and the words and bits the page polls for it (the read scheme the server is sent).
// They live in object_kinds.cpp, one small unit per kind. How the runtime's page keys and draws an object of a
// kind is the runtime's (runtime/engine/kind_refresh.h).
#pragma once

#include "protocol/screen_object.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarvo {

class PageRecordDecoder;
struct ObjectTexts;

namespace record {
class RecordIn;
class RecordOut;
} // namespace record

// One entry of a page's read scheme: words or relay bits of register area code `area` (0..15; 8 and above are
// the second link's), `count` of them from `address`.
struct PollEntry {
    bool bits = false;
    int area = 0;
    int address = 0;
    int count = 0;
    bool operator==(const PollEntry&) const = default;
};

// What a read scheme depends on beyond the objects: the controller types of the two links.
class ControllerRules {
public:
    virtual ~ControllerRules() = default;
    // The relay index of a bit of a word.
    virtual int BitIndex(int relayArea, int word, int bit) const = 0;
    // True where 32-bit values keep their low word two words on.
    virtual bool HighWordFirst(int area) const = 0;
};

// Collects the entries an object's kind asks for, in the order the server reads them.
class ReadSchemeOut {
public:
    ReadSchemeOut(const ControllerRules& rules, std::vector<PollEntry>& entries)
        : rules_(rules), entries_(entries)
    {
    }
    void Words(int area, int address, int count) { entries_.push_back({false, area, address, count}); }
    void Relays(int relayArea, int index, int count) { entries_.push_back({true, relayArea, index, count}); }
    // A bit of area code `area`: for codes whose low three bits are 2..7 a bit of relay area area - 2, else the
    // word that holds it.
    void Bit(int area, int address, int bit);
    // A bit of relay area 0 by its index (condition and visibility bits).
    void Relay0(int index) { Relays(0, index, 1); }
    int BitIndex(int relayArea, int word, int bit) const { return rules_.BitIndex(relayArea, word, bit); }
    bool HighWordFirst(int area) const { return rules_.HighWordFirst(area); }

private:
    const ControllerRules& rules_;
    std::vector<PollEntry>& entries_;
};

// True for the area codes whose bits are relay bits (area code - 2 is the relay area).
constexpr bool IsRelayAreaCode(int code) { return (code & 7) >= 2; }

struct ObjectKindInfo {
    const char* name;          // the kind's name in code ("skRegister")
    const char* description;   // what it is on the page
    bool listKind;             // takes a list slot (135 upward)
    void (*decode)(record::RecordIn& in);
    void (*encode)(record::RecordOut& out);
    // The words and bits the page polls for the object, nullptr for none; the trend charts and the memo box
    // poll what their own units find (trend_charts.h, memo_object.h).
    void (*readScheme)(const ScreenObject& o, ReadSchemeOut& out) = nullptr;
    // Polled even when the object has no control of its own on the page (no control could be made for it).
    bool pollsWithoutControl = false;
};

// The description of kind 1..46; nullptr for a kind byte without layout.
const ObjectKindInfo* ObjectKind(int kind);

// ---- The trend charts' parameter texts ----
// Kinds 4, 29 and 30 keep most of their parameters as hexadecimal fields of Text1 followed by Text2, each field
// named below by its 1-based character position and length in that text. The fields are read as the charts have
// always read them: where the text ends inside a field its first characters count, and a field past the end or
// holding a character that is no hexadecimal digit reads 0.

// The field of `length` (1..8) characters from 1-based position `start` of text, read as above.
std::int32_t HexField(std::string_view text, int start, int length);

// A channel of a record-buffer or sample trend. Channels 1..3 are the pieces from (1), (29) and (57): kind (+0,1),
// colour (+1,6), pen style (+7,1), pen width (+8,1), maximum (+9,8), minimum (+17,4).
struct TrendChannelText {
    int kind = 0;               // 0 off, 1 line, 2 dots, 3 bars
    std::uint32_t colour = 0;   // 0xBBGGRR
    int penStyle = 0;           // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 clear
    int penWidth = 0;
    std::uint32_t maximum = 0;  // as stored; kind 4 may take it from a register, kind 29 does when bit 31 is set
    std::uint16_t minimum = 0;  // as stored; signed for kind 4, a register for kind 29 when bit 15 is set
    bool operator==(const TrendChannelText&) const = default;
};

// (78,1), (79,4), (83,2): when on ((78,1) is 1) the chart shows only while register `word` equals `value` (kind 4
// a word of the system area, kind 29 one of the object's own area).
struct TrendDisplayCondition {
    bool on = false;
    int word = 0;
    std::uint16_t value = 0;
    bool operator==(const TrendDisplayCondition&) const = default;
};

// What kinds 4 and 29 share besides their channels.
struct TrendCommonText {
    TrendDisplayCondition condition;
    std::int32_t topLabel = 0;       // (85,8): the value of the top Y label
    std::uint32_t labelColour = 0;   // (93,6): the Y labels' colour
    bool grid = false;               // (99,1) is "0": the grid is drawn
    bool operator==(const TrendCommonText&) const = default;
};

// Kind 4, the record-buffer trend.
struct RecordTrendText : TrendCommonText {
    // Channels 4 and 5 exist only when Word1 bit 15 is set: each from its own text (Text3, Text4), bits (1,2)
    // (kind in bits 6..7, pen style 3..5, pen width 0..2), colour (3,6), maximum (9,8), minimum (17,4).
    // Otherwise they are off.
    std::array<TrendChannelText, 5> channels{};
    std::array<int, 5> recordFields{};   // (22,2), (24,2), (26,1), (27,1), (28,1): each channel's record field
    int maximumsFromRegisters = 0;       // (50,2): bit c set, channel c + 1 takes its maximum from a register
};
RecordTrendText ReadRecordTrendText(const ScreenObject& o);

// Kind 29, the sample trend.
struct SampleTrendText : TrendCommonText {
    std::array<TrendChannelText, 3> channels{};
    int samples = 0;   // (22,2): samples per channel
};
SampleTrendText ReadSampleTrendText(const ScreenObject& o);
// The display condition alone, as the sample trend's poll and show check read it.
TrendDisplayCondition ReadSampleTrendCondition(const ScreenObject& o);

// Kind 30, the X/Y trend: curves 1..3 are the pieces from (1), (26) and (51): kind (+0,1), colour (+1,6),
// pen style (+7,1), pen width (+8,1), X maximum (+9,4), X minimum (+13,4), Y maximum (+17,4), Y minimum (+21,4).
struct XYCurveText {
    int kind = 0;               // 0 off, 1 line, 2 dots; 3 draws nothing
    std::uint32_t colour = 0;
    int penStyle = 0;
    int penWidth = 0;
    int xMaximum = 0, xMinimum = 0, yMaximum = 0, yMinimum = 0;
    bool operator==(const XYCurveText&) const = default;
};
struct XYTrendText {
    std::array<XYCurveText, 3> curves{};
};
XYTrendText ReadXYTrendText(const ScreenObject& o);

} // namespace tarvo
