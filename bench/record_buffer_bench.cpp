// Appending a record to a record buffer file: to a buffer that still has room, and to a full buffer of 100,000
// records that gives up its oldest record for each new one (the whole file is shifted into the scratch file,
// which then changes places with it). A full append cannot cost less than one copy of the file's bytes, so each
// of its iterations also copies the file's bytes once into another file with plain reads and writes of a
// megabyte, and the figure that matters is the append next to that copy under the same load: `ratio`, goal at
// most 1.5.
#include "bench/figures.h"
#include "protocol/record_buffer_files.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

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

// One copy of a file's bytes into another file of the same size, the plain way anyone would write it: read a
// megabyte into a buffer, write it out, until the file's bytes are through.
class PlainCopy {
public:
    PlainCopy(const std::string& from, const std::string& to, std::vector<char>& buffer)
        : from_(::open(from.c_str(), O_RDONLY | O_CLOEXEC)),
          to_(::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)), buffer_(buffer)
    {
    }
    ~PlainCopy()
    {
        for (const int fd : {from_, to_})
            if (fd >= 0)
                ::close(fd);
    }
    PlainCopy(const PlainCopy&) = delete;
    PlainCopy& operator=(const PlainCopy&) = delete;
    // Copies size bytes; false when the file ended early or a call failed.
    bool Copy(std::int64_t size)
    {
        while (size > 0) {
            const auto want = std::size_t(std::min<std::int64_t>(size, std::int64_t(buffer_.size())));
            const ssize_t got = ::read(from_, buffer_.data(), want);
            if (got <= 0)
                return false;
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = ::write(to_, buffer_.data() + done, std::size_t(got - done));
                if (put <= 0)
                    return false;
                done += put;
            }
            size -= got;
        }
        return true;
    }

private:
    int from_;
    int to_;
    std::vector<char>& buffer_;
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

    std::vector<char> buffer(1024 * 1024);
    std::vector<double> copyUs, ratios;
    for (auto _ : state) {
        const auto start = Clock::now();
        const AppendResult result = file.Append(kFullRecords, false, Record);
        const auto appended = Clock::now();
        // The file changes its inode with every shift, so the copy opens it afresh.
        PlainCopy copy(path, folder.File("copy.db"), buffer);
        const auto opened = Clock::now();
        const bool copied = copy.Copy(fileBytes);
        const auto end = Clock::now();
        const std::chrono::duration<double, std::micro> append = appended - start, copyTime = end - opened;
        copyUs.push_back(copyTime.count());
        ratios.push_back(append / copyTime);
        state.SetIterationTime(std::chrono::duration<double>(appended - start).count());
        if (result.count != kFullRecords || !copied) {
            state.SkipWithError(copied ? "the full buffer did not keep its length" : "the plain copy failed");
            return;
        }
    }
    state.counters["file_bytes"] = double(fileBytes);
    state.counters["copy_us"] = tarvo::bench::Median(copyUs);
    state.counters["ratio"] = tarvo::bench::Median(ratios);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendToFullDropOldest)->UseManualTime();

} // namespace
