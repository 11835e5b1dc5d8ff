/*
 * Turns the emulation tabs' values into typed word-frame messages and type-1 files. Tick first
 * applies the auto-increment and the row-add interval counting, then builds at most one output
 * from the selected tab. One-shot send flags are cleared when used, while the word and bit tabs go
 * on sending each tick. CurveReply holds curveBusy meanwhile, so Tick does nothing.
 */
#include "file_server/core/panel_emulation.h"

#include "platform/core/gbk_text.h"

#include <QDir>
#include <QSaveFile>

namespace tarvo::relmont {
namespace {

// Adds 1 to the number on a line of the memo (a line that is no number counts as 0).
void CountUp(QStringList& lines, int line)
{
    if (line < 0 || line >= lines.size())
        return;
    bool ok = false;
    const qint64 n = lines[line].trimmed().toLongLong(&ok);
    lines[line] = QString::number((ok ? n : 0) + 1);
}

} // namespace

const QStringList& FileKindItems()
{
    // The order matches the prefixes in BuildFile: position 0 is the memo kind and position 5 the
    // curve kind.
    static const QStringList items{QStringLiteral("备忘录"),   QStringLiteral("历史资料"), QStringLiteral("配方资料"),
                                   QStringLiteral("报警记录"), QStringLiteral("修改记录"), QStringLiteral("曲线数据")};
    return items;
}

const QStringList& ListKindItems()
{
    static const QStringList items{QStringLiteral("配方资料"), QStringLiteral("历史资料"), QStringLiteral("报警记录"),
                                   QStringLiteral("修改记录")};
    return items;
}

const QStringList& CurveSampleLines()
{
    static const QStringList lines = [] {
        QStringList l;
        // Kept as text so the memo shows them as typed; "08" still parses as 8 when BuildFile
        // writes the curve.
        for (const char* n : {"08", "03", "25", "12", "25", "38", "10", "111", "150", "444", "333", "666", "555",
                              "888", "777", "555", "1", "222", "333", "44", "555", "66", "777", "88", "999", "55",
                              "22", "333", "355", "500", "339", "252", "295", "511", "666", "555", "999"})
            l << QString::fromLatin1(n);
        return l;
    }();
    return lines;
}

namespace {

// A list's page and id as they travel: one word.
std::uint16_t PageAndId(int page, int id) { return static_cast<std::uint16_t>(page * 256 + id); }

} // namespace

wire::Bytes BuildTimePulseMessage(int page, int id, int hour, int minute)
{
    // Page and id share one word, with the page in the high byte: page 15, id 1 gives 15*256+1 =
    // 3841.
    return wire::BuildTimePulse(PageAndId(page, id), static_cast<std::uint16_t>(hour),
                                static_cast<std::uint16_t>(minute));
}

wire::Bytes BuildRegisterMessage(std::uint16_t command, int link, int kind, int start,
                                 const std::vector<std::uint16_t>& data)
{
    // Link and kind share the area word, eight kinds per link: link 1, kind 2 gives area 10.
    const auto area = static_cast<std::uint16_t>(link * 8 + kind);
    const auto address = static_cast<std::uint16_t>(start);
    return command == wire::Cmd::BitBlock ? wire::BuildBitBlock(area, address, data)
                                          : wire::BuildWordBlock(area, address, data);
}

wire::Bytes BuildRowDeleteMessage(int listKind, int page, int listId, std::uint32_t rowId)
{
    return wire::BuildListRowDelete(static_cast<std::uint16_t>(listKind), PageAndId(page, listId), rowId);
}

wire::Bytes BuildRowAddMessage(int listKind, int page, int listId, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return wire::BuildListRowAdd(static_cast<std::uint16_t>(listKind), PageAndId(page, listId),
                                 std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                           std::size_t(bytes.size())));
}

wire::Bytes BuildListClearMessage(int listKind, int page, int listId)
{
    return wire::BuildListClear(static_cast<std::uint16_t>(listKind), PageAndId(page, listId));
}

