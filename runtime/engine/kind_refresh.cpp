// The key routine of each kind the page's tick keys, and the table from kind byte to its refresh.
#include "runtime/engine/kind_refresh.h"

#include <array>

namespace tarvo {

namespace {

// Keyed by the switching bit.
void TextKey(ScreenObject& o, const RefreshView& v, RefreshKey& k)
{
    if (o.Flag2 || o.Flag3)
        k.Key(v.Bit(AreaOf(o), o.Address, FormatOf(o)));
}

// The condition bit as the tick reads it; true while it is off (the object is then not keyed).
bool ConditionOff(const ScreenObject& o, const RefreshView& v, RefreshKey& k)
{
    if (o.ByteParam < 16)
        return false;
    const int b = v.Relay0(o.Word4);
    const int high = o.ByteParam >> 4;
    const bool off = (high == 1 && b == 1) || (high == 2 && b == 0);
    k.condition = off ? RefreshKey::Condition::Off : RefreshKey::Condition::On;
    return off;
}

// Keyed by the value as the server stores it; format 2 is a 32-bit value too.
void RegisterKey(ScreenObject& o, const RefreshView& v, RefreshKey& k)
{
    if (ConditionOff(o, v, k))
        return;
    const int f = FormatOf(o) == 2 ? 1 : FormatOf(o);
    k.Key(static_cast<std::int32_t>(v.Value(AreaOf(o), o.Address, f, true)));
}

// Keyed by the lamp's bits. A blinking lamp that is on counts Word1 up to its period in Word4 and shows off for
// every other period (Flag1).
void LampKey(ScreenObject& o, const RefreshView& v, RefreshKey& k)
{
    const int area = AreaOf(o), bit = FormatOf(o), width = LampBitWidth(o);
    int value = 0;
    if (width == 1) {
        value = v.Bit(area, o.Address, bit);
    } else if (IsRelayAreaCode(area)) {
        const int relayArea = area - 2;
        const int first = v.BitIndex(relayArea, o.Address, bit);
        for (int i = 0; i < width; ++i)
            if (v.Relay(relayArea, first + i))
                value |= 1 << i;
    } else {
        const std::uint32_t mask = ((1u << width) - 1) << bit;
        value = static_cast<int>((v.Word(area, o.Address) & mask) >> bit);
    }
    if (LampHasVisibilityBit(o))
        k.SetShown(v.Relay0(o.Word2) != 0);
    if (o.Flag3 && value > 0) {
        if (++o.Word1 >= o.Word4) {
            o.Word1 = 0;
            o.Flag1 = o.Flag1 ? 0 : 1;
        }
        if (o.Flag1)
            value = 0;
    }
    k.Key(value);
}

// The record-buffer trend redraws on the slow tick; its records come from the record buffers, not the images.
void LSTrendKey(ScreenObject&, const RefreshView& v, RefreshKey& k)
{
    if (v.SlowTick())
        k.type = RefreshKey::Type::Always;
}

// Drawn on every tick while it shows.
void VirgateKey(ScreenObject& o, const RefreshView& v, RefreshKey& k)
{
    if (o.Flag2) {
        const bool shown = v.Relay0(o.Flag1 ? static_cast<std::uint16_t>(o.Param1) : o.Word1) == 1;
        k.SetShown(shown);
        if (!shown)
            return;
    }
    k.type = RefreshKey::Type::Always;
}

// Keyed by the picture's number (the state word plus its offset, one more while the step bit is on) in the low
// half and the second offset's sum in the high half.
void BmpKey(ScreenObject& o, const RefreshView& v, RefreshKey& k)
{
    const int area = o.Word2 >> 4;
    std::uint32_t x = v.Word(area, o.Address);
    if (o.Flag1)
        x += v.Word(area, static_cast<std::uint16_t>(o.Param1));
    std::uint32_t y = 0;
    if (o.Flag2)
        y = x + v.Word(area, static_cast<std::uint16_t>(o.Param2));
    if ((o.Word3 & 0x10) && v.Relay0(o.Word1) == 1)
        x += 1;
    k.Key(static_cast<std::int32_t>((x & 0xFFFF) | (y << 16)));
}

// Keyed by the state word.
void DTextKey(ScreenObject& o, const RefreshView& v, RefreshKey& k)
{
    if (!ConditionOff(o, v, k))
        k.Key(v.Word(o.Word3 >> 2, o.Address));
}

// Keyed by the string's bytes.
void ChTextKey(ScreenObject& o, const RefreshView& v, RefreshKey& k)
{
    if (ConditionOff(o, v, k))
        return;
    k.type = RefreshKey::Type::Text;
    v.Text(o.Word3 >> 2, o.Address, o.AreaFormat, k.text);
}

// Keyed by the letters' word or two (low word first on every controller).
void MonogramKey(ScreenObject& o, const RefreshView& v, RefreshKey& k)
{
    if (!ConditionOff(o, v, k))
        k.Key(static_cast<std::int32_t>(v.Value(o.Word3 >> 2, o.Address, o.AreaFormat == 1 ? 1 : 0, false)));
}

// Keyed by the clock's text.
void DateTimeKey(ScreenObject& o, const RefreshView& v, RefreshKey& k)
{
    k.type = RefreshKey::Type::Text;
    v.Clock(o.Kind == skDate, k.text);
}

// Keyed by the blocks' step (Param2, 0..2): while the bit is on, Param1 counts ticks up to the speed byte.
void FlowBlockKey(ScreenObject& o, const RefreshView& v, RefreshKey& k)
{
    const int running = v.Bit(AreaOf(o), o.Address, FormatOf(o));
    if (o.Flag2)
        k.SetShown(v.Relay0(o.Word2) != 0);
    if (running != 0) {
        if (++o.Param1 >= o.ByteParam) {
            o.Param1 = 0;
            if (++o.Param2 > 2)
                o.Param2 = 0;
        }
    }
    k.Key(o.Param2);
}

// Keyed by the animation bit: the animation runs while it is on.
void GifKey(ScreenObject& o, const RefreshView& v, RefreshKey& k)
{
    if (o.Flag1)
        k.Key(v.Bit(AreaOf(o), o.Address, FormatOf(o)));
    if (o.Flag2)
        k.SetShown(v.Relay0(o.Word2) != 0);
}

// Keyed by the two offsets (the second added to the first); the draw routine shows or hides the figure by its
// bit. Folded into the key as one more, the bit would cancel a move of the same tick back by one.
void FigureKey(ScreenObject& o, const RefreshView& v, RefreshKey& k)
{
    const int area = o.Word3 >> 4;
    const std::uint32_t x = o.Flag1 ? v.Word(area, static_cast<std::uint16_t>(o.Param1)) : 0;
    const std::uint32_t y = o.Flag2 ? x + v.Word(area, static_cast<std::uint16_t>(o.Param2)) : 0;
    k.Key(static_cast<std::int32_t>((x & 0xFFFF) | (y << 16)));
    if (o.Flag3) {
        k.SetShown(v.Relay0(o.Address) == 1);
        k.showByDraw = true;
    }
}

// Keyed by the value.
void MeterKey(ScreenObject& o, const RefreshView& v, RefreshKey& k)
{
    k.Key(v.Word(o.Param2 & 0xFF, o.Address));
}

// Keyed by the switched bit; with Flag2 shown while the other bit differs from Word1's low bit.
void BitManipulationKey(ScreenObject& o, const RefreshView& v, RefreshKey& k)
{
    const int bit = v.Bit(AreaOf(o), o.Address, FormatOf(o));
    if (o.Flag2)
        k.SetShown((v.Relay0(o.Word3) ^ (o.Word1 & 1)) == 1);
    k.Key(bit);
}

// Keyed by the value (low word first on every controller), or by the clock's date (1) or time (2).
void DrawLEDKey(ScreenObject& o, const RefreshView& v, RefreshKey& k)
{
    if (o.ByteParam == 1 || o.ByteParam == 2) {
        k.type = RefreshKey::Type::Text;
        v.Clock(o.ByteParam == 1, k.text);
    } else if (o.ByteParam == 0) {
        k.Key(static_cast<std::int32_t>(v.Value(AreaOf(o), o.Address, FormatOf(o) == 1 ? 1 : 0, false)));
    }
}

// Keyed by the value.
void HandKey(ScreenObject& o, const RefreshView& v, RefreshKey& k)
{
    k.Key(v.Word(AreaOf(o), o.Address));
}

// Keyed by the value while it shows (low word first on every controller; format 2 is a 32-bit value too).
void TrackBarKey(ScreenObject& o, const RefreshView& v, RefreshKey& k)
{
    const int f = FormatOf(o) == 2 ? 1 : FormatOf(o);
    const bool shown = !(o.Flag1 && o.ByteParam == 1) || v.Relay0(v.BitIndex(0, o.Word4, 0)) == 1;
    k.SetShown(shown);
    if (shown)
        k.Key(static_cast<std::int32_t>(v.Value(AreaOf(o), o.Address, f, false)));
}

// Keyed by the state word while it shows.
void MultiStateKey(ScreenObject& o, const RefreshView& v, RefreshKey& k)
{
    const bool shown = !(o.Flag2 && o.ByteParam == 1) || v.Relay0(v.BitIndex(0, o.Word4, 0)) == 1;
    k.SetShown(shown);
    if (shown)
        k.Key(v.Word(o.Word3 & 0xFF, o.Address));
}

// Drawn every fifth tick (and on the scheme tick), ByteParam counting: always, or while an alarm stands (Word3),
// or while its own bit is on, and hidden otherwise.
void AlarmMessageKey(ScreenObject& o, const RefreshView& v, RefreshKey& k)
{
    if (++o.ByteParam <= 4 && !v.SchemeTick())
        return;
    o.ByteParam = 0;
    if (!o.Flag3) {
        k.type = RefreshKey::Type::Always;
        return;
    }
    const bool shown = o.Word3 != 0 ? v.CurrentAlarm() >= 1 : v.Bit(AreaOf(o), o.Address, FormatOf(o)) != 0;
    k.SetShown(shown);
    if (shown)
        k.type = RefreshKey::Type::Always;
}

// Drawn on every tick.
void AlwaysKey(ScreenObject&, const RefreshView&, RefreshKey& k)
{
    k.type = RefreshKey::Type::Always;
}

// Sounds when its bit comes on (Flag1 latches it) and, with Flag3, again every Word2 ticks while it stays on.
void SoundKey(ScreenObject& o, const RefreshView& v, RefreshKey& k)
{
    if (v.Bit(AreaOf(o), o.Address, FormatOf(o)) == 0) {
        o.Flag1 = 0;
        return;
    }
    if (!o.Flag1) {
        o.Flag1 = 1;
        o.Flag2 = 1;
    }
    if (o.Flag3 && ++o.Param1 >= o.Word2) {
        o.Param1 = 0;
        o.Flag2 = 1;
    }
    if (o.Flag2) {
        o.Flag2 = 0;
        k.type = RefreshKey::Type::Always;
    }
}

// Every kind byte's refresh, in kind order: its key routine and its draw routine.
constexpr std::array<KindRefresh, kLastScreenObjectKind + 1> kRefresh{{
    {skNone},
    {skText, &TextKey, DrawRoutine::Text},
    {skRegister, &RegisterKey, DrawRoutine::Register},
    {skLamp, &LampKey, DrawRoutine::Lamp},
    {skLSTrend, &LSTrendKey, DrawRoutine::LSTrend},
    {skVirgate, &VirgateKey, DrawRoutine::Virgate},
    {skBmp, &BmpKey, DrawRoutine::Bmp},
    {skDText, &DTextKey, DrawRoutine::DText},
    {skFunKey, nullptr, DrawRoutine::FunKey},
    {skChText, &ChTextKey, DrawRoutine::ChText},
    {skDate, &DateTimeKey, DrawRoutine::DateTime},
    {skTime, &DateTimeKey, DrawRoutine::DateTime},
    {skBufferList},
    {skRecipeList},
    {skAlarmHistoryList},
    {skAlarmList},
    {skFlowBlock, &FlowBlockKey, DrawRoutine::FlowBlock},
    {skKind17},
    {skGif, &GifKey, DrawRoutine::Gif},
    {skMemo, nullptr, DrawRoutine::Memo},
    {skDrawPicture20, &FigureKey, DrawRoutine::DrawPicture20},
    {skDrawPicture21, &FigureKey, DrawRoutine::DrawPicture20},
    {skDrawPicture22, &FigureKey, DrawRoutine::DrawPicture20},
    {skDrawPicture23, &FigureKey, DrawRoutine::DrawPicture20},
    {skDrawPicture24, &FigureKey, DrawRoutine::DrawPicture20},
    {skDrawPicture25, nullptr, DrawRoutine::DrawPicture25},
    {skDrawPicture26, &FigureKey, DrawRoutine::DrawPicture25},
    {skLine},
    {skDrawPicture28, &FigureKey, DrawRoutine::DrawPicture20},
    {skSSTrend, nullptr, DrawRoutine::SSTrend},
    {skXYTrend, nullptr, DrawRoutine::XYTrend},
    {skMonogram, &MonogramKey, DrawRoutine::Monogram},
    {skMeter, &MeterKey, DrawRoutine::Meter},
    {skGallopLamp},
    {skBitManipulation, &BitManipulationKey, DrawRoutine::BitManipulation},
    {skGrid, nullptr, DrawRoutine::Grid},
    {skDrawLED, &DrawLEDKey, DrawRoutine::DrawLED},
    {skHand, &HandKey, DrawRoutine::Hand},
    {skStaticText, nullptr, DrawRoutine::StaticText},
    {skTrackBar, &TrackBarKey, DrawRoutine::TrackBar},
    {skDropDownBox, &MultiStateKey, DrawRoutine::DropDownBox},
    {skMultiStateSwitch, &MultiStateKey, DrawRoutine::MultiStateSwitch},
    {skMultiStateDisplay, &MultiStateKey, DrawRoutine::MultiStateSwitch},
    {skAlarmMessage, &AlarmMessageKey, DrawRoutine::AlarmMessage},
    {skFan, &AlwaysKey, DrawRoutine::Fan},
    {skSound, &SoundKey, DrawRoutine::Sound, true},
    {skQRCode, nullptr, DrawRoutine::QRCode},
}};

constexpr bool InKindOrder()
{
    for (int kind = 0; kind <= kLastScreenObjectKind; ++kind)
        if (kRefresh[static_cast<std::size_t>(kind)].kind != kind)
            return false;
    return true;
}
static_assert(InKindOrder(), "the refresh table holds each kind at its kind byte");

} // namespace

const KindRefresh* KindRefreshOf(int kind)
{
    return kind >= 1 && kind <= kLastScreenObjectKind ? &kRefresh[static_cast<std::size_t>(kind)] : nullptr;
}

} // namespace tarvo
