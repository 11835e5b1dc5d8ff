// Appending a record to a record buffer file: to a buffer that still has room, and to a full buffer of 100,000
// records that gives up its oldest record for each new one (the whole file is shifted into the scratch file,
// which then changes places with it). A full append cannot cost less than one copy of the file's bytes, so each
// of its iterations also copies the file's bytes once into another file, the fastest way the system copies
// between files (through a pipe of a megabyte, as the shift itself does), and the figure that matters is the
// append next to that copy under the same load: `ratio`, goal at most 1.5.
#include "protocol/record_buffer_files.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using namespace tarvo::records;
namespace fs = std::filesystem;

constexpr std::int64_t kFullRecords = 100000;

Bytes Record(std::int32_t sequence)
{
    BufferRecord r;
    r.sequence = sequence;
    r.time = {2024, 1, 5, 12, 0, 0};
    r.words[0] = std::uint16_t(sequence);
    return EncodeBufferRecord(r);
}

class Folder {
public:
    explicit Folder(const std::string& name)
        : path_(fs::temp_directory_path() / ("record-bench-" + std::to_string(::getpid()) + "-" + name))
    {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Folder() { fs::remove_all(path_); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

void BM_AppendWithRoom(benchmark::State& state)
{
    const Folder folder("room");
    RecordFile file(folder.File("Buffer1.db"), FileKind::Buffer);
    for (auto _ : state) {
        const AppendResult result = file.Append(0, false, Record);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendWithRoom);

// One copy of a file's bytes into another file of the same size, through a pipe of ours.
class PlainCopy {
public:
    PlainCopy(const std::string& from, const std::string& to)
        : from_(::open(from.c_str(), O_RDONLY | O_CLOEXEC)), to_(::open(to.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        if (::pipe2(pipe_, O_CLOEXEC) == 0)
            ::fcntl(pipe_[1], F_SETPIPE_SZ, 1024 * 1024);
    }
    ~PlainCopy()
    {
        for (const int fd : {from_, to_, pipe_[0], pipe_[1]})
            if (fd >= 0)
                ::close(fd);
    }
    // Copies size bytes; false when the file ended early or a call failed.
    bool Copy(std::int64_t size)
    {
        loff_t in = 0, out = 0;
        while (size > 0) {
            const ssize_t got = ::splice(from_, &in, pipe_[1], nullptr, std::size_t(size), 0);
            if (got <= 0)
                return false;
            for (ssize_t left = got; left > 0;) {
                const ssize_t put = ::splice(pipe_[0], nullptr, to_, &out, std::size_t(left), 0);
                if (put <= 0)
                    return false;
                left -= put;
            }
            size -= got;
        }
        return true;
    }

private:
    int from_;
    int to_;
    int pipe_[2] = {-1, -1};
};

void BM_AppendToFullDropOldest(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const Folder folder("full");
    const std::string path = folder.File("Buffer1.db");
    RecordFile file(path, FileKind::Buffer);
    for (std::int64_t i = 0; i < kFullRecords; ++i)
        file.Append(0, false, Record);
    const std::int64_t fileBytes = std::int64_t(fs::file_size(path));
    // The file's pages as a shift finds them: written by earlier shifts, not by single records.
    file.Append(kFullRecords, false, Record);
    file.Append(kFullRecords, false, Record);

    Clock::duration appending{}, copying{};
    for (auto _ : state) {
        const auto start = Clock::now();
        const AppendResult result = file.Append(kFullRecords, false, Record);
        const auto appended = Clock::now();
        // The file changes its inode with every shift, so the copy opens it afresh.
        PlainCopy copy(path, folder.File("copy.db"));
        const auto opened = Clock::now();
        const bool copied = copy.Copy(fileBytes);
        const auto end = Clock::now();
        appending += appended - start;
        copying += end - opened;
        state.SetIterationTime(std::chrono::duration<double>(appended - start).count());
        if (result.count != kFullRecords || !copied) {
            state.SkipWithError(copied ? "the full buffer did not keep its length" : "the plain copy failed");
            return;
        }
    }
    const double n = double(state.iterations());
    state.counters["file_bytes"] = double(fileBytes);
    state.counters["copy_us"] = std::chrono::duration<double, std::micro>(copying).count() / n;
    state.counters["ratio"] = std::chrono::duration<double>(appending) / std::chrono::duration<double>(copying);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendToFullDropOldest)->UseManualTime();

} // namespace
