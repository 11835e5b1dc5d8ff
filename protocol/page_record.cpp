// The page frame (search, header, slot allocation) and the two directions over the kind layouts.
#include "protocol/page_record.h"

#include "protocol/object_kinds.h"
#include "protocol/record_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tarvo {

long FindPage(std::span<const std::uint8_t> image, int pageNumber)
{
    // Returns the offset of the first six-byte marker at or after the project header whose seventh
    // byte is the page number. A page number outside 0..255, or an image too short to hold a
    // header plus marker and number byte, gives -1 at once.
    if (pageNumber < 0 || pageNumber > 255 || image.size() < kProjectHeaderSize + 7)
        return -1;
    const std::uint8_t* data = image.data();
    // With an image of 135 bytes, last is 128, so the only candidate is the byte right after the
    // header, and data[i + 6] stays inside the image.
    const std::size_t last = image.size() - 7;   // the marker and the page number byte must fit
    for (std::size_t i = kProjectHeaderSize; i <= last;) {
        // memchr jumps to the next 0xEE; its length stops the search at last, so a marker starting
        // later than last, with no room for its number byte, is never considered.
        const void* hit = std::memchr(data + i, 0xEE, last - i + 1);
        if (hit == nullptr)
            return -1;
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
        if (std::memcmp(data + i, kPageMarker.data(), kPageMarker.size()) == 0 && data[i + 6] == pageNumber)
            return static_cast<long>(i);
        // Only one byte is skipped after a failed candidate, because a real marker can start
        // inside a run of 0xEE bytes. For EE EE EE 11 11 EE EE, the first byte fails and the
        // second matches.
        ++i;
    }
    return -1;
}

PageRecordDecoder::PageRecordDecoder(std::span<const std::uint8_t> screenFileImage, int extraLanguages,
                                     std::span<const int> secondSizeTable)
    : image_(screenFileImage), extraLanguages_(extraLanguages), sizeTable2_(secondSizeTable)
{
}

std::uint32_t PageRecordDecoder::ReadPageBytes(int n)
{
    // The check comes before the position moves, so a throw leaves pos_ where it was. The bytes
    // are little-endian: 0x34 0x12 gives 0x1234.
    if (n < 1 || n > 4 || pos_ + static_cast<std::size_t>(n) > image_.size())
        throw PageRecordError{"a record runs past the end of the screen file"};
    const std::uint8_t* at = image_.data() + pos_;
    pos_ += static_cast<std::size_t>(n);
    switch (n) {
    case 1: return at[0];
    case 2: return at[0] | (std::uint32_t{at[1]} << 8);
    case 3: return at[0] | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16);
    default: return at[0] | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) | (std::uint32_t{at[3]} << 24);
    }
}

std::string_view PageRecordDecoder::ReadPageText(std::size_t count)
{
    // Clamping pos_ keeps the unsigned subtraction from wrapping. The returned view points into
    // the image and is not copied.
    if (count > image_.size() - std::min(pos_, image_.size()))
        throw PageRecordError{"a text runs past the end of the screen file"};
    const std::string_view text(reinterpret_cast<const char*>(image_.data() + pos_), count);
    pos_ += count;
    return text;
}

