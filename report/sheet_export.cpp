#include "report/sheet_export.h"

#include "xlsx/xlsx_writer.h"

#include <algorithm>

namespace tarvo::report {
namespace {

constexpr std::int64_t kChunk = 4096;

std::string Utf8(const QString& text) { return text.toStdString(); }

// The last n characters (all of them when n is 0).
QString LastChars(const QString& text, int n) { return n > 0 && text.size() > n ? text.right(n) : text; }

} // namespace

QString ZeroPadLeft(QString text, int n)
{
    if (text.startsWith('-'))
        text.remove(0, 1);
    return text.size() < n ? QString(n - text.size(), QLatin1Char('0')) + text : text;
}

QString InsertDecimalPoint(const QString& text, int d)
{
    if (d < 0 || d > 9)
        return text;
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok)
        return text;
    if (d == 0)
        return QString::number(v);
    qint64 scale = 1;
    for (int i = 0; i < d; ++i)
        scale *= 10;
    QString out = QString::number(v / scale) + '.' + ZeroPadLeft(QString::number(v % scale), d);
    if (v < 0 && !out.startsWith('-'))
        out.prepend('-');
    return out;
}

BufferColumns ReadColumnDefinitions(const std::vector<std::string>& definitions)
{
    auto definition = [&definitions](int k) -> std::string_view {
        return std::size_t(k - 1) < definitions.size() ? std::string_view(definitions[std::size_t(k - 1)])
                                                        : std::string_view();
    };
    BufferColumns columns;
    const std::string_view first = definition(5);
    columns.joined = first.size() >= 13 && first[12] == '1';
    columns.joinMode = int(exporting::HexSubValue(first, 1, 1));
    for (int c = 2; c <= exporting::kMaxColumns; ++c) {
        const std::string_view d = definition(3 * c + 2);
        if (d.size() < 20 || d[19] != '1')
            continue;
        columns.dataColumns.push_back({int(exporting::HexSubValue(d, 1, 4)), exporting::HexSubValue(d, 5, 1) != 0,
                                 int(exporting::HexSubValue(d, 6, 1)), int(exporting::HexSubValue(d, 7, 1)),
                                 int(exporting::HexSubValue(d, 8, 1))});
    }
    return columns;
}

QString JoinedText(const QString& date, const QString& time, int joinMode)
{
    switch (joinMode) {
    case 0: return time;
    case 2: return date + ' ' + time;
    case 3: return date + '-' + time;
    case 4: return date + '/' + time;
    case 5: return date + QStringLiteral("  ") + time;
    default: return date;
    }
}

QString FormatColumn(const ColumnSlot& slot, const std::array<std::uint16_t, records::kRecordWords>& words,
                     int sheetColumn)
{
    const int last = slot.field + (slot.wide ? 1 : 0);
    if (slot.field < 0 || last >= records::kRecordWords)
        return {};
    const std::uint32_t v = words[std::size_t(slot.field)] +
                            (slot.wide ? std::uint32_t(words[std::size_t(slot.field) + 1]) << 16 : 0u);
    if (sheetColumn == 3)
        return kStateTexts[int(v % 5)];
    if (sheetColumn == 4)
        return kOnOffTexts[int(v % 2)];
    switch (slot.format) {
    case 0: return InsertDecimalPoint(LastChars(QString::number(v), slot.digits), slot.decimals);
    case 1: {
        const qint64 s = slot.wide ? qint64(std::int32_t(v)) : qint64(std::int16_t(std::uint16_t(v)));
        const QString cut = InsertDecimalPoint(LastChars(QString::number(s < 0 ? -s : s), slot.digits), slot.decimals);
        return s < 0 ? '-' + cut : cut;
    }
    case 2: return LastChars(QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper(), slot.digits);
    default: return {};
    }
}

