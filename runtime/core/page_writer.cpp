// Record writing per kind, mirroring the decoder's layouts.
#include "runtime/core/page_writer.h"

#include <algorithm>

namespace tarvo {

namespace {

// Appends to the caller's byte vector by reference. U writes the low n bytes of value, low byte
// first, so U(0x123456, 3) appends 56 34 12.
class Out {
public:
    explicit Out(std::vector<std::uint8_t>& bytes) : b_(bytes) {}
    void U(std::uint32_t value, int n)
    {
        for (int i = 0; i < n; ++i)
            b_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    // The one field written high byte first: 0x1234 appends 12 34.
    void BE16(std::uint16_t value)
    {
        b_.push_back(static_cast<std::uint8_t>(value >> 8));
        b_.push_back(static_cast<std::uint8_t>(value));
    }
    void Zero(int n) { b_.insert(b_.end(), static_cast<std::size_t>(n), std::uint8_t{0}); }
    void Raw(std::string_view text) { b_.insert(b_.end(), text.begin(), text.end()); }
    // Short text: a one-byte length, then the bytes, cut to 255 so the length fits. A 300-byte
    // text writes 255 bytes and drops the rest.
    void T(std::string_view text)
    {
        text = text.substr(0, 255);
        U(static_cast<std::uint32_t>(text.size()), 1);
        Raw(text);
    }
    // Long text with a two-byte little-endian length, cut to 65535.
    void T2(std::string_view text)
    {
        text = text.substr(0, 65535);
        U(static_cast<std::uint32_t>(text.size()), 2);
        Raw(text);
    }
    void Position(const ScreenObject& o)
    {
        U(o.Left, 2);
        U(o.Top, 2);
        U(o.Width, 2);
        U(o.Height, 2);
    }
    void Head(const ScreenObject& o)
    {
        Position(o);
        U(o.Color1, 3);
        U(o.Color2, 3);
    }
    // Like Head, but with the two colours in swapped order, for the draw-picture kinds.
    void Head21(const ScreenObject& o)
    {
        Position(o);
        U(o.Color2, 3);
        U(o.Color1, 3);
    }

private:
    std::vector<std::uint8_t>& b_;
};

// Reads a hexadecimal parameter text piece by piece, in the order the record carries the values.
class HexIn {
public:
    // Starts reading at from, so one joined text can feed several readers at fixed offsets.
    explicit HexIn(std::string_view text, std::size_t from = 0) : text_(text), pos_(from) {}
    // Builds the value digit by digit. 'A' to 'F' count as 10 to 15, a non-digit below 'A' counts
    // as 0, and a character past the end counts as '0'. For example, "A1" with two digits gives
    // 161. The position advances by digits even past the end, so later reads yield zeros.
    std::uint32_t Take(std::size_t digits)
    {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < digits; ++i) {
            const std::size_t at = pos_ + i;
            const char c = at < text_.size() ? text_[at] : '0';
            value = value * 16 + static_cast<std::uint32_t>(c >= 'A' ? c - 'A' + 10 : c >= '0' && c <= '9' ? c - '0' : 0);
        }
        pos_ += digits;
        return value;
    }
    // Steps over one character and returns it, or '0' past the end.
    char Char()
    {
        const char c = pos_ < text_.size() ? text_[pos_] : '0';
        ++pos_;
        return c;
    }
    // Hn(k) of the record: n digits of the text written as k bytes.
    void Put(Out& out, std::size_t digits, int bytes) { out.U(Take(digits), bytes); }

private:
    std::string_view text_;
    std::size_t pos_;
};

// Text1 followed by Text2 as one string, so the fixed offsets of the trend and bitmap records span
// both texts.
std::string Joined(const ScreenObject& o)
{
    std::string text(o.Text1.View());
    text.append(o.Text2.View());
    return text;
}

// Packs the low bit of each flag into successive bits from bit 0: {1, 0, 1} gives 0b101 = 5.
std::uint8_t Bits(std::initializer_list<std::uint8_t> flags)
{
    std::uint8_t value = 0;
    int bit = 0;
    for (std::uint8_t f : flags)
        value = static_cast<std::uint8_t>(value | ((f & 1) << bit++));
    return value;
}

// An out-of-range index gives an empty view, so a missing text is written with zero length.
std::string_view At(const std::vector<std::string>& texts, std::size_t i)
{
    return i < texts.size() ? std::string_view(texts[i]) : std::string_view();
}

// Language numbers of the list views: H4(2) when E >= 1, H4(2) when E >= 2, from the 8-character text.
void LanguageNumbers(Out& out, std::string_view numbers, int e)
{
    // With E = 0 nothing is written; Take only steps past the first number.
    HexIn in(numbers);
    if (e >= 1)
        in.Put(out, 4, 2);
    else
        in.Take(4);
    if (e >= 2)
        in.Put(out, 4, 2);
}

// One channel: 1, 6, 1, 1, 8 and 4 hex digits (21 in all) become 1, 3, 1, 1, 4 and 2 bytes (12 in
// all).
void Channel(Out& out, HexIn& in)
{
    in.Put(out, 1, 1);
    in.Put(out, 6, 3);
    in.Put(out, 1, 1);
    in.Put(out, 1, 1);
    in.Put(out, 8, 4);
    in.Put(out, 4, 2);
}

// The part of kinds 4 and 29 from the 8-digit piece on; in holds the piece's digits.
void TrendTail(Out& out, const ScreenObject& o, HexIn& in)
{
    // Interleaves the piece's digits with Word4 and Word3. Word3's high byte goes before the
    // 6-digit value, and bits 4..7 of its low byte go after one skipped character. Word3 0x1234
    // writes 0x12, then 0x03.
    in.Put(out, 8, 4);
    out.U(o.Word4, 2);
    out.U(o.Word3 >> 8, 1);
    in.Put(out, 6, 3);
    in.Char();
    out.U((o.Word3 & 0xFF) >> 4, 1);
}

// Writes the first n items of Items1, then of Items2, each as a zero byte and a short text. With
// stripSuffix the last four characters, which skDText writes separately as a number, are dropped:
// "Open0012" is written as "Open". An item shorter than four becomes empty.
void WriteItems(Out& out, const ObjectTexts& texts, int n, bool stripSuffix)
{
    for (const auto* items : {&texts.Items1, &texts.Items2}) {
        for (int i = 0; i < n; ++i) {
            std::string_view text = At(*items, static_cast<std::size_t>(i));
            if (stripSuffix)
                text = text.substr(0, text.size() >= 4 ? text.size() - 4 : 0);
            out.U(0, 1);
            out.T(text);
        }
    }
}

// Column i (1..14) uses list texts 3i+2 to 3i+4, and the result is the highest column with any of
// them non-empty. Columns below it are still written even when empty. Text 44 alone gives 14
// columns.
int HighestColumn(const ObjectTexts& texts)
{
    int columns = 0;
    for (int i = 1; i <= 14; ++i)
        for (int k : {3 * i + 2, 3 * i + 3, 3 * i + 4})
            if (!At(texts.ListTexts, static_cast<std::size_t>(k)).empty())
                columns = i;
    return columns;
}

} // namespace

// Pages above 240 always write with E = 0, whatever extraLanguages says.
PageWriter::PageWriter(int pageNumber, int extraLanguages, std::span<const int> secondSizeTable)
    : page_(pageNumber), e_(pageNumber > 240 ? 0 : extraLanguages), sizeTable2_(secondSizeTable)
{
}

PageWriter& PageWriter::Color(std::uint32_t color)
{
    color_ = color;
    return *this;
}

PageWriter& PageWriter::Captions(std::string_view caption1, std::string_view caption2)
{
    captions_.assign(caption1);
    captions_.push_back(';');
    captions_.append(caption2);
    return *this;
}

PageWriter& PageWriter::CaptionText(std::string_view text)
{
    captions_.assign(text);
    return *this;
}

// Mode and style are later written as one byte each and the four sizes as two bytes each; larger
// values lose their high bytes.
PageWriter& PageWriter::Window(int mode, int width, int height, int left, int top, int style)
{
    window_ = true;
    windowValues_ = {mode, width, height, left, top, style};
    return *this;
}

// Keys outside 1..40 are ignored. The page is kept in one byte, so page 300 becomes 44.
PageWriter& PageWriter::KeyTarget(int key, int page)
{
    if (key >= 1 && key <= 40)
        keyTargets_[static_cast<std::size_t>(key - 1)] = static_cast<std::uint8_t>(page);
    return *this;
}

// Given counts are written as they stand, in place of the spread Bytes would compute.
PageWriter& PageWriter::CountBytes(const std::array<std::uint8_t, 50>& counts)
{
    countsSet_ = true;
    counts_ = counts;
    return *this;
}

// The body is copied after the kind byte unchecked and counts as one record.
PageWriter& PageWriter::AddRaw(std::uint8_t kind, std::span<const std::uint8_t> body)
{
    body_.push_back(kind);
    body_.insert(body_.end(), body.begin(), body.end());
    ++records_;
    return *this;
}

// Layout: marker, page byte, 50 count bytes, 3-byte colour, caption text, window flag with its 10
// bytes when set, the key target bytes, then the records in the order added. It does not change
// the writer, so it can be called again.
std::vector<std::uint8_t> PageWriter::Bytes() const
{
    std::vector<std::uint8_t> bytes(kPageMarker.begin(), kPageMarker.end());
    Out out(bytes);
    out.U(static_cast<std::uint32_t>(page_), 1);
    if (countsSet_) {
        bytes.insert(bytes.end(), counts_.begin(), counts_.end());
    } else {
        // Spread the record count so that no count byte overflows.
        int left = records_;
        for (int i = 0; i < 50; ++i) {
            const int c = std::min(left, 255);
            out.U(static_cast<std::uint32_t>(c), 1);
            left -= c;
        }
    }
    out.U(color_, 3);
    out.T(captions_);
    out.U(window_ ? 1 : 0, 1);
    if (window_) {
        out.U(static_cast<std::uint32_t>(windowValues_[0]), 1);
        for (int i = 1; i <= 4; ++i)
            out.U(static_cast<std::uint32_t>(windowValues_[static_cast<std::size_t>(i)]), 2);
        out.U(static_cast<std::uint32_t>(windowValues_[5]), 1);
    }
    bytes.insert(bytes.end(), keyTargets_.begin(), keyTargets_.end());
    bytes.insert(bytes.end(), body_.begin(), body_.end());
    return bytes;
}

// Appends one record: the kind byte, then the kind's layout. The same object may take different
// lengths on pages with different E.
PageWriter& PageWriter::Add(const ScreenObject& o, const ObjectTexts& texts)
{
    Out out(body_);
    const int e = e_;
    out.U(o.Kind, 1);
    ++records_;

    switch (o.Kind) {
    // The flag byte packs Word3's low bit with Flag2 and Flag3. Either flag adds the address, area
    // format and both parameters.
    case skText:
        out.Head(o);
        out.U(o.Word2, 2);
        out.U(Bits({static_cast<std::uint8_t>(o.Word3), o.Flag2, o.Flag3}), 1);
        if (o.Flag2 || o.Flag3) {
            out.U(o.Address, 2);
            out.U(o.AreaFormat, 1);
            out.U(static_cast<std::uint32_t>(o.Param1), 3);
            out.U(static_cast<std::uint32_t>(o.Param2), 3);
        }
        out.T(o.Text1.View());
        out.T(o.Text2.View());
        if (e >= 1)
            out.U(o.Word1, 2);
        if (e >= 2)
            out.U(o.Word4, 2);
        break;
    case skRegister: {
        out.Head(o);
        out.U(o.Address, 2);
        out.U(o.AreaFormat, 1);
        // Word3 sits above the three flags, so Word3 2 with only Flag1 set gives 0b10001 = 17.
        out.U(static_cast<std::uint32_t>(Bits({o.Flag1, o.Flag2, o.Flag3}) | (o.Word3 << 3)), 1);
        out.U(static_cast<std::uint32_t>(o.Param1), 4);
        out.U(static_cast<std::uint32_t>(o.Param2), 4);
        out.BE16(o.Word1);
        out.U(o.Word2, 2);
        out.U(o.Word4, 2);
        out.U(o.ByteParam, 1);
        // Flag1 adds a fixed 3 and two numbers from Text2's hex digits: four digits into one byte
        // (only the low byte survives) and four into two bytes.
        if (o.Flag1) {
            out.U(3, 1);
            HexIn in(o.Text2.View());
            in.Put(out, 4, 1);
            in.Put(out, 4, 2);
        }
        out.T(o.Text4.View());
        // Two zero bytes per extra language, at most four.
        out.Zero(2 * std::min(e, 2));
        break;
    }
    case skLamp: {
        // For lamp types 2 and 3 ByteParam is written whole. Otherwise Word3 takes the high
        // nibble: Word3 5 with ByteParam 0x21 gives 0x51.
        const int t = o.ByteParam & 7;
        const std::uint8_t raw =
            (t == 2 || t == 3) ? o.ByteParam : static_cast<std::uint8_t>((o.Word3 << 4) | (o.ByteParam & 0x0F));
        // With Flag3 set, Word4 is stored divided by five, then shifted above Flag2: Word4 50 with
        // Flag2 set writes 10, then 21.
        const int word4 = o.Flag3 ? o.Word4 / 5 : o.Word4;
        out.Head(o);
        out.U(o.Address, 2);
        out.U(o.AreaFormat, 1);
        out.U(raw, 1);
        out.U(static_cast<std::uint32_t>((word4 << 1) | (o.Flag2 & 1)), 1);
        // Bits 3 and 2 of the raw byte decide whether Word2 and the two texts follow.
        if (raw & 0x08)
            out.U(o.Word2, 2);
        if (raw & 0x04) {
            out.T(o.Text1.View());
            out.T(o.Text2.View());
        }
        break;
    }
    case skLSTrend: {
        // Text1 + Text2 = C1 P2 P3 C2 P5 C3 P7 P8 at 0, 21, 26, 28, 49, 56, 77, 84.
        const std::string t = Joined(o);
        out.Head(o);
        out.U(o.ByteParam, 2);
        out.U(o.AreaFormat, 1);
        out.BE16(o.Word1);
        // Readers start at the offsets of P2, P5, P7 and P8. P2 reads five digits, which ends
        // right at P3.
        HexIn p2(t, 21), p5(t, 49), p7(t, 77), p8(t, 84);
        p2.Put(out, 2, 1);
        p2.Put(out, 2, 1);
        p2.Put(out, 1, 2);
        p5.Put(out, 2, 1);
        p5.Put(out, 4, 2);
        p7.Put(out, 1, 1);
        p7.Put(out, 4, 2);
        p7.Put(out, 2, 1);
        // Bit 0 of the flag byte is whether character 98 of the joined text is '1'.
        const std::uint8_t bit0 = t.size() > 98 && t[98] == '1';
        out.U(static_cast<std::uint32_t>(Bits({bit0, o.Flag1, o.Flag2, o.Flag3})), 1);
        out.BE16(o.Word2);
        out.U(static_cast<std::uint32_t>(o.Param1), 4);
        out.U(static_cast<std::uint32_t>(o.Param2), 3);
        out.U(0, 1);
        TrendTail(out, o, p8);
        // Three channels from offsets 0, 28 and 56, 12 bytes each.
        for (std::size_t at : {0u, 28u, 56u}) {
            HexIn c(t, at);
            Channel(out, c);
        }
        // Word1 bit 15 adds two channel blocks from Text3 and Text4. Each takes one digit of P3
        // between its own fields.
        if (o.Word1 & 0x8000) {
            HexIn p3(t, 26);
            for (const ObjectShortText* text : {&o.Text3, &o.Text4}) {
                HexIn in(text->View());
                in.Put(out, 2, 1);
                p3.Put(out, 1, 1);
                in.Put(out, 6, 3);
                in.Put(out, 8, 4);
                in.Put(out, 4, 2);
            }
        }
        break;
    }
    case skVirgate:
        out.Head(o);
        out.U(o.Address, 2);
        out.U(o.AreaFormat, 1);
        out.U(o.Word2, 2);
        out.U(static_cast<std::uint32_t>(o.Param1), 4);
        out.U(static_cast<std::uint32_t>(o.Param2), 4);
        // The flags go in the order Flag1, Flag3, Flag2.
        out.U(Bits({o.Flag1, o.Flag3, o.Flag2}), 1);
        out.U(o.Word1, 2);
        out.U(o.Word3, 2);
        break;
    case skBmp: {
        out.Position(o);
        out.U(o.Color1, 3);
        // Keeps Word3's bits 0, 1 and 4, and sets bits 2 and 3 from Flag1 and Flag2: Word3 0x13
        // with both flags gives 0x1F.
        out.U(static_cast<std::uint32_t>((o.Word3 & 0x13) | ((o.Flag1 & 1) << 2) | ((o.Flag2 & 1) << 3)), 1);
        out.U(static_cast<std::uint32_t>(o.Param1), 2);
        out.U(static_cast<std::uint32_t>(o.Param2), 2);
        out.U(o.Word1, 2);
        out.U(o.Word2, 1);
        out.U(o.Address, 2);
        out.U(o.AreaFormat, 1);
        const std::string t = Joined(o);
        HexIn in(t);
        // AreaFormat numbers follow, each three hex digits of the joined text written as two
        // bytes. AreaFormat 4 reads 12 digits.
        for (int i = 0; i < o.AreaFormat; ++i)
            in.Put(out, 3, 2);
        break;
    }
    case skDText: {
        // AreaFormat is the item count. Each item's text without its last four characters is
        // written first, and the hex value of those four characters follows, once per extra
        // language.
        const int n = o.AreaFormat;
        out.Head(o);
        out.U(o.Address, 2);
        out.U(static_cast<std::uint32_t>(Bits({o.Flag1, o.Flag2}) | (o.Word3 << 2)), 1);
        out.U(o.Word2, 2);
        out.U(o.AreaFormat, 1);
        WriteItems(out, texts, n, true);
        for (int block = 1; block <= 2; ++block) {
            if (e < block)
                continue;
            const auto& items = block == 1 ? texts.Items1 : texts.Items2;
            for (int i = 0; i < n; ++i) {
                const std::string_view text = At(items, static_cast<std::size_t>(i));
                // Reads the item's last four characters. An item shorter than four is read from
                // its start, padded with '0': "ABC" gives 0xABC0.
                HexIn in(text, text.size() >= 4 ? text.size() - 4 : 0);
                in.Put(out, 4, 2);
            }
        }
        out.U(o.Word4, 2);
        out.U(o.ByteParam, 1);
        // Flag1 adds two texts and, per extra language, a two-byte number from Param1 or Param2.
        if (o.Flag1) {
            out.T(o.Text3.View());
            out.T(o.Text4.View());
            if (e >= 1)
                out.U(static_cast<std::uint32_t>(o.Param1), 2);
            if (e >= 2)
                out.U(static_cast<std::uint32_t>(o.Param2), 2);
        }
        break;
    }
    case skFunKey:
        out.Head(o);
        out.U(o.Word2, 2);
        out.U(o.Word3, 1);
        out.U(static_cast<std::uint32_t>(o.Param2), 1);
        out.U(o.Word4, 1);
        out.U(static_cast<std::uint32_t>(o.Param1), 2);
        // Word3 bit 4 adds a block with the upper halves of Param1 and Param2. Without it only
        // Param1's low 16 bits and Param2's low byte are kept.
        if (o.Word3 & 0x10) {
            out.U(o.AreaFormat, 1);
            out.U(static_cast<std::uint32_t>(o.Param1) >> 16, 2);
            out.U(static_cast<std::uint32_t>(o.Param2) >> 16, 2);
            out.U(o.Flag3, 1);
        }
        out.T(o.Text1.View());
        out.T(o.Text2.View());
        if (e >= 1)
            out.U(o.Address, 2);
        if (e >= 2)
            out.U(o.Word1, 2);
        break;
    case skChText:
    case skMonogram:
        out.Head(o);
        out.U(o.Address, 2);
        out.U(o.AreaFormat, 1);
        // Flag1 takes bit 0 and Word3 starts at bit 2, so bit 1 stays clear.
        out.U(static_cast<std::uint32_t>((o.Flag1 & 1) | (o.Word3 << 2)), 1);
        out.U(o.Word2, 2);
        out.U(o.Word4, 2);
        out.U(o.ByteParam, 1);
        break;
    case skDate:
    case skTime:
        out.Head(o);
        out.U(o.AreaFormat, 1);
        out.U(static_cast<std::uint32_t>(Bits({o.Flag1, o.Flag2}) | (o.Word3 << 2)), 1);
        out.U(o.Word2, 2);
        break;
    case skBufferList: {
        // Every setting comes from the list texts. Text 0 holds header digits in record order and
        // text 1 two more values. Texts 2 to 4 form an optional caption block. Texts from 49 on
        // give the language numbers: 49 for the caption and 49 + i for column i.
        const auto s = [&texts](int k) { return At(texts.ListTexts, static_cast<std::size_t>(k)); };
        out.Head(o);
        HexIn s0(s(0));
        s0.Put(out, 4, 2);
        s0.Put(out, 4, 2);
        s0.Put(out, 1, 1);
        // These four digits of text 0 go into no field and are only stepped over.
        s0.Take(4);
        s0.Put(out, 1, 1);
        s0.Put(out, 1, 1);
        s0.Put(out, 4, 1);
        out.U(o.AreaFormat, 1);
        s0.Put(out, 4, 2);
        s0.Put(out, 1, 1);
        s0.Put(out, 4, 2);
        HexIn s1(s(1));
        s1.Put(out, 1, 1);
        s1.Put(out, 4, 2);
        // The caption block is written behind a one-byte marker, and only when text 2, 3 or 4 is
        // non-empty.
        const bool marker = !s(2).empty() || !s(3).empty() || !s(4).empty();
        out.U(marker ? 1 : 0, 1);
        if (marker) {
            out.T(s(2));
            out.T(s(3));
            LanguageNumbers(out, s(49), e);
            HexIn s4(s(4));
            s4.Put(out, 1, 1);
            s4.Put(out, 6, 3);
            s4.Put(out, 4, 2);
            s4.Put(out, 1, 1);
        }
        const int columns = HighestColumn(texts);
        out.U(static_cast<std::uint32_t>(columns), 1);
        // Each column writes two texts and its language numbers. Text 3i+4 then gives a 4-digit
        // value, four 1-digit values, a 6-digit, a 4-digit and a 1-digit value.
        for (int i = 1; i <= columns; ++i) {
            out.T(s(3 * i + 2));
            out.T(s(3 * i + 3));
            LanguageNumbers(out, s(49 + i), e);
            HexIn c(s(3 * i + 4));
            c.Put(out, 4, 2);
            for (int k = 0; k < 4; ++k)
                c.Put(out, 1, 1);
            c.Put(out, 6, 3);
            c.Put(out, 4, 2);
            c.Put(out, 1, 1);
        }
        break;
    }
    case skRecipeList:
    case skAlarmHistoryList:
    case skAlarmList: {
        // The three list kinds share this layout. Recipe lists add three header values and read
        // text 1.
        const bool recipe = o.Kind == skRecipeList;
        const auto s = [&texts](int k) { return At(texts.ListTexts, static_cast<std::size_t>(k)); };
        out.Head(o);
        HexIn s0(s(0));
        s0.Put(out, 4, 2);
        s0.Put(out, 4, 2);
        s0.Put(out, 4, 2);
        s0.Put(out, 1, 1);
        // A digit of text 0 fills the low nibble and AreaFormat the high one: digit 7 with
        // AreaFormat 2 gives 0x27.
        out.U((s0.Take(1) & 15u) | static_cast<std::uint32_t>(o.AreaFormat << 4), 1);
        if (recipe) {
            s0.Put(out, 4, 2);
            s0.Put(out, 4, 2);
            s0.Put(out, 4, 2);
            s0.Put(out, 1, 1);
            HexIn s1(s(1));
            s1.Put(out, 4, 2);
            s1.Put(out, 1, 1);
        } else {
            s0.Put(out, 4, 2);
            s0.Put(out, 1, 1);
            s0.Put(out, 4, 2);
        }
        // Group g uses texts 3g+2 to 3g+4 and language text 19+g. Its first values depend on the
        // list kind, before the common 6-, 4- and 1-digit tail.
        for (int group = 0; group < 3; ++group) {
            out.T(s(3 * group + 2));
            out.T(s(3 * group + 3));
            LanguageNumbers(out, s(19 + group), e);
            HexIn p(s(3 * group + 4));
            if (recipe) {
                if (group == 0) {
                    p.Put(out, 4, 2);
                    p.Put(out, 1, 1);
                } else if (group == 1) {
                    p.Put(out, 4, 2);
                    p.Put(out, 2, 1);
                } else {
                    p.Put(out, 1, 1);
                }
            } else if (group == 0) {
                p.Put(out, 1, 1);
            } else {
                p.Put(out, 4, 2);
            }
            p.Put(out, 6, 3);
            p.Put(out, 4, 2);
            p.Put(out, 1, 1);
        }
        break;
    }
    case skFlowBlock:
        out.Head(o);
        out.U(o.Word1, 1);
        out.U(o.Address, 2);
        out.U(o.AreaFormat, 1);
        out.U(Bits({o.Flag1, o.Flag2}), 1);
        out.U(o.Word2, 2);
        // The decoder keeps (v + 1) x 5 modulo 256; 205 is the inverse of 5 modulo 256.
        out.U(static_cast<std::uint32_t>((o.ByteParam * 205 - 1) & 0xFF), 1);
        out.U(o.Word3, 1);
        out.T(o.Text2.View());
        out.U(0, 1);
        out.U(o.Word4, 1);
        break;
    case skKind17:
        // No position or colours: ByteParam and Flag1 lead, then the address and four words.
        out.U(o.ByteParam, 1);
        out.U(o.Flag1, 1);
        out.U(o.Address, 2);
        out.U(o.AreaFormat, 1);
        out.U(o.Word1, 2);
        out.U(o.Word2, 2);
        out.U(o.Word3, 2);
        out.U(o.Word4, 2);
        break;
    case skGif:
        out.U(o.Left, 2);
        out.U(o.Top, 2);
        // Flag1 takes the top bit above a 15-bit address: address 0x1234 with Flag1 gives 0x9234.
        // Flag2 sits above Word2 the same way.
        out.U(static_cast<std::uint32_t>((o.Address & 0x7FFF) | ((o.Flag1 & 1) << 15)), 2);
        out.U(o.AreaFormat, 1);
        out.U(static_cast<std::uint32_t>((o.Word2 & 0x7FFF) | ((o.Flag2 & 1) << 15)), 2);
        out.U(o.Word4, 1);
        break;
    case skMemo:
        out.Head(o);
        out.U(o.Word2, 2);
        out.U(o.ByteParam, 1);
        // Word3 keeps bits 1..7 and Flag1 takes bit 0.
        out.U(static_cast<std::uint32_t>((o.Word3 & 0xFE) | (o.Flag1 & 1)), 1);
        out.U(o.Word1, 2);
        out.U(o.Address, 2);
        out.U(o.AreaFormat, 1);
        out.U(o.Word4, 2);
        out.U(static_cast<std::uint32_t>(o.Param1), 2);
        out.U(static_cast<std::uint32_t>(o.Param2), 2);
        // The memo body is the first long text, with a two-byte length.
        out.T2(At(texts.LongTexts, 0));
        break;
    case skDrawPicture20:
    case skDrawPicture21:
    case skDrawPicture22:
    case skDrawPicture26:
    case skDrawPicture28:
        out.Head21(o);
        // skDrawPicture26 writes ByteParam here; the other draw-picture kinds write AreaFormat.
        out.U(o.Kind == skDrawPicture26 ? o.ByteParam : o.AreaFormat, 1);
        // Bit 3 is the inverse of Word3's bit 0, and Word3's high nibble is kept: Word3 0x31 with
        // no flags gives 0x30.
        out.U(static_cast<std::uint32_t>(Bits({o.Flag1, o.Flag2, o.Flag3, static_cast<std::uint8_t>((o.Word3 & 1) ^ 1)}) |
                                         (o.Word3 & 0xF0)),
              1);
        out.U(static_cast<std::uint32_t>(o.Param1), 2);
        out.U(static_cast<std::uint32_t>(o.Param2), 2);
        out.U(o.Address, 2);
        break;
    case skDrawPicture23:
    case skDrawPicture24:
        out.Head21(o);
        out.U(static_cast<std::uint32_t>(Bits({o.Flag1, o.Flag2, o.Flag3}) | (o.Word3 & 0xF0)), 1);
        out.U(static_cast<std::uint32_t>(o.Param1), 2);
        out.U(static_cast<std::uint32_t>(o.Param2), 2);
        out.U(o.Address, 2);
        break;
    case skDrawPicture25:
        out.Position(o);
        out.U(o.Color2, 3);
        out.U(o.Address, 1);
        out.U(o.AreaFormat, 1);
        out.U(o.Word1, 1);
        out.U(o.Word3 == 0 ? 1 : 0, 1);
        break;
    case skLine:
        out.Position(o);
        out.U(o.Color2, 3);
        out.U(o.Word2, 1);
        break;
    case skSSTrend: {
        // Text1 + Text2 = C1 A C2 B "0" C3 C at 0, 21, 28, 49, 55, 56, 77.
        const std::string t = Joined(o);
        out.Head(o);
        out.U(o.Address, 2);
        out.U(o.AreaFormat, 1);
        out.BE16(o.Word1);
        // Reader b stops at 55, where the fixed "0" is skipped. Reader c reads seven digits up to
        // 84, and TrendTail then continues from there.
        HexIn a(t, 21), b(t, 49), c(t, 77);
        a.Put(out, 2, 1);
        a.Put(out, 2, 1);
        a.Put(out, 3, 2);
        b.Put(out, 2, 1);
        b.Put(out, 4, 2);
        c.Put(out, 1, 1);
        c.Put(out, 4, 2);
        c.Put(out, 2, 1);
        const std::uint8_t bit0 = t.size() > 98 && t[98] == '1';
        out.U(Bits({bit0, o.Flag1, o.Flag2, o.Flag3}), 1);
        out.BE16(o.Word2);
        out.U(static_cast<std::uint32_t>(o.Param1), 4);
        out.U(static_cast<std::uint32_t>(o.Param2), 3);
        out.U(o.ByteParam, 1);
        TrendTail(out, o, c);
        for (std::size_t at : {0u, 28u, 56u}) {
            HexIn ch(t, at);
            Channel(out, ch);
        }
        break;
    }
    case skXYTrend: {
        const std::string t = Joined(o);
        out.Head(o);
        out.U(o.Address, 2);
        out.U(o.AreaFormat, 1);
        out.BE16(o.Word1);
        out.U(static_cast<std::uint32_t>(o.Param1), 1);
        out.U(static_cast<std::uint32_t>(o.Param2), 2);
        out.U(o.Flag2, 1);
        out.U(o.Word2, 2);
        out.U(o.Word3, 1);
        HexIn in(t);
        // Three pieces are read back to back from the joined text's start, each 25 digits into 14
        // bytes.
        for (int piece = 0; piece < 3; ++piece) {
            in.Put(out, 1, 1);
            in.Put(out, 6, 3);
            in.Put(out, 1, 1);
            in.Put(out, 1, 1);
            for (int k = 0; k < 4; ++k)
                in.Put(out, 4, 2);
        }
        break;
    }
    case skMeter: {
        const std::string_view t = o.Text2.View();
        HexIn in(t);
        out.Head(o);
        // Text2's digits are read in record order, with the colour-like value at 0..5 and the
        // values at 6..35 below.
        in.Put(out, 6, 3);
        out.U(o.Address, 2);
        out.U(o.Word1, 2);
        out.U(o.Word2, 2);
        out.U(o.AreaFormat, 1);
        out.U(o.ByteParam, 1);
        out.T(o.Text1.View());
        const std::uint8_t bit3 = t.size() > 36 && t[36] == '1';
        // Flag bit 3 is whether Text2's character 36 is '1'. Param2 starts at bit 4.
        out.U(static_cast<std::uint32_t>(Bits({o.Flag1, o.Flag2, o.Flag3, bit3}) | (o.Param2 << 4)), 1);
        in.Put(out, 2, 1);
        for (int k = 0; k < 4; ++k)
            in.Put(out, 6, 3);
        in.Put(out, 2, 1);
        in.Put(out, 2, 1);
        in.Char();
        in.Put(out, 1, 1);
        // The digit at 38 goes into the low nibble and the digit at 47 into the high one. The two
        // 4-digit words at 39 and 43 follow.
        const std::uint32_t low = in.Take(1);
        HexIn words(t, 39);
        const std::uint32_t high = HexIn(t, 47).Take(1);
        out.U((high << 4) | (low & 15), 1);
        words.Put(out, 4, 2);
        words.Put(out, 4, 2);
        break;
    }
    case skGallopLamp: {
        out.Head(o);
        out.U(o.Word2, 2);
        out.U(o.Address, 2);
        out.U(o.AreaFormat, 1);
        // Two long texts plus one per extra language, so E = 2 writes four.
        const int languages = 2 + std::clamp(e, 0, 2);
        for (int k = 0; k < languages; ++k)
            out.T2(At(texts.LongTexts, static_cast<std::size_t>(k)));
        break;
    }
    case skBitManipulation: {
        out.Head(o);
        out.U(static_cast<std::uint32_t>(o.Param1), 3);
        out.U(static_cast<std::uint32_t>(o.Param2), 3);
        out.U(o.AreaFormat, 1);
        out.U(o.Address, 2);
        out.U(o.Word2, 2);
        // ByteParam's low bit becomes bit 3 and Word1 starts at bit 4.
        out.U(static_cast<std::uint32_t>(Bits({o.Flag1, o.Flag2, o.Flag3, o.ByteParam}) | (o.Word1 << 4)), 1);
        out.U(o.Word3, 2);
        out.U(o.Word4, 1);
        // Each pair writes the first text without its last eight characters, then the partner
        // text, then the language numbers read from those eight characters.
        for (auto texts34 : {std::pair{&o.Text1, &o.Text3}, std::pair{&o.Text2, &o.Text4}}) {
            const std::string_view text = texts34.first->View();
            const std::size_t cut = text.size() >= 8 ? text.size() - 8 : 0;
            out.T(text.substr(0, cut));
            out.T(texts34.second->View());
            LanguageNumbers(out, text.substr(cut), e);
        }
        break;
    }
    case skGrid:
        out.Head(o);
        out.U(o.Address, 1);
        out.U(o.AreaFormat, 1);
        out.U(o.Word2, 1);
        // Fixed zero bytes sit on both sides of Param1.
        out.U(0, 1);
        out.U(static_cast<std::uint32_t>(o.Param1), 3);
        out.U(0, 1);
        out.U(o.Word3, 1);
        break;
    case skDrawLED:
        out.Head(o);
        out.U(static_cast<std::uint32_t>(o.Param1), 3);
        out.U(o.ByteParam, 1);
        out.U(o.AreaFormat, 1);
        out.U(o.Address, 2);
        out.U(o.Word1, 2);
        out.U(o.Word2, 1);
        out.U(o.Word4, 1);
        out.U(o.Flag2, 1);
        break;
    case skHand:
        out.Head(o);
        out.U(o.Flag2, 1);
        out.U(o.AreaFormat, 1);
        out.U(o.Address, 2);
        out.U(static_cast<std::uint32_t>(o.Param1), 2);
        out.U(static_cast<std::uint32_t>(o.Param2), 2);
        out.U(o.Word1, 2);
        out.U(o.Word2, 2);
        out.U(o.Word3, 1);
        out.U(o.Word4, 1);
        out.U(o.ByteParam, 1);
        break;
    case skStaticText:
        out.Position(o);
        out.U(o.Color1, 3);
        out.U(o.Word4, 1);
        out.U(o.ByteParam, 1);
        out.U(static_cast<std::uint32_t>(o.Param1), 3);
        out.U(static_cast<std::uint32_t>(o.Param2), 3);
        break;
    case skTrackBar: {
        out.Head(o);
        HexIn in(o.Text2.View());
        in.Put(out, 6, 3);
        in.Put(out, 6, 3);
        out.U(o.Address, 2);
        out.U(o.AreaFormat, 1);
        // The flags go in reverse order, Flag3 first, and bit 3 is Word3's bit 15. Text2 supplies
        // two 6-digit values above.
        out.U(Bits({o.Flag3, o.Flag2, o.Flag1, static_cast<std::uint8_t>(o.Word3 >> 15)}), 1);
        out.U(static_cast<std::uint32_t>(o.Param1), 4);
        out.U(static_cast<std::uint32_t>(o.Param2), 4);
        out.U(o.Word1, 1);
        out.U(o.Word2, 1);
        out.U(o.Word3, 2);
        out.U(o.Word4, 2);
        out.U(o.ByteParam, 1);
        break;
    }
    case skDropDownBox:
    case skMultiStateSwitch:
    case skMultiStateDisplay:
        out.Head(o);
        out.U(o.Word2, 2);
        // Flags in bits 0..2 and Word3 from bit 8, in two bytes, so Word3 above 0xFF loses its
        // high bits.
        out.U(static_cast<std::uint32_t>(Bits({o.Flag1, o.Flag2, o.Flag3}) | (o.Word3 << 8)), 2);
        out.U(o.Address, 2);
        out.U(o.Word4, 2);
        out.U(o.ByteParam, 1);
        out.U(o.AreaFormat, 1);
        // AreaFormat items from each list, with the texts kept whole.
        WriteItems(out, texts, o.AreaFormat, false);
        break;
    case skAlarmMessage: {
        out.Head(o);
        out.U(o.Address, 2);
        out.U(o.AreaFormat, 1);
        // The two-byte field packs Word2 (bits 12..15), the size index (8..11), the extra line
        // count (4..7) and Param1 (0..3). Lines are Param2 over the size table entry, less one:
        // Param2 60 with entry 20 gives 2. A missing or zero entry counts as 1.
        const std::size_t index = o.Word1 & 15u;
        const int height = index < sizeTable2_.size() && sizeTable2_[index] != 0 ? sizeTable2_[index] : 1;
        const std::uint32_t lines = static_cast<std::uint32_t>(std::max(o.Param2 / height - 1, 0)) & 15u;
        out.U(static_cast<std::uint32_t>(((o.Word2 & 15u) << 12) | (index << 8) | (lines << 4) |
                                         (static_cast<std::uint32_t>(o.Param1) & 15u)),
              2);
        // Word3's low bit becomes bit 3 of the flag word.
        out.U(static_cast<std::uint32_t>(Bits({o.Flag1, o.Flag2, o.Flag3, static_cast<std::uint8_t>(o.Word3)})), 2);
        break;
    }
    case skFan: {
        out.Head(o);
        out.U(o.Address, 2);
        out.U(o.AreaFormat, 1);
        out.U(o.ByteParam, 1);
        out.U(Bits({o.Flag1, o.Flag2, o.Flag3}), 1);
        out.U(static_cast<std::uint32_t>(o.Param1), 4);
        out.U(static_cast<std::uint32_t>(o.Param2), 4);
        out.U(o.Word1, 2);
        out.U(o.Word2, 2);
        out.U(o.Word3, 2);
        out.U(o.Word4, 2);
        // Text2 supplies three 6-digit values, three 1-digit values and two 2-digit ones.
        HexIn in(o.Text2.View());
        for (int k = 0; k < 3; ++k)
            in.Put(out, 6, 3);
        for (int k = 0; k < 3; ++k)
            in.Put(out, 1, 1);
        in.Put(out, 2, 1);
        in.Put(out, 2, 1);
        break;
    }
    case skSound:
        out.U(o.Address, 2);
        out.U(o.AreaFormat, 1);
        out.U(o.Flag3, 1);
        // Word2 is stored divided by ten, and the remainder is dropped: 1505 writes 150.
        out.U(o.Word2 / 10u, 2);
        out.U(o.Word4, 2);
        break;
    case skQRCode:
        out.Position(o);
        out.U(o.Address, 2);
        out.U(o.AreaFormat, 1);
        out.U(o.ByteParam, 1);
        out.U(o.Word1, 2);
        break;
    default:
        break;   // kinds without layout: the kind byte alone
    }
    return *this;
}

} // namespace tarvo
