/*
 * Opens a path through files::OpenPlainFile, which decides whether it is a plain file, then wraps
 * the resulting descriptor in a QFile. ReadPlainFile builds on that for whole-file reads.
 */
#include "platform/core/plain_file.h"

#include "protocol/plain_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tarvo::platform {

bool OpenPlainFile(QFile& file, const QString& path, QIODevice::OpenMode mode, QString* why, bool* missing)
{
    if (missing)
        *missing = false;
    const bool reads = mode & QIODevice::ReadOnly;
    const bool writes = mode & QIODevice::WriteOnly;
    // The read and write flags map to O_RDWR, O_WRONLY or O_RDONLY; any other mode flags go only
    // to QFile.
    const int flags = reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    std::string reason;
    const int fd = files::OpenPlainFile(QFile::encodeName(path).toStdString(), flags, &reason);
    if (fd < 0) {
        if (missing)
            *missing = errno == ENOENT;
        if (why)
            *why = QString::fromStdString(reason);
        return false;
    }
    // On success the QFile closes the descriptor itself; when wrapping fails, it is closed here.
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        if (why)
            *why = file.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

bool ReadPlainFile(const QString& path, QByteArray& bytes, QString* why, bool* missing, qint64 maxBytes)
{
    QFile file;
    if (!OpenPlainFile(file, path, QIODevice::ReadOnly, why, missing))
        return false;
    // A negative maxBytes reads to the end; otherwise at most maxBytes bytes are read.
    bytes = maxBytes < 0 ? file.readAll() : file.read(maxBytes);
    if (file.error() != QFileDevice::NoError) {
        if (why)
            *why = file.errorString();
        return false;
    }
    return true;
}

} // namespace tarvo::platform
