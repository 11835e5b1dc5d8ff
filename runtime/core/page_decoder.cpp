// Page decoding: the page search, the header, the slot allocation and the record layout of every kind.
#include "runtime/core/page_decoder.h"

#include "runtime/core/built_in_pages.h"
#include "runtime/core/screen_file_image.h"

#include <QLoggingCategory>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

Q_LOGGING_CATEGORY(lcPageDecoder, "tarvo.page")

namespace tarvo {

namespace {

// Every program that decodes pages appends the built-in pages to the projects it loads.
[[maybe_unused]] const bool kBuiltInPagesInstalled = (InstallBuiltInPages(), true);

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int kLastEntry = ShortTextTable::kEntries - 1;   // 7,210

using Error = PageDecoder::PageRecordError;

// A hexadecimal parameter text under construction. A value wider than its digit count lengthens the text (the
// designer never writes one); the buffer is larger than any record can fill, and the fields cut what they keep.
class HexText {
public:
    void Hex(std::uint32_t value, int digits)
    {
        char tmp[8];
        int n = 0;
        do {
            tmp[n++] = kHexDigits[value & 15];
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
    std::string_view View() const { return {buffer_.data(), length_}; }
    // Characters from (0-based) of at most count, clipped to the text.
    std::string_view Sub(std::size_t from, std::size_t count) const
    {
        if (from >= length_)
            return {};
        return {buffer_.data() + from, std::min(count, length_ - from)};
    }

private:
    std::array<char, 400> buffer_{};
    std::size_t length_ = 0;
};

// The 4-digit language-number suffix that item texts carry. A cap that would cut it shortens the text instead.
template <std::size_t Cap>
void AppendKeepingSuffix(FixedText<Cap>& text, std::string_view suffix)
{
    if (text.size() + suffix.size() > Cap)
        text.length = static_cast<std::uint8_t>(Cap - suffix.size());
    text.Append(suffix);
}

// An item text whose own last four bytes are its language number: a text over the cap keeps them.
void AssignItemWithSuffix(ShortText& entry, std::string_view text)
{
    if (text.size() <= ShortText::Capacity) {
        entry.Assign(text);
        return;
    }
    entry.Assign(text.substr(0, ShortText::Capacity - 4));
    entry.Append(text.substr(text.size() - 4));
}

std::uint8_t Bit(std::uint32_t value, int bit) { return static_cast<std::uint8_t>((value >> bit) & 1u); }

} // namespace

PageDecoder::PageDecoder(std::span<const std::uint8_t> screenFileImage, int extraLanguages,
                         std::span<const int> secondSizeTable)
    : image_(screenFileImage), extraLanguages_(extraLanguages), sizeTable2_(secondSizeTable)
{
}

long PageDecoder::FindPage(std::span<const std::uint8_t> image, int pageNumber)
{
    if (pageNumber < 0 || pageNumber > 255 || image.size() < kProjectHeaderSize + 7)
        return -1;
    const std::uint8_t* data = image.data();
    const std::size_t last = image.size() - 7;   // the marker and the page number byte must fit
    for (std::size_t i = kProjectHeaderSize; i <= last;) {
        const void* hit = std::memchr(data + i, 0xEE, last - i + 1);
        if (hit == nullptr)
            return -1;
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
        if (std::memcmp(data + i, kPageMarker.data(), kPageMarker.size()) == 0 && data[i + 6] == pageNumber)
            return static_cast<long>(i);
        ++i;
    }
    return -1;
}

std::uint32_t PageDecoder::ReadPageBytes(int n)
{
    if (n < 1 || n > 4 || pos_ + static_cast<std::size_t>(n) > image_.size())
        throw Error{"a record runs past the end of the screen file"};
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i)
        value |= static_cast<std::uint32_t>(image_[pos_ + i]) << (8 * i);
    pos_ += static_cast<std::size_t>(n);
    return value;
}

std::string_view PageDecoder::ReadPageText(std::size_t count)
{
    if (count > image_.size() - std::min(pos_, image_.size()))
        throw Error{"a text runs past the end of the screen file"};
    const std::string_view text(reinterpret_cast<const char*>(image_.data() + pos_), count);
    pos_ += count;
    return text;
}

namespace {

// Record reading helpers over the decoder's read position.
class Reader {
public:
    Reader(PageDecoder& decoder, int e) : d_(decoder), e(e) {}

    std::uint32_t U(int n) { return d_.ReadPageBytes(n); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(d_.ReadPageBytes(2)); }
    std::uint8_t U8() { return static_cast<std::uint8_t>(d_.ReadPageBytes(1)); }
    std::int32_t I(int n) { return static_cast<std::int32_t>(d_.ReadPageBytes(n)); }
    std::uint16_t BE16()
    {
        const std::uint32_t v = d_.ReadPageBytes(2);
        return static_cast<std::uint16_t>(((v & 0xFF) << 8) | (v >> 8));
    }
    void Skip(int n) { d_.ReadPageText(static_cast<std::size_t>(n)); }
    std::string_view Bytes(std::size_t count) { return d_.ReadPageText(count); }
    std::string_view T() { return Bytes(U8()); }
    std::string_view T2() { return Bytes(U16()); }
    // Hn(k): k bytes written as at least n hexadecimal digits.
    void H(HexText& text, int digits, int bytes) { text.Hex(U(bytes), digits); }