void PageRecordDecoder::DecodeHeader(PageModel& page)
{
    // The reads follow the header layout in order: page number, 50 count bytes, a 3-byte colour, a
    // length-prefixed caption text, the window flag with its values, then the page key targets.
    PageHeader& h = page.Header;
    h.PageNumber = static_cast<std::uint8_t>(ReadPageBytes(1));
    int count = 0;
    for (int i = 0; i < 50; ++i)
        count += static_cast<int>(ReadPageBytes(1));
    // The record count is the sum of the 50 bytes modulo 256; for example, 200 + 100 gives 44.
    pageRecords_ = count % 256;

    char digits[16];
    // Numeric header fields are kept as decimal text. If snprintf fails (negative n), the field is
    // assigned an empty text.
    auto decimal = [&digits](ObjectShortText& text, long value) {
        const int n = std::snprintf(digits, sizeof digits, "%ld", value);
        text.Assign(std::string_view(digits, n > 0 ? static_cast<std::size_t>(n) : 0));
    };
    decimal(h.PageColor, ReadPageBytes(3));
    const std::string_view captions = ReadPageText(ReadPageBytes(1));
    // The text is split at the first ';'. Without one, the whole text becomes Caption2 and
    // Caption1 is empty.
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
    // Only a flag byte of exactly 1 means a window page and reads the six values; any other value
    // reads none.
    if (ReadPageBytes(1) == 1) {
        h.WindowFlag.Assign("Y");
        decimal(h.WindowMode, ReadPageBytes(1));
        decimal(h.WindowWidth, ReadPageBytes(2));
        decimal(h.WindowHeight, ReadPageBytes(2));
        decimal(h.WindowLeft, ReadPageBytes(2));
        decimal(h.WindowTop, ReadPageBytes(2));
        decimal(h.WindowStyle, ReadPageBytes(1));
    } else {
        h.WindowFlag.Assign("N");
    }
    for (auto& target : h.PageKeyTargets)
        target = static_cast<std::uint8_t>(ReadPageBytes(1));
}

