#include "protocol/record_buffer_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tarvo::records {
namespace {

void Put16(Bytes& b, std::size_t at, std::uint16_t v)
{
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}

void Put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

std::uint8_t Get8(std::span<const std::uint8_t> b, std::size_t at) { return at < b.size() ? b[at] : 0; }

std::uint16_t Get16(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint16_t(Get8(b, at) | (Get8(b, at + 1) << 8));
}

std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint32_t(Get16(b, at)) | (std::uint32_t(Get16(b, at + 2)) << 16);
}

void PutTime(Bytes& b, const RecordTime& t, bool wideSecond)
{
    Put16(b, 4, t.year);
    b[6] = t.month;
    b[7] = t.day;
    b[8] = t.hour;
    b[9] = t.minute;
    if (wideSecond)
        Put16(b, 10, t.second);
    else
        b[10] = t.second;
}

RecordTime GetTime(std::span<const std::uint8_t> b, bool wideSecond)
{
    RecordTime t;
    t.year = Get16(b, 4);
    t.month = Get8(b, 6);
    t.day = Get8(b, 7);
    t.hour = Get8(b, 8);
    t.minute = Get8(b, 9);
    t.second = wideSecond ? std::uint8_t(Get16(b, 10)) : Get8(b, 10);
    return t;
}

std::function<void(const std::string&)>& ReplaceHook()
{
    static std::function<void(const std::string&)> hook;
    return hook;
}

// A file descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

std::string Folder(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A lock on the folder that holds the file, held for one whole operation: exclusive for a writer, shared for a
// reader, so a reader never sees half a record that another runtime is appending or cutting off again. It is a
// lock on the folder rather than on the file because files are replaced by rename: a lock on the old file would
// not stop a writer that opens the new one.
class FolderLock {
public:
    enum Mode { Exclusive = LOCK_EX, Shared = LOCK_SH };
    explicit FolderLock(const std::string& path, Mode mode = Exclusive)
        : fd_(::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (!fd_.ok())
            return;
        int r;
        do
            r = ::flock(fd_.get(), mode);
        while (r != 0 && errno == EINTR);
        locked_ = r == 0;
    }
    // The lock goes with the descriptor.
    bool ok() const { return locked_; }

private:
    Fd fd_;
    bool locked_ = false;
};

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, off_t at)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
        at += n;
    }
    return true;
}

// Reads up to size bytes; the number read (short only at the end of the file), or -1.
ssize_t ReadUpTo(int fd, std::uint8_t* data, std::size_t size, off_t at)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size - done, at + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    return ssize_t(done);
}