    void Head(ScreenObject& o)
    {
        Position(o);
        o.Color1 = U(3);
        o.Color2 = U(3);
    }
    void Head21(ScreenObject& o)
    {
        Position(o);
        o.Color2 = U(3);
        o.Color1 = U(3);
    }
    void Position(ScreenObject& o)
    {
        o.Left = U16();
        o.Top = U16();
        o.Width = U16();
        o.Height = U16();
    }
    // The eight characters of two language-number fields: H4(2) when E >= 1 else "0000", then for E >= 2.
    void LanguageNumbers(HexText& text, const char* absent)
    {
        if (e >= 1)
            H(text, 4, 2);
        else
            text.Lit(absent);
        if (e >= 2)
            H(text, 4, 2);
        else
            text.Lit(absent);
    }
    // A channel piece of the trend kinds: H1(1) H6(3) H1(1) H1(1) H8(4) H4(2).
    void Channel(HexText& text)
    {
        H(text, 1, 1);
        H(text, 6, 3);
        H(text, 1, 1);
        H(text, 1, 1);
        H(text, 8, 4);
        H(text, 4, 2);
    }

private:
    PageDecoder& d_;

public:
    const int e;
};

// Writes into the short text table, refusing anything outside the slot's block or past the table.
class EntryWriter {
public:
    EntryWriter(ShortTextTable& table, int slot) : table_(table), slot_(slot) {}

