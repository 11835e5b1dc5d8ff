// The two directions of an object record. A kind's layout (object_kinds.cpp) is written once, as a template over
// the direction: RecordIn reads the record's bytes into the slot and the text table, RecordOut writes them from
// a slot and its texts. Every operation names a record field and the slot field it fills; where a slot field is
// derived from the bytes (a scale, a bit of another field), the layout gives the derivation and its inverse side
// by side (Decoding / Encoding).
#pragma once

#include "protocol/page_record.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tarvo::record {

// A piece of a hexadecimal parameter text: built digit by digit while reading, taken digit by digit while
// writing. A value wider than its digit count lengthens the text (the designer never writes one); the buffer is
// larger than any record can fill, and the fields cut what they keep.
class HexPiece {
public:
    void Hex(std::uint32_t value, int digits)
    {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        char tmp[8];
        int n = 0;
        do {
            tmp[n++] = kDigits[value & 15];
            value >>= 4;
        } while (value != 0);
        while (n < digits)
            tmp[n++] = '0';
        while (n > 0)
            Put(tmp[--n]);
    }
    void Lit(std::string_view text)
    {
        for (char c : text)
            Put(c);
    }
    void Put(char c)
    {
        if (length_ < buffer_.size())
            buffer_[length_++] = c;
    }
    void Assign(std::string_view text)
    {
        length_ = 0;
        cursor_ = 0;
        Lit(text);
    }
    std::string_view View() const { return {buffer_.data(), length_}; }

    // The next digits read as a hexadecimal number; characters past the end count as "0".
    std::uint32_t Take(std::size_t digits)
    {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < digits; ++i) {
            const char c = Next();
            value = value * 16 +
                    static_cast<std::uint32_t>(c >= 'A' ? c - 'A' + 10 : c >= '0' && c <= '9' ? c - '0' : 0);
        }
        return value;
    }
    char Next()
    {
        const char c = cursor_ < length_ ? buffer_[cursor_] : '0';
        ++cursor_;
        return c;
    }

private:
    // Left uninitialised: only the first length_ characters are ever read, and pieces are made per record (a
    // state text makes one per item), so clearing 400 bytes each time would cost more than the reading.
    std::array<char, 400> buffer_;
    std::size_t length_ = 0;
    std::size_t cursor_ = 0;
};

// One slot text made of hexadecimal pieces in a fixed order, cut into one or two fixed-capacity texts. Writing
// cuts the slot texts into the pieces (by their digit counts) before the record is written; reading joins the
// pieces after it has been read.
struct PieceLength {
    HexPiece* piece;
    std::size_t length;
};

// A part of a flag byte or word: the bits (value >> shift) & mask of the record value, xor-ed with flip, go
// into a slot field (or a local); or one bit becomes a "1"/"0" character of a hexadecimal piece; or a nibble
// becomes one hexadecimal digit of a piece.
struct BitPart {
    enum class Target { Field, Char, Digit } target;
    void* field = nullptr;
    int size = 0;
    HexPiece* piece = nullptr;
    int shift = 0;
    std::uint32_t mask = 0;
    std::uint32_t flip = 0;
};

template <class T>
BitPart FieldBits(T& field, int shift, std::uint32_t mask, std::uint32_t flip = 0)
{
    static_assert(std::is_integral_v<T>);
    return {BitPart::Target::Field, &field, static_cast<int>(sizeof(T)), nullptr, shift, mask, flip};
}
// Bit n of the value into a 0/1 field.
template <class T>
BitPart Bit(T& field, int n)
{
    return FieldBits(field, n, 1);
}
// The value shifted right by n (all remaining bits).
template <class T>
BitPart From(T& field, int n)
{
    return FieldBits(field, n, 0xFFFFFFFFu >> n);
}
// The value's bits under mask, in place.
template <class T>
BitPart Masked(T& field, std::uint32_t mask)
{
    return FieldBits(field, 0, mask);
}
// 1 when bit n is clear, 0 when it is set.
template <class T>
BitPart NotBit(T& field, int n)
{
    return FieldBits(field, n, 1, 1);
}
inline BitPart CharBit(HexPiece& piece, int n) { return {BitPart::Target::Char, nullptr, 0, &piece, n, 1, 0}; }
inline BitPart Nibble(HexPiece& piece, int shift) { return {BitPart::Target::Digit, nullptr, 0, &piece, shift, 15, 0}; }

