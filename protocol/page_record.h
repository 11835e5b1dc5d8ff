// The page record codec: the byte format of pages in the screen file image and of the record of every object
// kind. One description per kind (object_kinds.h) drives both directions: the decoder that fills a page model
// from an image, and the writer that builds page bytes from object slots (the runtime's built-in pages and the
// project builders). Plain C++, no Qt, so the fuzz targets and every program can share it.
#pragma once

#include "protocol/screen_object.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// The six bytes that open every page of the screen file image.
inline constexpr std::array<std::uint8_t, 6> kPageMarker{0xEE, 0xEE, 0x11, 0x11, 0xEE, 0xEE};
inline constexpr std::size_t kProjectHeaderSize = 128;   // pages follow the project header

// The project's second size table before any font size shift (kind 43 scales its line height by it).
inline constexpr int kSizeTableEntries = 15;
inline constexpr std::array<int, kSizeTableEntries> kFixedSecondSizes{3, 4, 5, 6, 7, 8, 14, 17, 24, 32, 48, 64, 96,
                                                                     128, 160};

// What an object keeps outside its slot, in the form the decoder produces.
struct ObjectTexts {
    // Kinds 7 and 40..42: item texts of languages 1 and 2 (AreaFormat of them are written). Kind 7's texts
    // end in their 4-digit hexadecimal language number ("0001" while the project has no such language);
    // kinds 40..42 carry theirs inside the text itself.
    std::vector<std::string> Items1;
    std::vector<std::string> Items2;
    // Kinds 12..15: the texts s0, s1, .. of the list view's entries (entry k = s(k - 1)).
    std::vector<std::string> ListTexts;
    // Kind 19: the memo's start text in element 0. Kind 33: the texts of languages 1..4.
    std::vector<std::string> LongTexts;
};

// Thrown while a record is read past the image or would write past its slot's block or the text table.
struct PageRecordError {
    const char* what;
};

// Byte offset of the first marker from byte 128 followed by the page's number, or -1.
long FindPage(std::span<const std::uint8_t> screenFileImage, int pageNumber);

// Decodes pages of one screen file image. No allocation while a page is decoded.
class PageRecordDecoder {
public:
    // extraLanguages: ProjectHeader byte 102 (0..2); secondSizeTable: the runtime's second size table after the
    // project's font size shift.
    PageRecordDecoder(std::span<const std::uint8_t> screenFileImage, int extraLanguages,
                      std::span<const int> secondSizeTable);

    // Decodes page currentPage into page. False when the image holds no such page; page is then untouched.
    // A record that runs past the image, or would write past its slot or its table block, ends decoding
    // early: the result is still true and the objects decoded before it stay (Problem() says why).
    bool DecodePage(int currentPage, PageModel& page);

    // What ended the last decoding early, empty when the page decoded whole.
    const std::string& Problem() const { return problem_; }
    // The first record of the last page whose kind has no layout, empty when there was none.
    const std::string& UnknownKind() const { return unknownKind_; }

    // The next n bytes (1..4) at the read position, little-endian; advances the position. Reading past the
    // image's end throws PageRecordError.
    std::uint32_t ReadPageBytes(int n);
    // The next count bytes as they stand (a text's body); advances the position.
    std::string_view ReadPageText(std::size_t count);

private:
    void DecodeHeader(PageModel& page);

    std::span<const std::uint8_t> image_;
    int extraLanguages_ = 0;
    std::span<const int> sizeTable2_;
    std::size_t pos_ = 0;
    int pageRecords_ = 0;
    std::string problem_;
    std::string unknownKind_;
};

// Builds one page in the screen file's page format.
class PageWriter {
public:
    // extraLanguages is the project's E; pages above 240 are always written with E = 0, as they are read.
    explicit PageWriter(int pageNumber, int extraLanguages = 0,
                        std::span<const int> secondSizeTable = kFixedSecondSizes);

    PageWriter& Color(std::uint32_t color);
    PageWriter& Captions(std::string_view caption1, std::string_view caption2);
    // The caption text as stored ("name;title"), for pages whose text has no ";".
    PageWriter& CaptionText(std::string_view text);
    PageWriter& Window(int mode, int width, int height, int left, int top, int style);
    PageWriter& KeyTarget(int key, int page);   // key 1..40
    // Overrides the 50 count bytes (their sum modulo 256 is the record count); by default they hold the
    // number of records added.
    PageWriter& CountBytes(const std::array<std::uint8_t, 50>& counts);

    // An object given in its decoded form (the slot fields and the texts the decoder would put into the short
    // text table); the record bytes are derived from it.
    PageWriter& Add(const ScreenObject& object, const ObjectTexts& texts = {});
    // A record given as its kind byte and body bytes, as they stand.
    PageWriter& AddRaw(std::uint8_t kind, std::span<const std::uint8_t> body);

    int RecordCount() const { return records_; }
    // The page: marker, number, header and records.
    std::vector<std::uint8_t> Bytes() const;

private:
    int page_;
    int e_;
    std::span<const int> sizeTable2_;
    std::uint32_t color_ = 0xFFFFFF;
    std::string captions_;
    bool window_ = false;
    std::array<int, 6> windowValues_{};
    std::array<std::uint8_t, 40> keyTargets_{};
    bool countsSet_ = false;
    std::array<std::uint8_t, 50> counts_{};
    int records_ = 0;
    std::vector<std::uint8_t> body_;
};

} // namespace tarvo