PanelEmulation::PanelEmulation()
{
    values.memo2 = {QStringLiteral("备忘录"), QStringLiteral("메모 내용을 여기에 씁니다"),
                    QStringLiteral("یادداشت را اینجا بنویسید")};
}

void PanelEmulation::BitBtn2Click()
{
    const QByteArray bytes = platform::ToGbk(values.chrText);
    // Bytes pair up into words, rounded up, and at most six words are filled: 3 bytes give (3+1)/2
    // = 2 words, while 20 bytes stop at D6 and the rest is dropped.
    const int n = std::min<int>(int((bytes.size() + 1) / 2), int(values.words.size()));
    for (int i = 0; i < n; ++i) {
        const int low = std::uint8_t(bytes[2 * i]);
        const int high = 2 * i + 1 < bytes.size() ? std::uint8_t(bytes[2 * i + 1]) : 0;
        values.words[std::size_t(i)] = low | (high << 8);
    }
}

void PanelEmulation::ComboBox1Change()
{
    // Only the curve kind refills the memo, replacing its text; other kinds leave it as it is.
    if (values.fileKind == kFileKindCurve)
        values.memo2 = CurveSampleLines();
}

std::optional<EmulationOutput> PanelEmulation::Tick()
{
    if (curveBusy)
        return std::nullopt;
    EmulationValues& v = values;
    if (v.autoIncrement)
        for (int& d : v.words)
            d = std::min(d + 1, 65535);
    if (v.sendRowAdd) {
        ++rowAddTicks_;
        // The interval is in milliseconds and each tick counts 100, so an interval of 1000 arms a
        // row every 10 ticks; an interval of 0 or less arms one on each tick.
        if (rowAddTicks_ * 100 >= v.addInterval) {
            rowAddTicks_ = 0;
            rowAddArmed_ = true;
            CountUp(v.memo3, 1);
            CountUp(v.memo3, v.addCounterLine + 1);
        }
    }
    EmulationOutput out;
    switch (v.tab) {
    case TabFile:
        if (!v.sendFile)
            return std::nullopt;
        v.sendFile = false;
        if (auto path = BuildFile(fileFolder)) {
            out.file = *path;
            return out;
        }
        return std::nullopt;
    case TabTimePulse:
        if (!v.sendTimePulse)
            return std::nullopt;
        v.sendTimePulse = false;
        out.words = BuildTimePulseMessage(v.pulsePage, v.pulseId, v.pulseHour, v.pulseMinute);
        return out;
    case TabWords: {
        if (!v.sendWords)
            return std::nullopt;
        std::vector<std::uint16_t> data;
        // The count is held to 1..6, so a count of 0 still sends D1 and a count of 9 sends six
        // words. The flag stays set, so the block goes out on every tick while this tab is shown.
        for (int i = 0; i < std::clamp(v.wordCount, 1, 6); ++i)
            data.push_back(std::uint16_t(v.words[std::size_t(i)]));
        out.words = BuildRegisterMessage(wire::Cmd::WordBlock, v.wordLink, v.wordKind, v.wordStart, data);
        return out;
    }
    case TabBits: {
        if (!v.sendBits)
            return std::nullopt;
        std::vector<std::uint16_t> data;
        for (int i = 0; i < std::clamp(v.bitCount, 1, 6); ++i)
            data.push_back(v.bits[std::size_t(i)] ? 1 : 0);
        out.words = BuildRegisterMessage(wire::Cmd::BitBlock, v.bitLink, v.bitKind, v.bitStart, data);
        return out;
    }
    case TabRowDelete:
        if (!v.sendRowDelete)
            return std::nullopt;
        v.sendRowDelete = false;
        out.words = BuildRowDeleteMessage(v.deleteListKind, v.deletePage, v.deleteListId, std::uint32_t(v.deleteRowId));
        return out;
    case TabRowAdd:
        // An armed row waits until its tab is selected.
        if (!rowAddArmed_)
            return std::nullopt;
        // Only one row is sent however many intervals have passed, since arming just sets a flag.
        rowAddArmed_ = false;
        // The memo lines are joined with CR LF into one text, so the default memo sends its five
        // lines as one row.
        out.words = BuildRowAddMessage(v.addListKind, v.addPage, v.addListId, v.memo3.join(QStringLiteral("\r\n")));
        return out;
    case TabListClear:
        if (!v.sendListClear)
            return std::nullopt;
        v.sendListClear = false;
        out.words = BuildListClearMessage(v.clearListKind, v.clearPage, v.clearListId);
        return out;
    default:
        return std::nullopt;
    }
}

