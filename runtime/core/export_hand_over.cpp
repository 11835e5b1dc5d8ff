/*
 * Builds export requests and hands them to a separate report program started from the executable's
 * directory. HandOverExport serializes a request with BuildRequest and puts it on the system
 * clipboard, then starts the program; nothing waits for it. RecordBufferRequest turns the record
 * buffer window's export into a sheet or list-report request. HandOverPicture first writes the
 * page as a BMP into the picture exchange file, then hands over a picture request through
 * HandOverExport.
 */
#include "runtime/core/export_hand_over.h"

#include "platform/media/clipboard.h"
#include "platform/core/locations.h"
#include "platform/media/notifier.h"
#include "platform/media/program_starter.h"

#include <QDebug>
#include <QSaveFile>

namespace tarvo {

exporting::ExportRequest RecordBufferRequest(const RecordBufferExport& e)
{
    exporting::ExportRequest r;
    // The character 'P' selects a list report; any other mode character, including none, gives a
    // sheet.
    r.mode = e.mode == QLatin1Char('P') ? exporting::Mode::ListReport : exporting::Mode::Sheet;
    // Any nonzero language digit becomes 1, which also picks the English default captions below.
    r.languageDigit = e.languageDigit == 0 ? 0 : 1;
    r.title = e.title.toStdString();
    r.dataFile = e.filePath.toStdString();
    const bool english = r.languageDigit == 1;
    for (int i = 0; i < 2 + records::kRecordWords; ++i) {
        // A caption of only whitespace counts as missing and gets a default. Example: in English,
        // i = 2 gets "Data1" and i = 3 gets "Data2".
        QString caption = e.captions.value(i).trimmed().isEmpty() ? QString() : e.captions.value(i);
        if (caption.isEmpty())
            caption = i == 0   ? (english ? QStringLiteral("Date") : QStringLiteral("日 期"))
                      : i == 1 ? (english ? QStringLiteral("Time") : QStringLiteral("时 间"))
                               : (english ? QStringLiteral("Data") : QStringLiteral("资料")) + QString::number(i - 1);
        // The date and time columns get 0x58 in the second field, every data column 0x36.
        r.columns.push_back({0, i < 2 ? 0x58 : 0x36, caption.toStdString()});
    }
    return r;
}

bool HandOverExport(const exporting::ExportRequest& request)
{
    // The clipboard is filled before the program starts, so the request is already there when it
    // looks.
    platform::SystemClipboard().setText(QString::fromStdString(exporting::BuildRequest(request)));
    const QString tabrix = platform::CompanionProgram(QStringLiteral("Tabrix"));
    if (platform::Starter().start(tabrix, {}, platform::ExecutableDirectory()))
        return true;
    qWarning().noquote() << "export: the report program" << tabrix << "could not be started";
    return false;
}

bool HandOverPicture(const QImage& page, const QString& title, int languageDigit, QSize screen)
{
    const QString path = platform::PictureExchangeFile();
    QSaveFile file(path);
    // The && chain stops at the first failure: an empty path or a null image never opens the file,
    // and commit() replaces the target only after every write has succeeded.
    const bool saved = !path.isEmpty() && !page.isNull() && file.open(QIODevice::WriteOnly) &&
                       page.save(&file, "BMP") && file.commit();
    exporting::ExportRequest r;
    r.mode = exporting::Mode::Picture;
    r.languageDigit = languageDigit == 0 ? 0 : 1;
    r.title = title.toStdString();
    r.pictureWidth = screen.width();
    r.pictureHeight = screen.height();
    if (!saved)
        qWarning().noquote() << "export: the page picture could not be saved as" << path;
    // When saving failed, HandOverExport is not tried at all; either failure shows the same
    // warning box.
    if (!saved || !HandOverExport(r)) {
        platform::Notify().message(QStringLiteral("TARVO"), QStringLiteral("您好象还没有安装打印机 ?"),
                                   platform::BoxIcon::Warning);
        return false;
    }
    return true;
}

} // namespace tarvo
