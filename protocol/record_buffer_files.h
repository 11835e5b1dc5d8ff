// The record buffer files ("Buffer%d.db", "Buffer%d_%.4d%.2d%.2d.db") and the alarm history file "Alarm.db":
// their byte layouts, the record buffer definitions of Extend.bin, and the file operations that TARVO writes
// with and TARVO, Relmont and Tabrix read with. Plain C++ over POSIX files.
//
// A file is a header record followed by fixed-size records (32 bytes in a buffer file, 112 in the alarm file);
// its record count is its size div the record size, less one. Every change to a file is made so that a reader,
// or a writer killed at any moment, finds either the old or the new file: a file is created, repaired or shifted
// by writing a new file beside it and renaming it over the old one, and a record is appended in one write at
// the end. Writers hold an exclusive lock on the folder for the whole operation, so several runtimes sharing
// one data folder never lose a record. No operation waits for that lock without bound: one that another program
// keeps from it does nothing and says so (RecordFile::Held), and the caller tries again later.
//
// A full drop-oldest file must be rewritten whole for every record, since each record moves up one place. To
// keep that to one pass over pages that already exist, the shift is written into the scratch file
// "<name>.new", which then changes places with the file in one rename; the old version stays under the scratch
// name for the next shift (emptied after the first shift, since a file that grew record by record is slow to
// rewrite in place). A reader holds a shared lock on the folder while it reads, and one that keeps a file
// open for longer (a transfer) a shared lock on the file itself; a writer that finds the scratch file so held
// makes a fresh one instead.
//
// A file is only read as records when it is one: a plain file (never a FIFO or a device, which are not even
// waited on), starting with the fixed bytes of the header and at least as long as the header. Anything else under
// the name is refused by the readers. A torn record at the end (a power cut during an append) is left out: the
// readers read the whole records before it, as long as the last of them is one an append wrote last (its
// sequence its index, its time a time of day), which tells such a file from one of the other kind, whose header
// begins alike. The writers mend what they can without losing a record: a file
// shorter than its header (a torn creation) is started again, a torn record at the end is cut off, and anything
// else (a file of other bytes, a FIFO) is moved aside to "<name>.bad" so that a new file begins under the name
// while the old one stays for whoever wants to look at it. One copy is kept a name: the next file moved aside
// replaces it, so no file under the name ever stops the recording or fills the disk.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvo::records {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kHeaderMagic = 0x16E916E9;
inline constexpr int kBufferRecordSize = 32;
inline constexpr int kAlarmRecordSize = 112;
inline constexpr int kRecordWords = 10;          // words s .. s + 9 of register area 0
inline constexpr int kAlarmTextChars = 50;       // UTF-16 characters of an alarm text
inline constexpr int kBufferCount = 12;
inline constexpr int kDefinitionSize = 16;       // one definition in Extend.bin
inline constexpr int kDefinitionsSize = kBufferCount * kDefinitionSize;
// The fixed signature text of every header (20 ASCII characters).
inline constexpr char kSignature[] = "TARVO Record File v1";
static_assert(sizeof(kSignature) == 21);

enum class FileKind { Buffer, Alarm };

// Every operation on a record file holds a lock on its folder (see RecordFile). It waits this long for another
// process's lock, without blocking in the kernel; once such a wait has gone by in vain, the process's further
// operations on that folder only try once, without waiting, until this much later.
inline constexpr int kFolderLockWaitMs = 200;
inline constexpr int kFolderLockRetryMs = 5000;

constexpr int RecordSize(FileKind kind) { return kind == FileKind::Buffer ? kBufferRecordSize : kAlarmRecordSize; }

// The header record that starts every file: read as a record it is dated 2015-08-01 21:30:50.
Bytes FileHeader(FileKind kind);
// The leading bytes of the header that every writer puts there alike: the magic and the date of the header
// record (bytes 0..10; the signature text behind them is each writer's own, and the alarm file's byte 11 is
// reserved).
inline constexpr std::size_t kFixedHeaderBytes = 11;

// Why a file of size bytes that begins with head (its first bytes, at least the fixed ones where the file has
// them) is no record file of the kind: it is shorter than the header, or it does not begin with the header, or a
// torn record at its end (TornBytes) follows no record appended last (judged where head reaches through the last
// whole record; a file with no whole record behind its header and a torn one is refused). Empty when it is one.
std::string RecordFileProblem(FileKind kind, std::span<const std::uint8_t> head, std::int64_t size);
// The bytes of a torn last record in a record file of size bytes: what is left past its whole records.
constexpr std::int64_t TornBytes(FileKind kind, std::int64_t size) { return size % RecordSize(kind); }

struct RecordTime {
    std::uint16_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    bool operator==(const RecordTime&) const = default;
};

struct BufferRecord {
    std::int32_t sequence = 0;   // the number of records in the file before this one when it was written
    RecordTime time;
    std::array<std::uint16_t, kRecordWords> words{};
    bool operator==(const BufferRecord&) const = default;
};

struct AlarmRecord {
    std::int32_t sequence = 0;
    RecordTime time;
    std::uint8_t number = 0;     // the alarm number's low 8 bits
    std::u16string text;         // at most 50 characters are stored
    bool operator==(const AlarmRecord&) const = default;
};

