#include "runtime/screens/list_export.h"

#include "protocol/record_buffer_files.h"

namespace tarvo {

std::optional<exporting::ExportRequest> PageListRequest(const PageListExport& e, QString* why)
{
    auto refuse = [why](const char* reason) {
        if (why)
            *why = QString::fromLatin1(reason);
        return std::nullopt;
    };
    if (e.listKind == 13)
        return refuse("a recipe list's rows are not in a file the report program can read");
    if (e.listKind < 12 || e.listKind > 15 || e.dataFile.isEmpty())
        return refuse("no list selected");
    exporting::ExportRequest r;
    r.mode = e.mode == QLatin1Char('P') ? exporting::Mode::ListReport : exporting::Mode::Sheet;
    r.languageDigit = e.languageDigit == 0 ? 0 : 1;
    r.title = e.title.toStdString();
    r.dataFile = e.dataFile.toStdString();
    for (const PageListExport::Column& c : e.columns)
        r.columns.push_back({c.colour, c.width, c.caption.toStdString()});
    if (e.listKind == 12) {
        r.listType = "3";
        r.bufferNumber = e.buffer >= 1 && e.buffer <= records::kBufferCount ? 12 + e.buffer : 0;
        r.bufferFile = r.dataFile;
        for (const QString& p : e.parameters)
            r.definitions.push_back(p.toStdString());
    } else {
        r.listType = "2";
    }
    return r;
}

} // namespace tarvo
