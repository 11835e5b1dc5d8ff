// One client's transfer of a server's download list (the file distribution phase of the server link protocol):
// the file headers, the chunks the client asks for, and the transfer end. Meridan and Relmont give each client
// its own, so two transfers at the same time never disturb each other. The file being sent is read from disk
// chunk by chunk through the handle opened for its header, never held whole: a transfer costs an open file,
// not a copy of the project, and a file replaced meanwhile (the register data and record files are rewritten
// by rename) still goes out as announced.
#pragma once

#include "protocol/word_frame.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::wire {

class FileDistributor {
public:
    // What becomes of a listed file that cannot be read (missing, not a plain file, unreadable) or whose name
    // does not fit a header line: it is announced and sent empty, or it is left out.
    enum class Unreadable { SendEmpty, Skip };

    explicit FileDistributor(Unreadable unreadable = Unreadable::SendEmpty) : unreadable_(unreadable) {}
    ~FileDistributor();
    FileDistributor(const FileDistributor&) = delete;
    FileDistributor& operator=(const FileDistributor&) = delete;

    // Told of every file that could not be read, with the reason, whatever the policy.
    std::function<void(const std::string& path, const std::string& reason)> onUnreadable;
    // The bare file name as the header line carries it: the peer reads 8-bit text (GBK), while the paths here are
    // the file system's bytes. Nothing when the name cannot be written so; the file then counts as unreadable.
    // Unset, the name goes out as it stands.
    std::function<std::optional<std::string>(const std::string& name)> wireName;

    // Starts a transfer of the files (full paths, in order) and returns what goes out now: the first file's
    // header, or the transfer end when there is no file to send. A single transfer (`withEnd` false) ends quietly,
    // without the transfer end.
    Bytes Start(std::vector<std::string> files, bool withEnd = true);
    // Answers a chunk request: the next bytes of the current file (never more than it has left), followed by the
    // next file's header or the transfer end once the file is complete. Nothing while no transfer runs.
    Bytes Chunk(int length);

    bool Running() const { return running_; }
    // The file announced last: its list position (from 0), name as sent, size as announced and bytes sent so far.
    int FileIndex() const { return index_ - 1; }
    const std::string& FileName() const { return name_; }
    std::int64_t FileSize() const { return size_; }
    std::int64_t Sent() const { return sent_; }

private:
    Bytes OpenNext();
    void CloseFile();

    Unreadable unreadable_;
    std::vector<std::string> files_;
    int index_ = 0;   // next file
    int fd_ = -1;
    std::string name_;
    std::int64_t size_ = 0;
    std::int64_t sent_ = 0;
    bool running_ = false;
    bool withEnd_ = true;
};

} // namespace tarvo::wire
