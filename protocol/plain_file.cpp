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

int OpenPlainFile(const std::string& path, int flags, std::string* why, struct stat* st)
{
    const auto refuse = [&](const std::string& reason, int error) {
        if (why)
            *why = reason;
        errno = error;
        return -1;
    };
    // Most such files are refused without being opened at all: opening a device can act on it.
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode))
        return refuse("not a plain file but " + NotPlainKind(named.st_mode), EINVAL);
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
    if (st)
        *st = opened;
    // O_NONBLOCK stays: reading and writing a plain file take no notice of it.
    return fd;
}

} // namespace tarvo::files
