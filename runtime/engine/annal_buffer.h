// TARVO's record buffers and alarm history: the twelve buffer definitions of Extend.bin, the 1 s record timer,
// appending, clearing and counting the files in DataDirectory, publishing the counts to the page's lists, the
// record and alarm readers behind the lists and the record buffer window, and the trend reader. Main thread
// only; the file operations themselves (and their locking across runtimes) are protocol/record_buffer_files.
#pragma once

#include "protocol/record_buffer_files.h"
#include "runtime/engine/main_message.h"
#include "runtime/engine/record_buffer_sides.h"
#include "runtime/engine/record_files.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace tarvo {

class ReceivedFiles;
class RuntimeContext;

// The texts a record read leaves for its caller. A failed read leaves them as they were.
struct BufferDisplay {
    QString date;                                        // 2024-01-05
    QString time;                                        // 08:05:09
    records::RecordTime stamp;
    std::array<std::uint16_t, records::kRecordWords> words{};
};
struct AlarmDisplay {
    QString time;     // 2024-01-05/08:05:09
    QString number;   // the stored alarm number in decimal
    QString text;
};

// One LS trend's data: 1,001 values (the trend chart's layout: 0..5 date and time of the cursor record,
// 6 the record count, 10..14 the cursor values, from 15 the channels' values).
inline constexpr int kTrendRecordValues = 1001;
inline constexpr int kTrendRecords = 21;   // trend numbers 1..20; index t mod 21
using TrendRecord = std::array<std::int32_t, kTrendRecordValues>;
// The most records one trend page can take: 15 + 5 c values must fit the record.
inline constexpr int kMaxTrendPageRecords = (kTrendRecordValues - 15) / 5;

// The local date-time of a file's last write; a null date-time when the file is missing or cannot be examined.
QDateTime FileWriteTime(const QString& path);

class AnnalBuffer final : public RecordFiles {
public:
    // The alarm history is held below this many records while a page with an alarm history list shows.
    static constexpr int kAlarmHistoryLimit = 20000;
    // lParam of message 0xCD.
    static constexpr int kAlarmListMessageParam = 14;

    // Records from the images of the context into the files of its data directory, and publishes counts to the
    // lists of its page.
    explicit AnnalBuffer(RuntimeContext& context);

    // Test seams, each optional: the PC clock, and main-window messages (the context's post box unless set).
    std::function<QDateTime()> now;
    std::function<void(MainMessage message, qintptr wParam, qintptr lParam)> post;
    // Told when a record is kept because another program holds the data folder's lock (see RetryKept).
    std::function<void()> recordsKept;

    // A record or alarm that another program's lock on the data folder keeps out of its file is kept, with the
    // time and words of the moment it was taken, and written before any later one, in the order taken: at the
    // next record tick, the next record or alarm, or RetryKept. At most kMaxKeptRecords are kept; beyond them the
    // oldest gives way (one log line).
    static constexpr std::size_t kMaxKeptRecords = 86400;
    std::size_t maxKeptRecords = kMaxKeptRecords;   // tests lower it
    // Writes the kept records while the folder's lock is to be had. The number still kept.
    std::size_t RetryKept();
    std::size_t KeptRecords() const { return kept_.size(); }

    // Where a file set aside for its new one (a file of other bytes under a record file's name) is counted: in
    // run mode 2 the data folder is the run directory, which holds what the servers send within a bound. The one
    // copy set aside under a name replaces the one before, and counts in place of the file it was.
    void SetReceivedFiles(ReceivedFiles* files) { receivedFiles_ = files; }

    // The alarm texts' language: the cycle's, fixed when it built the page shown; without it the project
    // language of the system area now.
    void SetAlarmTextLanguage(const AlarmTextLanguage* language) { alarmTextLanguage_ = language; }
    // The record buffer window's count display (it shows only while visible); without it no count is shown.
    void SetCountDisplay(RecordCountDisplay* display) { countDisplay_ = display; }

    // After every project load: the definitions of RunDirectory/Extend.bin; the record timer runs when one of
    // them is enabled. A missing file keeps the definitions in memory, a short one replaces those it holds;
    // either way the timer stays off.
    void LoadExtendDat();
    bool TimerEnabled() const { return timerEnabled_; }
    const std::array<records::RecordBufferDef, records::kBufferCount>& Definitions() const { return defs_; }
    void SetDefinitions(const std::array<records::RecordBufferDef, records::kBufferCount>& defs, bool timerEnabled);

