// Appending a record to a record buffer file: to a buffer that still has room, and to a full buffer of 100,000
// records that gives up its oldest record for each new one (the whole file is shifted into the scratch file,
// which then changes places with it). The figure that matters is the second next to the first: at most 20 times.
#include "protocol/record_buffer_files.h"

#include <benchmark/benchmark.h>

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

void BM_AppendToFullDropOldest(benchmark::State& state)
{
    const Folder folder("full");
    RecordFile file(folder.File("Buffer1.db"), FileKind::Buffer);
    for (std::int64_t i = 0; i < kFullRecords; ++i)
        file.Append(0, false, Record);
    for (auto _ : state) {
        const AppendResult result = file.Append(kFullRecords, false, Record);
        if (result.count != kFullRecords)
            state.SkipWithError("the full buffer did not keep its length");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendToFullDropOldest);

} // namespace
