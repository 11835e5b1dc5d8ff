/*
 * Wraps the page record reader. DecodePage clears the last problem and lets records_ fill the
 * page. It logs any unknown-kind note and any early-end problem under the tarvo.page category, and
 * keeps the problem for LastProblem. The free DecodePage builds a one-off decoder over a given
 * image, and DecodeLoadedPage feeds it the loaded screen file, the header's E and the runtime's
 * second size table.
 */
#include "runtime/core/page_decoder.h"

#include "runtime/core/built_in_pages.h"
#include "runtime/core/screen_file_image.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPageDecoder, "tarvo.page")

namespace tarvo {

namespace {

// Every program that decodes pages appends the built-in pages to the projects it loads.
[[maybe_unused]] const bool kBuiltInPagesInstalled = (InstallBuiltInPages(), true);

} // namespace

PageDecoder::PageDecoder(std::span<const std::uint8_t> screenFileImage, int extraLanguages,
                         std::span<const int> secondSizeTable)
    : records_(screenFileImage, extraLanguages, secondSizeTable)
{
}

bool PageDecoder::DecodePage(int currentPage, PageModel& page)
{
    // Cleared first so that a page which decodes whole reports no problem left over from an
    // earlier page.
    problem_.clear();
    if (!records_.DecodePage(currentPage, page))
        return false;
    if (!records_.UnknownKind().empty())
        qCWarning(lcPageDecoder).noquote() << QString::fromStdString(records_.UnknownKind());
    if (!records_.Problem().empty()) {
        problem_ = QString::fromStdString(records_.Problem());
        qCWarning(lcPageDecoder).noquote() << problem_;
    }
    return true;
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