Bytes EncodeBufferRecord(const BufferRecord& record);
// bytes: at least 32 (a shorter span decodes as zeros where it ends).
BufferRecord DecodeBufferRecord(std::span<const std::uint8_t> bytes);
// A text longer than 50 characters keeps its first 50, with no zero character after them.
Bytes EncodeAlarmRecord(const AlarmRecord& record);
// The text runs up to the first zero character, at most 50.
AlarmRecord DecodeAlarmRecord(std::span<const std::uint8_t> bytes);

// One record buffer as the project defines it (Extend.bin bytes 16 (n - 1) .. 16 n - 1).
struct RecordBufferDef {
    bool enabled = false;
    std::uint16_t start = 0;         // a record holds words start .. start + 9 of register area 0
    bool onTrigger = false;          // false: periodic
    std::uint16_t triggerBit = 0;    // 0..31
    std::uint8_t spare = 0;          // kept with the definition, unused
    std::int32_t maxRecords = 0;     // 0: one file a day without limit
    bool stopWhenFull = false;       // with maxRecords > 0: a full file takes no further record
    std::int32_t period = 0;         // seconds, periodic mode

    static RecordBufferDef Decode(std::span<const std::uint8_t, kDefinitionSize> bytes);
    Bytes Encode() const;
    bool Daily() const { return maxRecords == 0; }
    bool operator==(const RecordBufferDef&) const = default;
};

// File names inside the data folder.
std::string BufferFileName(int buffer);                                        // "Buffer3.db"
std::string DailyBufferFileName(int buffer, int year, int month, int day);     // "Buffer3_20240105.db"
inline constexpr char kAlarmFileName[] = "Alarm.db";

struct AppendResult {
    enum class Status {
        Appended,   // the record is in the file
        Full,       // stop-when-full: nothing was written
        Failed,     // the file could not be created, read or written; it is as it was
        Busy,       // another program held the folder's lock all the while: nothing was written
    };
    Status status = Status::Failed;
    std::int64_t count = 0;   // records in the file after the call (unknown after a failure)
};

struct RecordRange {
    std::int64_t fileCount = 0;   // records in the file
    std::vector<Bytes> records;   // the records read, in file order
};

// One record file. Each operation opens the file, does its work and closes it again.
class RecordFile {
public:
    // Called with the scratch file's path when a shift has written it whole, before it takes the file's place
    // (tests stop or kill the writer there).
    using BeforeInstall = std::function<void(const std::string& scratchFile)>;

    RecordFile(std::string path, FileKind kind, BeforeInstall beforeInstall = {});

    const std::string& Path() const { return path_; }

    // Why the last operation refused the file, what it mended in it, or what a reader left out of it (a torn
    // last record; see above); empty when it found the file as it should be, or missing.
    const std::string& Problem() const { return problem_; }
    // The last operation did nothing because another program held the lock on the file's folder for as long as
    // an operation waits for it (kFolderLockWaitMs; after such a wait, the folder's operations only try once for
    // kFolderLockRetryMs). Trying again later does it.
    bool Held() const { return held_; }
    // The path under which the last operation set aside what stood under the file's name, or empty.
    const std::string& SetAsidePath() const { return setAside_; }

    // Makes sure the file exists as a record file (a missing file is created with its header alone, a file
    // shorter than its header is replaced by the header alone: it held no record; a torn record at its end is
    // cut off; anything else is moved aside and a new file begins) and gives its record count. Nothing when the
    // file cannot be made so.
    std::optional<std::int64_t> EnsureCount();

    // Appends the record that build makes for the sequence it is given. maxRecords 0 means no limit; a file at
    // or over its limit either takes nothing (stopWhenFull) or gives up its oldest record so that the new one
    // takes the last place and the file keeps its length.
    AppendResult Append(std::int64_t maxRecords, bool stopWhenFull,
                        const std::function<Bytes(std::int32_t sequence)>& build);

    // Deletes the file. True when it is gone (or was never there).
    bool Remove();

    // Record count of an existing file (size div record size, less one: a torn last record is not counted).
    // Nothing when the file is missing, cannot be examined or is refused.
    std::optional<std::int64_t> Count() const;

    // Record index (from 0) read whole. An index past the last record reads the last one, and a file without
    // records reads its header. Nothing when the file is missing, cannot be read or is refused.
    std::optional<Bytes> Read(std::int64_t index) const;

    // count records from first on, read one after the other with one open; the file's end ends the list early.
    std::optional<RecordRange> ReadRange(std::int64_t first, std::int64_t count) const;

private:
    std::string path_;
    FileKind kind_;
    BeforeInstall beforeInstall_;
    mutable std::string problem_;
    mutable bool held_ = false;
    mutable std::string setAside_;
};

// Opens a plain file for reading, whatever it holds (-1 with errno, and why when given, on failure), with a
// shared lock that lasts until the descriptor is closed. A writer rewrites the scratch file of a full drop-oldest
// buffer in place only when no reader holds that lock, so a reader that keeps a file open for long (a transfer)
// goes on reading the version it opened. A FIFO or a device under the name is refused without being waited on.
int OpenForReading(const std::string& path, std::string* why = nullptr);

} // namespace tarvo::records
