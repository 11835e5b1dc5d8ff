/*
 * Prepares the hand-over to the report program. CutGbk trims a GBK byte text to a byte limit on
 * character boundaries. PagePictureRequest builds the picture export request from a page caption
 * and the screen size. HandPagePictureToReport saves the picture first, so a failed save starts
 * nothing, then builds the request, puts it on the clipboard and starts the companion program.
 */
#include "runtime/core/report_hand_over.h"

#include "platform/clipboard.h"
#include "platform/gbk_text.h"
#include "platform/locations.h"
#include "platform/program_starter.h"
#include "protocol/export_request.h"
#include "runtime/core/registers.h"

#include <QLoggingCategory>

namespace tarvo {
namespace {

Q_LOGGING_CATEGORY(lcReport, "tarvo.report")

// The head "OPExport#B0" and its CR LF take 13 of the 33 bytes.
constexpr int kTitleBytes = 33 - 13;

} // namespace

QByteArray CutGbk(const QByteArray& text, int limit)
{
    int end = 0;
    while (end < text.size()) {
        // A byte of 0x81 or above opens a double-byte character unless it is the last byte, which
        // then counts alone. Example: limit 2 on 41 B0 A1 keeps 41, since the pair would reach 3.
        const int width = static_cast<unsigned char>(text[end]) >= 0x81 && end + 1 < text.size() ? 2 : 1;
        if (end + width > limit)
            break;
        end += width;
    }
    return text.left(end);
}

std::string PagePictureRequest(int projectLanguage, const PageHeader& header, ScreenSize size)
{
    exporting::ExportRequest request;
    request.mode = exporting::Mode::Picture;
    // Any nonzero project language counts as language 1 and takes Caption2.
    request.languageDigit = projectLanguage == 0 ? 0 : 1;
    const auto name = projectLanguage == 0 ? header.Caption1.View() : header.Caption2.View();
    request.title = platform::FromGbk(CutGbk(QByteArray(name.data(), static_cast<qsizetype>(name.size())),
                                             kTitleBytes))
                        .toStdString();
    request.pictureWidth = size.width;
    request.pictureHeight = size.height;
    return exporting::BuildRequest(request);
}

bool HandPagePictureToReport(const QImage& picture)
{
    const QString folder = platform::PrivateTempDirectory();
    // An empty folder path counts as a failure, like a failed BMP save.
    if (folder.isEmpty() || !picture.save(folder + QString::fromLatin1(kPagePictureFile), "BMP")) {
        qCWarning(lcReport) << "the page picture could not be saved for the report program in" << folder;
        return false;
    }
    const std::string request =
        PagePictureRequest(RegisterImage().get(SystemArea::Area, SystemArea::Language), CurrentPageModel().Header,
                           ScreenSizes().at(CurrentProjectHeader().screenModel()));
    platform::SystemClipboard().setText(QString::fromStdString(request));
    // The result is what the starter reports for the companion program.
    return platform::Starter().start(platform::CompanionProgram(QStringLiteral("Tabrix")));
}

} // namespace tarvo