    ShortText& At(int entry)
    {
        if (entry < 1 || entry > kLastEntry)
            throw Error{"an item text lies past the end of the short text table"};
        return table_[entry];
    }
    // Item i (1-based) of block 1 or 2 of a state-text kind (7, 40..42).
    ShortText& Item(int block, int i)
    {
        const int perLanguage = ListTextPerLanguage(slot_);
        if (i > perLanguage)
            throw Error{"more items than the list slot's block holds"};
        return At(ListTextBase(slot_) + (block - 1) * perLanguage + i);
    }
    // s(k) of the list views (kinds 12..15), which fit only list slots 135..149.
    ShortText& ListText(int k, int count)
    {
        if (slot_ >= 150)
            throw Error{"a list view in list slot 150 or above"};
        if (k < 0 || k >= count)
            throw Error{"a list view text outside its entries"};
        return At((slot_ - kFirstListSlot) * 200 + k + 1);
    }
    // A long text cut into 30-byte pieces from block entry first (1-based), within at most maxPieces entries.
    void Pieces(std::string_view text, int first, int maxPieces)
    {
        const std::size_t cap = ShortText::Capacity;
        const int pieces = static_cast<int>((text.size() + cap - 1) / cap);
        if (pieces > maxPieces || first - 1 + pieces > ListTextBlockSize(slot_))
            throw Error{"a long text does not fit the list slot's block"};
        for (int p = 0; p < pieces; ++p)
            At(ListTextBase(slot_) + first + p).Assign(text.substr(static_cast<std::size_t>(p) * cap, cap));
    }

private:
    ShortTextTable& table_;
    int slot_;
};

void SplitInto(const HexText& text, ObjectLongText& first, std::size_t firstLength, ObjectLongText& second,
               std::size_t secondLength)
{
    first.Assign(text.Sub(0, firstLength));
    second.Assign(text.Sub(firstLength, secondLength));
}

// Kinds 7 and 40..42: n x (skip 1, T) into each of the two item blocks.
void ReadItems(Reader& r, EntryWriter& w, int n, bool suffixFollows)
{
    for (int block = 1; block <= 2; ++block) {
        for (int i = 1; i <= n; ++i) {
            r.Skip(1);
            const std::string_view text = r.T();
            ShortText& entry = w.Item(block, i);
            if (suffixFollows)
                entry.Assign(text);
            else
                AssignItemWithSuffix(entry, text);
        }
    }
}

void DecodeTrendTail(Reader& r, ScreenObject& o, HexText& p8or_c, std::uint8_t flags)
{
    // Shared middle of kinds 4 and 29 after Param2 (and kind 29's ByteParam / kind 4's skip byte).
    r.H(p8or_c, 8, 4);
    o.Word4 = r.U16();
    o.Word3 = static_cast<std::uint16_t>(r.U8() * 256);
    r.H(p8or_c, 6, 3);
    p8or_c.Lit((flags & 1) != 0 ? "1" : "0");
    o.Word3 = static_cast<std::uint16_t>(o.Word3 + r.U8() * 16);
}

} // namespace

void PageDecoder::DecodeHeader(PageModel& page)
{
    Reader r(*this, e_);
    PageHeader& h = page.Header;
    h.PageNumber = r.U8();
    int count = 0;
    for (int i = 0; i < 50; ++i)
        count += r.U8();
    pageRecords_ = count % 256;

    char digits[16];
    auto decimal = [&digits](ObjectShortText& text, long value) {
        const int n = std::snprintf(digits, sizeof digits, "%ld", value);
        text.Assign(std::string_view(digits, n > 0 ? static_cast<std::size_t>(n) : 0));
    };
    decimal(h.PageColor, r.U(3));
    const std::string_view captions = r.T();
    const std::size_t semicolon = captions.find(';');
    if (semicolon == std::string_view::npos) {
        h.Caption1.Clear();
        h.Caption2.Assign(captions);
    } else {
        h.Caption1.Assign(captions.substr(0, semicolon));
        h.Caption2.Assign(captions.substr(semicolon + 1));
    }
    // The window values describe the page being shown; a full-screen page has none.
    for (ObjectShortText* t : {&h.WindowMode, &h.WindowWidth, &h.WindowHeight, &h.WindowLeft, &h.WindowTop,
                               &h.WindowStyle})
        t->Clear();
    if (r.U8() == 1) {
        h.WindowFlag.Assign("Y");
        decimal(h.WindowMode, r.U(1));
        decimal(h.WindowWidth, r.U(2));
        decimal(h.WindowHeight, r.U(2));
        decimal(h.WindowLeft, r.U(2));
        decimal(h.WindowTop, r.U(2));
        decimal(h.WindowStyle, r.U(1));
    } else {
        h.WindowFlag.Assign("N");
    }
    for (auto& target : h.PageKeyTargets)
        target = r.U8();
}

bool PageDecoder::DecodePage(int currentPage, PageModel& page)
{
    problem_.clear();
    const long at = FindPage(image_, currentPage);
    if (at < 0)
        return false;
    // The built-in pages above 240 carry no texts of the extra languages.
    e_ = currentPage > 240 ? 0 : extraLanguages_;

    for (ShortText& entry : page.ShortTexts.Entries)
        entry.Clear();
    // Every field of every slot starts empty: nothing of the previous page leaks into an object whose record
    // does not set the field.
    page.Objects.fill(ScreenObject{});
    page.Header.PageKeyTargets.fill(0);
    page.CurrentObject = 0;
    page.ListCursor = kFirstListSlot;
    pos_ = static_cast<std::size_t>(at) + kPageMarker.size();
    pageRecords_ = 0;

    int record = -1;
    int slot = -1;
    bool unknownLogged = false;
    try {
        DecodeHeader(page);
        int current = 0;
        int listCursor = kFirstListSlot;
        for (record = 0; record < pageRecords_; ++record) {
            slot = -1;
            const int kind = static_cast<int>(ReadPageBytes(1));
            const bool listKind = IsListKind(kind);
            slot = listKind ? listCursor : current;
            if (slot >= kScreenObjectSlots)
                throw Error{"more objects than the page's 256 slots"};
            if (kind >= 1 && kind <= kLastScreenObjectKind) {
                DecodeRecord(kind, slot, page);
            } else if (!unknownLogged) {
                // A kind without layout: no body, the slot stays empty and the cursor moves on.
                unknownLogged = true;
                qCWarning(lcPageDecoder).noquote()
                    << QStringLiteral("page %1: record %2 has the unknown kind %3").arg(currentPage).arg(record).arg(kind);
            }
            if (listKind) {
                ++listCursor;
                if (current >= kFirstListSlot)
                    current = listCursor;
            } else {
                ++current;
                if (current >= kFirstListSlot) {
                    if (current > kFirstListSlot)
                        ++listCursor;
                    current = listCursor;
                }
            }
            page.CurrentObject = current;
            page.ListCursor = listCursor;
        }
    } catch (const Error& error) {
        if (slot >= 0 && slot < kScreenObjectSlots)
            page.Objects[static_cast<std::size_t>(slot)] = ScreenObject{};
        problem_ = QStringLiteral("page %1: record %2: %3; the page's remaining objects are left out")
                       .arg(currentPage)
                       .arg(record)
                       .arg(QLatin1String(error.what));
        qCWarning(lcPageDecoder).noquote() << problem_;
    }
    return true;
}

void PageDecoder::DecodeRecord(int kind, int slot, PageModel& page)
{
    Reader r(*this, e_);
    ScreenObject& o = page.Objects[static_cast<std::size_t>(slot)];
    EntryWriter w(page.ShortTexts, slot);
    o.Kind = static_cast<std::uint8_t>(kind);
    HexText hex;

    switch (kind) {
    case skText: {
        r.Head(o);
        o.Word2 = r.U16();
        const std::uint8_t flags = r.U8();
        o.Word3 = Bit(flags, 0);
        o.Flag2 = Bit(flags, 1);
        o.Flag3 = Bit(flags, 2);
        if (o.Flag2 || o.Flag3) {
            o.Address = r.U16();
            o.AreaFormat = r.U8();
            o.Param1 = r.I(3);
            o.Param2 = r.I(3);
        }
        o.Text1.Assign(r.T());
        o.Text2.Assign(r.T());
        if (r.e >= 1)
            o.Word1 = r.U16();
        if (r.e >= 2)
            o.Word4 = r.U16();
        break;
    }
    case skRegister: {
        r.Head(o);
        o.Address = r.U16();
        o.AreaFormat = r.U8();
        const std::uint8_t flags = r.U8();
        o.Flag1 = Bit(flags, 0);
        o.Flag2 = Bit(flags, 1);
        o.Flag3 = Bit(flags, 2);
        o.Word3 = static_cast<std::uint16_t>(flags >> 3);
        o.Param1 = r.I(4);
        o.Param2 = r.I(4);
        o.Word1 = r.BE16();
        o.Word2 = r.U16();
        o.Word4 = r.U16();
        o.ByteParam = r.U8();
        if (o.Flag1) {
            const int c = r.U8();
            if (c == 3) {
                r.H(hex, 4, 1);
                r.H(hex, 4, 2);
            } else {
                hex.Lit("00000000");
                r.Skip(c);
            }
            o.Text2.Assign(hex.View());
        }
        o.Text4.Assign(r.T());
        if (r.e >= 1)
            r.Skip(2);
        if (r.e >= 2)
            r.Skip(2);
        break;
    }
    case skLamp: {
        r.Head(o);
        o.Address = r.U16();
        o.AreaFormat = r.U8();
        o.ByteParam = r.U8();
        o.Word3 = static_cast<std::uint16_t>(o.ByteParam >> 4);
        const std::uint8_t b = r.U8();
        o.Flag2 = Bit(b, 0);
        o.Word4 = static_cast<std::uint16_t>(b >> 1);
        if (o.ByteParam & 0x08)
            o.Word2 = r.U16();
        if (o.ByteParam & 0x04) {
            o.Text1.Assign(r.T());
            o.Text2.Assign(r.T());
        }
        const int t = o.ByteParam & 7;
        if (t != 2 && t != 3)
            o.ByteParam &= 0x0F;
        if ((t == 0 || t == 1 || t == 4 || t == 5) && o.Word4 > 0) {
            o.Flag3 = 1;
            o.Word4 = static_cast<std::uint16_t>(o.Word4 * 5);
        } else {
            o.Flag3 = 0;
        }
        break;
    }
    case skLSTrend: {
        r.Head(o);
        o.ByteParam = static_cast<std::uint8_t>(r.U16());
        o.AreaFormat = r.U8();
        o.Word1 = r.BE16();
        HexText p2, p3, p5, p7, p8, c1, c2, c3;
        r.H(p2, 2, 1);
        r.H(p2, 2, 1);
        r.H(p2, 1, 2);
        r.H(p5, 2, 1);
        r.H(p5, 4, 2);
        p5.Lit("0");
        r.H(p7, 1, 1);
        r.H(p7, 4, 2);
        r.H(p7, 2, 1);
        const std::uint8_t flags = r.U8();
        o.Flag1 = Bit(flags, 1);
        o.Flag2 = Bit(flags, 2);
        o.Flag3 = Bit(flags, 3);
        o.Word2 = r.BE16();
        o.Param1 = r.I(4);
        o.Param2 = r.I(3);
        r.Skip(1);
        DecodeTrendTail(r, o, p8, flags);
        r.Channel(c1);
        r.Channel(c2);
        r.Channel(c3);
        if (o.Word1 & 0x8000) {
            for (ObjectShortText* text : {&o.Text3, &o.Text4}) {
                HexText t;
                r.H(t, 2, 1);
                r.H(p3, 1, 1);
                r.H(t, 6, 3);
                r.H(t, 8, 4);
                r.H(t, 4, 2);
                text->Assign(t.View());
            }
        } else {
            p3.Lit("00");
        }
        for (const HexText* piece : {&c1, &p2, &p3, &c2, &p5, &c3, &p7, &p8})
            hex.Lit(piece->View());
        SplitInto(hex, o.Text1, 50, o.Text2, 49);
        break;
    }
    case skVirgate: {
        r.Head(o);
        o.Address = r.U16();
        o.AreaFormat = r.U8();
        o.Word2 = r.U16();
        o.Param1 = r.I(4);
        o.Param2 = r.I(4);
        const std::uint8_t flags = r.U8();
        o.Flag1 = Bit(flags, 0);
        o.Flag3 = Bit(flags, 1);
        o.Flag2 = Bit(flags, 2);
        o.Word1 = r.U16();
        o.Word3 = r.U16();
        break;
    }
    case skBmp: {
        r.Position(o);
        o.Color1 = r.U(3);
        const std::uint8_t flags = r.U8();
        o.Word3 = flags & 0x13;
        o.Flag1 = Bit(flags, 2);
        o.Flag2 = Bit(flags, 3);
        o.Param1 = r.I(2);
        o.Param2 = r.I(2);
        o.Word1 = r.U16();
        o.Word2 = r.U8();
        o.Address = r.U16();
        o.AreaFormat = r.U8();
        for (int i = 0; i < o.AreaFormat; ++i) {
            const std::uint16_t picture = r.U16();
            if (i == 0)
                o.Word4 = picture;
            hex.Hex(picture, 3);
        }
        SplitInto(hex, o.Text1, 48, o.Text2, 48);
        break;
    }
    case skDText: {
        r.Head(o);
        o.Address = r.U16();
        const std::uint8_t flags = r.U8();
        o.Flag1 = Bit(flags, 0);
        o.Flag2 = Bit(flags, 1);
        o.Word3 = static_cast<std::uint16_t>(flags >> 2);
        o.Word2 = r.U16();
        o.AreaFormat = r.U8();
        const int n = o.AreaFormat;
        ReadItems(r, w, n, true);
        for (int block = 1; block <= 2; ++block) {
            for (int i = 1; i <= n; ++i) {
                HexText suffix;
                if (r.e >= block)
                    r.H(suffix, 4, 2);
                else
                    suffix.Lit("0001");
                AppendKeepingSuffix(w.Item(block, i), suffix.View());
            }
        }
        o.Word4 = r.U16();
        o.ByteParam = r.U8();
        if (o.Flag1) {
            o.Text3.Assign(r.T());
            o.Text4.Assign(r.T());
            if (r.e >= 1)
                o.Param1 = r.I(2);
            if (r.e >= 2)
                o.Param2 = r.I(2);
        }
        break;
    }
    case skFunKey: {
        r.Head(o);
        o.Word2 = r.U16();
        o.Word3 = r.U8();
        o.Param2 = r.I(1);
        o.Word4 = r.U8();
        o.Param1 = r.I(2);
        if (o.Word3 & 0x10) {
            o.AreaFormat = r.U8();
            o.Param1 = static_cast<std::int32_t>(static_cast<std::uint32_t>(o.Param1) + r.U(2) * 65536u);
            o.Param2 = static_cast<std::int32_t>(static_cast<std::uint32_t>(o.Param2) + r.U(2) * 65536u);
            o.Flag3 = r.U8() != 0;
        }
        o.Text1.Assign(r.T());
        o.Text2.Assign(r.T());
        if (r.e >= 1)
            o.Address = r.U16();
        if (r.e >= 2)
            o.Word1 = r.U16();
        break;
    }
    case skChText:
    case skMonogram: {
        r.Head(o);
        o.Address = r.U16();
        o.AreaFormat = r.U8();
        const std::uint8_t flags = r.U8();
        o.Flag1 = Bit(flags, 0);
        o.Word3 = static_cast<std::uint16_t>(flags >> 2);
        o.Word2 = r.U16();
        o.Word4 = r.U16();
        o.ByteParam = r.U8();
        break;
    }
    case skDate:
    case skTime: {
        r.Head(o);
        o.AreaFormat = r.U8();
        const std::uint8_t flags = r.U8();
        o.Flag1 = Bit(flags, 0);
        o.Flag2 = Bit(flags, 1);
        o.Word3 = static_cast<std::uint16_t>(flags >> 2);
        o.Word2 = r.U16();
        break;
    }
    case skBufferList: {
        constexpr int kTexts = 66;
        r.Head(o);
        HexText s0, s1;
        r.H(s0, 4, 2);
        r.H(s0, 4, 2);
        r.H(s0, 1, 1);
        s0.Lit("0000");
        s0.Hex(r.U8() & 15u, 1);
        r.H(s0, 1, 1);
        r.H(s0, 4, 1);
        o.AreaFormat = r.U8();
        r.H(s0, 4, 2);
        r.H(s0, 1, 1);
        r.H(s0, 4, 2);
        w.ListText(0, kTexts).Assign(s0.View());
        r.H(s1, 1, 1);
        r.H(s1, 4, 2);
        w.ListText(1, kTexts).Assign(s1.View());
        if (r.U8() == 1) {
            w.ListText(2, kTexts).Assign(r.T());
            w.ListText(3, kTexts).Assign(r.T());
            HexText numbers, s4;
            r.LanguageNumbers(numbers, "0000");
            w.ListText(49, kTexts).Assign(numbers.View());
            r.H(s4, 1, 1);
            r.H(s4, 6, 3);
            r.H(s4, 4, 2);
            r.H(s4, 1, 1);
            s4.Lit("1");
            w.ListText(4, kTexts).Assign(s4.View());
        }
        const int columns = r.U8();
        if (columns > 14)
            throw Error{"a record-buffer list with more than 14 columns"};
        for (int i = 1; i <= columns; ++i) {
            w.ListText(3 * i + 2, kTexts).Assign(r.T());
            w.ListText(3 * i + 3, kTexts).Assign(r.T());
            HexText numbers, column;
            r.LanguageNumbers(numbers, "0000");
            w.ListText(49 + i, kTexts).Assign(numbers.View());
            r.H(column, 4, 2);
            for (int k = 0; k < 4; ++k)
                r.H(column, 1, 1);
            r.H(column, 6, 3);
            r.H(column, 4, 2);
            r.H(column, 1, 1);
            column.Lit("1");
            w.ListText(3 * i + 4, kTexts).Assign(column.View());
        }
        break;
    }
    case skRecipeList:
    case skAlarmHistoryList:
    case skAlarmList: {
        constexpr int kTexts = 25;
        const bool recipe = kind == skRecipeList;
        r.Head(o);
        HexText s0;
        r.H(s0, 4, 2);
        r.H(s0, 4, 2);
        r.H(s0, 4, 2);
        r.H(s0, 1, 1);
        const std::uint8_t b = r.U8();
        s0.Hex(b & 15u, 1);
        o.AreaFormat = static_cast<std::uint8_t>(b >> 4);
        if (recipe) {
            r.H(s0, 4, 2);
            r.H(s0, 4, 2);
            r.H(s0, 4, 2);
            r.H(s0, 1, 1);
        } else {
            r.H(s0, 4, 2);
            r.H(s0, 1, 1);
            r.H(s0, 4, 2);
        }
        w.ListText(0, kTexts).Assign(s0.View());
        if (recipe) {
            HexText s1;
            r.H(s1, 4, 2);
            r.H(s1, 1, 1);
            w.ListText(1, kTexts).Assign(s1.View());
        }
        // Three captioned groups: two texts, their language numbers, then the group's parameter text.
        for (int group = 0; group < 3; ++group) {
            w.ListText(3 * group + 2, kTexts).Assign(r.T());
            w.ListText(3 * group + 3, kTexts).Assign(r.T());
            HexText numbers, parameters;
            r.LanguageNumbers(numbers, "0000");
            w.ListText(19 + group, kTexts).Assign(numbers.View());
            if (recipe) {
                if (group == 0) {
                    r.H(parameters, 4, 2);
                    r.H(parameters, 1, 1);
                } else if (group == 1) {
                    r.H(parameters, 4, 2);
                    r.H(parameters, 2, 1);
                } else {
                    r.H(parameters, 1, 1);
                }
            } else if (group == 0) {
                r.H(parameters, 1, 1);
            } else {
                r.H(parameters, 4, 2);
            }
            r.H(parameters, 6, 3);
            r.H(parameters, 4, 2);
            r.H(parameters, 1, 1);
            w.ListText(3 * group + 4, kTexts).Assign(parameters.View());
        }
        break;
    }
    case skFlowBlock: {
        r.Head(o);
        o.Word1 = r.U8();
        o.Address = r.U16();
        o.AreaFormat = r.U8();
        const std::uint8_t flags = r.U8();
        o.Flag1 = Bit(flags, 0);
        o.Flag2 = Bit(flags, 1);
        o.Word2 = r.U16();
        o.ByteParam = r.U8();
        o.Word3 = r.U8();
        o.Text2.Assign(r.T());
        r.Skip(1);
        o.Word4 = r.U8();
        o.ByteParam = static_cast<std::uint8_t>((o.ByteParam + 1) * 5);
        o.Param1 = 0;
        o.Param2 = 0;
        break;
    }
    case skKind17: {
        o.ByteParam = r.U8();
        o.Flag1 = r.U8() == 1;
        o.Address = r.U16();
        o.AreaFormat = r.U8();
        o.Word1 = r.U16();
        o.Word2 = r.U16();
        o.Word3 = r.U16();
        o.Word4 = r.U16();
        break;
    }
    case skGif: {
        o.Left = r.U16();
        o.Top = r.U16();
        const std::uint16_t a = r.U16();
        o.Address = a & 0x7FFF;
        o.Flag1 = Bit(a, 15);
        o.AreaFormat = r.U8();
        const std::uint16_t wd = r.U16();
        o.Word2 = wd & 0x7FFF;
        o.Flag2 = Bit(wd, 15);
        o.Word4 = r.U8();
        break;
    }
    case skMemo: {
        r.Head(o);
        o.Word2 = r.U16();
        o.ByteParam = r.U8();
        const std::uint8_t x = r.U8();
        o.Word3 = x;
        o.Flag1 = Bit(x, 0);
        o.Word1 = r.U16();
        o.Address = r.U16();
        o.AreaFormat = r.U8();
        o.Word4 = r.U16();
        o.Param1 = r.I(2);
        o.Param2 = r.I(2);
        w.Pieces(r.T2(), 1, ListTextBlockSize(slot));
        break;
    }
    case skDrawPicture20:
    case skDrawPicture21:
    case skDrawPicture22:
    case skDrawPicture28:
    case skDrawPicture26: {
        r.Head21(o);
        if (kind == skDrawPicture26)
            o.ByteParam = r.U8();
        else
            o.AreaFormat = r.U8();
        const std::uint8_t flags = r.U8();
        o.Flag1 = Bit(flags, 0);
        o.Flag2 = Bit(flags, 1);
        o.Flag3 = Bit(flags, 2);
        o.Word3 = static_cast<std::uint16_t>((Bit(flags, 3) ? 0 : 1) + (flags & 0xF0));
        o.Param1 = r.I(2);
        o.Param2 = r.I(2);
        o.Address = r.U16();
        break;
    }
    case skDrawPicture23:
    case skDrawPicture24: {
        r.Head21(o);
        o.AreaFormat = static_cast<std::uint8_t>(kind - 18);
        const std::uint8_t flags = r.U8();
        o.Flag1 = Bit(flags, 0);
        o.Flag2 = Bit(flags, 1);
        o.Flag3 = Bit(flags, 2);
        o.Word3 = flags & 0xF0;
        o.Param1 = r.I(2);
        o.Param2 = r.I(2);
        o.Address = r.U16();
        break;
    }
    case skDrawPicture25: {
        r.Position(o);
        o.Color2 = r.U(3);
        o.Address = r.U8();
        o.AreaFormat = r.U8();
        o.Word1 = r.U8();
        o.Word3 = r.U8() == 1 ? 0 : 1;
        break;
    }
    case skLine: {
        r.Position(o);
        o.Color2 = r.U(3);
        o.Word2 = r.U8();
        break;
    }
    case skSSTrend: {
        r.Head(o);
        o.Address = r.U16();
        o.AreaFormat = r.U8();
        o.Word1 = r.BE16();
        HexText a, b, c, c1, c2, c3;
        r.H(a, 2, 1);
        r.H(a, 2, 1);
        r.H(a, 3, 2);
        r.H(b, 2, 1);
        r.H(b, 4, 2);
        r.H(c, 1, 1);
        r.H(c, 4, 2);
        r.H(c, 2, 1);
        const std::uint8_t flags = r.U8();
        o.Flag1 = Bit(flags, 1);
        o.Flag2 = Bit(flags, 2);
        o.Flag3 = Bit(flags, 3);
        o.Word2 = r.BE16();
        o.Param1 = r.I(4);
        o.Param2 = r.I(3);
        o.ByteParam = r.U8();
        DecodeTrendTail(r, o, c, flags);
        r.Channel(c1);
        r.Channel(c2);
        r.Channel(c3);
        for (const HexText* piece : {&c1, &a, &c2, &b})
            hex.Lit(piece->View());
        hex.Lit("0");
        hex.Lit(c3.View());
        hex.Lit(c.View());
        SplitInto(hex, o.Text1, 50, o.Text2, 49);
        break;
    }
    case skXYTrend: {
        r.Head(o);
        o.Address = r.U16();
        o.AreaFormat = r.U8();
        o.Word1 = r.BE16();
        o.Param1 = r.I(1);
        o.Param2 = r.I(2);
        o.Flag2 = r.U8() != 0;
        o.Word2 = r.U16();
        o.Word3 = r.U8();
        for (int piece = 0; piece < 3; ++piece) {
            r.H(hex, 1, 1);
            r.H(hex, 6, 3);
            r.H(hex, 1, 1);
            r.H(hex, 1, 1);
            for (int k = 0; k < 4; ++k)
                r.H(hex, 4, 2);
        }
        SplitInto(hex, o.Text1, 50, o.Text2, 25);
        break;
    }
    case skMeter: {
        r.Head(o);
        r.H(hex, 6, 3);
        o.Address = r.U16();
        o.Word1 = r.U16();
        o.Word2 = r.U16();
        o.AreaFormat = r.U8();
        o.ByteParam = r.U8();
        o.Text1.Assign(r.T());
        const std::uint8_t flags = r.U8();
        o.Flag1 = Bit(flags, 0);
        o.Flag2 = Bit(flags, 1);
        o.Flag3 = Bit(flags, 2);
        o.Param2 = flags >> 4;
        r.H(hex, 2, 1);
        for (int k = 0; k < 4; ++k)
            r.H(hex, 6, 3);
        r.H(hex, 2, 1);
        r.H(hex, 2, 1);
        hex.Lit(Bit(flags, 3) ? "1" : "0");
        r.H(hex, 1, 1);
        const std::uint8_t b = r.U8();
        hex.Hex(b & 15u, 1);
        r.H(hex, 4, 2);
        r.H(hex, 4, 2);
        hex.Hex(b >> 4, 1);
        o.Text2.Assign(hex.View());
        break;
    }
    case skGallopLamp: {
        r.Head(o);
        o.Word2 = r.U16();
        o.Address = r.U16();
        o.AreaFormat = r.U8();
        const int languages = 2 + std::clamp(r.e, 0, 2);
        for (int k = 1; k <= languages; ++k)
            w.Pieces(r.T2(), 10 * (k - 1) + 1, 10);
        break;
    }
    case skBitManipulation: {
        r.Head(o);
        o.Param1 = r.I(3);
        o.Param2 = r.I(3);
        o.AreaFormat = r.U8();
        o.Address = r.U16();
        o.Word2 = r.U16();
        const std::uint8_t flags = r.U8();
        o.Flag1 = Bit(flags, 0);
        o.Flag2 = Bit(flags, 1);
        o.Flag3 = Bit(flags, 2);
        o.ByteParam = Bit(flags, 3);
        o.Word1 = static_cast<std::uint16_t>(flags >> 4);
        o.Word3 = r.U16();
        o.Word4 = r.U8();
        for (auto texts : {std::pair{&o.Text1, &o.Text3}, std::pair{&o.Text2, &o.Text4}}) {
            texts.first->Assign(r.T());
            texts.second->Assign(r.T());
            HexText numbers;
            r.LanguageNumbers(numbers, "0001");
            AppendKeepingSuffix(*texts.first, numbers.View());
        }
        break;
    }
    case skGrid: {
        r.Head(o);
        o.Address = r.U8();
        o.AreaFormat = r.U8();
        o.Word2 = r.U8();
        r.Skip(1);
        o.Param1 = r.I(3);
        r.Skip(1);
        o.Word3 = r.U8();
        break;
    }
    case skDrawLED: {
        r.Head(o);
        o.Param1 = r.I(3);
        o.ByteParam = r.U8();
        o.AreaFormat = r.U8();
        o.Address = r.U16();
        o.Word1 = r.U16();
        o.Word2 = r.U8();
        o.Word4 = r.U8();
        o.Flag2 = r.U8() == 1;
        break;
    }
    case skHand: {
        r.Head(o);
        o.Flag2 = r.U8() == 1;
        o.AreaFormat = r.U8();
        o.Address = r.U16();
        o.Param1 = r.I(2);
        o.Param2 = r.I(2);
        o.Word1 = r.U16();
        o.Word2 = r.U16();
        o.Word3 = r.U8();
        o.Word4 = r.U8();
        o.ByteParam = r.U8();
        break;
    }
    case skStaticText: {
        r.Position(o);
        o.Color1 = r.U(3);
        o.Word4 = r.U8();
        o.ByteParam = r.U8();
        o.Param1 = r.I(3);
        o.Param2 = r.I(3);
        break;
    }
    case skTrackBar: {
        r.Head(o);
        r.H(hex, 6, 3);
        r.H(hex, 6, 3);
        o.Text2.Assign(hex.View());
        o.Address = r.U16();
        o.AreaFormat = r.U8();
        const std::uint8_t flags = r.U8();
        o.Flag3 = Bit(flags, 0);
        o.Flag2 = Bit(flags, 1);
        o.Flag1 = Bit(flags, 2);
        o.Param1 = r.I(4);
        o.Param2 = r.I(4);
        o.Word1 = r.U8();
        o.Word2 = r.U8();
        o.Word3 = r.U16();
        if (flags & 0x08)
            o.Word3 |= 0x8000;
        o.Word4 = r.U16();
        o.ByteParam = r.U8();
        break;
    }
    case skDropDownBox:
    case skMultiStateSwitch:
    case skMultiStateDisplay: {
        r.Head(o);
        o.Word2 = r.U16();
        const std::uint16_t f = r.U16();
        o.Flag1 = Bit(f, 0);
        o.Flag2 = Bit(f, 1);
        o.Flag3 = Bit(f, 2);
        o.Word3 = static_cast<std::uint16_t>(f >> 8);
        o.Address = r.U16();
        o.Word4 = r.U16();
        o.ByteParam = r.U8();
        o.AreaFormat = r.U8();
        const int n = o.AreaFormat;
        ReadItems(r, w, n, false);
        o.Param2 = o.Word2 & 0xFF;
        // An item count of 0 leaves Param1 at 0.
        if (o.Flag3 && n >= 1)
            o.Param1 = n >= 16 ? 0xFFFF / 2 : (1 << (n - 1)) / 2;
        break;
    }
    case skAlarmMessage: {
        r.Head(o);
        o.Address = r.U16();
        o.AreaFormat = r.U8();
        const std::uint16_t m = r.U16();
        o.Word2 = static_cast<std::uint16_t>(m >> 12);
        o.Word1 = static_cast<std::uint16_t>((m >> 8) & 15);
        o.Param2 = ((m >> 4) & 15) + 1;
        o.Param1 = m & 15;
        const std::uint16_t f = r.U16();
        o.Flag1 = Bit(f, 0);
        o.Flag2 = Bit(f, 1);
        o.Flag3 = Bit(f, 2);
        o.Word3 = Bit(f, 3);
        if (o.Word1 >= sizeTable2_.size())
            throw Error{"an alarm text size outside the size table"};
        o.Param2 *= sizeTable2_[o.Word1];
        break;
    }
    case skFan: {
        r.Head(o);
        o.Address = r.U16();
        o.AreaFormat = r.U8();
        o.ByteParam = r.U8();
        const std::uint8_t flags = r.U8();
        o.Flag1 = Bit(flags, 0);
        o.Flag2 = Bit(flags, 1);
        o.Flag3 = Bit(flags, 2);
        o.Param1 = r.I(4);
        o.Param2 = r.I(4);
        o.Word1 = r.U16();
        o.Word2 = r.U16();
        o.Word3 = r.U16();
        o.Word4 = r.U16();
        for (int k = 0; k < 3; ++k)
            r.H(hex, 6, 3);
        for (int k = 0; k < 3; ++k)
            r.H(hex, 1, 1);
        r.H(hex, 2, 1);
        r.H(hex, 2, 1);
        o.Text2.Assign(hex.View());
        break;
    }
    case skSound: {
        o.Address = r.U16();
        o.AreaFormat = r.U8();
        o.Flag3 = r.U8() != 0;
        o.Word2 = static_cast<std::uint16_t>(r.U16() * 10);
        o.Word4 = r.U16();
        break;
    }
    case skQRCode: {
        r.Position(o);
        o.Address = r.U16();
        o.AreaFormat = r.U8();
        o.ByteParam = r.U8();
        o.Word1 = r.U16();
        break;
    }
    default:
        break;
    }
}

bool DecodePage(std::span<const std::uint8_t> screenFileImage, int currentPage, int extraLanguages,
                PageModel& page, std::span<const int> secondSizeTable)
{
    PageDecoder decoder(screenFileImage, extraLanguages, secondSizeTable);
    return decoder.DecodePage(currentPage, page);
}

bool DecodeLoadedPage(int currentPage)
{
    return DecodePage(ScreenFile().bytes(), currentPage, CurrentProjectHeader().extraLanguages(), CurrentPageModel(),
                      RuntimeSizeTables().second);
}

} // namespace tarvo
