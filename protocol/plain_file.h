// Opening a file that must be a plain file. A FIFO under a name a program reads would stop it in open() until
// some writer came, and a device could do worse; so such a file is opened without waiting, examined, and taken
// only when it is a plain file. Plain C++ over POSIX files.
#pragma once

#include <string>
#include <sys/stat.h>

namespace tarvo::files {

// Opens path (flags O_RDONLY, O_WRONLY or O_RDWR, with any flags that do not create) close-on-exec, without
// waiting and only when it is a plain file: anything else under the name is refused before its open can wait.
// The descriptor keeps O_NONBLOCK, of which reading and writing a plain file take no notice.
// The descriptor (with what fstat() says of it in st when given), or -1 with errno set (ENOENT for a missing
// file, EINVAL for no plain file) and why telling the reason in a few words.
int OpenPlainFile(const std::string& path, int flags, std::string* why = nullptr, struct stat* st = nullptr);

} // namespace tarvo::files