SheetResult WriteSheet(const QString& path, const exporting::ExportRequest& request, const QString& title,
                       const SheetOptions& options, RecordSource& source,
                       const std::function<void(std::int64_t)>& count,
                       const std::function<void(std::int64_t, std::int64_t)>& progress)
{
    SheetResult result;
    const auto records = source.count();
    if (!records) {
        result.status = SheetResult::Status::SourceFailed;
        result.error = source.error();
        return result;
    }
    result.records = *records;
    if (count)
        count(*records);

    const int n = std::max(1, int(std::min<std::size_t>(request.columns.size(), exporting::kMaxColumns)));
    const std::uint32_t dataRgb = xlsx::RgbFromBgr(options.dataColour);
    xlsx::XlsxWriter sheet(Utf8(path));

    // Title, captions and widths.
    sheet.SetRowHeight(0, options.titleSize + 10);
    sheet.Merge(0, 0, 0, n - 1, Utf8(title),
                {.fontName = "楷体_GB2312", .fontSize = double(options.titleSize), .bold = true,
                 .horizontal = xlsx::Align::Centre, .verticalCentre = true});
    sheet.SetRowHeight(1, options.dataSize + 8);
    for (int c = 0; c < n; ++c) {
        const exporting::Column column =
            std::size_t(c) < request.columns.size() ? request.columns[std::size_t(c)] : exporting::Column{};
        sheet.SetColumnWidth(c, c, column.width / 10);
        sheet.WriteString(1, c, column.caption,
                          {.fontSize = double(options.dataSize),
                           .colour = options.columnColours ? xlsx::RgbFromBgr(column.colour) : dataRgb,
                           .horizontal = xlsx::Align::Centre, .verticalCentre = true, .border = true});
    }
    if (!sheet.Ok()) {
        result.status = SheetResult::Status::SetupFailed;
        result.error = QString::fromStdString(sheet.Error());
        return result;
    }

    // Rows.
    const bool formatted = request.FormattedBuffer() != 0 && source.kind() == records::FileKind::Buffer;
    const BufferColumns layout = formatted ? ReadColumnDefinitions(request.definitions) : BufferColumns{};
    const xlsx::CellStyle data{.fontSize = double(options.dataSize), .colour = dataRgb,
                               .horizontal = xlsx::Align::Centre, .verticalCentre = true, .border = true};
    int row = 2;
    for (std::int64_t first = 0; first < *records; first += kChunk) {
        const auto chunk = source.read(first, std::min(kChunk, *records - first));
        if (!chunk) {
            result.status = SheetResult::Status::RowsFailed;
            result.error = source.error();
            return result;
        }
        for (const RecordSource::Record& record : *chunk) {
            if (formatted) {
                int c = 0;
                if (layout.joined)
                    sheet.WriteString(row, c++,
                                      Utf8(JoinedText(record.fields.value(0).toString(),
                                                      record.fields.value(1).toString(), layout.joinMode)),
                                      data);
                for (const ColumnSlot& slot : layout.dataColumns) {
                    if (c >= n)
                        break;
                    sheet.WriteString(row, c, Utf8(FormatColumn(slot, record.words, c + 1)), data);
                    ++c;
                }
                for (; c < n; ++c)
                    sheet.WriteBlank(row, c, data);
            } else {
                for (int c = 0; c < n; ++c) {
                    const QVariant field = record.fields.value(c);
                    if (field.typeId() == QMetaType::Int)
                        sheet.WriteNumber(row, c, field.toInt(), data);
                    else
                        sheet.WriteString(row, c, Utf8(field.toString()), data);
                }
            }
            ++row;
        }
        if (progress)
            progress(row - 2, *records);
        if (chunk->empty())
            break;
    }
    if (!sheet.Close()) {
        result.status = SheetResult::Status::RowsFailed;
        result.error = QString::fromStdString(sheet.Error());
        return result;
    }
    result.records = row - 2;
    result.status = SheetResult::Status::Written;
    return result;
}

} // namespace tarvo::report
