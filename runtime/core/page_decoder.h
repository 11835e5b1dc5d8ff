// The page decoder: finds a page in the screen file image (GUI.bin followed by the built-in pages) and fills
// the page model with its header, its object slots and the short item texts of its list slots.
// Plain code on the main thread: no UI, no threads, no allocation while a page is decoded.
#pragma once

#include "runtime/core/project_header.h"
#include "runtime/core/screen_object.h"

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tarvo {

// The six bytes that open every page of the screen file image.
inline constexpr std::array<std::uint8_t, 6> kPageMarker{0xEE, 0xEE, 0x11, 0x11, 0xEE, 0xEE};
inline constexpr std::size_t kProjectHeaderSize = 128;   // pages follow the project header

class PageDecoder {
public:
    // screenFileImage: the whole image (header included); extraLanguages: ProjectHeader byte 102 (0..2);
    // secondSizeTable: the runtime's second size table after the project's font size shift
    // (RuntimeSizeTables().second); kind 43 scales its line height by entry Word1.
    explicit PageDecoder(std::span<const std::uint8_t> screenFileImage, int extraLanguages = 0,
                         std::span<const int> secondSizeTable = kFixedSecondSizes);
    // The decoder reads the image in place: a temporary would be gone before the first read.
    PageDecoder(std::vector<std::uint8_t>&&, int = 0, std::span<const int> = kFixedSecondSizes) = delete;

    // Decodes page currentPage into page. False when the image holds no such page; page is then untouched.
    // A record that runs past the image, or would write past its slot or its table block, ends decoding
    // early: the result is still true, the objects decoded before it stay, and one line is logged.
    bool DecodePage(int currentPage, PageModel& page);

    // The next n bytes (1..4) at the read position, little-endian; advances the position. Reading past the
    // image's end throws PageRecordError (DecodePage catches it).
    std::uint32_t ReadPageBytes(int n);

    // The next count bytes as they stand (a text's body); advances the position.
    std::string_view ReadPageText(std::size_t count);

    std::size_t ReadPosition() const { return pos_; }
    // What ended the last decoding early, empty when the page decoded whole.
    const QString& LastProblem() const { return problem_; }

    // Byte offset of the first marker from byte 128 followed by page's number, or -1.
    static long FindPage(std::span<const std::uint8_t> screenFileImage, int pageNumber);

    struct PageRecordError {
        const char* what;
    };

private:
    void DecodeHeader(PageModel& page);
    void DecodeRecord(int kind, int slot, PageModel& page);

    std::span<const std::uint8_t> image_;
    int extraLanguages_ = 0;
    int e_ = 0;   // E while a page is decoded: 0 for the built-in pages above 240
    std::span<const int> sizeTable2_;
    std::size_t pos_ = 0;
    int pageRecords_ = 0;
    QString problem_;
};

// Decodes page currentPage of the loaded project (ScreenFile(), with the loaded header's E and the runtime's
// second size table) into CurrentPageModel(): what the page switch calls.
bool DecodeLoadedPage(int currentPage);

// Decodes from the given image with the given E into page.
bool DecodePage(std::span<const std::uint8_t> screenFileImage, int currentPage, int extraLanguages,
                PageModel& page, std::span<const int> secondSizeTable = kFixedSecondSizes);

} // namespace tarvo
