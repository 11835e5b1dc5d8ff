// Record buffer and alarm files come from disk, and from Relmont in run mode 2: any bytes as a file must read
// without a crash, be refused unless they are a header and whole records, and an append to them must leave a file
// that is whole records behind a header.
#include "protocol/record_buffer_files.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// The scratch folder under TMPDIR, removed when the run ends.
class Scratch {
public:
    Scratch()
        : dir_(std::filesystem::temp_directory_path() / ("tarvo_record_files_fuzz_" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string file(const char* name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tarvo::records;
    static const Scratch scratch;
    static const std::string path = scratch.file("records.db");
    const FileKind kind = size > 0 && (data[0] & 1) ? FileKind::Alarm : FileKind::Buffer;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    RecordFile file(path, kind);
    // The readers take exactly the files that begin with a header (a torn last record is left out).
    if (file.Count().has_value() != RecordFileProblem(kind, std::span(data, size), std::int64_t(size)).empty())
        std::abort();
    if (const auto record = file.Read(size % 7)) {
        if (kind == FileKind::Buffer)
            DecodeBufferRecord(*record);
        else
            DecodeAlarmRecord(*record);
    }
    file.ReadRange(1, 5);
    const AppendResult result = file.Append(3, size % 2 == 0, [kind](std::int32_t sequence) {
        if (kind == FileKind::Buffer)
            return EncodeBufferRecord(BufferRecord{sequence, {}, {}});
        return EncodeAlarmRecord(AlarmRecord{sequence, {}, 1, u"x"});
    });
    const auto count = file.Count();
    if (result.status == AppendResult::Status::Appended && (!count || *count != result.count))
        std::abort();
    // A file of other bytes was moved aside for a new one: its place is taken by the next input.
    std::remove((path + ".bad").c_str());
    if (size >= std::size_t(kDefinitionsSize))
        RecordBufferDef::Decode(std::span<const std::uint8_t, kDefinitionSize>(data, kDefinitionSize));
    return 0;
}
