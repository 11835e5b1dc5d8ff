// How the runtime's page refreshes an object of each kind on its 100 ms tick: what it reads of the images, the
// clock and the alarm scan to key the object (stepping the object's own counters: a lamp's blinking, the moving
// blocks, the alarm line's pace, the sound's latch), and which routine draws it. The kinds' record layouts and
// read schemes, which cross between programs, are protocol/object_kinds.h; this table is keyed by the same kind
// bytes.
#pragma once

#include "protocol/object_kinds.h"
#include "protocol/screen_object.h"

#include <cstdint>
#include <string>

namespace tarvo {

// What an object's refresh reads: the controller images as the page sees them, the clock, the alarm scan and
// where the page's tick stands. The page form implements it over the runtime's images.
class RefreshView {
public:
    explicit RefreshView(const ControllerRules& rules) : rules_(rules) {}
    virtual ~RefreshView() = default;

    virtual std::uint16_t Word(int area, int address) const = 0;
    virtual int Relay(int relayArea, int index) const = 0;
    // The bytes of a text held in registers from `address` on, two a word low byte first, up to the first zero
    // byte, at most `bytes` rounded up to whole words.
    virtual void Text(int area, int address, int bytes, std::string& out) const = 0;
    // The clock as the date "yyyy-MM-dd", or as the time "hh:mm:ss".
    virtual void Clock(bool date, std::string& out) const = 0;
    // The alarm scan's current alarm number; below 1 while no alarm stands.
    virtual int CurrentAlarm() const = 0;
    // Every 21st tick: the record-buffer trend redraws on it.
    virtual bool SlowTick() const = 0;
    // The tick that collects the page's read scheme (its first in run mode 1).
    virtual bool SchemeTick() const = 0;

    // A bit of area code `area` (as ReadSchemeOut::Bit): a relay bit (0 or 1), or the word's bit in place.
    int Bit(int area, int address, int bit) const
    {
        if (IsRelayAreaCode(area))
            return Relay(area - 2, BitIndex(area - 2, address, bit));
        return Word(area, address) & (1 << (bit & 15));
    }
    int Relay0(int index) const { return Relay(0, index); }
    int BitIndex(int relayArea, int word, int bit) const { return rules_.BitIndex(relayArea, word, bit); }
    // A 16-bit value (format 0) or a 32-bit one, low word first; in link order a high-word-first controller's
    // value has its high word first and its low word two words on, as the server stores it.
    std::uint32_t Value(int area, int address, int format, bool linkOrder) const
    {
        if (format == 0)
            return Word(area, address);
        if (linkOrder && rules_.HighWordFirst(area))
            return (static_cast<std::uint32_t>(Word(area, address)) << 16) | Word(area, address + 2);
        return (static_cast<std::uint32_t>(Word(area, address + 1)) << 16) | Word(area, address);
    }

private:
    const ControllerRules& rules_;
};

// What one tick of an object's refresh found: the key its picture is compared by, and whether its control shows.
struct RefreshKey {
    enum class Type : std::uint8_t {
        None,     // nothing to draw on this tick
        Number,   // drawn when `number` differs from the value last drawn
        Text,     // drawn when `text` (GBK bytes) differs from the text last drawn
        Always,   // drawn on this tick
    };
    enum class Show : std::uint8_t { Keep, Shown, Hidden };
    // The condition bit of an input object: while it is off, the object is disabled or hidden and not keyed.
    enum class Condition : std::uint8_t { None, On, Off };

    Type type = Type::None;
    std::int32_t number = 0;
    std::string text;
    Show show = Show::Keep;
    // The draw routine shows or hides the control itself: the object is drawn too when the control's state
    // differs from `show`.
    bool showByDraw = false;
    Condition condition = Condition::None;

    void Clear()
    {
        type = Type::None;
        text.clear();
        show = Show::Keep;
        showByDraw = false;
        condition = Condition::None;
    }
    void Key(std::int32_t value)
    {
        type = Type::Number;
        number = value;
    }
    void SetShown(bool shown) { show = shown ? Show::Shown : Show::Hidden; }
};

// The routine that draws an object's picture (a changed key, input, the end of a highlight); the page form keeps
// the table from routine to code. Lists, marquees and lines draw themselves.
enum class DrawRoutine : std::uint8_t {
    None, Text, Register, Lamp, LSTrend, Virgate, Bmp, DText, FunKey, ChText, DateTime, FlowBlock,
    Gif,              // the animation runs while its bit is on
    Memo, DrawPicture20, DrawPicture25, SSTrend, XYTrend, Monogram, Meter, BitManipulation, Grid, DrawLED, Hand,
    StaticText, TrackBar, DropDownBox, MultiStateSwitch, AlarmMessage, Fan,
    Sound,            // plays the object's sound file; a sound has no control
    QRCode,
    Count
};

// How the page's tick refreshes an object of a kind.
struct KindRefresh {
    ScreenObjectKind kind = skNone;
    // Reads what the object shows into key; it may step the object's own counters (a lamp's blinking, the moving
    // blocks, the alarm line's pace, the sound's latch). nullptr: the kind is keyed by nothing (or by its unit).
    void (*key)(ScreenObject& o, const RefreshView& view, RefreshKey& key) = nullptr;
    DrawRoutine draw = DrawRoutine::None;
    // Refreshed although it has no picture control of its own.
    bool withoutControl = false;
};

// The refresh of kind 1..46 (an empty one for a kind the tick leaves alone); nullptr for a kind byte without
// layout, as ObjectKind.
const KindRefresh* KindRefreshOf(int kind);

} // namespace tarvo
