/*
 * Wraps the page record codec with logging: each decode clears the last problem, decodes, and logs
 * an unknown record kind and any early-end problem under tarvo.page. The free functions build a
 * one-shot decoder per call.
 */
#include "runtime/engine/page_decoder.h"

#include "runtime/engine/runtime_context.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPageDecoder, "tarvo.page")

namespace tarvo {

PageDecoder::PageDecoder(std::span<const std::uint8_t> screenFileImage, int extraLanguages,
                         std::span<const int> secondSizeTable)
    : records_(screenFileImage, extraLanguages, secondSizeTable)
{
}

bool PageDecoder::DecodePage(int currentPage, PageModel& page)
{
    // Cleared first so that LastProblem never shows an earlier page's problem.
    problem_.clear();
    if (!records_.DecodePage(currentPage, page))
        return false;
    // An unknown kind is only logged and is not kept in problem_.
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
    // The decoder reads the caller's image in place and lives only for this call.
    PageDecoder decoder(screenFileImage, extraLanguages, secondSizeTable);
    return decoder.DecodePage(currentPage, page);
}

bool DecodeLoadedPage(RuntimeContext& context, int currentPage)
{
    // Takes the loaded header's extra languages and the context's second size table.
    return DecodePage(context.screenFile.bytes(), currentPage, context.header.extraLanguages(), context.pageModel,
                      context.sizeTables.second);
}

} // namespace tarvo
