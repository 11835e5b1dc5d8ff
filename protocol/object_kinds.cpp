// One record layout per object kind, written once for both directions (record_io.h). Head is Left, Top, Width,
// Height (2 bytes each) and Color1, Color2 (3 bytes each); Head21 has the colours the other way round. E is the
// project's number of extra languages.
#include "protocol/object_kinds.h"

#include "protocol/record_io.h"

#include <algorithm>
#include <array>

namespace tarvo {

namespace {

using namespace record;

template <class Io>
void Position(Io& io)
{
    io.U(io.o.Left, 2);
    io.U(io.o.Top, 2);
    io.U(io.o.Width, 2);
    io.U(io.o.Height, 2);
}

template <class Io>
void Head(Io& io)
{
    Position(io);
    io.U(io.o.Color1, 3);
    io.U(io.o.Color2, 3);
}

template <class Io>
void Head21(Io& io)
{
    Position(io);
    io.U(io.o.Color2, 3);
    io.U(io.o.Color1, 3);
}

// 1 text: its own texts, or a bit that switches it.
template <class Io>
void Text(Io& io)
{
    ScreenObject& o = io.o;
    Head(io);
    io.U(o.Word2, 2);
    io.Bits(1, {Bit(o.Word3, 0), Bit(o.Flag2, 1), Bit(o.Flag3, 2)});
    if (o.Flag2 || o.Flag3) {
        io.U(o.Address, 2);
        io.U(o.AreaFormat, 1);
        io.U(o.Param1, 3);
        io.U(o.Param2, 3);
    }
    io.T(o.Text1);
    io.T(o.Text2);
    if (io.e >= 1)
        io.U(o.Word1, 2);   // language-3 text number
    if (io.e >= 2)
        io.U(o.Word4, 2);   // language-4 text number
}

// Polled: the switching bit.
void TextScheme(const ScreenObject& o, ReadSchemeOut& s)
{
    if (o.Flag2 || o.Flag3)
        s.Bit(AreaOf(o), o.Address, FormatOf(o));
}

// 2 numeric display and entry. With entry allowed (Flag1), Text2 holds two hexadecimal numbers of the keypad.
template <class Io>
void Register(Io& io)
{
    ScreenObject& o = io.o;
    Head(io);
    io.U(o.Address, 2);
    io.U(o.AreaFormat, 1);
    io.Bits(1, {Bit(o.Flag1, 0), Bit(o.Flag2, 1), Bit(o.Flag3, 2), From(o.Word3, 3)});
    io.U(o.Param1, 4);
    io.U(o.Param2, 4);
    io.BE16(o.Word1);   // digits (high byte), decimals (low byte)
    io.U(o.Word2, 2);
    io.U(o.Word4, 2);
    io.U(o.ByteParam, 1);
    if (o.Flag1) {
        HexPiece keypad;
        io.Split({{&keypad, 8}}, o.Text2);
        int count = 3;   // a count other than 3 carries bytes nobody reads
        io.Value(1, [&](std::uint32_t c) { count = static_cast<int>(c); }, [] { return 3u; });
        if (count == 3) {
            io.Hex(keypad, 4, 1);
            io.Hex(keypad, 4, 2);
        } else {
            io.Lit(keypad, "00000000");
            io.Skip(count);
        }
        io.Join({{&keypad, 8}}, o.Text2);
    }
    io.T(o.Text4);
    if (io.e >= 1)
        io.Skip(2);
    if (io.e >= 2)
        io.Skip(2);
}

// The condition bit of kinds 2, 7, 9 and 31: while it is off, the object is disabled or hidden.
void ConditionBit(const ScreenObject& o, ReadSchemeOut& s)
{
    if (o.ByteParam >= 16)
        s.Relay0(o.Word4);
}

// Polled: the value (32-bit values of a high-word-first controller twice), the condition bit, then the limit
// registers. Peers read this order.
void RegisterScheme(const ScreenObject& o, ReadSchemeOut& s)
{
    const int area = AreaOf(o);
    const int f = FormatOf(o) == 2 ? 1 : FormatOf(o);
    s.Words(area, o.Address, f + 1);
    if (f == 1 && s.HighWordFirst(area))
        s.Words(area, o.Address + 2, 2);
    ConditionBit(o, s);
    if (NumericMinimumInRegister(o))
        s.Words(area, static_cast<std::uint16_t>(o.Param2), f + 1);
    if (o.Flag3)
        s.Words(area, static_cast<std::uint16_t>(o.Param1), f + 1);
}

// 3 bit lamp. The style byte keeps its low nibble (all of it for the styles 2 and 3); a blink period in b
// counts 500 ms steps and is kept in 100 ms ticks.
template <class Io>
void Lamp(Io& io)
{
    ScreenObject& o = io.o;
    std::uint8_t style = 0;
    std::uint16_t period = 0;
    io.Encoding([&] {
        const int t = o.ByteParam & 7;
        style = (t == 2 || t == 3) ? o.ByteParam : static_cast<std::uint8_t>((o.Word3 << 4) | (o.ByteParam & 0x0F));
        period = static_cast<std::uint16_t>(o.Flag3 ? o.Word4 / 5 : o.Word4);
    });
    Head(io);
    io.U(o.Address, 2);
    io.U(o.AreaFormat, 1);
    io.U(style, 1);
    io.Bits(1, {Bit(o.Flag2, 0), From(period, 1)});
    if (style & 0x08)
        io.U(o.Word2, 2);   // the visibility bit
    if (style & 0x04) {
        io.T(o.Text1);
        io.T(o.Text2);
    }
    io.Decoding([&] {
        const int t = style & 7;
        o.ByteParam = (t != 2 && t != 3) ? static_cast<std::uint8_t>(style & 0x0F) : style;
        o.Word3 = static_cast<std::uint16_t>(style >> 4);
        const bool blinks = (t == 0 || t == 1 || t == 4 || t == 5) && period > 0;
        o.Flag3 = blinks ? 1 : 0;
        o.Word4 = static_cast<std::uint16_t>(blinks ? period * 5 : period);
    });
}

// Polled: the lamp's bits (a relay run, or the word that holds them) and its visibility bit.
void LampScheme(const ScreenObject& o, ReadSchemeOut& s)
{
    const int area = AreaOf(o), bit = FormatOf(o), width = LampBitWidth(o);
    if (width == 1)
        s.Bit(area, o.Address, bit);
    else if (IsRelayAreaCode(area))
        s.Relays(area - 2, s.BitIndex(area - 2, o.Address, bit), width);
    else
        s.Words(area, o.Address, 1);
    if (LampHasVisibilityBit(o))
        s.Relay0(o.Word2);
}

// A channel piece of the trend kinds: H1(1) H6(3) H1(1) H1(1) H8(4) H4(2) (21 characters).
template <class Io>
void Channel(Io& io, HexPiece& c)
{
    io.Hex(c, 1, 1);
    io.Hex(c, 6, 3);
    io.Hex(c, 1, 1);
    io.Hex(c, 1, 1);
    io.Hex(c, 8, 4);
    io.Hex(c, 4, 2);
}

// The middle of kinds 4 and 29 after their Param2: H8(4), Word4, Word3's high byte, H6(3), Word3's nibble.
template <class Io>
void TrendTail(Io& io, HexPiece& tail)
{
    ScreenObject& o = io.o;
    io.Hex(tail, 8, 4);
    io.U(o.Word4, 2);
    io.Value(1, [&](std::uint32_t v) { o.Word3 = static_cast<std::uint16_t>(v * 256); },
             [&] { return static_cast<std::uint32_t>(o.Word3 >> 8); });
    io.Hex(tail, 6, 3);
    io.Value(1, [&](std::uint32_t v) { o.Word3 = static_cast<std::uint16_t>(o.Word3 + v * 16); },
             [&] { return static_cast<std::uint32_t>((o.Word3 & 0xFF) >> 4); });
}

// 4 record-buffer trend. Text1 + Text2 = C1 P2 P3 C2 P5 C3 P7 P8 (99 characters).
template <class Io>
void LSTrend(Io& io)
{
    ScreenObject& o = io.o;
    HexPiece c1, p2, p3, c2, p5, c3, p7, p8, p8Flag;
    const std::initializer_list<PieceLength> text{{&c1, 21}, {&p2, 5},  {&p3, 2},  {&c2, 21},    {&p5, 7},
                                                  {&c3, 21}, {&p7, 7}, {&p8, 14}, {&p8Flag, 1}};
    io.Split(text, o.Text1, 50, o.Text2, 49);
    Head(io);
    io.U(o.ByteParam, 2);   // the low byte is kept
    io.U(o.AreaFormat, 1);
    io.BE16(o.Word1);
    io.Hex(p2, 2, 1);
    io.Hex(p2, 2, 1);
    io.Hex(p2, 1, 2);
    io.Hex(p5, 2, 1);
    io.Hex(p5, 4, 2);
    io.Lit(p5, "0");
    io.Hex(p7, 1, 1);
    io.Hex(p7, 4, 2);
    io.Hex(p7, 2, 1);
    io.Bits(1, {CharBit(p8Flag, 0), Bit(o.Flag1, 1), Bit(o.Flag2, 2), Bit(o.Flag3, 3)});
    io.BE16(o.Word2);
    io.U(o.Param1, 4);
    io.U(o.Param2, 3);
    io.Skip(1);
    TrendTail(io, p8);
    Channel(io, c1);
    Channel(io, c2);
    Channel(io, c3);
    if (o.Word1 & 0x8000) {
        // Two axis texts; each carries one digit of P3.
        for (ObjectShortText* axis : {&o.Text3, &o.Text4}) {
            HexPiece t;
            io.Split({{&t, 20}}, *axis);
            io.Hex(t, 2, 1);
            io.Hex(p3, 1, 1);
            io.Hex(t, 6, 3);
            io.Hex(t, 8, 4);
            io.Hex(t, 4, 2);
            io.Join({{&t, 20}}, *axis);
        }
    } else {
        io.Lit(p3, "00");
    }
    io.Join(text, o.Text1, 50, o.Text2, 49);
}

// 5 bar graph.
template <class Io>
void Virgate(Io& io)
{
    ScreenObject& o = io.o;
    Head(io);
    io.U(o.Address, 2);
    io.U(o.AreaFormat, 1);
    io.U(o.Word2, 2);
    io.U(o.Param1, 4);
    io.U(o.Param2, 4);
    io.Bits(1, {Bit(o.Flag1, 0), Bit(o.Flag3, 1), Bit(o.Flag2, 2)});
    io.U(o.Word1, 2);
    io.U(o.Word3, 2);
}

// Polled, with or without a control: the value, the limit registers and the visibility bit.
void VirgateScheme(const ScreenObject& o, ReadSchemeOut& s)
{
    const int area = AreaOf(o), words = FormatOf(o) + 1;
    s.Words(area, o.Address, words);
    if (o.Flag3)
        s.Words(area, o.Word3, words);
    if (o.Flag1)
        s.Words(area, o.Word1, words);
    if (o.Flag2)
        s.Relay0(o.Flag1 ? static_cast<std::uint16_t>(o.Param1) : o.Word1);
}

// 6 state picture: n picture numbers as H3 each in Text1 (48 characters) and Text2; Word4 the first.
template <class Io>
void Bmp(Io& io)
{
    ScreenObject& o = io.o;
    HexPiece pictures;
    io.Split({{&pictures, 96}}, o.Text1, 48, o.Text2, 48);
    Position(io);
    io.U(o.Color1, 3);
    io.Bits(1, {Masked(o.Word3, 0x13), Bit(o.Flag1, 2), Bit(o.Flag2, 3)});
    io.U(o.Param1, 2);
    io.U(o.Param2, 2);
    io.U(o.Word1, 2);
    io.U(o.Word2, 1);
    io.U(o.Address, 2);
    io.U(o.AreaFormat, 1);   // the picture count
    for (int i = 0; i < o.AreaFormat; ++i) {
        const std::uint32_t picture = io.Hex(pictures, 3, 2);
        if (i == 0)
            io.Decoding([&] { o.Word4 = static_cast<std::uint16_t>(picture); });
    }
    io.Join({{&pictures, 96}}, o.Text1, 48, o.Text2, 48);
}

// Polled: the state word, the two offset words and the step bit (Word2's high nibble is the area).
void BmpScheme(const ScreenObject& o, ReadSchemeOut& s)
{
    const int area = o.Word2 >> 4;
    s.Words(area, o.Address, 1);
    if (o.Flag1)
        s.Words(area, static_cast<std::uint16_t>(o.Param1), 1);
    if (o.Flag2)
        s.Words(area, static_cast<std::uint16_t>(o.Param2), 1);
    if (o.Word3 & 0x10)
        s.Relay0(o.Word1);
}

// 7 state text (list slot): n states, their texts in the slot's two item blocks, each ending in its language
// number.
template <class Io>
void DText(Io& io)
{
    ScreenObject& o = io.o;
    Head(io);
    io.U(o.Address, 2);
    io.Bits(1, {Bit(o.Flag1, 0), Bit(o.Flag2, 1), From(o.Word3, 2)});
    io.U(o.Word2, 2);
    io.U(o.AreaFormat, 1);   // the state count
    io.Items(o.AreaFormat, true);
    io.ItemSuffixes(o.AreaFormat);
    io.U(o.Word4, 2);
    io.U(o.ByteParam, 1);
    if (o.Flag1) {
        io.T(o.Text3);
        io.T(o.Text4);
        if (io.e >= 1)
            io.U(o.Param1, 2);
        if (io.e >= 2)
            io.U(o.Param2, 2);
    }
}

// Polled: the state word (area Word3 / 4) and the condition bit.
void DTextScheme(const ScreenObject& o, ReadSchemeOut& s)
{
    s.Words(o.Word3 >> 2, o.Address, 1);
    ConditionBit(o, s);
}

// 8 button. With Word3 bit 4 its function works on a block: the high words of Param1 and Param2 follow.
template <class Io>
void FunKey(Io& io)
{
    ScreenObject& o = io.o;
    Head(io);
    io.U(o.Word2, 2);
    io.U(o.Word3, 1);
    io.U(o.Param2, 1);
    io.U(o.Word4, 1);
    io.U(o.Param1, 2);
    if (FunKeyWorksOnBlock(o)) {
        io.U(o.AreaFormat, 1);
        io.Value(2, [&](std::uint32_t v) { o.Param1 = static_cast<std::int32_t>(static_cast<std::uint32_t>(o.Param1) + v * 65536u); },
                 [&] { return static_cast<std::uint32_t>(o.Param1) >> 16; });
        io.Value(2, [&](std::uint32_t v) { o.Param2 = static_cast<std::int32_t>(static_cast<std::uint32_t>(o.Param2) + v * 65536u); },
                 [&] { return static_cast<std::uint32_t>(o.Param2) >> 16; });
        io.Value(1, [&](std::uint32_t v) { o.Flag3 = v != 0; }, [&] { return static_cast<std::uint32_t>(o.Flag3); });
    }
    io.T(o.Text1);
    io.T(o.Text2);
    if (io.e >= 1)
        io.U(o.Address, 2);   // language-3 text number
    if (io.e >= 2)
        io.U(o.Word1, 2);     // language-4 text number
}

// Polled while the button works on a block: the block's first two words or bits.
void FunKeyScheme(const ScreenObject& o, ReadSchemeOut& s)
{
    if (!FunKeyWorksOnBlock(o))
        return;
    const int area = AreaOf(o), address = ButtonAddress(o);
    if (IsRelayAreaCode(area))
        s.Relays(area - 2, s.BitIndex(area - 2, address, 0), 2);
    else
        s.Words(area, address, 2);
}

// 9 character string, 31 letters from bits.
template <class Io>
void ChText(Io& io)
{
    ScreenObject& o = io.o;
    Head(io);
    io.U(o.Address, 2);
    io.U(o.AreaFormat, 1);
    io.Bits(1, {Bit(o.Flag1, 0), From(o.Word3, 2)});
    io.U(o.Word2, 2);
    io.U(o.Word4, 2);
    io.U(o.ByteParam, 1);
}

// Polled: the string's words (area Word3 / 4) and the condition bit.
void ChTextScheme(const ScreenObject& o, ReadSchemeOut& s)
{
    s.Words(o.Word3 >> 2, o.Address, (o.AreaFormat + 1) / 2);
    ConditionBit(o, s);
}

// Polled: the letters' one or two words (area Word3 / 4) and the condition bit.
void MonogramScheme(const ScreenObject& o, ReadSchemeOut& s)
{
    s.Words(o.Word3 >> 2, o.Address, o.AreaFormat + 1);
    ConditionBit(o, s);
}

// 10 date, 11 time.
template <class Io>
void DateTime(Io& io)
{
    ScreenObject& o = io.o;
    Head(io);
    io.U(o.AreaFormat, 1);
    io.Bits(1, {Bit(o.Flag1, 0), Bit(o.Flag2, 1), From(o.Word3, 2)});
    io.U(o.Word2, 2);
}

// 12 record-buffer list (list slot): 66 texts s0..s65 of the slot's entries.
template <class Io>
void BufferList(Io& io)
{
    constexpr int kTexts = 66;
    ScreenObject& o = io.o;
    Head(io);
    io.ListHex(0, kTexts, [&](HexPiece& s0) {
        io.Hex(s0, 4, 2);
        io.Hex(s0, 4, 2);
        io.Hex(s0, 1, 1);
        io.Lit(s0, "0000");
        io.Bits(1, {Nibble(s0, 0)});
        io.Hex(s0, 1, 1);
        io.Hex(s0, 4, 1);
        io.U(o.AreaFormat, 1);
        io.Hex(s0, 4, 2);
        io.Hex(s0, 1, 1);
        io.Hex(s0, 4, 2);
    });
    io.ListHex(1, kTexts, [&](HexPiece& s1) {
        io.Hex(s1, 1, 1);
        io.Hex(s1, 4, 2);
    });
    bool caption = false;
    io.Value(1, [&](std::uint32_t marker) { caption = marker == 1; }, [&] {
        caption = !io.ListSource(2).empty() || !io.ListSource(3).empty() || !io.ListSource(4).empty();
        return caption ? 1u : 0u;
    });
    if (caption) {
        io.ListT(2, kTexts);
        io.ListT(3, kTexts);
        io.ListNumbers(49, kTexts);
        io.ListHex(4, kTexts, [&](HexPiece& s4) {
            io.Hex(s4, 1, 1);
            io.Hex(s4, 6, 3);
            io.Hex(s4, 4, 2);
            io.Hex(s4, 1, 1);
            io.Lit(s4, "1");
        });
    }
    int columns = 0;
    io.Value(1, [&](std::uint32_t c) { columns = static_cast<int>(c); }, [&] {
        for (int i = 1; i <= 14; ++i)
            for (int k : {3 * i + 2, 3 * i + 3, 3 * i + 4})
                if (!io.ListSource(k).empty())
                    columns = i;
        return static_cast<std::uint32_t>(columns);
    });
    if (columns > 14)
        io.Fail("a record-buffer list with more than 14 columns");
    for (int i = 1; i <= columns; ++i) {
        io.ListT(3 * i + 2, kTexts);
        io.ListT(3 * i + 3, kTexts);
        io.ListNumbers(49 + i, kTexts);
        io.ListHex(3 * i + 4, kTexts, [&](HexPiece& column) {
            io.Hex(column, 4, 2);
            for (int k = 0; k < 4; ++k)
                io.Hex(column, 1, 1);
            io.Hex(column, 6, 3);
            io.Hex(column, 4, 2);
            io.Hex(column, 1, 1);
            io.Lit(column, "1");
        });
    }
}

// 13 recipe list, 14 alarm history, 15 standing alarms (list slot): 25 texts s0..s24 of the slot's entries.
template <class Io>
void AlarmOrRecipeList(Io& io, bool recipe)
{
    constexpr int kTexts = 25;
    ScreenObject& o = io.o;
    Head(io);
    io.ListHex(0, kTexts, [&](HexPiece& s0) {
        io.Hex(s0, 4, 2);
        io.Hex(s0, 4, 2);
        io.Hex(s0, 4, 2);
        io.Hex(s0, 1, 1);
        io.Bits(1, {Nibble(s0, 0), From(o.AreaFormat, 4)});
        if (recipe) {
            io.Hex(s0, 4, 2);
            io.Hex(s0, 4, 2);
            io.Hex(s0, 4, 2);
            io.Hex(s0, 1, 1);
        } else {
            io.Hex(s0, 4, 2);
            io.Hex(s0, 1, 1);
            io.Hex(s0, 4, 2);
        }
    });
    if (recipe) {
        io.ListHex(1, kTexts, [&](HexPiece& s1) {
            io.Hex(s1, 4, 2);
            io.Hex(s1, 1, 1);
        });
    }
    // Three captioned groups: two texts, their language numbers, then the group's parameter text.
    for (int group = 0; group < 3; ++group) {
        io.ListT(3 * group + 2, kTexts);
        io.ListT(3 * group + 3, kTexts);
        io.ListNumbers(19 + group, kTexts);
        io.ListHex(3 * group + 4, kTexts, [&](HexPiece& p) {
            if (recipe) {
                if (group == 0) {
                    io.Hex(p, 4, 2);
                    io.Hex(p, 1, 1);
                } else if (group == 1) {
                    io.Hex(p, 4, 2);
                    io.Hex(p, 2, 1);
                } else {
                    io.Hex(p, 1, 1);
                }
            } else if (group == 0) {
                io.Hex(p, 1, 1);
            } else {
                io.Hex(p, 4, 2);
            }
            io.Hex(p, 6, 3);
            io.Hex(p, 4, 2);
            io.Hex(p, 1, 1);
        });
    }
}
template <class Io>
void RecipeList(Io& io)
{
    AlarmOrRecipeList(io, true);
}
template <class Io>
void AlarmList(Io& io)
{
    AlarmOrRecipeList(io, false);
}

// 16 moving blocks. The speed byte v is kept as (v + 1) x 5 ticks a step (modulo 256; 205 is the inverse of 5);
// Param1 and Param2 are the animation counters and start at 0.
template <class Io>
void FlowBlock(Io& io)
{
    ScreenObject& o = io.o;
    Head(io);
    io.U(o.Word1, 1);
    io.U(o.Address, 2);
    io.U(o.AreaFormat, 1);
    io.Bits(1, {Bit(o.Flag1, 0), Bit(o.Flag2, 1)});
    io.U(o.Word2, 2);
    io.Value(1, [&](std::uint32_t v) { o.ByteParam = static_cast<std::uint8_t>((v + 1) * 5); },
             [&] { return static_cast<std::uint32_t>((o.ByteParam * 205 - 1) & 0xFF); });
    io.U(o.Word3, 1);
    io.T(o.Text2);
    io.Skip(1);
    io.U(o.Word4, 1);
    io.Decoding([&] {
        o.Param1 = 0;
        o.Param2 = 0;
    });
}

// Polled: the running bit and the visibility bit.
void FlowBlockScheme(const ScreenObject& o, ReadSchemeOut& s)
{
    s.Bit(AreaOf(o), o.Address, FormatOf(o));
    if (o.Flag2)
        s.Relay0(o.Word2);
}

// 17: decoded only (no control, no drawing).
template <class Io>
void Kind17(Io& io)
{
    ScreenObject& o = io.o;
    io.U(o.ByteParam, 1);
    io.Value(1, [&](std::uint32_t v) { o.Flag1 = v == 1; }, [&] { return static_cast<std::uint32_t>(o.Flag1); });
    io.U(o.Address, 2);
    io.U(o.AreaFormat, 1);
    io.U(o.Word1, 2);
    io.U(o.Word2, 2);
    io.U(o.Word3, 2);
    io.U(o.Word4, 2);
}

// 18 GIF animation: the animation bit flag rides on the address, the visibility flag on the visibility bit.
template <class Io>
void Gif(Io& io)
{
    ScreenObject& o = io.o;
    io.U(o.Left, 2);
    io.U(o.Top, 2);
    io.Bits(2, {Masked(o.Address, 0x7FFF), Bit(o.Flag1, 15)});
    io.U(o.AreaFormat, 1);
    io.Bits(2, {Masked(o.Word2, 0x7FFF), Bit(o.Flag2, 15)});
    io.U(o.Word4, 1);   // the picture file number
}

// Polled: the animation bit and the visibility bit.
void GifScheme(const ScreenObject& o, ReadSchemeOut& s)
{
    if (o.Flag1)
        s.Bit(AreaOf(o), o.Address, FormatOf(o));
    if (o.Flag2)
        s.Relay0(o.Word2);
}

// 19 memo (list slot): its start text in the slot's block.
template <class Io>
void Memo(Io& io)
{
    ScreenObject& o = io.o;
    Head(io);
    io.U(o.Word2, 2);
    io.U(o.ByteParam, 1);
    io.Value(1,
             [&](std::uint32_t x) {
                 o.Word3 = static_cast<std::uint16_t>(x);
                 o.Flag1 = x & 1;
             },
             [&] { return static_cast<std::uint32_t>((o.Word3 & 0xFE) | (o.Flag1 & 1)); });
    io.U(o.Word1, 2);
    io.U(o.Address, 2);
    io.U(o.AreaFormat, 1);
    io.U(o.Word4, 2);
    io.U(o.Param1, 2);
    io.U(o.Param2, 2);
    io.LongText(0, 1, ListTextBlockSize(io.slot));
}

// Flags of the figures: Flag1..Flag3 and Word3's high nibble.
template <class Io>
void FigureTail(Io& io, bool inverted)
{
    ScreenObject& o = io.o;
    if (inverted)   // Word3 bit 0 is 1 when flags bit 3 is clear
        io.Bits(1, {Bit(o.Flag1, 0), Bit(o.Flag2, 1), Bit(o.Flag3, 2), NotBit(o.Word3, 3), Masked(o.Word3, 0xF0)});
    else
        io.Bits(1, {Bit(o.Flag1, 0), Bit(o.Flag2, 1), Bit(o.Flag3, 2), Masked(o.Word3, 0xF0)});
    io.U(o.Param1, 2);
    io.U(o.Param2, 2);
    io.U(o.Address, 2);
}

// 20, 21, 22, 28 panel figures and pipe elbow.
template <class Io>
void DrawPicture20(Io& io)
{
    Head21(io);
    io.U(io.o.AreaFormat, 1);
    FigureTail(io, true);
}

// Polled for the figures (kinds 20..24, 26, 28): the two offset words (area Word3 / 16) and the visibility bit.
void FigureScheme(const ScreenObject& o, ReadSchemeOut& s)
{
    const int area = o.Word3 >> 4;
    if (o.Flag1)
        s.Words(area, static_cast<std::uint16_t>(o.Param1), 1);
    if (o.Flag2)
        s.Words(area, static_cast<std::uint16_t>(o.Param2), 1);
    if (o.Flag3)
        s.Relay0(o.Address);
}

// 23, 24 panel figures: their AreaFormat is the kind less 18.
template <class Io>
void DrawPicture23(Io& io)
{
    Head21(io);
    io.Decoding([&] { io.o.AreaFormat = static_cast<std::uint8_t>(io.o.Kind - 18); });
    FigureTail(io, false);
}

// 26 ellipse.
template <class Io>
void DrawPicture26(Io& io)
{
    Head21(io);
    io.U(io.o.ByteParam, 1);
    FigureTail(io, true);
}

// 25 scale with tick marks.
template <class Io>
void DrawPicture25(Io& io)
{
    ScreenObject& o = io.o;
    Position(io);
    io.U(o.Color2, 3);
    io.U(o.Address, 1);
    io.U(o.AreaFormat, 1);
    io.U(o.Word1, 1);
    io.Value(1, [&](std::uint32_t v) { o.Word3 = v == 1 ? 0 : 1; }, [&] { return o.Word3 == 0 ? 1u : 0u; });
}

// 27 straight line: its end points in the four position fields, its pen width in Word2.
template <class Io>
void Line(Io& io)
{
    Position(io);
    io.U(io.o.Color2, 3);
    io.U(io.o.Word2, 1);
}

// 29 sample trend. Text1 + Text2 = C1 A C2 B "0" C3 C (99 characters).
template <class Io>
void SSTrend(Io& io)
{
    ScreenObject& o = io.o;
    HexPiece c1, a, c2, b, zero, c3, c, cTail, cFlag;
    const std::initializer_list<PieceLength> text{{&c1, 21},  {&a, 7}, {&c2, 21},    {&b, 6},     {&zero, 1},
                                                  {&c3, 21}, {&c, 7}, {&cTail, 14}, {&cFlag, 1}};
    io.Split(text, o.Text1, 50, o.Text2, 49);
    Head(io);
    io.U(o.Address, 2);
    io.U(o.AreaFormat, 1);
    io.BE16(o.Word1);
    io.Hex(a, 2, 1);
    io.Hex(a, 2, 1);
    io.Hex(a, 3, 2);
    io.Hex(b, 2, 1);
    io.Hex(b, 4, 2);
    io.Hex(c, 1, 1);
    io.Hex(c, 4, 2);
    io.Hex(c, 2, 1);
    io.Bits(1, {CharBit(cFlag, 0), Bit(o.Flag1, 1), Bit(o.Flag2, 2), Bit(o.Flag3, 3)});
    io.BE16(o.Word2);
    io.U(o.Param1, 4);
    io.U(o.Param2, 3);
    io.U(o.ByteParam, 1);
    TrendTail(io, cTail);
    Channel(io, c1);
    Channel(io, c2);
    Channel(io, c3);
    io.Lit(zero, "0");
    io.Join(text, o.Text1, 50, o.Text2, 49);
}

// 30 X/Y curve: three curve pieces of 25 characters in Text1 (50) and Text2.
template <class Io>
void XYTrend(Io& io)
{
    ScreenObject& o = io.o;
    HexPiece curves;
    io.Split({{&curves, 75}}, o.Text1, 50, o.Text2, 25);
    Head(io);
    io.U(o.Address, 2);
    io.U(o.AreaFormat, 1);
    io.BE16(o.Word1);
    io.U(o.Param1, 1);
    io.U(o.Param2, 2);
    io.Value(1, [&](std::uint32_t v) { o.Flag2 = v != 0; }, [&] { return static_cast<std::uint32_t>(o.Flag2); });
    io.U(o.Word2, 2);
    io.U(o.Word3, 1);
    for (int piece = 0; piece < 3; ++piece) {
        io.Hex(curves, 1, 1);
        io.Hex(curves, 6, 3);
        io.Hex(curves, 1, 1);
        io.Hex(curves, 1, 1);
        for (int k = 0; k < 4; ++k)
            io.Hex(curves, 4, 2);
    }
    io.Join({{&curves, 75}}, o.Text1, 50, o.Text2, 25);
}

// 32 dial meter: its scale and colours as 48 characters in Text2; Param2 the flags' high nibble.
template <class Io>
void Meter(Io& io)
{
    ScreenObject& o = io.o;
    HexPiece h, scale, flag3, digit, low, words, high;
    const std::initializer_list<PieceLength> text{{&h, 6},    {&scale, 30}, {&flag3, 1}, {&digit, 1},
                                                  {&low, 1}, {&words, 8},  {&high, 1}};
    io.Split(text, o.Text2);
    Head(io);
    io.Hex(h, 6, 3);
    io.U(o.Address, 2);
    io.U(o.Word1, 2);
    io.U(o.Word2, 2);
    io.U(o.AreaFormat, 1);
    io.U(o.ByteParam, 1);
    io.T(o.Text1);
    io.Bits(1, {Bit(o.Flag1, 0), Bit(o.Flag2, 1), Bit(o.Flag3, 2), CharBit(flag3, 3), From(o.Param2, 4)});
    io.Hex(scale, 2, 1);
    for (int k = 0; k < 4; ++k)
        io.Hex(scale, 6, 3);
    io.Hex(scale, 2, 1);
    io.Hex(scale, 2, 1);
    io.Hex(digit, 1, 1);
    io.Bits(1, {Nibble(low, 0), Nibble(high, 4)});
    io.Hex(words, 4, 2);
    io.Hex(words, 4, 2);
    io.Join(text, o.Text2);
}

// Polled: the value (area Param2's low byte).
void MeterScheme(const ScreenObject& o, ReadSchemeOut& s)
{
    s.Words(o.Param2 & 0xFF, o.Address, 1);
}

// 33 marquee (list slot): the texts of languages 1, 2 and the extra ones, ten entries each.
template <class Io>
void GallopLamp(Io& io)
{
    ScreenObject& o = io.o;
    Head(io);
    io.U(o.Word2, 2);
    io.U(o.Address, 2);
    io.U(o.AreaFormat, 1);
    const int languages = 2 + std::clamp(io.e, 0, 2);
    for (int k = 0; k < languages; ++k)
        io.LongText(k, 10 * k + 1, 10);
}

// 34 bit switch: its two captions end in their eight language-number characters.
template <class Io>
void BitManipulation(Io& io)
{
    ScreenObject& o = io.o;
    Head(io);
    io.U(o.Param1, 3);
    io.U(o.Param2, 3);
    io.U(o.AreaFormat, 1);
    io.U(o.Address, 2);
    io.U(o.Word2, 2);
    io.Bits(1, {Bit(o.Flag1, 0), Bit(o.Flag2, 1), Bit(o.Flag3, 2), Bit(o.ByteParam, 3), From(o.Word1, 4)});
    io.U(o.Word3, 2);
    io.U(o.Word4, 1);
    io.NumberedText(o.Text1, o.Text3, "0001");
    io.NumberedText(o.Text2, o.Text4, "0001");
}

// Polled: the switched bit and the visibility or enable bit.
void BitManipulationScheme(const ScreenObject& o, ReadSchemeOut& s)
{
    s.Bit(AreaOf(o), o.Address, FormatOf(o));
    if (o.Flag2 || o.ByteParam != 0)
        s.Relay0(o.Word3);
}

// 35 grid lines.
template <class Io>
void Grid(Io& io)
{
    ScreenObject& o = io.o;
    Head(io);
    io.U(o.Address, 1);
    io.U(o.AreaFormat, 1);
    io.U(o.Word2, 1);
    io.Skip(1);
    io.U(o.Param1, 3);
    io.Skip(1);
    io.U(o.Word3, 1);
}

// 36 seven-segment digits.
template <class Io>
void DrawLED(Io& io)
{
    ScreenObject& o = io.o;
    Head(io);
    io.U(o.Param1, 3);
    io.U(o.ByteParam, 1);
    io.U(o.AreaFormat, 1);
    io.U(o.Address, 2);
    io.U(o.Word1, 2);
    io.U(o.Word2, 1);
    io.U(o.Word4, 1);
    io.Value(1, [&](std::uint32_t v) { o.Flag2 = v == 1; }, [&] { return static_cast<std::uint32_t>(o.Flag2); });
}

// Polled when the digits show a value (not the date or time).
void DrawLEDScheme(const ScreenObject& o, ReadSchemeOut& s)
{
    if (o.ByteParam == 0)
        s.Words(AreaOf(o), o.Address, FormatOf(o) + 1);
}

// 37 pointer.
template <class Io>
void Hand(Io& io)
{
    ScreenObject& o = io.o;
    Head(io);
    io.Value(1, [&](std::uint32_t v) { o.Flag2 = v == 1; }, [&] { return static_cast<std::uint32_t>(o.Flag2); });
    io.U(o.AreaFormat, 1);
    io.U(o.Address, 2);
    io.U(o.Param1, 2);
    io.U(o.Param2, 2);
    io.U(o.Word1, 2);
    io.U(o.Word2, 2);
    io.U(o.Word3, 1);
    io.U(o.Word4, 1);
    io.U(o.ByteParam, 1);
}

// Polled: the value.
void HandScheme(const ScreenObject& o, ReadSchemeOut& s)
{
    s.Words(AreaOf(o), o.Address, 1);
}

// 38 text picture.
template <class Io>
void StaticText(Io& io)
{
    ScreenObject& o = io.o;
    Position(io);
    io.U(o.Color1, 3);
    io.U(o.Word4, 1);
    io.U(o.ByteParam, 1);
    io.U(o.Param1, 3);
    io.U(o.Param2, 3);
}

// 39 slider: two colours as H6 H6 in Text2; flags bit 3 is Word3's bit 15.
template <class Io>
void TrackBar(Io& io)
{
    ScreenObject& o = io.o;
    HexPiece colours;
    io.Split({{&colours, 12}}, o.Text2);
    Head(io);
    io.Hex(colours, 6, 3);
    io.Hex(colours, 6, 3);
    io.Join({{&colours, 12}}, o.Text2);
    io.U(o.Address, 2);
    io.U(o.AreaFormat, 1);
    std::uint16_t word3High = 0;
    io.Encoding([&] { word3High = static_cast<std::uint16_t>(o.Word3 >> 15); });
    io.Bits(1, {Bit(o.Flag3, 0), Bit(o.Flag2, 1), Bit(o.Flag1, 2), Bit(word3High, 3)});
    io.U(o.Param1, 4);
    io.U(o.Param2, 4);
    io.U(o.Word1, 1);
    io.U(o.Word2, 1);
    io.U(o.Word3, 2);
    io.Decoding([&] { o.Word3 = static_cast<std::uint16_t>(o.Word3 | (word3High << 15)); });
    io.U(o.Word4, 2);
    io.U(o.ByteParam, 1);
}

// Polled: the value, the visibility bit, then the limit registers.
void TrackBarScheme(const ScreenObject& o, ReadSchemeOut& s)
{
    const int area = AreaOf(o);
    const int f = FormatOf(o) == 2 ? 1 : FormatOf(o);
    s.Words(area, o.Address, f + 1);
    if (o.Flag1)
        s.Relay0(o.Word4);
    if (o.Flag2)
        s.Words(area, static_cast<std::uint16_t>(o.Param2), f + 1);
    if (o.Flag3)
        s.Words(area, static_cast<std::uint16_t>(o.Param1), f + 1);
}

// 40 drop-down box, 41 multi-state switch, 42 multi-state display (list slot): n items in the slot's two
// blocks. Param2 is Word2's low byte; with Flag3, Param1 is the middle of the items' bit range.
template <class Io>
void MultiState(Io& io)
{
    ScreenObject& o = io.o;
    Head(io);
    io.U(o.Word2, 2);
    io.Bits(2, {Bit(o.Flag1, 0), Bit(o.Flag2, 1), Bit(o.Flag3, 2), From(o.Word3, 8)});
    io.U(o.Address, 2);
    io.U(o.Word4, 2);
    io.U(o.ByteParam, 1);
    io.U(o.AreaFormat, 1);   // the item count
    io.Items(o.AreaFormat, false);
    io.Decoding([&] {
        const int n = o.AreaFormat;
        o.Param2 = o.Word2 & 0xFF;
        // An item count of 0 leaves Param1 at 0.
        if (o.Flag3 && n >= 1)
            o.Param1 = n >= 16 ? 0xFFFF / 2 : (1 << (n - 1)) / 2;
    });
}

// Polled: the state word (area Word3's low byte) and the visibility bit.
void MultiStateScheme(const ScreenObject& o, ReadSchemeOut& s)
{
    s.Words(o.Word3 & 0xFF, o.Address, 1);
    if (o.Flag2)
        s.Relay0(o.Word4);
}

// 43 current alarm text: Param2 is the line height, (lines + 1) x entry Word1 of the second size table.
template <class Io>
void AlarmMessage(Io& io)
{
    ScreenObject& o = io.o;
    Head(io);
    io.U(o.Address, 2);
    io.U(o.AreaFormat, 1);
    std::uint32_t lines = 0;
    io.Encoding([&] {
        const std::size_t index = o.Word1 & 15u;
        const int height = index < io.sizeTable2.size() && io.sizeTable2[index] != 0 ? io.sizeTable2[index] : 1;
        lines = static_cast<std::uint32_t>(std::max(o.Param2 / height - 1, 0)) & 15u;
    });
    io.Bits(2, {FieldBits(o.Word2, 12, 15), FieldBits(o.Word1, 8, 15), FieldBits(lines, 4, 15),
                FieldBits(o.Param1, 0, 15)});
    io.Bits(2, {Bit(o.Flag1, 0), Bit(o.Flag2, 1), Bit(o.Flag3, 2), Bit(o.Word3, 3)});
    io.Decoding([&] {
        if (o.Word1 >= io.sizeTable2.size())
            io.Fail("an alarm text size outside the size table");
        o.Param2 = static_cast<std::int32_t>(lines + 1) * io.sizeTable2[o.Word1];
    });
}

// Polled when a bit of its own shows the line (not the standing alarms).
void AlarmMessageScheme(const ScreenObject& o, ReadSchemeOut& s)
{
    if (o.Flag3 && o.Word3 == 0)
        s.Bit(AreaOf(o), o.Address, FormatOf(o));
}

// 44 sector ring gauge: its colours and styles as 25 characters in Text2.
template <class Io>
void Fan(Io& io)
{
    ScreenObject& o = io.o;
    HexPiece styles;
    io.Split({{&styles, 25}}, o.Text2);
    Head(io);
    io.U(o.Address, 2);
    io.U(o.AreaFormat, 1);
    io.U(o.ByteParam, 1);
    io.Bits(1, {Bit(o.Flag1, 0), Bit(o.Flag2, 1), Bit(o.Flag3, 2)});
    io.U(o.Param1, 4);
    io.U(o.Param2, 4);
    io.U(o.Word1, 2);
    io.U(o.Word2, 2);
    io.U(o.Word3, 2);
    io.U(o.Word4, 2);
    for (int k = 0; k < 3; ++k)
        io.Hex(styles, 6, 3);
    for (int k = 0; k < 3; ++k)
        io.Hex(styles, 1, 1);
    io.Hex(styles, 2, 1);
    io.Hex(styles, 2, 1);
    io.Join({{&styles, 25}}, o.Text2);
}

// Polled, with or without a control: the value and the limit registers.
void FanScheme(const ScreenObject& o, ReadSchemeOut& s)
{
    const int area = AreaOf(o), words = FormatOf(o) + 1;
    s.Words(area, o.Address, words);
    if (o.Flag3)
        s.Words(area, static_cast<std::uint16_t>(o.Param2), words);
    if (o.Flag2)
        s.Words(area, static_cast<std::uint16_t>(o.Param1), words);
}

// 45 sound: the repeat period counts 100 ms ticks (the record holds seconds).
template <class Io>
void Sound(Io& io)
{
    ScreenObject& o = io.o;
    io.U(o.Address, 2);
    io.U(o.AreaFormat, 1);
    io.Value(1, [&](std::uint32_t v) { o.Flag3 = v != 0; }, [&] { return static_cast<std::uint32_t>(o.Flag3); });
    io.Value(2, [&](std::uint32_t v) { o.Word2 = static_cast<std::uint16_t>(v * 10); },
             [&] { return static_cast<std::uint32_t>(o.Word2 / 10u); });
    io.U(o.Word4, 2);   // the sound file number
}

// Polled: the bit that sounds it.
void SoundScheme(const ScreenObject& o, ReadSchemeOut& s)
{
    s.Bit(AreaOf(o), o.Address, FormatOf(o));
}

// 46 QR Code symbol.
template <class Io>
void QRCode(Io& io)
{
    ScreenObject& o = io.o;
    Position(io);
    io.U(o.Address, 2);
    io.U(o.AreaFormat, 1);
    io.U(o.ByteParam, 1);
    io.U(o.Word1, 2);
}

// Polled: the text's words (AreaFormat is the area, Word1's low byte the length in bytes).
void QRCodeScheme(const ScreenObject& o, ReadSchemeOut& s)
{
    if (o.AreaFormat < 16)
        s.Words(o.AreaFormat, o.Address, ((o.Word1 & 0xFF) + 1) / 2);
}

#define TARVO_LAYOUT(fn) &fn<RecordIn>, &fn<RecordOut>

// Both directions of a layout, then the kind's read scheme.
constexpr std::array<ObjectKindInfo, kLastScreenObjectKind + 1> kKinds{{
    {"skNone", "empty slot", false, nullptr, nullptr},
    {"skText", "text", false, TARVO_LAYOUT(Text), &TextScheme},
    {"skRegister", "numeric display and entry", false, TARVO_LAYOUT(Register), &RegisterScheme},
    {"skLamp", "bit lamp", false, TARVO_LAYOUT(Lamp), &LampScheme},
    {"skLSTrend", "record-buffer trend", false, TARVO_LAYOUT(LSTrend), nullptr},
    {"skVirgate", "bar graph", false, TARVO_LAYOUT(Virgate), &VirgateScheme, true},
    {"skBmp", "state picture", false, TARVO_LAYOUT(Bmp), &BmpScheme},
    {"skDText", "state text", true, TARVO_LAYOUT(DText), &DTextScheme},
    {"skFunKey", "button", false, TARVO_LAYOUT(FunKey), &FunKeyScheme, true},
    {"skChText", "character string", false, TARVO_LAYOUT(ChText), &ChTextScheme},
    {"skDate", "date", false, TARVO_LAYOUT(DateTime), nullptr},
    {"skTime", "time", false, TARVO_LAYOUT(DateTime), nullptr},
    {"skBufferList", "record-buffer list", true, TARVO_LAYOUT(BufferList)},
    {"skRecipeList", "recipe list", true, TARVO_LAYOUT(RecipeList)},
    {"skAlarmHistoryList", "alarm history", true, TARVO_LAYOUT(AlarmList)},
    {"skAlarmList", "standing alarms", true, TARVO_LAYOUT(AlarmList)},
    {"skFlowBlock", "moving blocks", false, TARVO_LAYOUT(FlowBlock), &FlowBlockScheme},
    {"skKind17", "decoded only", false, TARVO_LAYOUT(Kind17)},
    {"skGif", "GIF animation", false, TARVO_LAYOUT(Gif), &GifScheme},
    {"skMemo", "memo", true, TARVO_LAYOUT(Memo), nullptr},
    {"skDrawPicture20", "panel figure", false, TARVO_LAYOUT(DrawPicture20), &FigureScheme},
    {"skDrawPicture21", "panel figure", false, TARVO_LAYOUT(DrawPicture20), &FigureScheme},
    {"skDrawPicture22", "panel figure", false, TARVO_LAYOUT(DrawPicture20), &FigureScheme},
    {"skDrawPicture23", "panel figure", false, TARVO_LAYOUT(DrawPicture23), &FigureScheme},
    {"skDrawPicture24", "panel figure", false, TARVO_LAYOUT(DrawPicture23), &FigureScheme},
    {"skDrawPicture25", "scale with tick marks", false, TARVO_LAYOUT(DrawPicture25), nullptr},
    {"skDrawPicture26", "ellipse", false, TARVO_LAYOUT(DrawPicture26), &FigureScheme},
    {"skLine", "straight line", false, TARVO_LAYOUT(Line)},
    {"skDrawPicture28", "pipe elbow", false, TARVO_LAYOUT(DrawPicture20), &FigureScheme},
    {"skSSTrend", "sample trend", false, TARVO_LAYOUT(SSTrend), nullptr},
    {"skXYTrend", "X/Y curve", false, TARVO_LAYOUT(XYTrend), nullptr},
    {"skMonogram", "letters from bits", false, TARVO_LAYOUT(ChText), &MonogramScheme},
    {"skMeter", "dial meter", false, TARVO_LAYOUT(Meter), &MeterScheme},
    {"skGallopLamp", "marquee", true, TARVO_LAYOUT(GallopLamp)},
    {"skBitManipulation", "bit switch", false, TARVO_LAYOUT(BitManipulation), &BitManipulationScheme},
    {"skGrid", "grid lines", false, TARVO_LAYOUT(Grid), nullptr},
    {"skDrawLED", "seven-segment digits", false, TARVO_LAYOUT(DrawLED), &DrawLEDScheme},
    {"skHand", "pointer", false, TARVO_LAYOUT(Hand), &HandScheme},
    {"skStaticText", "text picture", false, TARVO_LAYOUT(StaticText), nullptr},
    {"skTrackBar", "slider", false, TARVO_LAYOUT(TrackBar), &TrackBarScheme},
    {"skDropDownBox", "drop-down box", true, TARVO_LAYOUT(MultiState), &MultiStateScheme},
    {"skMultiStateSwitch", "multi-state switch", true, TARVO_LAYOUT(MultiState), &MultiStateScheme},
    {"skMultiStateDisplay", "multi-state display", true, TARVO_LAYOUT(MultiState), &MultiStateScheme},
    {"skAlarmMessage", "current alarm text", false, TARVO_LAYOUT(AlarmMessage), &AlarmMessageScheme},
    {"skFan", "sector ring gauge", false, TARVO_LAYOUT(Fan), &FanScheme, true},
    {"skSound", "sound", false, TARVO_LAYOUT(Sound), &SoundScheme, true},
    {"skQRCode", "QR Code symbol", false, TARVO_LAYOUT(QRCode), &QRCodeScheme, true},
}};
#undef TARVO_LAYOUT

constexpr bool ListKindsAgree()
{
    for (int kind = 0; kind <= kLastScreenObjectKind; ++kind)
        if (kKinds[static_cast<std::size_t>(kind)].listKind != IsListKind(kind))
            return false;
    return true;
}
static_assert(ListKindsAgree(), "the kind table and IsListKind name the same list kinds");

} // namespace

void ReadSchemeOut::Bit(int area, int address, int bit)
{
    if (IsRelayAreaCode(area))
        Relays(area - 2, BitIndex(area - 2, address, bit), 1);
    else
        Words(area, address, 1);
}

const ObjectKindInfo* ObjectKind(int kind)
{
    return kind >= 1 && kind <= kLastScreenObjectKind ? &kKinds[static_cast<std::size_t>(kind)] : nullptr;
}

// ---- The trend charts' parameter texts ----

std::int32_t HexField(std::string_view text, int start, int length)
{
    const std::size_t from = static_cast<std::size_t>(start < 1 ? 0 : start - 1);
    if (length < 1 || from >= text.size())
        return 0;
    const std::string_view part = text.substr(from, static_cast<std::size_t>(length));
    if (part.size() > 8)
        return 0;
    std::uint32_t value = 0;
    for (const char c : part) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return 0;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::int32_t>(value);
}

namespace {

// Text1 followed by Text2, without allocating.
class ParamText {
public:
    explicit ParamText(const ScreenObject& o)
    {
        const std::string_view a = o.Text1.View(), b = o.Text2.View();
        std::copy(a.begin(), a.end(), bytes_.begin());
        std::copy(b.begin(), b.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(a.size()));
        size_ = a.size() + b.size();
    }
    std::int32_t Hex(int start, int length) const { return HexField(View(), start, length); }
    std::string_view View() const { return {bytes_.data(), size_}; }

private:
    std::array<char, ObjectLongText::Capacity * 2> bytes_{};
    std::size_t size_ = 0;
};

TrendChannelText ReadChannel(const ParamText& p, int start)
{
    TrendChannelText c;
    c.kind = p.Hex(start, 1);
    c.colour = static_cast<std::uint32_t>(p.Hex(start + 1, 6));
    c.penStyle = p.Hex(start + 7, 1);
    c.penWidth = p.Hex(start + 8, 1);
    c.maximum = static_cast<std::uint32_t>(p.Hex(start + 9, 8));
    c.minimum = static_cast<std::uint16_t>(p.Hex(start + 17, 4));
    return c;
}

// Channel 4 or 5 of a record-buffer trend, from its own short text.
TrendChannelText ReadAxisChannel(std::string_view t)
{
    TrendChannelText c;
    const int bits = HexField(t, 1, 2);
    c.kind = (bits >> 6) & 3;
    c.penStyle = (bits >> 3) & 7;
    c.penWidth = bits & 7;
    c.colour = static_cast<std::uint32_t>(HexField(t, 3, 6));
    c.maximum = static_cast<std::uint32_t>(HexField(t, 9, 8));
    c.minimum = static_cast<std::uint16_t>(HexField(t, 17, 4));
    return c;
}

TrendDisplayCondition ReadCondition(const ParamText& p)
{
    return {p.Hex(78, 1) == 1, p.Hex(79, 4), static_cast<std::uint16_t>(p.Hex(83, 2))};
}

void ReadCommon(const ParamText& p, TrendCommonText& t)
{
    t.condition = ReadCondition(p);
    t.topLabel = p.Hex(85, 8);
    t.labelColour = static_cast<std::uint32_t>(p.Hex(93, 6));
    t.grid = p.View().size() >= 99 && p.View()[98] == '0';
}

constexpr int kChannelStarts[3] = {1, 29, 57};

} // namespace

RecordTrendText ReadRecordTrendText(const ScreenObject& o)
{
    const ParamText p(o);
    RecordTrendText t;
    ReadCommon(p, t);
    for (std::size_t c = 0; c < 3; ++c)
        t.channels[c] = ReadChannel(p, kChannelStarts[c]);
    if (o.Word1 & 0x8000) {
        t.channels[3] = ReadAxisChannel(o.Text3.View());
        t.channels[4] = ReadAxisChannel(o.Text4.View());
    }
    t.recordFields = {p.Hex(22, 2), p.Hex(24, 2), p.Hex(26, 1), p.Hex(27, 1), p.Hex(28, 1)};
    t.maximumsFromRegisters = p.Hex(50, 2);
    return t;
}

SampleTrendText ReadSampleTrendText(const ScreenObject& o)
{
    const ParamText p(o);
    SampleTrendText t;
    ReadCommon(p, t);
    for (std::size_t c = 0; c < 3; ++c)
        t.channels[c] = ReadChannel(p, kChannelStarts[c]);
    t.samples = p.Hex(22, 2);
    return t;
}

TrendDisplayCondition ReadSampleTrendCondition(const ScreenObject& o) { return ReadCondition(ParamText(o)); }

XYTrendText ReadXYTrendText(const ScreenObject& o)
{
    const ParamText p(o);
    XYTrendText t;
    for (int r = 0; r < 3; ++r) {
        const int s = 1 + 25 * r;
        XYCurveText& c = t.curves[static_cast<std::size_t>(r)];
        c.kind = p.Hex(s, 1);
        c.colour = static_cast<std::uint32_t>(p.Hex(s + 1, 6));
        c.penStyle = p.Hex(s + 7, 1);
        c.penWidth = p.Hex(s + 8, 1);
        c.xMaximum = p.Hex(s + 9, 4);
        c.xMinimum = p.Hex(s + 13, 4);
        c.yMaximum = p.Hex(s + 17, 4);
        c.yMinimum = p.Hex(s + 21, 4);
    }
    return t;
}

} // namespace tarvo
