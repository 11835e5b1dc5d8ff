// Writes pages in the screen file's page format from object slots, the inverse of the page decoder: the
// runtime builds its built-in system pages with it, and the test and demo builders build projects with it.
// An object is given in its decoded form (the slot fields and the texts the decoder would put into the short
// text table); the writer derives the record bytes from it.
#pragma once

#include "runtime/core/page_decoder.h"
#include "runtime/core/screen_object.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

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
