// The object kinds of a page: for every kind byte its name, what it is, whether it takes a list slot, its record
// layout in both directions and the words and bits the page polls for it (the read scheme the server is sent).
// They live in object_kinds.cpp, one small unit per kind. How the runtime's page keys and draws an object of a
// kind is the runtime's (runtime/core/kind_refresh.h).
#pragma once

#include "protocol/screen_object.h"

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

} // namespace tarvo