namespace detail {

inline std::uint32_t Load(const BitPart& p)
{
    switch (p.size) {
    case 1: return *static_cast<const std::uint8_t*>(p.field);
    case 2: return *static_cast<const std::uint16_t*>(p.field);
    default: return *static_cast<const std::uint32_t*>(p.field);
    }
}
inline void Store(const BitPart& p, std::uint32_t value)
{
    switch (p.size) {
    case 1: *static_cast<std::uint8_t*>(p.field) = static_cast<std::uint8_t>(value); break;
    case 2: *static_cast<std::uint16_t*>(p.field) = static_cast<std::uint16_t>(value); break;
    default: *static_cast<std::uint32_t*>(p.field) = value; break;
    }
}

template <class T>
void Assign(T& field, std::uint32_t value)
{
    field = static_cast<T>(value);
}

} // namespace detail

// The write direction's list-text access.
inline std::string_view At(const std::vector<std::string>& texts, std::size_t i)
{
    return i < texts.size() ? std::string_view(texts[i]) : std::string_view();
}

// --- Reading --------------------------------------------------------------------------------------------------

class RecordIn {
public:
    static constexpr bool kDecoding = true;

    RecordIn(PageRecordDecoder& decoder, ScreenObject& object, ShortTextTable& table, int slot, int e,
             std::span<const int> sizeTable2)
        : o(object), e(e), slot(slot), sizeTable2(sizeTable2), d_(decoder), table_(table)
    {
    }

    ScreenObject& o;
    const int e;
    const int slot;
    const std::span<const int> sizeTable2;

    template <class T>
    void U(T& field, int n)
    {
        detail::Assign(field, d_.ReadPageBytes(n));
    }
    void BE16(std::uint16_t& field)
    {
        const std::uint32_t v = d_.ReadPageBytes(2);
        field = static_cast<std::uint16_t>(((v & 0xFF) << 8) | (v >> 8));
    }
    void Skip(int n) { d_.ReadPageText(static_cast<std::size_t>(n)); }
    template <std::size_t Cap>
    void T(FixedText<Cap>& text)
    {
        text.Assign(Text());
    }
    // A record value whose slot fields are derived from it: decode(raw) here, encode() -> raw when writing.
    template <class Decode, class Encode>
    void Value(int n, Decode decode, Encode)
    {
        decode(d_.ReadPageBytes(n));
    }
    void Bits(int n, std::initializer_list<BitPart> parts)
    {
        const std::uint32_t v = d_.ReadPageBytes(n);
        for (const BitPart& p : parts)
            if (p.target == BitPart::Target::Field)
                detail::Store(p, 0);
        for (const BitPart& p : parts) {
            const std::uint32_t part = ((v >> p.shift) & p.mask) ^ p.flip;
            switch (p.target) {
            case BitPart::Target::Field: detail::Store(p, detail::Load(p) | part); break;
            case BitPart::Target::Char: p.piece->Put(part != 0 ? '1' : '0'); break;
            case BitPart::Target::Digit: p.piece->Hex(part, 1); break;
            }
        }
    }
    // Hn(k): k bytes written as at least n hexadecimal digits; the value read.
    std::uint32_t Hex(HexPiece& piece, int digits, int bytes)
    {
        const std::uint32_t v = d_.ReadPageBytes(bytes);
        piece.Hex(v, digits);
        return v;
    }
    void Lit(HexPiece& piece, std::string_view text) { piece.Lit(text); }
    template <class F>
    void Decoding(F f)
    {
        f();
    }
    template <class F>
    void Encoding(F)
    {
    }

