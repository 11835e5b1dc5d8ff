#include "protocol/file_distribution.h"

#include "protocol/record_buffer_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo::wire {
namespace {

std::string BareName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The header line "%d|%s" with its CR LF, as the receiver counts it.
std::size_t HeaderLineLength(std::int64_t size, const std::string& name)
{
    return std::to_string(size).size() + 1 + name.size() + 2;
}

} // namespace

FileDistributor::~FileDistributor() { CloseFile(); }

void FileDistributor::CloseFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

Bytes FileDistributor::Start(std::vector<std::string> files, bool withEnd)
{
    files_ = std::move(files);
    withEnd_ = withEnd;
    index_ = 0;
    running_ = true;
    return OpenNext();
}

Bytes FileDistributor::OpenNext()
{
    for (;;) {
        CloseFile();
        size_ = 0;
        sent_ = 0;
        name_.clear();
        if (index_ >= int(files_.size())) {
            running_ = false;
            files_.clear();
            return withEnd_ ? BuildTransferEnd() : Bytes{};
        }
        const std::string& path = files_[std::size_t(index_++)];
        std::string reason;
        // A FIFO or a device under a listed name is refused without being waited on.
        const int fd = records::OpenForReading(path, &reason);
        struct stat st {};
        if (fd < 0) {
            if (reason.empty())
                reason = std::strerror(errno);
        } else if (::fstat(fd, &st) != 0) {
            reason = std::strerror(errno);
            ::close(fd);
        } else {
            fd_ = fd;
            size_ = st.st_size;
        }
        const std::optional<std::string> sayable = wireName ? wireName(BareName(path)) : BareName(path);
        const std::string name = sayable.value_or(std::string());
        if (reason.empty() && !sayable) {
            reason = "name cannot be written in the peer's 8-bit text";
            CloseFile();
            size_ = 0;
        }
        if (reason.empty() && HeaderLineLength(size_, name) > std::size_t(kMaxFileHeaderLine)) {
            reason = "name too long for a header line";
            CloseFile();
            size_ = 0;
        }
        if (!reason.empty()) {
            if (onUnreadable)
                onUnreadable(path, reason);
            if (unreadable_ == Unreadable::Skip || !sayable || HeaderLineLength(0, name) > std::size_t(kMaxFileHeaderLine))
                continue;
        }
        name_ = name;
        return BuildFileHeader(size_, name_);
    }
}

Bytes FileDistributor::Chunk(int length)
{
    if (!running_)
        return {};
    const std::int64_t take = std::min<std::int64_t>(std::max(length, 0), size_ - sent_);
    Bytes out(std::size_t(std::max<std::int64_t>(take, 0)), 0);
    std::size_t done = 0;
    while (done < out.size() && fd_ >= 0) {
        const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, off_t(sent_ + std::int64_t(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;   // a file cut short in place after its header: the rest goes out as zeros, as promised
        done += std::size_t(n);
    }
    sent_ += std::max<std::int64_t>(take, 0);
    // The end of a file is tested after each request, so an empty file still costs one request of length 0.
    if (sent_ >= size_) {
        const Bytes next = OpenNext();
        out.insert(out.end(), next.begin(), next.end());
    }
    return out;
}

} // namespace tarvo::wire