bool PageRecordDecoder::DecodePage(int currentPage, PageModel& page)
{
    problem_.clear();
    unknownKind_.clear();
    // This returns before anything in page is touched, so a missing page leaves the model
    // unchanged.
    const long at = FindPage(image_, currentPage);
    if (at < 0)
        return false;
    // The built-in pages above 240 carry no texts of the extra languages.
    const int e = currentPage > 240 ? 0 : extraLanguages_;

    for (ShortText& entry : page.ShortTexts.Entries)
        entry.Clear();
    // Every field of every slot starts empty: nothing of the previous page leaks into an object whose record
    // does not set the field.
    page.Objects.fill(ScreenObject{});
    page.Header.PageKeyTargets.fill(0);
    page.CurrentObject = 0;
    page.ListCursor = kFirstListSlot;
    // Reading starts at the page number byte just after the marker.
    pos_ = static_cast<std::size_t>(at) + kPageMarker.size();
    pageRecords_ = 0;

    int record = -1;
    int slot = -1;
    try {
        DecodeHeader(page);
        int current = 0;
        int listCursor = kFirstListSlot;
        // Non-list kinds fill slots upward from 0 through current, and list kinds fill from
        // kFirstListSlot through listCursor. With 135 as the first list slot, a non-list object in
        // slot 134 moves current to listCursor. The next non-list object makes current 136, which
        // is above 135, so the list cursor is pushed along and the two cursors now share the list
        // region.
        for (record = 0; record < pageRecords_; ++record) {
            slot = -1;
            const int kind = static_cast<int>(ReadPageBytes(1));
            const bool listKind = IsListKind(kind);
            slot = listKind ? listCursor : current;
            // Both cursors can run past the last slot, so the slot is checked before any write to
            // the slot array.
            if (slot >= kScreenObjectSlots)
                throw PageRecordError{"more objects than the page's 256 slots"};
            // An unknown kind reads no body, so the next byte is taken as the next record's kind.
            // Only the first such record is reported.
            if (const ObjectKindInfo* info = ObjectKind(kind)) {
                ScreenObject& o = page.Objects[static_cast<std::size_t>(slot)];
                o.Kind = static_cast<std::uint8_t>(kind);
                record::RecordIn in(*this, o, page.ShortTexts, slot, e, sizeTable2_);
                info->decode(in);
            } else if (unknownKind_.empty()) {
                // A kind without layout: no body, the slot stays empty and the cursor moves on.
                unknownKind_ = "page " + std::to_string(currentPage) + ": record " + std::to_string(record) +
                               " has the unknown kind " + std::to_string(kind);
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
            // These are stored after every record so that, after an early stop, they match the
            // records that were decoded.
            page.CurrentObject = current;
            page.ListCursor = listCursor;
        }
    } catch (const PageRecordError& error) {
        // The object whose record failed is cleared so that no half-filled slot remains. The slot
        // is -1 when the header or a kind byte failed, and then nothing is cleared.
        if (slot >= 0 && slot < kScreenObjectSlots)
            page.Objects[static_cast<std::size_t>(slot)] = ScreenObject{};
        problem_ = "page " + std::to_string(currentPage) + ": record " + std::to_string(record) + ": " + error.what +
                   "; the page's remaining objects are left out";
    }
    return true;
}

namespace {

void Put(std::vector<std::uint8_t>& bytes, std::uint32_t value, int n)
{
    // Writes the low n bytes of value, low byte first, which is the order ReadPageBytes reads
    // them.
    for (int i = 0; i < n; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

} // namespace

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
    // Joining with ';' lets DecodeHeader split the text back into both captions.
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

PageWriter& PageWriter::Window(int mode, int width, int height, int left, int top, int style)
{
    window_ = true;
    windowValues_ = {mode, width, height, left, top, style};
    return *this;
}

PageWriter& PageWriter::KeyTarget(int key, int page)
{
    // Keys outside 1..40 are ignored, and the page number is truncated to one byte.
    if (key >= 1 && key <= 40)
        keyTargets_[static_cast<std::size_t>(key - 1)] = static_cast<std::uint8_t>(page);
    return *this;
}

PageWriter& PageWriter::CountBytes(const std::array<std::uint8_t, 50>& counts)
{
    countsSet_ = true;
    counts_ = counts;
    return *this;
}

PageWriter& PageWriter::AddRaw(std::uint8_t kind, std::span<const std::uint8_t> body)
{
    body_.push_back(kind);
    body_.insert(body_.end(), body.begin(), body.end());
    ++records_;
    return *this;
}

PageWriter& PageWriter::Add(const ScreenObject& object, const ObjectTexts& texts)
{
    body_.push_back(object.Kind);
    ++records_;
    if (const ObjectKindInfo* info = ObjectKind(object.Kind)) {
        // RecordOut is given a copy, so the caller's object is never modified while it is encoded.
        ScreenObject copy = object;
        record::RecordOut out(body_, copy, texts, e_, sizeTable2_);
        info->encode(out);
    }
    return *this;   // a kind without layout: the kind byte alone
}

std::vector<std::uint8_t> PageWriter::Bytes() const
{
    std::vector<std::uint8_t> bytes(kPageMarker.begin(), kPageMarker.end());
    Put(bytes, static_cast<std::uint32_t>(page_), 1);
    if (countsSet_) {
        bytes.insert(bytes.end(), counts_.begin(), counts_.end());
    } else {
        // Spread the record count so that no count byte overflows.
        int left = records_;
        // Each byte takes up to 255 of the remaining records: 200 records give 200 followed by 49
        // zero bytes.
        for (int i = 0; i < 50; ++i) {
            const int c = std::min(left, 255);
            Put(bytes, static_cast<std::uint32_t>(c), 1);
            left -= c;
        }
    }
    Put(bytes, color_, 3);
    // The caption length is stored in one byte, so a longer text is cut to 255 characters.
    const std::string_view captions = std::string_view(captions_).substr(0, 255);
    Put(bytes, static_cast<std::uint32_t>(captions.size()), 1);
    bytes.insert(bytes.end(), captions.begin(), captions.end());
    Put(bytes, window_ ? 1 : 0, 1);
    if (window_) {
        // Mode and style take one byte each and the four sizes two bytes each, matching the widths
        // DecodeHeader reads.
        Put(bytes, static_cast<std::uint32_t>(windowValues_[0]), 1);
        for (int i = 1; i <= 4; ++i)
            Put(bytes, static_cast<std::uint32_t>(windowValues_[static_cast<std::size_t>(i)]), 2);
        Put(bytes, static_cast<std::uint32_t>(windowValues_[5]), 1);
    }
    bytes.insert(bytes.end(), keyTargets_.begin(), keyTargets_.end());
    // The records follow the 40 key target bytes directly, in the order they were added.
    bytes.insert(bytes.end(), body_.begin(), body_.end());
    return bytes;
}

} // namespace tarvo