    // Pieces of slot texts.
    template <std::size_t Cap>
    void Split(std::initializer_list<PieceLength>, FixedText<Cap>&)
    {
    }
    template <std::size_t Cap1, std::size_t Cap2>
    void Split(std::initializer_list<PieceLength>, FixedText<Cap1>&, std::size_t, FixedText<Cap2>&, std::size_t)
    {
    }
    template <std::size_t Cap>
    void Join(std::initializer_list<PieceLength> pieces, FixedText<Cap>& text)
    {
        HexPiece all = Joined(pieces);
        text.Assign(all.View());
    }
    template <std::size_t Cap1, std::size_t Cap2>
    void Join(std::initializer_list<PieceLength> pieces, FixedText<Cap1>& first, std::size_t firstLength,
              FixedText<Cap2>& second, std::size_t secondLength)
    {
        HexPiece all = Joined(pieces);
        const std::string_view v = all.View();
        first.Assign(v.substr(0, std::min(firstLength, v.size())));
        second.Assign(v.size() > firstLength ? v.substr(firstLength, secondLength) : std::string_view());
    }

    // Two texts of a language-number suffix: the eight characters H4(2) when E >= 1 else `absent`, then the
    // same for E >= 2, appended to text (a cap that would cut them shortens the text instead).
    template <std::size_t Cap>
    void NumberedText(FixedText<Cap>& text, FixedText<20>& second, const char* absent)
    {
        text.Assign(Text());
        second.Assign(Text());
        HexPiece numbers;
        LanguageNumbers(numbers, absent);
        AppendKeepingSuffix(text, numbers.View());
    }

    // Kinds 7 and 40..42: n x (skip 1, T) into each of the two item blocks. With suffixFollows the language
    // number is read after the items (kind 7); otherwise it is the text's own last four characters.
    void Items(int n, bool suffixFollows)
    {
        for (int block = 1; block <= 2; ++block) {
            for (int i = 1; i <= n; ++i) {
                Skip(1);
                const std::string_view text = Text();
                ShortText& entry = Item(block, i);
                if (suffixFollows)
                    entry.Assign(text);
                else
                    AssignItemWithSuffix(entry, text);
            }
        }
    }
    // Kind 7: each block-b item gets H4(2) when E >= b, else "0001".
    void ItemSuffixes(int n)
    {
        for (int block = 1; block <= 2; ++block) {
            for (int i = 1; i <= n; ++i) {
                HexPiece suffix;
                if (e >= block)
                    Hex(suffix, 4, 2);
                else
                    suffix.Lit("0001");
                AppendKeepingSuffix(Item(block, i), suffix.View());
            }
        }
    }

    // List views (kinds 12..15): text s(k) of `count` entries, a T or hexadecimal pieces built by fill.
    void ListT(int k, int count) { ListEntry(k, count).Assign(Text()); }
    template <class F>
    void ListHex(int k, int count, F fill)
    {
        HexPiece piece;
        fill(piece);
        ListEntry(k, count).Assign(piece.View());
    }
    // The eight characters of the list views' language numbers ("0000" for an absent language).
    void ListNumbers(int k, int count)
    {
        HexPiece numbers;
        LanguageNumbers(numbers, "0000");
        ListEntry(k, count).Assign(numbers.View());
    }
    std::string_view ListSource(int) const { return {}; }

    // A long text (T2) cut into 30-byte pieces from block entry first (1-based), within maxPieces entries.
    void LongText(int, int first, int maxPieces)
    {
        const std::string_view text = d_.ReadPageText(static_cast<std::uint16_t>(d_.ReadPageBytes(2)));
        const std::size_t cap = ShortText::Capacity;
        const int pieces = static_cast<int>((text.size() + cap - 1) / cap);
        if (pieces > maxPieces || first - 1 + pieces > ListTextBlockSize(slot))
            throw PageRecordError{"a long text does not fit the list slot's block"};
        for (int p = 0; p < pieces; ++p)
            Entry(ListTextBase(slot) + first + p).Assign(text.substr(static_cast<std::size_t>(p) * cap, cap));
    }

    [[noreturn]] static void Fail(const char* what) { throw PageRecordError{what}; }

private:
    std::string_view Text() { return d_.ReadPageText(static_cast<std::uint8_t>(d_.ReadPageBytes(1))); }

    void LanguageNumbers(HexPiece& text, const char* absent)
    {
        for (int language = 1; language <= 2; ++language) {
            if (e >= language)
                Hex(text, 4, 2);
            else
                text.Lit(absent);
        }
    }

