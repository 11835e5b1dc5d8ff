/*
 * Builds the word-framed messages and the files that an emulated panel sends, all driven by values
 * held in PanelEmulation. Words collects 16-bit words and serialises them with a trailing check
 * word. Each call to Tick first advances the shared counters. It then looks only at the selected
 * tab and returns at most one output: a written file path from BuildFile, or message bytes from
 * one of the Build*Message helpers. CurveReply answers a curve request on demand and sets
 * curveBusy while it runs, so Tick produces nothing in the meantime.
 */
#include "file_server/panel_emulation.h"

#include "platform/gbk_text.h"

#include <QDir>
#include <QSaveFile>

namespace tarvo::relmont {
namespace {

// Holds a message as 16-bit words; withCheck appends wire::CheckWord over all words so far and
// flattens every word low byte first, so 0x1234 becomes 0x34, 0x12.
class Words {
public:
    // The cast keeps only the low 16 bits, so -1 is stored as 0xFFFF and 65536 as 0.
    void add(int w) { words_.push_back(static_cast<std::uint16_t>(w)); }
    wire::Bytes withCheck()
    {
        words_.push_back(wire::CheckWord(words_));
        wire::Bytes out;
        out.reserve(words_.size() * 2);
        for (std::uint16_t w : words_) {
            out.push_back(static_cast<std::uint8_t>(w & 0xFF));
            out.push_back(static_cast<std::uint8_t>(w >> 8));
        }
        return out;
    }

private:
    std::vector<std::uint16_t> words_;
};

// Adds 1 to the number on a line of the memo (a line that is no number counts as 0).
void CountUp(QStringList& lines, int line)
{
    // A line index outside the memo leaves it unchanged, so a memo with too few lines is never
    // extended.
    if (line < 0 || line >= lines.size())
        return;
    bool ok = false;
    const qint64 n = lines[line].trimmed().toLongLong(&ok);
    // For example " 41 " becomes "42", and "abc" becomes "1".
    lines[line] = QString::number((ok ? n : 0) + 1);
}

} // namespace

// Six labels, as many as the file-name prefixes that BuildFile picks by its clamped file kind; the
// list is built once, on first use.
const QStringList& FileKindItems()
{
    static const QStringList items{QStringLiteral("备忘录"),   QStringLiteral("历史资料"), QStringLiteral("配方资料"),
                                   QStringLiteral("报警记录"), QStringLiteral("修改记录"), QStringLiteral("曲线数据")};
    return items;
}

// Four labels, built once as a function-local static.
const QStringList& ListKindItems()
{
    static const QStringList items{QStringLiteral("配方资料"), QStringLiteral("历史资料"), QStringLiteral("报警记录"),
                                   QStringLiteral("修改记录")};
    return items;
}

// The fixed sample lines that ComboBox1Change loads for the curve kind; BuildFile parses them as
// decimal, so "08" is read as 8.
const QStringList& CurveSampleLines()
{
    static const QStringList lines = [] {
        QStringList l;
        for (const char* n : {"08", "03", "25", "12", "25", "38", "10", "111", "150", "444", "333", "666", "555",
                              "888", "777", "555", "1", "222", "333", "44", "555", "66", "777", "88", "999", "55",
                              "22", "333", "355", "500", "339", "252", "295", "511", "666", "555", "999"})
            l << QString::fromLatin1(n);
        return l;
    }();
    return lines;
}

// Word layout is 2, page in the high byte with id in the low byte, hour, minute, check; page 1 and
// id 3 give 259 (0x0103).
wire::Bytes BuildTimePulseMessage(int page, int id, int hour, int minute)
{
    Words w;
    w.add(2);
    // An id above 255 spills into the page byte, and the sum is truncated to 16 bits.
    w.add(page * 256 + id);
    w.add(hour);
    w.add(minute);
    return w.withCheck();
}

// Word layout is type, link*8+kind, the data count, start, the data words, then the check; link 2
// and kind 5 give 21.
wire::Bytes BuildRegisterMessage(std::uint16_t type, int link, int kind, int start, const std::vector<std::uint16_t>& data)
{
    Words w;
    w.add(type);
    w.add(link * 8 + kind);
    w.add(int(data.size()));
    w.add(start);
    for (std::uint16_t d : data)
        w.add(d);
    return w.withCheck();
}

// Word layout is 5, listKind, page/id, then the row id as its low and high 16-bit halves;
// 0x00012345 is sent as 0x2345, then 0x0001.
wire::Bytes BuildRowDeleteMessage(int listKind, int page, int listId, std::uint32_t rowId)
{
    Words w;
    w.add(5);
    w.add(listKind);
    w.add(page * 256 + listId);
    w.add(int(rowId & 0xFFFF));
    w.add(int(rowId >> 16));
    return w.withCheck();
}

// Type 6 carries the UTF-8 text two bytes per word, low byte first; m is the byte count rounded up
// to whole words, so 5 bytes give 3 words and the last high byte is 0.
wire::Bytes BuildRowAddMessage(int listKind, int page, int listId, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const int m = int((bytes.size() + 1) / 2);
    Words w;
    w.add(6);
    w.add(listKind);
    w.add(page * 256 + listId);
    w.add(m);
    for (int i = 0; i < m; ++i) {
        // The cast to uint8_t keeps bytes above 0x7F from being sign-extended before they are
        // shifted and combined.
        const int low = std::uint8_t(bytes[2 * i]);
        const int high = 2 * i + 1 < bytes.size() ? std::uint8_t(bytes[2 * i + 1]) : 0;
        w.add(low | (high << 8));
    }
    return w.withCheck();
}

// Word layout is 7, listKind, page/id, then the check.
wire::Bytes BuildListClearMessage(int listKind, int page, int listId)
{
    Words w;
    w.add(7);
    w.add(listKind);
    w.add(page * 256 + listId);
    return w.withCheck();
}

PanelEmulation::PanelEmulation()
{
    values.memo2 = {QStringLiteral("备忘录"), QStringLiteral("메모 내용을 여기에 씁니다"),
                    QStringLiteral("یادداشت را اینجا بنویسید")};
}

// Packs the GBK bytes of chrText into values.words the same way row text is packed, but only as
// many words as the array holds: longer text is cut off, and words past the text keep their old
// values.
void PanelEmulation::BitBtn2Click()
{
    const QByteArray bytes = platform::ToGbk(values.chrText);
    const int n = std::min<int>(int((bytes.size() + 1) / 2), int(values.words.size()));
    for (int i = 0; i < n; ++i) {
        const int low = std::uint8_t(bytes[2 * i]);
        const int high = 2 * i + 1 < bytes.size() ? std::uint8_t(bytes[2 * i + 1]) : 0;
        values.words[std::size_t(i)] = low | (high << 8);
    }
}

void PanelEmulation::ComboBox1Change()
{
    // Only the curve kind replaces the memo; switching to any other kind keeps its current lines.
    if (values.fileKind == kFileKindCurve)
        values.memo2 = CurveSampleLines();
}

std::optional<EmulationOutput> PanelEmulation::Tick()
{
    // While CurveReply is building a reply, nothing is produced, and none of the counters below
    // advance either.
    if (curveBusy)
        return std::nullopt;
    EmulationValues& v = values;
    // Every word goes up by one and stops at 65535; this happens on every tick whichever tab is
    // selected.
    if (v.autoIncrement)
        for (int& d : v.words)
            d = std::min(d + 1, 65535);
    if (v.sendRowAdd) {
        ++rowAddTicks_;
        // rowAddTicks_ counts calls; with addInterval 350 the fourth call arms a row (400 ≥ 350)
        // and restarts the count.
        if (rowAddTicks_ * 100 >= v.addInterval) {
            rowAddTicks_ = 0;
            rowAddArmed_ = true;
            CountUp(v.memo3, 1);
            CountUp(v.memo3, v.addCounterLine + 1);
        }
    }
    // The file, time-pulse, row-delete and list-clear flags are one-shot and are cleared when
    // used, while the word and bit flags stay set and resend on every tick.
    EmulationOutput out;
    switch (v.tab) {
    case TabFile:
        if (!v.sendFile)
            return std::nullopt;
        // The flag is cleared before building, so a failed file is not retried on the next tick.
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
        // The count is clamped to 1..6, so at least one word is sent and the index stays within
        // 0..5.
        for (int i = 0; i < std::clamp(v.wordCount, 1, 6); ++i)
            data.push_back(std::uint16_t(v.words[std::size_t(i)]));
        out.words = BuildRegisterMessage(3, v.wordLink, v.wordKind, v.wordStart, data);
        return out;
    }
    case TabBits: {
        if (!v.sendBits)
            return std::nullopt;
        std::vector<std::uint16_t> data;
        for (int i = 0; i < std::clamp(v.bitCount, 1, 6); ++i)
            data.push_back(v.bits[std::size_t(i)] ? 1 : 0);
        out.words = BuildRegisterMessage(4, v.bitLink, v.bitKind, v.bitStart, data);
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
        // Arming again before the row is sent still yields only one row.
        rowAddArmed_ = false;
        // The memo3 lines are joined with CRLF before packing.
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

// The name is the prefix for the clamped kind, then only the id for the memo kind, or page_id
// otherwise; page 2 and id 7 give the prefix plus "2_7.Dat" for curves and "2_7.txt" for the rest.
std::optional<QString> PanelEmulation::BuildFile(const QString& folder)
{
    static const char* const prefixes[] = {"BW_", "LS_", "PF_", "BJ_", "XG_", "QX_"};
    const EmulationValues& v = values;
    const int kind = std::clamp(v.fileKind, 0, 5);
    QString name = QString::fromLatin1(prefixes[kind]);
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
            // Accepting -32768..65535 lets through both signed and unsigned 16-bit values, which
            // are written low byte first, so -1 and 65535 both become FF FF; one bad line reports
            // through onError, if it is set, and no file is written.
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
        // FF FE is the UTF-16 little-endian byte-order mark, followed by each UTF-16 code unit,
        // low byte first.
        content.append(char(0xFF));
        content.append(char(0xFE));
        for (QChar c : text) {
            content.append(char(c.unicode() & 0xFF));
            content.append(char(c.unicode() >> 8));
        }
    }
    const QString path = QDir(folder).filePath(name);
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and puts it in place only on commit, so a failed open,
    // a short write or a failed commit leaves any existing file untouched.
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
    // request[0] is the channel, request[2] the point count capped at kMaxCurvePoints, and for
    // channels 1..3 request[3] is stored in words[c-1] and becomes the base value; any other
    // channel uses base 0.
    const int c = request[0];
    const int n = std::min<int>(request[2], kMaxCurvePoints);
    if (c >= 1 && c <= 3)
        values.words[std::size_t(c - 1)] = request[3];
    const int spin = c >= 1 && c <= 3 ? values.words[std::size_t(c - 1)] : 0;
    Words w;
    w.add(wire::Cmd::CurveData);
    w.add(c);
    // The length counts the six date and time words, 1000 and 0, plus three series of n points; n
    // = 4 gives 20.
    w.add(3 * n + 8);
    const QDate d = now.date();
    const QTime t = now.time();
    for (int x : {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()})
        w.add(x);
    w.add(1000);
    w.add(0);
    // Because i starts at 1, points with i below n/2 use the base and the rest call random; with n
    // = 4 only the first point is the base and three are random.
    for (int i = 1; i <= n; ++i)
        w.add(i < n / 2 ? spin : random());
    // The second and third series are the base plus 100 and plus 200, truncated to 16 bits.
    for (int i = 0; i < n; ++i)
        w.add(spin + 100);
    for (int i = 0; i < n; ++i)
        w.add(spin + 200);
    curveBusy = false;
    return w.withCheck();
}

} // namespace tarvo::relmont
