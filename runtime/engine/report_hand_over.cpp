/*
 * Picks the caption for the project language and trims its GBK bytes to the 20 bytes left for a
 * title before decoding it.
 */
#include "runtime/engine/report_hand_over.h"

#include "platform/core/gbk_text.h"

namespace tarvo {
namespace {

// The head "OPExport#B0" and its CR LF take 13 of the 33 bytes.
constexpr int kTitleBytes = 33 - 13;

} // namespace

QByteArray CutGbk(const QByteArray& text, int limit)
{
    int end = 0;
    while (end < text.size()) {
        // A byte of 0x81 or more takes its follower with it, and a lone last byte counts as one.
        // For example, with limit 20 and a double-byte character at bytes 19..20, the loop stops
        // at 19 and 19 bytes are kept.
        const int width = static_cast<unsigned char>(text[end]) >= 0x81 && end + 1 < text.size() ? 2 : 1;
        if (end + width > limit)
            break;
        end += width;
    }
    return text.left(end);
}

QString PagePictureTitle(int projectLanguage, const PageHeader& header)
{
    const auto name = projectLanguage == 0 ? header.Caption1.View() : header.Caption2.View();
    return platform::FromGbk(CutGbk(QByteArray(name.data(), static_cast<qsizetype>(name.size())), kTitleBytes));
}

} // namespace tarvo