    template <std::size_t Cap>
    static void AppendKeepingSuffix(FixedText<Cap>& text, std::string_view suffix)
    {
        if (text.size() + suffix.size() > Cap)
            text.length = static_cast<std::uint8_t>(Cap - suffix.size());
        text.Append(suffix);
    }
    // An item text whose own last four bytes are its language number: a text over the cap keeps them.
    static void AssignItemWithSuffix(ShortText& entry, std::string_view text)
    {
        if (text.size() <= ShortText::Capacity) {
            entry.Assign(text);
            return;
        }
        entry.Assign(text.substr(0, ShortText::Capacity - 4));
        entry.Append(text.substr(text.size() - 4));
    }

    static HexPiece Joined(std::initializer_list<PieceLength> pieces)
    {
        HexPiece all;
        for (const PieceLength& p : pieces)
            all.Lit(p.piece->View());
        return all;
    }

    ShortText& Entry(int entry)
    {
        if (entry < 1 || entry >= ShortTextTable::kEntries)
            throw PageRecordError{"an item text lies past the end of the short text table"};
        return table_[entry];
    }
    ShortText& Item(int block, int i)
    {
        const int perLanguage = ListTextPerLanguage(slot);
        if (i > perLanguage)
            throw PageRecordError{"more items than the list slot's block holds"};
        return Entry(ListTextBase(slot) + (block - 1) * perLanguage + i);
    }
    ShortText& ListEntry(int k, int count)
    {
        if (slot >= 150)
            throw PageRecordError{"a list view in list slot 150 or above"};
        if (k < 0 || k >= count)
            throw PageRecordError{"a list view text outside its entries"};
        return Entry((slot - kFirstListSlot) * 200 + k + 1);
    }

    PageRecordDecoder& d_;
    ShortTextTable& table_;
};

// --- Writing --------------------------------------------------------------------------------------------------

class RecordOut {
public:
    static constexpr bool kDecoding = false;

    RecordOut(std::vector<std::uint8_t>& bytes, ScreenObject& object, const ObjectTexts& texts, int e,
              std::span<const int> sizeTable2)
        : o(object), e(e), slot(kFirstListSlot), sizeTable2(sizeTable2), b_(bytes), texts_(texts)
    {
    }

    ScreenObject& o;   // a copy of the caller's object: layouts may read it only
    const int e;
    const int slot;
    const std::span<const int> sizeTable2;

    template <class T>
    void U(const T& field, int n)
    {
        Put(static_cast<std::uint32_t>(field), n);
    }
    void BE16(std::uint16_t field)
    {
        b_.push_back(static_cast<std::uint8_t>(field >> 8));
        b_.push_back(static_cast<std::uint8_t>(field));
    }
    void Skip(int n) { b_.insert(b_.end(), static_cast<std::size_t>(n), std::uint8_t{0}); }
    template <std::size_t Cap>
    void T(const FixedText<Cap>& text)
    {
        Text(text.View());
    }
    template <class Decode, class Encode>
    void Value(int n, Decode, Encode encode)
    {
        Put(static_cast<std::uint32_t>(encode()), n);
    }
    void Bits(int n, std::initializer_list<BitPart> parts)
    {
        std::uint32_t v = 0;
        for (const BitPart& p : parts) {
            std::uint32_t part = 0;
            switch (p.target) {
            case BitPart::Target::Field: part = detail::Load(p); break;
            case BitPart::Target::Char: part = p.piece->Next() == '1' ? 1 : 0; break;
            case BitPart::Target::Digit: part = p.piece->Take(1); break;
            }
            v |= ((part ^ p.flip) & p.mask) << p.shift;
        }
        Put(v, n);
    }
    std::uint32_t Hex(HexPiece& piece, int digits, int bytes)
    {
        const std::uint32_t v = piece.Take(static_cast<std::size_t>(digits));
        Put(v, bytes);
        return v;
    }
    void Lit(HexPiece& piece, std::string_view text) { piece.Take(text.size()); }
    template <class F>
    void Decoding(F)
    {
    }
    template <class F>
    void Encoding(F f)
    {
        f();
    }

