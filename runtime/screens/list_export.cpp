#include "runtime/screens/list_export.h"

#include "protocol/record_list_cells.h"
#include "runtime/core/export_hand_over.h"

#include <QDebug>

namespace tarvo {
namespace {

// A parameter text's bytes (one character each) with every byte that is not printable ASCII made "?": each field
// keeps its place, and a field that held such a byte still reads as no hexadecimal number.
std::string AsciiInPlace(const QString& text)
{
    std::string out;
    out.reserve(std::size_t(text.size()));
    for (const QChar c : text)
        out += c.unicode() >= 0x20 && c.unicode() < 0x7F ? char(c.unicode()) : '?';
    return out;
}

} // namespace

std::optional<exporting::ExportRequest> PageListRequest(const PageListExport& e, QString* why)
{
    const QString verb = e.mode == QLatin1Char('P') ? QStringLiteral("打印") : QStringLiteral("输出");
    auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (e.listKind == 13)
        return refuse(QStringLiteral("配方列表的数据不在记录文件中,不能") + verb + QStringLiteral(" ！"));
    if (e.listKind < 12 || e.listKind > 15)
        return refuse(QStringLiteral("没有选中数据列表,请先点击要") + verb + QStringLiteral("的列表 ！"));
    if (e.dataFile.isEmpty() || (e.listKind == 12 && (e.buffer < 1 || e.buffer > records::kBufferCount)))
        return refuse(QStringLiteral("该列表没有记录文件,不能") + verb + QStringLiteral(" ！"));
    exporting::ExportRequest r;
    r.mode = e.mode == QLatin1Char('P') ? exporting::Mode::ListReport : exporting::Mode::Sheet;
    r.languageDigit = e.languageDigit == 0 ? 0 : 1;
    r.title = e.title.toStdString();
    r.dataFile = e.dataFile.toStdString();
    for (const PageListExport::Column& c : e.columns)
        r.columns.push_back({c.colour, c.width, c.caption.toStdString()});
    if (e.listKind == 12) {
        // The column definitions go over as they stand, byte for byte in place, so the report program reads the
        // list's columns exactly as the list did; any other parameter text stays behind.
        // Assigned as a string made first: GCC 12 at -O3 takes the in-place copy of a one-character literal into
        // the default's storage for an overlapping one (-Wrestrict).
        r.listType = std::string("3");
        r.bufferNumber = exporting::kFirstBufferNumber - 1 + e.buffer;
        r.bufferFile = r.dataFile;
        for (int k = 1; k <= records::kListParameters; ++k)
            r.definitions.push_back(records::IsColumnDefinition(k) ? AsciiInPlace(e.parameters.value(k - 1))
                                                                   : std::string());
    } else {
        r.listType = std::string("2");
    }
    return r;
}

void HandOverPageList(const PageListExport& e)
{
    QString why;
    if (const auto request = PageListRequest(e, &why))
        HandOverExport(*request);
    else
        qWarning().noquote() << "data list export: nothing handed over:" << why;
}

} // namespace tarvo
