#include "protocol/record_buffer_files.h"

#include "protocol/plain_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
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

// Why a file of size bytes, with a torn record at its end, is no record file of the kind: last is its last whole
// record (empty when it has none). An append tore it off, so the record before it was the last one appended: it
// holds its own index as its sequence and a time of day. A file of the other kind under the name (whose headers
// begin alike) has other bytes there, and one with no whole record behind its header has nothing to tell it by.
std::string TornProblem(FileKind kind, std::span<const std::uint8_t> last, std::int64_t size)
{
    const std::int64_t record = RecordSize(kind);
    const std::int64_t index = size / record - 2;
    bool appended = false;
    if (index >= 0 && std::int64_t(last.size()) >= record) {
        const bool wideSecond = kind == FileKind::Buffer;
        const RecordTime t = GetTime(last, wideSecond);
        const unsigned second = wideSecond ? Get16(last, 10) : Get8(last, 10);
        appended = std::int64_t(std::int32_t(Get32(last, 0))) == index && t.month >= 1 && t.month <= 12 &&
                   t.day >= 1 && t.day <= 31 && t.hour <= 23 && t.minute <= 59 && second <= 59;
    }
    if (appended)
        return {};
    return "its size (" + std::to_string(size) + " bytes) is not the header and whole records of " +
           std::to_string(record) + " bytes, and no record appended last stands before the rest";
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

// Takes a lock on fd without ever waiting in the kernel: tries again every few milliseconds until waitMs have
// passed. True when it is held; false with errno EWOULDBLOCK when someone else held it all that time.
bool LockWithin(int fd, int operation, int waitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (int pause = 1;; pause = std::min(pause * 2, 8)) {
        if (::flock(fd, operation | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
            return false;
        ::usleep(useconds_t(pause) * 1000);
    }
}

// The folders whose lock another process held past the whole wait, and when that was last found. Each process
// keeps its own: a program whose operations each waited the whole time would stand still for as long as that
// process holds the lock.
class HeldFolders {
public:
    static HeldFolders& Instance()
    {
        static HeldFolders held;
        return held;
    }
    // How long an operation on the folder may wait for its lock now.
    int WaitMs(const std::string& folder)
    {
        const std::lock_guard lock(mutex_);
        const auto found = held_.find(folder);
        if (found == held_.end())
            return kFolderLockWaitMs;
        if (std::chrono::steady_clock::now() - found->second < std::chrono::milliseconds(kFolderLockRetryMs))
            return 0;
        return kFolderLockWaitMs;
    }
    void Held(const std::string& folder)
    {
        const std::lock_guard lock(mutex_);
        held_[folder] = std::chrono::steady_clock::now();
    }
    void Free(const std::string& folder)
    {
        const std::lock_guard lock(mutex_);
        held_.erase(folder);
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::chrono::steady_clock::time_point> held_;
};

// A lock on the folder that holds the file, held for one whole operation: exclusive for a writer, shared for a
// reader, so a reader never sees half a record that another runtime is appending or cutting off again. It is a
// lock on the folder rather than on the file because files are replaced by rename: a lock on the old file would
// not stop a writer that opens the new one. An operation runs on its program's main thread: it waits for the lock
// a bounded time (another runtime's longest change, the shift of a full file, takes a fraction of it), and after
// one such wait went by in vain, the folder's next operations for a while only try once.
class FolderLock {
public:
    enum Mode { Exclusive = LOCK_EX, Shared = LOCK_SH };
    explicit FolderLock(const std::string& path, Mode mode = Exclusive)
        : folder_(Folder(path)), fd_(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (!fd_.ok())
            return;
        HeldFolders& folders = HeldFolders::Instance();
        locked_ = LockWithin(fd_.get(), mode, folders.WaitMs(folder_));
        held_ = !locked_ && errno == EWOULDBLOCK;
        if (locked_)
            folders.Free(folder_);
        else if (held_)
            folders.Held(folder_);
    }
    // The lock goes with the descriptor.
    bool ok() const { return locked_; }
    // Another process held the lock for the whole wait.
    bool held() const { return held_; }

private:
    std::string folder_;
    Fd fd_;
    bool locked_ = false;
    bool held_ = false;
};

// Whether the operation on path has its lock; held and problem say when another process kept it.
bool Locked(const FolderLock& lock, const std::string& path, bool& held, std::string& problem)
{
    held = lock.held();
    if (held)
        problem = "another program holds the lock on the folder " + Folder(path);
    return lock.ok();
}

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

// A pipe of our own for copying between files, as large as the system lets anyone make one (a megabyte unless
// configured otherwise): the pages of the one file go into it and are copied into the other once. The kernel's
// own copy between files goes through a pipe of a few pages, and a copy through a buffer of ours copies each
// byte twice; for a full buffer of 100,000 records both cost about half as much again.
class Pipe {
public:
    Pipe()
    {
        if (::pipe2(fds_, O_CLOEXEC) != 0) {
            fds_[0] = fds_[1] = -1;
            return;
        }
        ::fcntl(fds_[1], F_SETPIPE_SZ, 1024 * 1024);   // smaller where refused: slower, not wrong
    }
    ~Pipe()
    {
        for (const int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool ok() const { return fds_[0] >= 0; }
    int readEnd() const { return fds_[0]; }
    int writeEnd() const { return fds_[1]; }

private:
    int fds_[2];
};

enum class Spliced { Done, Refused, Failed };

// Copies length bytes of one file to another through pipe. Refused when the first piece cannot be spliced
// (the file system or the pipe cannot), with nothing written; Failed when the source ends early or a read or
// write fails later on.
Spliced SpliceRange(int from, off_t fromAt, int to, off_t toAt, std::int64_t length, const Pipe& pipe)
{
    if (!pipe.ok())
        return Spliced::Refused;
    bool first = true;
    while (length > 0) {
        const ssize_t in = ::splice(from, &fromAt, pipe.writeEnd(), nullptr, std::size_t(length), 0);
        if (in < 0 && errno == EINTR)
            continue;
        if (in <= 0)
            return in < 0 && first ? Spliced::Refused : Spliced::Failed;
        // The pipe is empty before each round, so neither splice waits on it.
        for (ssize_t left = in; left > 0;) {
            const ssize_t out = ::splice(pipe.readEnd(), nullptr, to, &toAt, std::size_t(left), 0);
            if (out < 0 && errno == EINTR)
                continue;
            if (out <= 0)
                return out < 0 && first && left == in ? Spliced::Refused : Spliced::Failed;
            left -= out;
        }
        length -= in;
        first = false;
    }
    return Spliced::Done;
}

// A file up to this size is shifted through a buffer of ours in one read and one write; a larger one goes
// through a pipe, or in pieces of this size through the buffer where the file system cannot splice.
constexpr std::size_t kShiftBuffer = 256 * 1024;

// Writes into out the file in shifted by one record through a buffer: its header, its records 2 .. count,
// then record. Output bytes at [size, count * size) come from at + size in the old file.
bool WriteShiftedThroughBuffer(int in, int out, std::int64_t size, std::int64_t count, const Bytes& record)
{
    const std::int64_t total = (count + 1) * size;
    const std::int64_t moved = count * size;   // end of what comes from the old file
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(
        std::size_t(std::min<std::int64_t>(total, std::int64_t(kShiftBuffer))));
    for (std::int64_t at = 0; at < total;) {
        const std::int64_t end = std::min<std::int64_t>(total, at + std::int64_t(kShiftBuffer));
        std::uint8_t* to = buffer.get();
        for (std::int64_t p = at; p < end;) {
            std::int64_t take;
            if (p < moved) {
                const std::int64_t from = p < size ? p : p + size;
                take = std::min(end, p < size ? size : moved) - p;
                if (ReadUpTo(in, to, std::size_t(take), off_t(from)) != ssize_t(take))
                    return false;   // the old file ended early
            } else {
                take = end - p;
                std::memcpy(to, record.data() + (p - moved), std::size_t(take));
            }
            to += take;
            p += take;
        }
        if (!WriteAll(out, buffer.get(), std::size_t(end - at), off_t(at)))
            return false;
        at = end;
    }
    return true;
}

// Writes into out the file in shifted by one record: its header, its records 2 .. count, then record.
bool WriteShifted(int in, int out, std::int64_t size, std::int64_t count, const Bytes& record)
{
    if ((count + 1) * size > std::int64_t(kShiftBuffer)) {
        const Pipe pipe;
        Spliced spliced = SpliceRange(in, 0, out, 0, size, pipe);
        if (spliced == Spliced::Done)
            spliced = SpliceRange(in, off_t(2 * size), out, off_t(size), (count - 1) * size, pipe) == Spliced::Done
                          ? Spliced::Done
                          : Spliced::Failed;
        if (spliced == Spliced::Done)
            return WriteAll(out, record.data(), record.size(), off_t(count * size));
        if (spliced == Spliced::Failed)
            return false;
    }
    return WriteShiftedThroughBuffer(in, out, size, count, record);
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
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

struct Scratch {
    Fd fd;
    std::int64_t size = 0;   // its length when opened
    bool fresh = false;      // made for this shift rather than left by the last one
};

// The scratch file of path, opened for overwriting in place: the previous version of a full drop-oldest file,
// which the last shift left under the scratch name. It is only reused when no reader holds it (a reader that
// keeps a file open takes a shared lock on it) and it is a plain file of its own; otherwise a fresh one is made. The
// exclusive lock is held until the descriptor closes, after the exchange, so a reader that opened the inode
// before it became scratch waits and then finds it whole again.
Scratch OpenScratch(const std::string& path, mode_t mode)
{
    const std::string scratch = ScratchPath(path);
    {
        // Never waited on: a FIFO or a device here is not ours and is replaced below.
        Fd fd(::open(scratch.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st {};
        if (fd.ok() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
            ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            if ((st.st_mode & 07777) != (mode & 07777))
                ::fchmod(fd.get(), mode & 07777);
            return {std::move(fd), st.st_size, false};
        }
    }
    ::unlink(scratch.c_str());
    Fd fd(::open(scratch.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.ok()) {
        ::fchmod(fd.get(), mode & 07777);
        ::flock(fd.get(), LOCK_EX | LOCK_NB);   // new and unnamed to anyone else yet: cannot be held
    }
    return {std::move(fd), 0, true};
}

enum class Installed { Exchanged, Renamed, Failed };

// Gives the file at path the content of its scratch file, in one step that readers and a killed writer see
// whole. The exchange keeps the old version under the scratch name for the next shift to overwrite, so a full
// file is rewritten in pages that are already there instead of a new file each time; where the file system
// cannot exchange, a plain rename replaces the file.
Installed InstallScratch(const std::string& path, const RecordFile::BeforeInstall& beforeInstall)
{
    const std::string scratch = ScratchPath(path);
    if (beforeInstall)
        beforeInstall(scratch);
    if (::renameat2(AT_FDCWD, scratch.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0)
        return Installed::Exchanged;
    if ((errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) && ::rename(scratch.c_str(), path.c_str()) == 0)
        return Installed::Renamed;
    ::unlink(scratch.c_str());
    return Installed::Failed;
}

// The problem of the open file fd of size bytes as a record file of the kind (RecordFileProblem), or the read
// error that kept it from being examined (unreadable then tells it apart).
std::string ProblemOf(int fd, std::int64_t size, FileKind kind, bool* unreadable = nullptr)
{
    std::uint8_t head[kFixedHeaderBytes] = {};
    const ssize_t got = ReadUpTo(fd, head, sizeof head, 0);
    if (unreadable)
        *unreadable = got < 0;
    if (got < 0)
        return std::strerror(errno);
    return RecordFileProblem(kind, std::span<const std::uint8_t>(head, std::size_t(got)), size);
}

// Moves whatever stands under path to "<path>.bad", so that a new file can begin under path while the old one stays
// for whoever wants to look at it. One copy a name: it replaces the copy an earlier call set aside there, so a
// server that pushes a file of other bytes under a record file's name again and again neither fills the disk nor
// runs the writer out of names. Only writers call it, under the folder lock. The name taken, or an empty text.
std::string SetAside(const std::string& path)
{
    const std::string aside = path + ".bad";
    if (::rename(path.c_str(), aside.c_str()) == 0)
        return aside;
    // What rename cannot replace (a folder under the name) goes first, when it can.
    if (errno == EISDIR || errno == ENOTDIR || errno == ENOTEMPTY || errno == EEXIST) {
        if ((::unlink(aside.c_str()) == 0 || ::rmdir(aside.c_str()) == 0) &&
            ::rename(path.c_str(), aside.c_str()) == 0)
            return aside;
    }
    return {};
}

std::string BareName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Makes the file at path a record file of the kind and gives its record count: a missing file or one shorter than
// its header is created with the header alone, a torn record at the end is cut off, and anything else under the
// name is moved aside for a new file. note says what was mended or why nothing could be done.
std::optional<std::int64_t> EnsureHeader(const std::string& path, FileKind kind, std::string& note,
                                         std::string& setAside)
{
    const std::int64_t size = RecordSize(kind);
    std::string why;
    mode_t mode = 0;
    {
        struct stat st {};
        const Fd fd(files::OpenPlainFile(path, O_RDWR, &why, &st));
        const int openError = errno;
        if (fd.ok()) {
            mode = st.st_mode;
            if (st.st_size >= size) {
                const std::int64_t whole = st.st_size / size * size;
                bool unreadable = false;
                why = ProblemOf(fd.get(), whole, kind, &unreadable);
                if (unreadable) {   // not known to be another file: left as it is
                    note = why;
                    return std::nullopt;
                }
                if (why.empty()) {
                    if (whole != st.st_size) {
                        if (::ftruncate(fd.get(), off_t(whole)) != 0) {
                            note = std::string("a torn record at the end cannot be cut off: ") + std::strerror(errno);
                            return std::nullopt;
                        }
                        note = "a torn record of " + std::to_string(st.st_size - whole) + " bytes at the end was cut off";
                    }
                    return whole / size - 1;
                }
            }
        } else if (openError == ENOENT) {
            why.clear();
        } else if (openError != EINVAL) {   // EINVAL: not a plain file, moved aside below
            note = why;
            return std::nullopt;
        }
        if (fd.ok() && why.empty())
            note = "shorter than its header: started again with the header alone";
    }
    if (!why.empty()) {
        const std::string aside = SetAside(path);
        if (aside.empty()) {
            note = why + "; it cannot be moved aside (" + std::strerror(errno) + "), so nothing is written";
            return std::nullopt;
        }
        note = why + ": moved aside to " + BareName(aside) + ", a new file begins";
        setAside = aside;
        mode = 0;
    }
    const Bytes header = FileHeader(kind);
    if (!Replace(path, mode, [&](int fd) { return WriteAll(fd, header.data(), header.size(), 0); }))
        return std::nullopt;
    return 0;
}

// Opens the record file for writing, after making it one first where it is not (EnsureHeader); st describes it.
// Not open when it cannot be made so.
Fd OpenWhole(const std::string& path, FileKind kind, struct stat& st, std::string& note, std::string& setAside)
{
    for (int attempt = 0;; ++attempt) {
        Fd fd(files::OpenPlainFile(path, O_RDWR, nullptr, &st));
        if (fd.ok() && TornBytes(kind, st.st_size) == 0 && ProblemOf(fd.get(), st.st_size, kind).empty())
            return fd;
        if (attempt > 0 || !EnsureHeader(path, kind, note, setAside))
            return Fd();
    }
}

// Opens the record file for reading and checks that it is one; st describes it. Not open when it is missing
// (problem empty) or refused (problem says why).
Fd OpenRecordFile(const std::string& path, FileKind kind, struct stat& st, std::string& problem)
{
    std::string why;
    Fd fd(files::OpenPlainFile(path, O_RDONLY, &why, &st));
    if (!fd.ok()) {
        problem = errno == ENOENT ? std::string() : why;
        return Fd();
    }
    problem = ProblemOf(fd.get(), st.st_size, kind);
    if (!problem.empty())
        return Fd();
    // A record torn off by a power cut during an append: the whole records before it are read, and the next
    // writer cuts it off. The last of them was the last one appended: it holds its own index as its sequence and
    // a time of day. A file of the other kind under the name (whose headers begin alike) has other bytes there,
    // and one with no whole record behind its header has nothing to tell it by.
    const std::int64_t size = RecordSize(kind);
    if (const std::int64_t torn = TornBytes(kind, st.st_size); torn != 0) {
        const std::int64_t count = st.st_size / size - 1;
        Bytes last;
        if (count > 0) {
            last.resize(std::size_t(size));
            if (ReadUpTo(fd.get(), last.data(), last.size(), off_t(count * size)) != ssize_t(size))
                last.clear();
        }
        problem = TornProblem(kind, last, st.st_size);
        if (!problem.empty())
            return Fd();
        problem = "a torn record of " + std::to_string(torn) + " bytes at its end is left out";
    }
    return fd;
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

std::string RecordFileProblem(FileKind kind, std::span<const std::uint8_t> head, std::int64_t size)
{
    const std::int64_t record = RecordSize(kind);
    if (size < record)
        return "shorter (" + std::to_string(size) + " bytes) than the " + std::to_string(record) + "-byte header";
    const Bytes header = FileHeader(kind);
    if (head.size() < kFixedHeaderBytes || !std::equal(header.begin(), header.begin() + kFixedHeaderBytes, head.begin()))
        return "it does not begin with a record file's header";
    // A torn record at the end is judged by the whole record before it, where head reaches that far.
    if (TornBytes(kind, size) != 0) {
        const std::int64_t last = (size / record - 1) * record;
        if (last == 0)
            return TornProblem(kind, {}, size);
        if (std::int64_t(head.size()) >= last + record)
            return TornProblem(kind, head.subspan(std::size_t(last), std::size_t(record)), size);
    }
    return {};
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

RecordFile::RecordFile(std::string path, FileKind kind, BeforeInstall beforeInstall)
    : path_(std::move(path)), kind_(kind), beforeInstall_(std::move(beforeInstall))
{
}

std::optional<std::int64_t> RecordFile::EnsureCount()
{
    problem_.clear();
    held_ = false;
    setAside_.clear();
    const FolderLock lock(path_);
    if (!Locked(lock, path_, held_, problem_))
        return std::nullopt;
    return EnsureHeader(path_, kind_, problem_, setAside_);
}

AppendResult RecordFile::Append(std::int64_t maxRecords, bool stopWhenFull,
                                const std::function<Bytes(std::int32_t sequence)>& build)
{
    const std::int64_t size = RecordSize(kind_);
    AppendResult result;
    problem_.clear();
    held_ = false;
    setAside_.clear();
    const FolderLock lock(path_);
    if (!Locked(lock, path_, held_, problem_)) {
        if (held_)
            result.status = AppendResult::Status::Busy;
        return result;
    }
    struct stat st {};
    const Fd fd = OpenWhole(path_, kind_, st, problem_, setAside_);
    if (!fd.ok())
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
        const Scratch out = OpenScratch(path_, st.st_mode);
        const std::int64_t newSize = (count + 1) * size;
        const bool written = out.fd.ok() && WriteShifted(fd.get(), out.fd.get(), size, count, record) &&
                             (out.size <= newSize || ::ftruncate(out.fd.get(), off_t(newSize)) == 0);
        if (!written) {
            ::unlink(ScratchPath(path_).c_str());
            return result;
        }
        const Installed installed = InstallScratch(path_, beforeInstall_);
        if (installed == Installed::Failed)
            return result;
        // The first shift of a file that grew one record at a time: the old file now under the scratch name is
        // emptied, unless a reader holds it or it has other names. The cache keeps a file written in small
        // pieces in small pages, which cost several times as much to read and rewrite as the large ones that
        // a shift writes; emptied, the scratch file is written afresh by the next shift, in large pages.
        if (installed == Installed::Exchanged && out.fresh && st.st_nlink == 1 &&
            ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            static_cast<void>(::ftruncate(fd.get(), 0));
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
    problem_.clear();
    held_ = false;
    setAside_.clear();
    const FolderLock lock(path_);
    if (!Locked(lock, path_, held_, problem_))
        return false;
    ::unlink(ScratchPath(path_).c_str());
    return ::unlink(path_.c_str()) == 0 || errno == ENOENT;
}

std::optional<std::int64_t> RecordFile::Count() const
{
    problem_.clear();
    held_ = false;
    setAside_.clear();
    const FolderLock lock(path_, FolderLock::Shared);
    if (!Locked(lock, path_, held_, problem_))
        return std::nullopt;
    struct stat st {};
    if (!OpenRecordFile(path_, kind_, st, problem_).ok())
        return std::nullopt;
    return st.st_size / RecordSize(kind_) - 1;
}

std::optional<Bytes> RecordFile::Read(std::int64_t index) const
{
    problem_.clear();
    held_ = false;
    setAside_.clear();
    const std::int64_t size = RecordSize(kind_);
    const FolderLock lock(path_, FolderLock::Shared);
    if (!Locked(lock, path_, held_, problem_))
        return std::nullopt;
    struct stat st {};
    const Fd fd = OpenRecordFile(path_, kind_, st, problem_);
    if (!fd.ok())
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
    problem_.clear();
    held_ = false;
    setAside_.clear();
    const std::int64_t size = RecordSize(kind_);
    const FolderLock lock(path_, FolderLock::Shared);
    if (!Locked(lock, path_, held_, problem_))
        return std::nullopt;
    struct stat st {};
    const Fd fd = OpenRecordFile(path_, kind_, st, problem_);
    if (!fd.ok())
        return std::nullopt;
    RecordRange range;
    range.fileCount = st.st_size / size - 1;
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

int OpenForReading(const std::string& path, std::string* why)
{
    for (int attempt = 0;; ++attempt) {
        const int fd = files::OpenPlainFile(path, O_RDONLY, why);
        if (fd < 0)
            return -1;
        // A writer holds its scratch file only while it rewrites it: wait a little for it, but never stall
        // the caller on a lock some other program keeps.
        LockWithin(fd, LOCK_SH, kFolderLockWaitMs);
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


} // namespace tarvo::records