    template <std::size_t Cap>
    void Split(std::initializer_list<PieceLength> pieces, const FixedText<Cap>& text)
    {
        Cut(pieces, text.View());
    }
    template <std::size_t Cap1, std::size_t Cap2>
    void Split(std::initializer_list<PieceLength> pieces, const FixedText<Cap1>& first, std::size_t,
               const FixedText<Cap2>& second, std::size_t)
    {
        std::string joined(first.View());
        joined.append(second.View());
        Cut(pieces, joined);
    }
    template <std::size_t Cap>
    void Join(std::initializer_list<PieceLength>, const FixedText<Cap>&)
    {
    }
    template <std::size_t Cap1, std::size_t Cap2>
    void Join(std::initializer_list<PieceLength>, const FixedText<Cap1>&, std::size_t, const FixedText<Cap2>&,
              std::size_t)
    {
    }

    template <std::size_t Cap>
    void NumberedText(const FixedText<Cap>& text, const FixedText<20>& second, const char*)
    {
        const std::string_view v = text.View();
        const std::size_t cut = v.size() >= 8 ? v.size() - 8 : 0;
        Text(v.substr(0, cut));
        Text(second.View());
        LanguageNumbers(v.substr(cut));
    }

    void Items(int n, bool suffixFollows)
    {
        for (const auto* items : {&texts_.Items1, &texts_.Items2}) {
            for (int i = 0; i < n; ++i) {
                std::string_view text = At(*items, static_cast<std::size_t>(i));
                if (suffixFollows)
                    text = text.substr(0, text.size() >= 4 ? text.size() - 4 : 0);
                Put(0, 1);
                Text(text);
            }
        }
    }
    void ItemSuffixes(int n)
    {
        for (int block = 1; block <= 2; ++block) {
            if (e < block)
                continue;
            const auto& items = block == 1 ? texts_.Items1 : texts_.Items2;
            for (int i = 0; i < n; ++i) {
                const std::string_view text = At(items, static_cast<std::size_t>(i));
                HexPiece suffix;
                suffix.Assign(text.substr(text.size() >= 4 ? text.size() - 4 : 0));
                Hex(suffix, 4, 2);
            }
        }
    }

    void ListT(int k, int) { Text(ListSource(k)); }
    template <class F>
    void ListHex(int k, int, F fill)
    {
        HexPiece piece;
        piece.Assign(ListSource(k));
        fill(piece);
    }
    void ListNumbers(int k, int) { LanguageNumbers(ListSource(k)); }
    std::string_view ListSource(int k) const { return At(texts_.ListTexts, static_cast<std::size_t>(k)); }

    void LongText(int index, int, int)
    {
        std::string_view text = At(texts_.LongTexts, static_cast<std::size_t>(index));
        text = text.substr(0, 65535);
        Put(static_cast<std::uint32_t>(text.size()), 2);
        b_.insert(b_.end(), text.begin(), text.end());
    }

    [[noreturn]] static void Fail(const char* what) { throw PageRecordError{what}; }

private:
    void Put(std::uint32_t value, int n)
    {
        for (int i = 0; i < n; ++i)
            b_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void Text(std::string_view text)
    {
        text = text.substr(0, 255);
        Put(static_cast<std::uint32_t>(text.size()), 1);
        b_.insert(b_.end(), text.begin(), text.end());
    }
    // H4(2) when E >= 1, H4(2) when E >= 2, from an 8-character text.
    void LanguageNumbers(std::string_view numbers)
    {
        HexPiece in;
        in.Assign(numbers);
        for (int language = 1; language <= 2; ++language) {
            if (e >= language)
                Hex(in, 4, 2);
            else
                in.Take(4);
        }
    }
    static void Cut(std::initializer_list<PieceLength> pieces, std::string_view text)
    {
        std::size_t at = 0;
        for (const PieceLength& p : pieces) {
            p.piece->Assign(at < text.size() ? text.substr(at, p.length) : std::string_view());
            at += p.length;
        }
    }

    std::vector<std::uint8_t>& b_;
    const ObjectTexts& texts_;
};

} // namespace tarvo::record