// Copies length bytes of one file to another, in the kernel where it can.
bool CopyRange(int from, off_t fromAt, int to, off_t toAt, std::int64_t length)
{
    while (length > 0) {
        const ssize_t n = ::copy_file_range(from, &fromAt, to, &toAt, std::size_t(length), 0);
        if (n > 0) {
            length -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            return false;   // the source ended early
        break;              // not supported here: copy through a buffer
    }
    std::vector<std::uint8_t> buffer(std::size_t(std::min<std::int64_t>(length, 256 * 1024)));
    while (length > 0) {
        const std::size_t take = std::size_t(std::min<std::int64_t>(length, std::int64_t(buffer.size())));
        const ssize_t got = ReadUpTo(from, buffer.data(), take, fromAt);
        if (got != ssize_t(take) || !WriteAll(to, buffer.data(), take, toAt))
            return false;
        fromAt += off_t(take);
        toAt += off_t(take);
        length -= std::int64_t(take);
    }
    return true;
}

std::string ScratchPath(const std::string& path) { return path + ".new"; }

// Writes a new file beside path through fill, then renames it over path. The old file stays whole until the
// rename, and a file left half written by a killed writer is only ever the scratch one. The scratch name is
// unlinked first rather than truncated: a reader may still hold the inode behind it.
bool Replace(const std::string& path, mode_t mode, const std::function<bool(int fd)>& fill)
{
    const std::string temporary = ScratchPath(path);
    ::unlink(temporary.c_str());
    Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.ok())
        return false;
    if (mode != 0)
        ::fchmod(fd.get(), mode & 07777);
    if (!fill(fd.get())) {
        ::unlink(temporary.c_str());
        return false;
    }
    if (ReplaceHook())
        ReplaceHook()(temporary);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The scratch file of path, opened for overwriting in place: the previous version of a full drop-oldest file,
// which the last shift left under the scratch name. It is only reused when no reader holds it (a reader that
// keeps a file open takes a shared lock on it) and it is a plain file of its own; otherwise a fresh one is made. The
// exclusive lock is held until the descriptor closes, after the exchange, so a reader that opened the inode
// before it became scratch waits and then finds it whole again.
Fd OpenScratch(const std::string& path, mode_t mode)
{
    const std::string scratch = ScratchPath(path);
    {
        Fd fd(::open(scratch.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (fd.ok() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
            ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            if ((st.st_mode & 07777) != (mode & 07777))
                ::fchmod(fd.get(), mode & 07777);
            return fd;
        }
    }
    ::unlink(scratch.c_str());
    Fd fd(::open(scratch.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.ok()) {
        ::fchmod(fd.get(), mode & 07777);
        ::flock(fd.get(), LOCK_EX | LOCK_NB);   // new and unnamed to anyone else yet: cannot be held
    }
    return fd;
}

// Gives the file at path the content of its scratch file, in one step that readers and a killed writer see
// whole. The exchange keeps the old version under the scratch name for the next shift to overwrite, so a full
// file is rewritten in pages that are already there instead of a new file each time; where the file system
// cannot exchange, a plain rename replaces the file.
bool InstallScratch(const std::string& path)
{
    const std::string scratch = ScratchPath(path);
    if (ReplaceHook())
        ReplaceHook()(scratch);
    if (::renameat2(AT_FDCWD, scratch.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    if ((errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) && ::rename(scratch.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(scratch.c_str());
    return false;
}

std::optional<std::int64_t> EnsureHeader(const std::string& path, FileKind kind)
{
    const std::int64_t size = RecordSize(kind);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return std::nullopt;
        if (st.st_size >= size)
            return st.st_size / size - 1;
    } else if (errno != ENOENT) {
        return std::nullopt;
    }
    const Bytes header = FileHeader(kind);
    const mode_t mode = st.st_mode != 0 ? st.st_mode : 0;
    if (!Replace(path, mode, [&](int fd) { return WriteAll(fd, header.data(), header.size(), 0); }))
        return std::nullopt;
    return 0;
}

} // namespace

// ---- layouts -----------------------------------------------------------------------------------------------

Bytes FileHeader(FileKind kind)
{
    Bytes b(std::size_t(RecordSize(kind)), 0);
    Put32(b, 0, kHeaderMagic);
    Put16(b, 4, 2015);
    b[6] = 8;
    b[7] = 1;
    b[8] = 21;
    b[9] = 30;
    b[10] = 50;   // a buffer file's 16-bit 50 and the alarm file's byte 50 with its reserved byte 0
    b[11] = 0;
    std::memcpy(b.data() + 12, kSignature, 20);
    return b;
}

Bytes EncodeBufferRecord(const BufferRecord& record)
{
    Bytes b(kBufferRecordSize, 0);
    Put32(b, 0, std::uint32_t(record.sequence));
    PutTime(b, record.time, true);
    for (int i = 0; i < kRecordWords; ++i)
        Put16(b, std::size_t(12 + 2 * i), record.words[std::size_t(i)]);
    return b;
}

BufferRecord DecodeBufferRecord(std::span<const std::uint8_t> bytes)
{
    BufferRecord r;
    r.sequence = std::int32_t(Get32(bytes, 0));
    r.time = GetTime(bytes, true);
    for (int i = 0; i < kRecordWords; ++i)
        r.words[std::size_t(i)] = Get16(bytes, std::size_t(12 + 2 * i));
    return r;
}

Bytes EncodeAlarmRecord(const AlarmRecord& record)
{
    Bytes b(kAlarmRecordSize, 0);
    Put32(b, 0, std::uint32_t(record.sequence));
    PutTime(b, record.time, false);
    b[11] = record.number;
    const std::size_t n = std::min<std::size_t>(record.text.size(), kAlarmTextChars);
    for (std::size_t i = 0; i < n; ++i)
        Put16(b, 12 + 2 * i, std::uint16_t(record.text[i]));
    return b;
}

AlarmRecord DecodeAlarmRecord(std::span<const std::uint8_t> bytes)
{
    AlarmRecord r;
    r.sequence = std::int32_t(Get32(bytes, 0));
    r.time = GetTime(bytes, false);
    r.number = Get8(bytes, 11);
    for (std::size_t i = 0; i < kAlarmTextChars; ++i) {
        const std::uint16_t c = Get16(bytes, 12 + 2 * i);
        if (c == 0)
            break;
        r.text.push_back(char16_t(c));
    }
    return r;
}

RecordBufferDef RecordBufferDef::Decode(std::span<const std::uint8_t, kDefinitionSize> b)
{
    RecordBufferDef d;
    d.enabled = b[0] != 0;
    d.start = Get16(b, 1);
    d.onTrigger = b[3] != 0;
    d.triggerBit = Get16(b, 4);
    d.spare = b[6];
    d.maxRecords = std::int32_t(Get32(b, 7));
    d.stopWhenFull = b[11] != 0;
    d.period = std::int32_t(Get32(b, 12));
    return d;
}

Bytes RecordBufferDef::Encode() const
{
    Bytes b(kDefinitionSize, 0);
    b[0] = enabled ? 1 : 0;
    Put16(b, 1, start);
    b[3] = onTrigger ? 1 : 0;
    Put16(b, 4, triggerBit);
    b[6] = spare;
    Put32(b, 7, std::uint32_t(maxRecords));
    b[11] = stopWhenFull ? 1 : 0;
    Put32(b, 12, std::uint32_t(period));
    return b;
}

std::string BufferFileName(int buffer)
{
    char name[48];
    std::snprintf(name, sizeof name, "Buffer%d.db", buffer);
    return name;
}

std::string DailyBufferFileName(int buffer, int year, int month, int day)
{
    char name[64];
    std::snprintf(name, sizeof name, "Buffer%d_%.4d%.2d%.2d.db", buffer, year, month, day);
    return name;
}

// ---- file operations ---------------------------------------------------------------------------------------

RecordFile::RecordFile(std::string path, FileKind kind) : path_(std::move(path)), kind_(kind) {}

std::optional<std::int64_t> RecordFile::EnsureCount()
{
    const FolderLock lock(path_);
    if (!lock.ok())
        return std::nullopt;
    return EnsureHeader(path_, kind_);
}

AppendResult RecordFile::Append(std::int64_t maxRecords, bool stopWhenFull,
                                const std::function<Bytes(std::int32_t sequence)>& build)
{
    const std::int64_t size = RecordSize(kind_);
    AppendResult result;
    const FolderLock lock(path_);
    if (!lock.ok())
        return result;
    const auto ensured = EnsureHeader(path_, kind_);
    if (!ensured)
        return result;
    Fd fd(::open(path_.c_str(), O_RDWR | O_CLOEXEC));
    struct stat st {};
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || st.st_size < size)
        return result;
    std::int64_t count = st.st_size / size - 1;

    if (maxRecords > 0 && count >= maxRecords) {
        if (stopWhenFull) {
            result.status = AppendResult::Status::Full;
            result.count = count;
            return result;
        }
        // The oldest record gives way: the scratch file takes the header, records 2 .. count and the new record
        // in the freed last place, then changes places with the file, so a full file keeps its length.
        const Bytes record = build(std::int32_t(std::min<std::int64_t>(count - 1, INT32_MAX)));
        if (std::int64_t(record.size()) != size)
            return result;
        const Fd out = OpenScratch(path_, st.st_mode);
        const std::int64_t newSize = (count + 1) * size;
        const bool written = out.ok() && CopyRange(fd.get(), 0, out.get(), 0, size) &&
                             CopyRange(fd.get(), off_t(2 * size), out.get(), off_t(size), (count - 1) * size) &&
                             WriteAll(out.get(), record.data(), record.size(), off_t(count * size)) &&
                             ::ftruncate(out.get(), off_t(newSize)) == 0;
        if (!written) {
            ::unlink(ScratchPath(path_).c_str());
            return result;
        }
        if (!InstallScratch(path_))
            return result;
        result.status = AppendResult::Status::Appended;
        result.count = count;
        return result;
    }

    const Bytes record = build(std::int32_t(std::min<std::int64_t>(count, INT32_MAX)));
    if (std::int64_t(record.size()) != size)
        return result;
    const off_t at = off_t((count + 1) * size);
    if (!WriteAll(fd.get(), record.data(), record.size(), at)) {
        // A part written (a full disk) is cut off again, so the file never ends in half a record of ours.
        if (::ftruncate(fd.get(), st.st_size) != 0)
            return result;
        return result;
    }
    result.status = AppendResult::Status::Appended;
    result.count = count + 1;
    return result;
}

bool RecordFile::Remove()
{
    const FolderLock lock(path_);
    if (!lock.ok())
        return false;
    ::unlink(ScratchPath(path_).c_str());
    return ::unlink(path_.c_str()) == 0 || errno == ENOENT;
}

std::optional<std::int64_t> RecordFile::Count() const
{
    const FolderLock lock(path_, FolderLock::Shared);
    if (!lock.ok())
        return std::nullopt;
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return std::max<std::int64_t>(st.st_size / RecordSize(kind_) - 1, 0);
}

std::optional<Bytes> RecordFile::Read(std::int64_t index) const
{
    const std::int64_t size = RecordSize(kind_);
    const FolderLock lock(path_, FolderLock::Shared);
    if (!lock.ok())
        return std::nullopt;
    Fd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || st.st_size < size)
        return std::nullopt;
    const std::int64_t at = std::clamp<std::int64_t>(size * (std::max<std::int64_t>(index, 0) + 1), 0,
                                                     (st.st_size / size - 1) * size);
    Bytes bytes(std::size_t(size), 0);
    if (ReadUpTo(fd.get(), bytes.data(), bytes.size(), off_t(at)) != ssize_t(size))
        return std::nullopt;
    return bytes;
}

std::optional<RecordRange> RecordFile::ReadRange(std::int64_t first, std::int64_t count) const
{
    const std::int64_t size = RecordSize(kind_);
    const FolderLock lock(path_, FolderLock::Shared);
    if (!lock.ok())
        return std::nullopt;
    Fd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0)
        return std::nullopt;
    RecordRange range;
    range.fileCount = std::max<std::int64_t>(st.st_size / size - 1, 0);
    first = std::max<std::int64_t>(first, 0);
    const std::int64_t available = std::max<std::int64_t>(range.fileCount - first, 0);
    count = std::min(std::max<std::int64_t>(count, 0), available);
    if (count == 0)
        return range;
    Bytes all(std::size_t(count * size), 0);
    const ssize_t got = ReadUpTo(fd.get(), all.data(), all.size(), off_t((first + 1) * size));
    if (got < 0)
        return std::nullopt;
    for (std::int64_t i = 0; (i + 1) * size <= got; ++i)
        range.records.emplace_back(all.begin() + i * size, all.begin() + (i + 1) * size);
    return range;
}

int OpenForReading(const std::string& path)
{
    for (int attempt = 0;; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return -1;
        // A writer holds its scratch file only while it rewrites it: wait a little for it, but never stall
        // the caller on a lock some other program keeps.
        for (int wait = 0; wait < 200 && ::flock(fd, LOCK_SH | LOCK_NB) != 0; ++wait) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                break;
            ::usleep(1000);
        }
        // The inode may have changed places with the scratch file between the open and the lock: read the one
        // the name stands for now.
        struct stat opened {}, named {};
        const bool current = ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
                             opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
        // Unlocked after the wait, a file is read as it stands, as any file would be.
        if (current || attempt == 3)
            return fd;
        ::close(fd);
    }
}

void SetBeforeReplaceHook(std::function<void(const std::string& newFile)> hook) { ReplaceHook() = std::move(hook); }

} // namespace tarvo::records
