/*
 * Implements AnnalBuffer's record buffers and alarm history. Timer1Timer runs each second and
 * checks every enabled definition for a rising trigger bit or an elapsed period; when one is due
 * it calls AnnalsBuffer_Append, which snapshots register words from area 0 and hands the record to
 * Store. Store appends through RecordFile unless records are already kept behind another program's
 * lock; then the new record queues behind them, and WriteKept drains the queue in order. Published
 * counts go into system-area words and main-window messages for the page's lists. The readers
 * decode single records or trend pages from the same files, and NoteFile logs each file's problem
 * once until it clears.
 */
#include "runtime/engine/annal_buffer.h"

#include "platform/media/notifier.h"
#include "platform/core/plain_file.h"
#include "protocol/record_list_cells.h"
#include "runtime/engine/number_format.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/tcp_thread.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

namespace tarvo {
namespace {

using records::AppendResult;
using records::FileKind;
using records::RecordFile;

// Things logged once a run, so a bad definition does not fill the log every second.
enum Warning {
    // Warning numbers index warned_: 0..11 bad start per buffer, 12..23 bad trigger bit per
    // buffer, 24 bad trigger address, 25 missing alarm text, all within the 64-bit set.
    kBadStart = 0,                              // + buffer index (12)
    kBadTriggerBit = kBadStart + 12,            // + buffer index (12)
    kBadTriggerAddress = kBadTriggerBit + 12,
    kMissingAlarmText,
};

// RecordFile takes paths as std::string, so the path is converted to the local file-name encoding.
std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString DateString(const records::RecordTime& t) { return QString::fromStdString(records::DateText(t)); }
QString TimeString(const records::RecordTime& t) { return QString::fromStdString(records::TimeText(t)); }

records::RecordTime TimeOf(const QDateTime& now)
{
    const QDate d = now.date();
    const QTime t = now.time();
    return {std::uint16_t(d.year()), std::uint8_t(d.month()), std::uint8_t(d.day()), std::uint8_t(t.hour()),
            std::uint8_t(t.minute()), std::uint8_t(t.second())};
}

bool ValidBuffer(int buffer) { return buffer >= 1 && buffer <= records::kBufferCount; }

// NaN maps to 0, and other values are clamped before the cast because converting an out-of-range
// double to int32 is undefined; e.g. 3e9 becomes 2147483647.
std::int32_t ClampToInt32(double v)
{
    if (std::isnan(v))
        return 0;
    return std::int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}

} // namespace

QDateTime FileWriteTime(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return info.lastModified().toLocalTime();
}

AnnalBuffer::AnnalBuffer(RuntimeContext& context)
    : context_(context), trendRecords_(std::make_unique<std::array<TrendRecord, kTrendRecords>>())
{
    triggerMemories_.fill(0);
}

std::uint16_t AnnalBuffer::SystemWord(int address) const
{
    return context_.registers.get(SystemArea::Area, address);
}

TrendRecord& AnnalBuffer::TrendData(int trend)
{
    // The double modulo maps any trend number, negative included, into 0..20: trend 21 gives 0,
    // trend -1 gives ((-1 % 21) + 21) % 21 = 20.
    return (*trendRecords_)[std::size_t(((trend % kTrendRecords) + kTrendRecords) % kTrendRecords)];
}

void AnnalBuffer::SetDefinitions(const std::array<records::RecordBufferDef, records::kBufferCount>& defs,
                                 bool timerEnabled)
{
    defs_ = defs;
    timerEnabled_ = timerEnabled;
}

void AnnalBuffer::Post(MainMessage message, qintptr wParam, qintptr lParam) const
{
    // The test seam, when set, replaces the context's post box entirely.
    if (post)
        post(message, wParam, lParam);
    else
        context_.mainMessages.Post(message, wParam, lParam);
}

void AnnalBuffer::WarnOnce(int what, const char* text, int value)
{
    // Out-of-range numbers are ignored; a bit once set is never cleared here, so each warning is
    // logged at most once for the object's life.
    if (what < 0 || what >= int(warned_.size()) || warned_.test(std::size_t(what)))
        return;
    warned_.set(std::size_t(what));
    qWarning("record buffers: %s (%d)", text, value);
}

void AnnalBuffer::NoteFile(const records::RecordFile& file)
{
    // In run mode 2 the data folder is the run directory: the copy set aside counts against what it may hold
    // from the servers, in place of the file it was under its name (and of the copy it replaced).
    if (!file.SetAsidePath().empty() && receivedFiles_ &&
        context_.state.DataDirectory == context_.state.RunDirectory + QLatin1Char('/')) {
        const QString path = QFile::decodeName(QByteArray::fromStdString(file.Path()));
        const QString aside = QFile::decodeName(QByteArray::fromStdString(file.SetAsidePath()));
        receivedFiles_->Forget(path);
        receivedFiles_->Record(aside, QFileInfo(aside).size());
    }
    const std::string& problem = file.Problem();
    // A sound result forgets the path, so the same problem is logged again if it comes back later.
    if (problem.empty()) {
        fileProblems_.erase(file.Path());
        return;
    }
    if (file.Held()) {
        // Every list row and every tick would say it again while the lock is held: one line a run.
        if (!heldLogged_) {
            heldLogged_ = true;
            qWarning().noquote() << "record buffers:" << QString::fromStdString(problem)
                                 << "(the lists read nothing and the records are kept meanwhile; said once)";
        }
        return;
    }
    QString text = QString::fromStdString(problem);
    if (!file.SetAsidePath().empty()) {
        // A server may push such a file again and again: one line a name.
        if (!setAsideLogged_.insert(file.Path()).second)
            return;
        text += QStringLiteral(" (a later one under this name replaces the copy without a line)");
    }
    // A path logs again only when its problem text differs from the one logged last.
    std::string& logged = fileProblems_[file.Path()];
    if (logged == problem)
        return;
    logged = problem;
    qWarning().noquote() << "record buffers:" << QFile::decodeName(QByteArray::fromStdString(file.Path())) + ':'
                         << text;
}

QString AnnalBuffer::BufferFilePath(int buffer) const
{
    const QString& folder = context_.state.DataDirectory;
    // Buffers outside 1..12 give an empty path.
    if (!ValidBuffer(buffer))
        return {};
    const records::RecordBufferDef& def = defs_[std::size_t(buffer - 1)];
    // A daily buffer's name is built from three clock words of the system area, so the file
    // written changes when those words change.
    const std::string name =
        def.Daily() ? records::DailyBufferFileName(buffer, SystemWord(SystemArea::Clock + 3),
                                                   SystemWord(SystemArea::Clock + 4), SystemWord(SystemArea::Clock + 5))
                    : records::BufferFileName(buffer);
    return folder + QString::fromLatin1(name.c_str());
}

QString AnnalBuffer::AlarmFilePath() const
{
    return context_.state.DataDirectory + QString::fromLatin1(records::kAlarmFileName);
}

// ---- definitions and the record timer --------------------------------------------------------------------

void AnnalBuffer::LoadExtendDat()
{
    // The timer stays off unless a complete definitions file is read below.
    timerEnabled_ = false;
    const QString path = context_.state.RunDirectory + QStringLiteral("/Extend.bin");
    QByteArray bytes;
    QString why;
    bool missing = false;
    if (!platform::ReadPlainFile(path, bytes, &why, &missing, records::kDefinitionsSize)) {
        if (!missing)
            qWarning().noquote() << path << "cannot be read:" << why;
        return;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    // Only whole definitions are decoded; a trailing partial one is ignored, and the definitions
    // past the last whole one keep what they held.
    const int whole = int(bytes.size()) / records::kDefinitionSize;
    for (int n = 0; n < whole; ++n)
        defs_[std::size_t(n)] = records::RecordBufferDef::Decode(
            std::span<const std::uint8_t, records::kDefinitionSize>(data + n * records::kDefinitionSize,
                                                                    records::kDefinitionSize));
    if (bytes.size() < records::kDefinitionsSize) {
        qWarning().noquote() << path << "holds" << bytes.size() << "of" << records::kDefinitionsSize
                             << "bytes of record buffer definitions; the record buffers stay off";
        return;
    }
    // The timer runs when at least one of the twelve definitions is enabled.
    timerEnabled_ = std::any_of(defs_.begin(), defs_.end(), [](const auto& d) { return d.enabled; });
}

void AnnalBuffer::Timer1Timer()
{
    // Records kept from earlier ticks go first.
    RetryKept();
    // The trigger is a 32-bit value from two consecutive words of area 0, low word first; e.g.
    // words 0x0001 and 0x0002 give 0x00020001.
    const int t = context_.header.triggerWordAddress();
    const WordImage& image = context_.registers;
    const bool triggerValid = image.validRange(0, t, 2);
    const std::uint32_t trigger =
        triggerValid ? std::uint32_t(image.get(0, t)) | (std::uint32_t(image.get(0, t + 1)) << 16) : 0;
    for (int n = 1; n <= records::kBufferCount; ++n) {
        const std::size_t i = std::size_t(n - 1);
        const records::RecordBufferDef& def = defs_[i];
        if (!def.enabled)
            continue;
        if (def.onTrigger) {
            if (!triggerValid) {
                WarnOnce(kBadTriggerAddress, "trigger word address outside register area 0", t);
                continue;
            }
            if (def.triggerBit > 31) {
                WarnOnce(kBadTriggerBit + int(i), "trigger bit above 31, buffer not triggered", n);
                continue;
            }
            // Only a change of the masked bit from 0 to set appends. A bit held set records once,
            // and a bit already set at the first tick records because the memory starts at 0.
            const std::uint32_t x = trigger & (1u << def.triggerBit);
            if (x != triggerMemories_[i]) {
                triggerMemories_[i] = x;
                if (x != 0)
                    AnnalsBuffer_Append(n);
            }
        } else if (++periodCounters_[i] >= def.period) {
            periodCounters_[i] = 0;
            AnnalsBuffer_Append(n);
        }
    }
}

// ---- appending ---------------------------------------------------------------------------------------------

void AnnalBuffer::AnnalsBuffer_Append(int code)
{
    // Example: code 0xA3 names buffer 3, with 0x80 (clear first) and 0x20 (count only) both set.
    const int n = code & 31;
    if (!ValidBuffer(n)) {
        qWarning("record buffers: buffer number %d outside 1..12, nothing done", n);
        return;
    }
    const records::RecordBufferDef& def = defs_[std::size_t(n - 1)];
    const QString path = BufferFilePath(n);
    RecordFile file(Native(path), FileKind::Buffer);

    if (code & 0x80) {
        // On a successful removal, kept records aimed at the removed file are dropped so they do
        // not recreate it.
        if (file.Remove()) {
            // What was kept for the file would have gone with it.
            std::erase_if(kept_, [&](const KeptRecord& r) { return r.path == path; });
        } else {
            platform::Notify().message(QStringLiteral("TARVO"), path + QStringLiteral(" 数据清除失败!"),
                                       platform::BoxIcon::Warning);
        }
    }
    std::int64_t count = 0;
    // Any flag bit makes code 32 or more, so a clear (0x80) never takes a record; it only counts
    // and publishes.
    if (code < 32) {
        // When the record words would fall outside area 0, the call falls back to counting the
        // file.
        if (!context_.registers.validRange(0, def.start, records::kRecordWords)) {
            WarnOnce(kBadStart + n - 1, "record words start outside register area 0, no record taken", n);
            const auto existing = file.EnsureCount();
            NoteFile(file);
            if (!existing)
                return;
            count = *existing;
        } else {
            records::BufferRecord record;
            record.time = TimeOf(Now());
            for (int k = 0; k < records::kRecordWords; ++k)
                record.words[std::size_t(k)] = context_.registers.get(0, def.start + k);
            // A full stop-when-full buffer publishes nothing; a failure is silent.
            static_cast<void>(Store(
                {n, path, FileKind::Buffer, def.maxRecords, def.stopWhenFull, records::EncodeBufferRecord(record)}));
            return;
        }
    } else {
        const auto existing = file.EnsureCount();
        NoteFile(file);
        if (!existing)
            return;
        count = *existing;
    }
    PublishBufferCount(n, count);
}

void AnnalBuffer::Publish(int buffer, std::int64_t count)
{
    // Buffer 0 stands for the alarm file throughout the kept-record path.
    if (buffer == 0)
        PublishAlarmCount(count);
    else
        PublishBufferCount(buffer, count);
}

AnnalBuffer::Stored AnnalBuffer::Store(KeptRecord record)
{
    // While records are kept, a new one never overtakes them. At the bound the oldest is dropped
    // first, then the whole queue is retried and Done is returned only when it drained.
    if (!kept_.empty()) {
        if (kept_.size() >= maxKeptRecords) {
            kept_.pop_front();
            if (!keptDropLogged_) {
                keptDropLogged_ = true;
                qWarning("record buffers: %zu records are kept for the data folder, whose lock another program "
                         "still holds; the oldest kept records give way to new ones",
                         maxKeptRecords);
            }
        }
        kept_.push_back(std::move(record));
        WriteKept();
        // In order: the record is written once nothing is kept any more.
        return kept_.empty() ? Stored::Done : Stored::Kept;
    }
    RecordFile file(Native(record.path), record.kind);
    const records::Bytes& bytes = record.bytes;
    // The file supplies the sequence at write time, and it replaces the first four bytes
    // little-endian: 0x01020304 becomes 04 03 02 01.
    const AppendResult result = file.Append(record.maxRecords, record.stopWhenFull, [&](std::int32_t sequence) {
        records::Bytes b = bytes;
        for (int i = 0; i < 4; ++i)
            b[std::size_t(i)] = std::uint8_t(std::uint32_t(sequence) >> (8 * i));
        return b;
    });
    NoteFile(file);
    // The lock line is logged once until WriteKept sees the folder free again, and recordsKept
    // lets the owner schedule RetryKept.
    if (result.status == AppendResult::Status::Busy) {
        if (!keptLogged_) {
            keptLogged_ = true;
            qWarning().noquote() << "record buffers: another program holds the lock on the data folder"
                                 << context_.state.DataDirectory
                                 << "; records are kept and written in order once it is free";
        }
        kept_.push_back(std::move(record));
        if (recordsKept)
            recordsKept();
        return Stored::Kept;
    }
    // Any other refusal, such as a full stop-when-full buffer, publishes nothing.
    if (result.status != AppendResult::Status::Appended)
        return Stored::NotWritten;
    Publish(record.buffer, result.count);
    return Stored::Done;
}

void AnnalBuffer::WriteKept()
{
    // The newest count of each file written, published once the round ends.
    std::map<int, std::int64_t> counts;
    std::size_t written = 0;
    while (!kept_.empty()) {
        const KeptRecord& record = kept_.front();
        RecordFile file(Native(record.path), record.kind);
        const AppendResult result = file.Append(record.maxRecords, record.stopWhenFull, [&](std::int32_t sequence) {
            records::Bytes b = record.bytes;
            for (int i = 0; i < 4; ++i)
                b[std::size_t(i)] = std::uint8_t(std::uint32_t(sequence) >> (8 * i));
            return b;
        });
        NoteFile(file);
        // A held lock stops the round with the blocked record still at the front, so order is kept
        // for the next try.
        if (result.status == AppendResult::Status::Busy)
            break;
        if (result.status == AppendResult::Status::Appended) {
            counts[record.buffer] = result.count;
            ++written;
        }
        // A record refused for another reason than the lock is removed from the queue and not
        // retried.
        kept_.pop_front();
    }
    // The "free again" line needs at least one record written and an empty queue. Resetting both
    // flags lets a later lock log again.
    if (written > 0 && kept_.empty() && keptLogged_) {
        keptLogged_ = false;
        keptDropLogged_ = false;
        qInfo().noquote() << "record buffers: the data folder's lock is free again; the kept records are written";
    }
    // Each file's count is published once a round, its last value, in ascending buffer order with
    // the alarm file (0) first.
    for (const auto& [buffer, count] : counts)
        Publish(buffer, count);
}

std::size_t AnnalBuffer::RetryKept()
{
    if (!kept_.empty())
        WriteKept();
    return kept_.size();
}

void AnnalBuffer::PublishBufferCount(int buffer, std::int64_t count)
{
    if (countDisplay_)
        countDisplay_->ShowCount(buffer, count);
    // The count is capped to 32 bits and split low word first: 70000 (0x11170) gives words 0x1170
    // and 0x0001.
    const std::uint32_t c = std::uint32_t(std::min<std::int64_t>(count, UINT32_MAX));
    for (const int list : context_.pageLists.buffer) {
        // List numbers index screen objects from kFirstListSlot; a negative list or a slot past
        // the table is skipped.
        const int slot = kFirstListSlot + list;
        if (list < 0 || slot >= kScreenObjectSlots)
            continue;
        const ScreenObject& o = context_.pageModel.Objects[std::size_t(slot)];
        // AreaFormat holds the buffer number less one: AreaFormat 0 shows buffer 1.
        if (o.AreaFormat + 1 != buffer)
            continue;
        if (context_.registers.validRange(SystemArea::Area, o.Address, 2)) {
            context_.registers.set(SystemArea::Area, o.Address, std::uint16_t(c & 0xFFFF));
            context_.registers.set(SystemArea::Area, o.Address + 1, std::uint16_t(c >> 16));
        }
        Post(MainMessage::BufferRecords, qintptr(std::min<std::int64_t>(count, INT_MAX)), list);
    }
}

void AnnalBuffer::Alarm_Append(int number)
{
    RecordFile file(Native(AlarmFilePath()), FileKind::Alarm);
    const ProjectLanguageTexts& texts = context_.texts;
    // With a block length of 100, alarm 5 gives k = 5, and with language word 1 the text line is
    // 100 + 5 = 105; alarm 101 wraps to k = 0.
    const int k = number % (texts.alarmBlockLength() + 1);
    const int offset = alarmTextLanguage_ ? alarmTextLanguage_->AlarmTextOffset()
                                          : texts.alarmBlockLength() * SystemWord(SystemArea::Language);
    const int line = offset + k;
    // Alarm 0, or a text line outside the loaded texts, stores nothing and only counts.
    if (number != 0 && line >= 0 && line < texts.alarmLines().size()) {
        records::AlarmRecord record;
        record.time = TimeOf(Now());
        record.number = std::uint8_t(k);
        record.text = texts.alarmLines().at(line).left(records::kAlarmTextChars).toStdU16String();
        // Done has already published, and Kept publishes when written, so both return; only
        // NotWritten falls through to counting.
        if (Store({0, AlarmFilePath(), FileKind::Alarm, 0, false, records::EncodeAlarmRecord(record)}) !=
            Stored::NotWritten)
            return;
        // The record is lost; the count of what the file holds is still published below.
    } else if (number != 0) {
        WarnOnce(kMissingAlarmText, "an alarm without a text line is not stored", number);
    }
    const auto existing = file.EnsureCount();
    NoteFile(file);
    if (existing)
        PublishAlarmCount(*existing);
}

void AnnalBuffer::Alarm_Clear()
{
    RecordFile file(Native(AlarmFilePath()), FileKind::Alarm);
    // The count is read back and published whether or not the removal succeeded.
    file.Remove();
    const auto count = file.EnsureCount();
    NoteFile(file);
    if (count)
        PublishAlarmCount(*count);
}

void AnnalBuffer::PublishAlarmCount(std::int64_t count)
{
    const int list = context_.pageLists.alarmHistory;
    const int slot = kFirstListSlot + list;
    // Without an alarm history list on the page, nothing is published and the history limit is not
    // applied.
    if (list < 0 || slot >= kScreenObjectSlots)
        return;
    // At 20000 records or more the alarm file is removed and 0 is published, which keeps the count
    // within the one 16-bit word below.
    if (count >= kAlarmHistoryLimit) {
        RecordFile(Native(AlarmFilePath()), FileKind::Alarm).Remove();
        count = 0;
    }
    const ScreenObject& o = context_.pageModel.Objects[std::size_t(slot)];
    if (context_.registers.valid(SystemArea::Area, o.Address))
        context_.registers.set(SystemArea::Area, o.Address, std::uint16_t(count));
    Post(MainMessage::AlarmRecords, qintptr(count), kAlarmListMessageParam);
}

// ---- readers -----------------------------------------------------------------------------------------------

bool AnnalBuffer::Buffer_GetDispInfo(int buffer, std::int64_t index)
{
    // The display fields change only after a successful read, so a failed one leaves the previous
    // record's texts.
    if (!ValidBuffer(buffer))
        return false;
    const RecordFile file(Native(BufferFilePath(buffer)), FileKind::Buffer);
    const auto bytes = file.Read(index);
    NoteFile(file);
    if (!bytes)
        return false;
    const records::BufferRecord record = records::DecodeBufferRecord(*bytes);
    bufferDisp_.date = DateString(record.time);
    bufferDisp_.time = TimeString(record.time);
    bufferDisp_.stamp = record.time;
    bufferDisp_.words = record.words;
    return true;
}

bool AnnalBuffer::Alarm_GetDispInfo(std::int64_t index)
{
    const RecordFile file(Native(AlarmFilePath()), FileKind::Alarm);
    const auto bytes = file.Read(index);
    NoteFile(file);
    if (!bytes)
        return false;
    const records::AlarmRecord record = records::DecodeAlarmRecord(*bytes);
    alarmDisp_.time = QString::fromStdString(records::TimeCellText(record.time));
    alarmDisp_.number = QString::number(record.number);
    alarmDisp_.text = QString::fromStdU16String(record.text);
    return true;
}

void AnnalBuffer::ReadTrendChannels(int trend, int buffer, const std::array<std::int8_t, 5>& fields, int first,
                                    int count, int decimals, int dataType, int cursor)
{
    TrendRecord& t = TrendData(trend);
    // Values 0..14 are cleared before any check, so an invalid buffer or an unreadable file leaves
    // a zero count and a zero cursor.
    std::fill(t.begin(), t.begin() + 15, 0);
    if (!ValidBuffer(buffer))
        return;
    const RecordFile file(Native(BufferFilePath(buffer)), FileKind::Buffer);
    const auto total = file.Count();
    NoteFile(file);
    if (!total)
        return;
    const std::int64_t n = *total;
    t[6] = std::int32_t(std::min<std::int64_t>(n, INT32_MAX));
    // The page is capped at (1001 - 15) / 5 = 197 records, so 15 + 5 × 197 = 1000 values fit the
    // record.
    const int c = std::clamp(count, 0, kMaxTrendPageRecords);
    // On the last page the reading starts one record earlier; the first record is never before record 0.
    const std::int64_t r0 = std::max<std::int64_t>(n >= std::int64_t(first) + c ? first : first - 1, 0);
    const auto range = file.ReadRange(r0, c);
    NoteFile(file);
    if (!range)
        return;
    for (int j = 0; j < int(range->records.size()); ++j) {
        const records::BufferRecord record = records::DecodeBufferRecord(range->records[std::size_t(j)]);
        for (int q = 0; q < 5; ++q) {
            const int f = fields[std::size_t(q)];
            if (f < 0)
                continue;
            // A 32-bit or float channel also reads word f + 1, so its last usable field is one
            // lower than for 16-bit.
            const int lastField = dataType == 0 ? records::kRecordWords - 1 : records::kRecordWords - 2;
            if (f > lastField || dataType < 0 || dataType > 2)
                continue;
            const std::uint32_t low = record.words[std::size_t(f)];
            std::int32_t value = 0;
            if (dataType == 0) {
                // A 16-bit channel is signed: word 0xFFFF gives -1.
                value = std::int16_t(low);
            } else {
                const std::uint32_t bits = low | (std::uint32_t(record.words[std::size_t(f + 1)]) << 16);
                if (dataType == 1) {
                    value = std::int32_t(bits);
                } else {
                    // Decimals below 0 count as 0; a value ScaledFloat gives no result for becomes
                    // 0, and one beyond int32 is clamped.
                    const auto scaled = ScaledFloat(bits, std::max(decimals, 0));
                    value = scaled ? ClampToInt32(double(*scaled)) : 0;
                }
            }
            // Channel q's values take c consecutive slots from 15 + q × c: with c = 20, channel 2
            // of record 3 lands at 15 + 40 + 3 = 58.
            t[std::size_t(15 + q * c + j)] = value;
        }
        // cursor is an index within the page just read, not a record number; a cursor outside it
        // leaves the cursor values zero.
        if (j == cursor) {
            t[0] = record.time.year;
            t[1] = record.time.month;
            t[2] = record.time.day;
            t[3] = record.time.hour;
            t[4] = record.time.minute;
            t[5] = record.time.second;
            for (int q = 0; q < 5; ++q)
                t[std::size_t(10 + q)] = t[std::size_t(15 + q * c + j)];
        }
    }
}

} // namespace tarvo
