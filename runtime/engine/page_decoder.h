// The runtime's page decoder: the page record codec (protocol/page_record.h) over the loaded screen file image
// (GUI.bin followed by the built-in pages), logging what ended a page early. Main thread only.
#pragma once

#include "protocol/page_record.h"
#include "runtime/engine/project_header.h"
#include "protocol/screen_object.h"

#include <QString>
#include <cstdint>
#include <span>
#include <vector>

namespace tarvo {

class RuntimeContext;

class PageDecoder {
public:
    // screenFileImage: the whole image (header included); extraLanguages: ProjectHeader byte 102 (0..2);
    // secondSizeTable: the runtime's second size table after the project's font size shift
    // (the context's sizeTables.second); kind 43 scales its line height by entry Word1.
    explicit PageDecoder(std::span<const std::uint8_t> screenFileImage, int extraLanguages = 0,
                         std::span<const int> secondSizeTable = kFixedSecondSizes);
    // The decoder reads the image in place: a temporary would be gone before the first read.
    PageDecoder(std::vector<std::uint8_t>&&, int = 0, std::span<const int> = kFixedSecondSizes) = delete;

    // Decodes page currentPage into page. False when the image holds no such page; page is then untouched.
    // A record that runs past the image, or would write past its slot or its table block, ends decoding
    // early: the result is still true, the objects decoded before it stay, and one line is logged.
    bool DecodePage(int currentPage, PageModel& page);

    // What ended the last decoding early, empty when the page decoded whole.
    const QString& LastProblem() const { return problem_; }

private:
    PageRecordDecoder records_;
    QString problem_;
};

// Decodes page currentPage of the context's loaded project (its screen file, with the loaded header's E and its
// second size table) into its page model: what the page switch calls.
bool DecodeLoadedPage(RuntimeContext& context, int currentPage);

// Decodes from the given image with the given E into page.
bool DecodePage(std::span<const std::uint8_t> screenFileImage, int currentPage, int extraLanguages,
                PageModel& page, std::span<const int> secondSizeTable = kFixedSecondSizes);

} // namespace tarvo
