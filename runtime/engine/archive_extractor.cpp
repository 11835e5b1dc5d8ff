/*
 * Unpacks the members of a 7-Zip archive that match a list of wildcards into one folder, using
 * libarchive. ExtractArchive reads the archive from a plain-file descriptor and reads each header
 * in turn. It turns each member name into checked path components with SafeMemberComponents and
 * creates the folders with OpenDirectoryChain. It writes each regular file block by block with
 * WriteAll, seeking over holes. Every path below the output folder is opened relative to a
 * directory descriptor without following links. A refused or failed member only marks the result
 * as Error and the loop goes on, while the byte and member limits and the progress callback end
 * the call at once.
 */
#include "runtime/engine/archive_extractor.h"

#include "protocol/plain_file.h"

#include <QDebug>
#include <QDir>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <fcntl.h>
#include <fnmatch.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo {
namespace {

// Deleter for the reader's unique_ptr, so every early return from ExtractArchive frees the
// libarchive reader.
struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};

// Owns one descriptor and closes it when the scope ends. A negative value is kept and ignored, so
// a failed open can be wrapped and then tested through get(). Copying is deleted so that the
// descriptor is closed only once.
class FdGuard {
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Example: `"*.txt", *.ini,` gives [*.txt, *.ini], because the quotes are stripped and empty parts
// are dropped. Input that is empty or only blanks gives [*.*], so it takes every member.
QStringList SplitPatterns(const QString& patterns)
{
    QStringList out;
    for (QString p : patterns.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        p = p.trimmed();
        // The size check keeps a lone `"` as it is, while `""` becomes empty and is dropped below.
        if (p.size() >= 2 && p.startsWith(QLatin1Char('"')) && p.endsWith(QLatin1Char('"')))
            p = p.mid(1, p.size() - 2);
        if (!p.isEmpty())
            out << p;
    }
    if (out.isEmpty())
        out << QStringLiteral("*.*");
    return out;
}

bool MatchesAny(const QStringList& patterns, const QString& fileName)
{
    for (const auto& p : patterns) {
        // In the archive tool's wildcards "*.*" means every file, with or without an extension.
        if (p == QLatin1String("*.*") || p == QLatin1String("*"))
            return true;
        // FNM_CASEFOLD makes "*.TXT" match "a.txt"; both sides are passed as UTF-8 bytes.
        if (::fnmatch(p.toUtf8().constData(), fileName.toUtf8().constData(), FNM_CASEFOLD) == 0)
            return true;
    }
    return false;
}

// Opens (creating as needed) each directory of components below root without following a link; returns the
// descriptor of the innermost one, or -1.
int OpenDirectoryChain(int rootFd, const QStringList& components, bool create)
{
    // Works on a dup so each step can close the previous descriptor without closing the caller's
    // root. With no components the result is that duplicate, which the caller must still close.
    int current = ::dup(rootFd);
    for (const auto& c : components) {
        if (current < 0)
            return -1;
        const QByteArray name = QFile::encodeName(c);
        // EEXIST is accepted, so folders that already exist are reused; with create false nothing
        // is made.
        if (create && ::mkdirat(current, name.constData(), 0755) != 0 && errno != EEXIST) {
            ::close(current);
            return -1;
        }
        // A component that is a symbolic link fails here, and the -1 comes out either through the
        // check at the top of the next step or as the result.
        const int next = ::openat(current, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(current);
        current = next;
    }
    return current;
}

// Loops over partial writes and retries on EINTR. A zero-byte or failed write returns false.
bool WriteAll(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// Example: `a\..\b` becomes "a/../b" and is refused; `./dir//f.txt` gives [dir, f.txt]. A name
// made only of "." parts gives an empty list too, which the caller treats as refused.
QStringList SafeMemberComponents(const QString& memberPath)
{
    QString path = memberPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return {};
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':'))   // "C:..." names a drive
        return {};
    QStringList out;
    for (const auto& c : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (c == QLatin1String(".."))
            return {};
        if (c == QLatin1String("."))
            continue;
        out << c;
    }
    return out;
}

ExtractResult ExtractArchive(const QString& archivePath, const QString& patterns, const QString& folder,
                             bool keepFolders, bool recurse, const ExtractProgress& progress,
                             const ExtractLimits& limits, QStringList* written)
{
    const QStringList wanted = SplitPatterns(patterns);
    // Opened here, so that a FIFO or a device under the archive's name is refused rather than waited on; the
    // descriptor outlives the reader.
    std::string why;
    // OpenPlainFile puts its reason for a failure into why, which is logged below.
    const FdGuard source(files::OpenPlainFile(QFile::encodeName(archivePath).toStdString(), O_RDONLY, &why));
    if (source.get() < 0) {
        qWarning().noquote() << "archive" << archivePath << "cannot be opened:" << QString::fromStdString(why);
        return ExtractResult::NotAvailable;
    }
    std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
    if (!reader)
        return ExtractResult::NotAvailable;
    // Only the 7-Zip format is enabled, so any other archive fails to open and gives NotAvailable.
    archive_read_support_format_7zip(reader.get());
    archive_read_support_filter_all(reader.get());
    // libarchive reads the descriptor in 64 KiB blocks.
    if (archive_read_open_fd(reader.get(), source.get(), 64 * 1024) != ARCHIVE_OK) {
        qWarning().noquote() << "archive" << archivePath << "cannot be opened:" << archive_error_string(reader.get());
        return ExtractResult::NotAvailable;
    }
    QDir().mkpath(folder);
    // Only the output folder itself is opened by path; every member is then reached through openat
    // from this descriptor.
    FdGuard root(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0)
        return ExtractResult::Error;

    bool failed = false;
    std::int64_t entries = 0;
    std::int64_t total = 0; // bytes of the members written so far, holes included
    // Compares against the budget still left rather than total + extent, so a huge extent cannot
    // overflow. Example: a 1 GiB limit with 900 MiB written leaves 124 MiB, so an extent of 200
    // MiB is refused.
    auto overLimit = [&](std::int64_t extent) {
        if (extent <= limits.maxBytes - total)
            return false;
        qWarning().noquote() << "archive" << archivePath << "unpacks to more than the limit of" << limits.maxBytes
                             << "bytes: refused";
        return true;
    };
    archive_entry* entry = nullptr;
    for (;;) {
        const int header = archive_read_next_header(reader.get(), &entry);
        if (header == ARCHIVE_EOF)
            break;
        // Counted before the header status is checked, so failing, skipped and directory headers
        // all count.
        if (++entries > limits.maxEntries) {
            qWarning().noquote() << "archive" << archivePath << "holds more than the limit of" << limits.maxEntries
                                 << "members: refused";
            return ExtractResult::Error;
        }
        // Warnings are accepted. Anything worse ends the loop, because the reader cannot move on
        // to the next member.
        if (header < ARCHIVE_WARN) {
            qWarning().noquote() << "archive" << archivePath << "error:" << archive_error_string(reader.get());
            failed = true;
            break;
        }
        const char* rawName = archive_entry_pathname(entry);
        const QString name = rawName ? QString::fromUtf8(rawName) : QString();
        const QStringList parts = SafeMemberComponents(name);
        const mode_t type = archive_entry_filetype(entry);
        const bool isLink = archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr ||
                            type == AE_IFLNK;
        // A refused member is skipped and the loop goes on, but the final result is Error.
        if (parts.isEmpty() || isLink || (type != AE_IFREG && type != AE_IFDIR)) {
            qWarning().noquote() << "archive member refused:" << name;
            failed = true;
            archive_read_data_skip(reader.get());
            continue;
        }
        // Folders are created only when keepFolders is set, and wildcards never filter them.
        if (type == AE_IFDIR) {
            if (keepFolders) {
                const int dir = OpenDirectoryChain(root.get(), parts, true);
                if (dir < 0)
                    failed = true;
                else
                    ::close(dir);
            }
            continue;
        }
        // Wildcards are matched against the last component only.
        if ((!recurse && parts.size() > 1) || !MatchesAny(wanted, parts.last())) {
            archive_read_data_skip(reader.get());
            continue;
        }
        // Without keepFolders the chain is empty and the descriptor is a dup of the root.
        // Same-named files from different folders then land in one place, and O_TRUNC makes the
        // later one replace the earlier.
        const QStringList dirs = keepFolders ? parts.mid(0, parts.size() - 1) : QStringList();
        FdGuard dir(OpenDirectoryChain(root.get(), dirs, true));
        if (dir.get() < 0) {
            qWarning().noquote() << "archive member" << name << "has no safe folder";
            failed = true;
            archive_read_data_skip(reader.get());
            continue;
        }
        // O_NOFOLLOW: a link planted in the folder is never written through.
        FdGuard out(::openat(dir.get(), QFile::encodeName(parts.last()).constData(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (out.get() < 0) {
            qWarning().noquote() << "archive member" << name << "cannot be written";
            failed = true;
            archive_read_data_skip(reader.get());
            continue;
        }
        if (written)
            written->push_back((dirs + QStringList{parts.last()}).join(QLatin1Char('/')));
        // An unknown size counts as 0 and a negative one is clamped to 0.
        const std::int64_t size = archive_entry_size_is_set(entry) ? std::max<std::int64_t>(archive_entry_size(entry), 0) : 0;
        // The declared size is checked before any byte is written.
        if (overLimit(size))
            return ExtractResult::Error;
        // Write position in the output file: the end of the last block written.
        std::int64_t written = 0;
        // Called once with 0 before any data, so the caller can stop before the first block.
        if (progress && !progress(size, 0))
            return ExtractResult::Aborted;
        const void* block = nullptr;
        size_t blockSize = 0;
        la_int64_t offset = 0;
        for (;;) {
            const int r = archive_read_data_block(reader.get(), &block, &blockSize, &offset);
            if (r == ARCHIVE_EOF)
                break;
            if (r < ARCHIVE_WARN) {
                qWarning().noquote() << "archive member" << name << "error:" << archive_error_string(reader.get());
                failed = true;
                break;
            }
            // Checked before the bytes reach the disk: the member's extent so far, a hole skipped by the offset included.
            if (offset < 0 || overLimit(std::max<std::int64_t>(offset + std::int64_t(blockSize), size)))
                return ExtractResult::Error;
            // A block whose offset is past the write position follows a hole, so the file is
            // seeked forward rather than filled with zeros.
            if (offset != written && ::lseek(out.get(), offset, SEEK_SET) < 0) {
                failed = true;
                break;
            }
            if (!WriteAll(out.get(), block, blockSize)) {
                failed = true;
                break;
            }
            written = offset + static_cast<std::int64_t>(blockSize);
            if (progress && !progress(size, written))
                return ExtractResult::Aborted;
        }
        // Sets the file to its declared size or the end of the last block, whichever is larger, so
        // a trailing hole still gives the full length. This runs even after a failed block.
        if (::ftruncate(out.get(), std::max(size, written)) != 0)
            failed = true;
        // Adds this member's extent to the running total that the next overLimit call checks
        // against.
        total += std::max(size, written);
    }
    return failed ? ExtractResult::Error : ExtractResult::Ok;
}

} // namespace tarvo
