#include "protocol/plain_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo::files {
namespace {

// What stands under a name that is not a plain file.
std::string NotPlainKind(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFIFO: return "a FIFO";
    case S_IFDIR: return "a directory";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFSOCK: return "a socket";
    default: return "something else";
    }
}

} // namespace

int OpenPlainFile(const std::string& path, int flags, std::string* why)
{
    const auto refuse = [&](const std::string& reason, int error) {
        if (why)
            *why = reason;
        errno = error;
        return -1;
    };
    // Most such files are refused without being opened at all: opening a device can act on it.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return refuse("not a plain file but " + NotPlainKind(st.st_mode), EINVAL);
    // Whatever took the name since is opened without waiting and examined again.
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return refuse(std::strerror(errno), errno);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd);
        return refuse(std::strerror(error), error);
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(fd);
        return refuse("not a plain file but " + NotPlainKind(opened.st_mode), EINVAL);
    }
    // A plain file never waits, but its descriptor stays as a caller expects it.
    if (const int status = ::fcntl(fd, F_GETFL); status >= 0 && (status & O_NONBLOCK) && !(flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

} // namespace tarvo::files