std::optional<QString> PanelEmulation::BuildFile(const QString& folder)
{
    static const char* const prefixes[] = {"BW_", "LS_", "PF_", "BJ_", "XG_", "QX_"};
    const EmulationValues& v = values;
    // An out-of-range kind is clamped: -1 builds a memo file and 9 builds a curve file.
    const int kind = std::clamp(v.fileKind, 0, 5);
    QString name = QString::fromLatin1(prefixes[kind]);
    // Memo names carry only the id, e.g. BW_0.txt; other kinds carry page and id, so page 1, id 0
    // of the curve kind gives QX_1_0.Dat.
    if (kind == kFileKindMemo)
        name += QString::number(v.fileId) + QStringLiteral(".txt");
    else
        name += QStringLiteral("%1_%2").arg(v.filePage).arg(v.fileId) +
                (kind == kFileKindCurve ? QStringLiteral(".Dat") : QStringLiteral(".txt"));
    QByteArray content;
    if (kind == kFileKindCurve) {
        for (const QString& line : v.memo2) {
            bool ok = false;
            const int n = line.trimmed().toInt(&ok);
            // Each line must be an integer that fits 16 bits, signed or unsigned, and an empty
            // line fails. Each value is stored low byte first, so -1 becomes FF FF and 300 becomes
            // 2C 01.
            if (!ok || n < -32768 || n > 65535) {
                if (onError)
                    onError(QStringLiteral("'%1' is not a valid integer value").arg(line));
                return std::nullopt;
            }
            content.append(char(n & 0xFF));
            content.append(char((n >> 8) & 0xFF));
        }
    } else {
        const QString text = v.memo2.join(QStringLiteral("\r\n"));
        // Text files start with FF FE and hold each UTF-16 code unit low byte first.
        content.append(char(0xFF));
        content.append(char(0xFE));
        for (QChar c : text) {
            content.append(char(c.unicode() & 0xFF));
            content.append(char(c.unicode() >> 8));
        }
    }
    const QString path = QDir(folder).filePath(name);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        if (onError)
            onError(QStringLiteral("%1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    return path;
}

wire::Bytes PanelEmulation::CurveReply(const std::array<std::uint16_t, 8>& request, const QDateTime& now,
                                       const std::function<int()>& random)
{
    curveBusy = true;
    const int c = request[0];
    const int n = std::min<int>(request[2], kMaxCurvePoints);
    // A channel of 1 to 3 stores request word 3 into D1..D3, and that value becomes the spin; any
    // other channel gives spin 0.
    if (c >= 1 && c <= 3)
        values.words[std::size_t(c - 1)] = request[3];
    const int spin = c >= 1 && c <= 3 ? values.words[std::size_t(c - 1)] : 0;
    const QDate d = now.date();
    const QTime t = now.time();
    const std::array<std::uint16_t, 6> time{
        std::uint16_t(d.year()), std::uint16_t(d.month()),  std::uint16_t(d.day()),
        std::uint16_t(t.hour()), std::uint16_t(t.minute()), std::uint16_t(t.second())};
    std::vector<std::uint16_t> series1, series2, series3;
    for (int i = 1; i <= n; ++i)
        series1.push_back(std::uint16_t(i < n / 2 ? spin : random()));
    // Series 2 and 3 stay flat at spin+100 and spin+200, wrapping past 65535 in the 16-bit cast.
    series2.assign(std::size_t(n), std::uint16_t(spin + 100));
    series3.assign(std::size_t(n), std::uint16_t(spin + 200));
    curveBusy = false;
    return wire::BuildCurveData(std::uint16_t(c), time, kCurveIntervalMs, series1, series2, series3);
}

} // namespace tarvo::relmont