    // The 1 s record timer.
    void Timer1Timer();

    // RecordFiles. code: bits 0..4 the buffer (1..12); 0x20 only counts and publishes; 0x80 clears first.
    void AnnalsBuffer_Append(int code) override;
    // number 0 only counts and publishes; any other number is an alarm.
    void Alarm_Append(int number) override;
    void Alarm_Clear() override;

    // Record index (from 0) of buffer 1..12, or of the alarm file, into the display texts. False when nothing
    // was read (the texts keep what they had).
    bool Buffer_GetDispInfo(int buffer, std::int64_t index);
    bool Alarm_GetDispInfo(std::int64_t index);
    const BufferDisplay& BufferDisp() const { return bufferDisp_; }
    const AlarmDisplay& AlarmDisp() const { return alarmDisp_; }

    // One page of an LS trend: trend 1..20, buffer 1..12, five channel fields (word offsets; -1 = unused),
    // first record, record count, decimals, data type (0 16-bit, 1 32-bit, 2 float), cursor index.
    void ReadTrendChannels(int trend, int buffer, const std::array<std::int8_t, 5>& fields, int first, int count,
                           int decimals, int dataType, int cursor);
    // The record ReadTrendChannels fills for a trend (index trend mod 21).
    TrendRecord& TrendData(int trend);

    // The file a buffer writes now (a daily buffer's name follows the clock words) and the alarm file.
    QString BufferFilePath(int buffer) const;
    QString AlarmFilePath() const;

private:
    QDateTime Now() const { return now ? now() : QDateTime::currentDateTime(); }
    void Post(MainMessage message, qintptr wParam, qintptr lParam) const;
    void PublishBufferCount(int buffer, std::int64_t count);
    void PublishAlarmCount(std::int64_t count);
    void WarnOnce(int what, const char* text, int value);
    // Logs what the last operation on the file refused or mended, once until the file is found sound again: a
    // list reads a refused file at every row and every refresh. A copy it set aside is counted against the run
    // directory's bound.
    void NoteFile(const records::RecordFile& file);

    // A record as taken, its sequence written when it reaches its file.
    struct KeptRecord {
        int buffer = 0;   // 1..12, or 0 for the alarm file
        QString path;
        records::FileKind kind = records::FileKind::Buffer;
        std::int64_t maxRecords = 0;
        bool stopWhenFull = false;
        records::Bytes bytes;
    };
    // Writes the record behind any kept before it; keeps it when the folder's lock is held. Done: written and
    // its count published (or, behind others, written with them); NotWritten: a full stop-when-full buffer or a
    // failure.
    enum class Stored { Done, Kept, NotWritten };
    [[nodiscard]] Stored Store(KeptRecord record);
    // Writes kept records in order until the folder's lock is held; publishes the counts of the files written.
    void WriteKept();
    void Publish(int buffer, std::int64_t count);

    std::uint16_t SystemWord(int address) const;

    RuntimeContext& context_;
    const AlarmTextLanguage* alarmTextLanguage_ = nullptr;
    RecordCountDisplay* countDisplay_ = nullptr;
    std::array<records::RecordBufferDef, records::kBufferCount> defs_{};
    bool timerEnabled_ = false;
    std::array<std::int32_t, records::kBufferCount> periodCounters_{};
    std::array<std::uint32_t, records::kBufferCount> triggerMemories_{};
    BufferDisplay bufferDisp_;
    AlarmDisplay alarmDisp_;
    std::bitset<64> warned_;
    std::map<std::string, std::string> fileProblems_;   // path -> the problem logged last
    std::set<std::string> setAsideLogged_;              // paths whose file moved aside has been logged
    std::deque<KeptRecord> kept_;
    bool keptLogged_ = false;
    bool heldLogged_ = false;
    bool keptDropLogged_ = false;
    ReceivedFiles* receivedFiles_ = nullptr;
    std::unique_ptr<std::array<TrendRecord, kTrendRecords>> trendRecords_;
};

} // namespace tarvo
