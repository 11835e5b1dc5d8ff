// The record buffer and alarm files: byte layouts against hand-assembled bytes, the limits of a buffer file,
// repair of a short file, the readers, and what other processes see: a writer killed at any moment and two
// writers at once.
#include "protocol/record_buffer_files.h"
#include "tests/fixtures/fifo_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sys/file.h>
#include <optional>
#include <random>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tarvo::records;
namespace fs = std::filesystem;

namespace {

class RecordFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("records-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        fs::remove_all(dir_);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    static Bytes FileBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteBytes(const std::string& path, const Bytes& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // A record whose first word tells it apart.
    static std::function<Bytes(std::int32_t)> Marked(std::uint16_t mark)
    {
        return [mark](std::int32_t sequence) {
            BufferRecord r;
            r.sequence = sequence;
            r.time = {2024, 1, 5, 8, 5, 9};
            r.words[0] = mark;
            return EncodeBufferRecord(r);
        };
    }

    static std::vector<std::pair<std::int32_t, std::uint16_t>> SequencesAndMarks(const Bytes& file)
    {
        std::vector<std::pair<std::int32_t, std::uint16_t>> out;
        for (std::size_t at = kBufferRecordSize; at + kBufferRecordSize <= file.size(); at += kBufferRecordSize) {
            const BufferRecord r = DecodeBufferRecord(std::span(file).subspan(at, kBufferRecordSize));
            out.emplace_back(r.sequence, r.words[0]);
        }
        return out;
    }

    fs::path dir_;
};

const Bytes kBufferHeader = {
    0xE9, 0x16, 0xE9, 0x16, 0xDF, 0x07, 0x08, 0x01, 0x15, 0x1E, 0x32, 0x00,
    'T', 'A', 'R', 'V', 'O', ' ', 'R', 'e', 'c', 'o', 'r', 'd', ' ', 'F', 'i', 'l', 'e', ' ', 'v', '1'};

} // namespace

TEST_F(RecordFiles, LayoutsMatchHandAssembledBytes)
{
    EXPECT_EQ(FileHeader(FileKind::Buffer), kBufferHeader);
    Bytes alarmHeader = kBufferHeader;
    alarmHeader.resize(kAlarmRecordSize, 0);
    EXPECT_EQ(FileHeader(FileKind::Alarm), alarmHeader);

    BufferRecord record;
    record.sequence = 0x01020304;
    record.time = {2024, 1, 5, 23, 59, 58};
    for (int i = 0; i < kRecordWords; ++i)
        record.words[std::size_t(i)] = std::uint16_t(0x1100 * (i + 1) + i);
    const Bytes recordBytes = {0x04, 0x03, 0x02, 0x01, 0xE8, 0x07, 0x01, 0x05, 0x17, 0x3B, 0x3A, 0x00,
                               0x00, 0x11, 0x01, 0x22, 0x02, 0x33, 0x03, 0x44, 0x04, 0x55,
                               0x05, 0x66, 0x06, 0x77, 0x07, 0x88, 0x08, 0x99, 0x09, 0xAA};
    EXPECT_EQ(EncodeBufferRecord(record), recordBytes);
    EXPECT_EQ(DecodeBufferRecord(recordBytes), record);

    // The header read as a record is dated 2015-08-01 21:30:50.
    EXPECT_EQ(DecodeBufferRecord(kBufferHeader).time, (RecordTime{2015, 8, 1, 21, 30, 50}));

    AlarmRecord alarm;
    alarm.sequence = 7;
    alarm.time = {2024, 12, 31, 1, 2, 3};
    alarm.number = 12;
    alarm.text = u"温度高A";
    Bytes alarmBytes(kAlarmRecordSize, 0);
    const std::uint8_t head[] = {7, 0, 0, 0, 0xE8, 0x07, 12, 31, 1, 2, 3, 12,
                                 0x29, 0x6E, 0xA6, 0x5E, 0xD8, 0x9A, 'A', 0};
    std::copy(std::begin(head), std::end(head), alarmBytes.begin());
    EXPECT_EQ(EncodeAlarmRecord(alarm), alarmBytes);
    EXPECT_EQ(DecodeAlarmRecord(alarmBytes), alarm);

    // A text of 60 characters keeps its first 50, with no zero character after them.
    alarm.text = std::u16string(60, u'x');
    const Bytes longText = EncodeAlarmRecord(alarm);
    EXPECT_EQ(longText[kAlarmRecordSize - 2], 'x');
    EXPECT_EQ(DecodeAlarmRecord(longText).text, std::u16string(50, u'x'));

    const std::uint8_t def[kDefinitionSize] = {1, 0x34, 0x12, 1, 7, 0, 0xEE, 3, 0, 0, 0, 1, 5, 0, 0, 0};
    const RecordBufferDef d = RecordBufferDef::Decode(std::span<const std::uint8_t, kDefinitionSize>(def));
    EXPECT_TRUE(d.enabled);
    EXPECT_EQ(d.start, 0x1234);
    EXPECT_TRUE(d.onTrigger);
    EXPECT_EQ(d.triggerBit, 7);
    EXPECT_EQ(d.spare, 0xEE);
    EXPECT_EQ(d.maxRecords, 3);
    EXPECT_TRUE(d.stopWhenFull);
    EXPECT_EQ(d.period, 5);
    EXPECT_EQ(d.Encode(), Bytes(std::begin(def), std::end(def)));

    EXPECT_EQ(BufferFileName(3), "Buffer3.db");
    EXPECT_EQ(DailyBufferFileName(3, 2024, 1, 5), "Buffer3_20240105.db");
    EXPECT_EQ(DailyBufferFileName(12, 2024, 11, 25), "Buffer12_20241125.db");
}

TEST_F(RecordFiles, FullBufferDropsItsOldestOrStops)
{
    RecordFile drop(Path("Buffer1.db"), FileKind::Buffer);
    for (std::uint16_t mark = 1; mark <= 3; ++mark)
        EXPECT_EQ(drop.Append(3, false, Marked(mark)).count, mark);
    const AppendResult fourth = drop.Append(3, false, Marked(4));
    EXPECT_EQ(fourth.status, AppendResult::Status::Appended);
    EXPECT_EQ(fourth.count, 3);
    Bytes file = FileBytes(drop.Path());
    ASSERT_EQ(file.size(), 128u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 32), kBufferHeader);
    // The new record's sequence is its index: 1, 2 and 2.
    EXPECT_EQ(SequencesAndMarks(file),
              (std::vector<std::pair<std::int32_t, std::uint16_t>>{{1, 2}, {2, 3}, {2, 4}}));
    drop.Append(3, false, Marked(5));
    EXPECT_EQ(SequencesAndMarks(FileBytes(drop.Path())),
              (std::vector<std::pair<std::int32_t, std::uint16_t>>{{2, 3}, {2, 4}, {2, 5}}));

    RecordFile stop(Path("Buffer2.db"), FileKind::Buffer);
    for (std::uint16_t mark = 1; mark <= 3; ++mark)
        stop.Append(3, true, Marked(mark));
    const Bytes before = FileBytes(stop.Path());
    const AppendResult full = stop.Append(3, true, Marked(4));
    EXPECT_EQ(full.status, AppendResult::Status::Full);
    EXPECT_EQ(full.count, 3);
    EXPECT_EQ(FileBytes(stop.Path()), before);

    // A file over its limit (the limit was lowered) gives up one record a time and keeps its length.
    drop.Append(0, false, Marked(6));
    EXPECT_EQ(drop.Append(2, false, Marked(7)).count, 4);
    EXPECT_EQ(FileBytes(drop.Path()).size(), 160u);
}

// A list reading a file that another runtime is rewriting waits for the writer, then reads the new file whole.
TEST_F(RecordFiles, ReadersWaitForAWriterInTheMiddleOfAChange)
{
    RecordFile writer(Path("Buffer1.db"), FileKind::Buffer);
    for (std::uint16_t mark = 1; mark <= 3; ++mark)
        writer.Append(3, false, Marked(mark));
    const RecordFile reader(Path("Buffer1.db"), FileKind::Buffer);
    std::atomic<bool> done{false};
    std::optional<Bytes> last;
    std::optional<RecordRange> range;
    std::thread readerThread;
    bool doneWhileWriting = true;
    // The same file, for a writer that stops between writing its scratch file and putting it in place.
    RecordFile stoppingWriter(Path("Buffer1.db"), FileKind::Buffer, [&](const std::string&) {
        readerThread = std::thread([&] {
            last = reader.Read(2);
            range = reader.ReadRange(0, 3);
            done = true;
        });
        // Well within the readers' wait for the lock, so that only a reader that does not wait finishes first.
        std::this_thread::sleep_for(std::chrono::milliseconds(kFolderLockWaitMs / 4));
        doneWhileWriting = done.load();
    });
    stoppingWriter.Append(3, false, Marked(4));
    readerThread.join();
    EXPECT_FALSE(doneWhileWriting);
    ASSERT_TRUE(last && range);
    EXPECT_EQ(DecodeBufferRecord(*last).words[0], 4);
    ASSERT_EQ(range->records.size(), 3u);
    EXPECT_EQ(DecodeBufferRecord(range->records[0]).words[0], 2);
}

TEST_F(RecordFiles, CreatesRepairsAndClears)
{
    RecordFile file(Path("Buffer4.db"), FileKind::Buffer);
    EXPECT_EQ(file.Count(), std::nullopt);
    EXPECT_EQ(file.EnsureCount(), 0);
    EXPECT_EQ(FileBytes(file.Path()), kBufferHeader);

    // A file shorter than its header (a torn creation) is refused by the readers and gets its header back from
    // the writer before the record: no record ever lands at offset 0.
    WriteBytes(file.Path(), Bytes(10, 0xAB));
    EXPECT_EQ(file.Count(), std::nullopt);
    EXPECT_NE(file.Problem(), "");
    const AppendResult result = file.Append(0, false, Marked(9));
    EXPECT_EQ(result.count, 1);
    const Bytes repaired = FileBytes(file.Path());
    ASSERT_EQ(repaired.size(), 64u);
    EXPECT_EQ(Bytes(repaired.begin(), repaired.begin() + 32), kBufferHeader);
    EXPECT_EQ(SequencesAndMarks(repaired), (std::vector<std::pair<std::int32_t, std::uint16_t>>{{0, 9}}));

    // A torn record at the end is cut off by the writer, whose record then takes its place; a count alone cuts
    // it off too. The readers leave it where it is.
    Bytes torn = repaired;
    torn.resize(torn.size() + 13, 0xCD);
    WriteBytes(file.Path(), torn);
    EXPECT_EQ(file.Append(0, false, Marked(10)).count, 2);
    EXPECT_EQ(FileBytes(file.Path()).size(), 96u);
    torn = FileBytes(file.Path());
    torn.resize(torn.size() + 20, 0xCD);
    WriteBytes(file.Path(), torn);
    EXPECT_EQ(file.Count(), 2);
    EXPECT_EQ(FileBytes(file.Path()), torn);
    EXPECT_EQ(file.EnsureCount(), 2);
    EXPECT_NE(file.Problem().find("torn"), std::string::npos) << file.Problem();
    EXPECT_EQ(FileBytes(file.Path()).size(), 96u);
    EXPECT_EQ(file.Count(), 2);

    RecordFile alarm(Path("Alarm.db"), FileKind::Alarm);
    EXPECT_EQ(alarm.EnsureCount(), 0);
    EXPECT_EQ(FileBytes(alarm.Path()).size(), std::size_t(kAlarmRecordSize));

    EXPECT_TRUE(file.Remove());
    EXPECT_FALSE(fs::exists(file.Path()));
    EXPECT_TRUE(file.Remove());
}

TEST_F(RecordFiles, ReadersClampToTheFile)
{
    RecordFile file(Path("Buffer1.db"), FileKind::Buffer);
    EXPECT_EQ(file.Read(0), std::nullopt);
    file.EnsureCount();
    // A file without records reads its header.
    EXPECT_EQ(file.Read(5), kBufferHeader);
    for (std::uint16_t mark = 1; mark <= 5; ++mark)
        file.Append(0, false, Marked(mark));
    EXPECT_EQ(DecodeBufferRecord(*file.Read(0)).words[0], 1);
    EXPECT_EQ(DecodeBufferRecord(*file.Read(4)).words[0], 5);
    EXPECT_EQ(DecodeBufferRecord(*file.Read(99)).words[0], 5);
    EXPECT_EQ(DecodeBufferRecord(*file.Read(-3)).words[0], 1);

    const auto range = file.ReadRange(3, 10);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->fileCount, 5);
    ASSERT_EQ(range->records.size(), 2u);
    EXPECT_EQ(DecodeBufferRecord(range->records[1]).words[0], 5);
    EXPECT_TRUE(file.ReadRange(7, 3)->records.empty());
    EXPECT_EQ(RecordFile(Path("missing.db"), FileKind::Buffer).ReadRange(0, 3), std::nullopt);
}

// A file is read as records only when it begins with a header: a file of other bytes (zeros, an alarm file named
// as a buffer file) or anything but a plain file is refused with the reason, while files that other writers
// produce (another signature text, the alarm file's reserved byte) are taken, and a file whose last record was
// torn off by a power cut gives the whole records before it, saying what it left out.
TEST_F(RecordFiles, ReadersTakeAHeaderAndTheWholeRecordsBehindIt)
{
    const auto records = [](FileKind kind, int n) {
        Bytes b = FileHeader(kind);
        for (int i = 0; i < n; ++i) {
            const Bytes r = kind == FileKind::Buffer ? Marked(std::uint16_t(i + 1))(i)
                                                     : EncodeAlarmRecord(AlarmRecord{i, {2024, 1, 5, 8, 0, 0}, 3, u"x"});
            b.insert(b.end(), r.begin(), r.end());
        }
        return b;
    };
    Bytes foreign = records(FileKind::Alarm, 1);
    foreign[11] = 0x55;
    std::copy_n("Another runtime's id", 20, foreign.begin() + 12);
    Bytes otherDate = kBufferHeader;
    otherDate[4] = 0xE0;   // 2016
    const auto tornAfter = [](Bytes b, std::size_t stray) {
        b.resize(b.size() + stray, 0xEE);
        return b;
    };
    struct Case {
        const char* what;
        FileKind kind;
        Bytes bytes;
        std::optional<std::int64_t> count;   // nothing: refused
        bool noted;                          // Problem() says what was refused or left out
    };
    const Case cases[] = {
        {"header alone", FileKind::Buffer, kBufferHeader, 0, false},
        {"three records", FileKind::Buffer, records(FileKind::Buffer, 3), 3, false},
        {"another writer's header", FileKind::Alarm, foreign, 1, false},
        {"three records and a torn one", FileKind::Buffer, tornAfter(records(FileKind::Buffer, 3), 20), 3, true},
        {"a header and a torn record", FileKind::Buffer, tornAfter(kBufferHeader, 31), std::nullopt, true},
        {"an alarm and a torn one", FileKind::Alarm, tornAfter(records(FileKind::Alarm, 1), 111), 1, true},
        {"zeros", FileKind::Buffer, Bytes(200 * kBufferRecordSize, 0), std::nullopt, true},
        {"an alarm file as a buffer file", FileKind::Buffer, records(FileKind::Alarm, 2), std::nullopt, true},
        {"a buffer file as the alarm file", FileKind::Alarm, records(FileKind::Buffer, 3), std::nullopt, true},
        {"a longer buffer file as the alarm file", FileKind::Alarm, records(FileKind::Buffer, 7), std::nullopt, true},
        {"a torn alarm after a record of other bytes", FileKind::Alarm,
         tornAfter(tornAfter(records(FileKind::Alarm, 1), 112), 50), std::nullopt, true},
        {"another date in the header", FileKind::Buffer, otherDate, std::nullopt, true},
        {"shorter than its header", FileKind::Buffer, Bytes(kBufferHeader.begin(), kBufferHeader.begin() + 20),
         std::nullopt, true},
        {"empty", FileKind::Alarm, Bytes(), std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Path("Buffer5.db");
        WriteBytes(path, c.bytes);
        EXPECT_EQ(RecordFileProblem(c.kind, c.bytes, std::int64_t(c.bytes.size())).empty(), c.count.has_value());
        const RecordFile file(path, c.kind);
        EXPECT_EQ(file.Count(), c.count);
        EXPECT_EQ(!file.Problem().empty(), c.noted) << file.Problem();
        const auto range = file.ReadRange(0, 5);
        const auto first = file.Read(0);
        const auto pastTheEnd = file.Read(99);
        ASSERT_EQ(range.has_value(), c.count.has_value());
        ASSERT_EQ(first.has_value(), c.count.has_value());
        ASSERT_EQ(pastTheEnd.has_value(), c.count.has_value());
        EXPECT_EQ(FileBytes(path), c.bytes) << "a reader changed the file";
        if (!c.count)
            continue;
        // The whole records, in order; an index past them reads the last one (the header when there is none),
        // never the torn bytes.
        const std::size_t size = std::size_t(RecordSize(c.kind));
        ASSERT_EQ(std::int64_t(range->records.size()), *c.count);
        for (std::size_t i = 0; i < range->records.size(); ++i)
            EXPECT_EQ(range->records[i], Bytes(c.bytes.begin() + std::ptrdiff_t((i + 1) * size),
                                               c.bytes.begin() + std::ptrdiff_t((i + 2) * size)));
        const std::size_t last = std::size_t(*c.count) * size;
        EXPECT_EQ(*pastTheEnd, Bytes(c.bytes.begin() + std::ptrdiff_t(last),
                                     c.bytes.begin() + std::ptrdiff_t(last + size)));
    }
}

// A FIFO or a device under a record file's name is refused by every reader at once, never waited on; the writers
// move it aside and begin a real file.
TEST_F(RecordFiles, AFifoOrADeviceIsNeverWaitedOn)
{
    const std::string fifo = Path("Alarm.db");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = Path("Buffer2.db");
    fs::create_symlink("/dev/zero", device);
    for (const std::string& path : {fifo, device}) {
        SCOPED_TRACE(path);
        const RecordFile file(path, FileKind::Alarm);
        EXPECT_TRUE(tarvo::fixtures::EndsWithoutWaitingOn(fifo, [&] {
            EXPECT_EQ(file.Count(), std::nullopt);
            EXPECT_EQ(file.Read(0), std::nullopt);
            EXPECT_EQ(file.ReadRange(0, 3), std::nullopt);
            std::string why;
            EXPECT_EQ(OpenForReading(path, &why), -1);
            EXPECT_NE(why.find("not a plain file"), std::string::npos) << why;
        }));
        EXPECT_NE(file.Problem().find("not a plain file"), std::string::npos) << file.Problem();
    }

    RecordFile writer(fifo, FileKind::Alarm);
    std::optional<std::int64_t> count;
    EXPECT_TRUE(tarvo::fixtures::EndsWithoutWaitingOn(fifo, [&] { count = writer.EnsureCount(); }));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(fs::is_fifo(fifo + ".bad"));
    EXPECT_EQ(FileBytes(fifo), FileHeader(FileKind::Alarm));
    EXPECT_NE(writer.Problem().find("Alarm.db.bad"), std::string::npos) << writer.Problem();
}

// A writer that finds a file of other bytes under a buffer's name neither appends to it nor shifts it as a full
// buffer: it moves the file aside, whole, to "<name>.bad" and begins a new file with its record. However often
// such a file comes, one copy a name is kept, the last, and the buffer goes on recording.
TEST_F(RecordFiles, WritersMoveAsideAFileOfOtherBytesKeepingOneCopy)
{
    RecordFile file(Path("Buffer7.db"), FileKind::Buffer);
    const Bytes zeros(200 * kBufferRecordSize, 0);
    const Bytes text(100, 'a');
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE(round);
        const Bytes& bytes = round % 2 == 0 ? zeros : text;
        WriteBytes(file.Path(), bytes);
        const AppendResult result = file.Append(3, false, Marked(std::uint16_t(round)));
        ASSERT_EQ(result.status, AppendResult::Status::Appended);
        EXPECT_EQ(result.count, 1);
        ASSERT_NE(file.Problem().find("moved aside to Buffer7.db.bad,"), std::string::npos) << file.Problem();
        EXPECT_EQ(file.SetAsidePath(), Path("Buffer7.db.bad"));
        ASSERT_EQ(FileBytes(Path("Buffer7.db.bad")), bytes);
        const Bytes now = FileBytes(file.Path());
        EXPECT_EQ(Bytes(now.begin(), now.begin() + 32), kBufferHeader);
        EXPECT_EQ(SequencesAndMarks(now),
                  (std::vector<std::pair<std::int32_t, std::uint16_t>>{{0, std::uint16_t(round)}}));
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Buffer7.db", "Buffer7.db.bad"}));
    file.Append(3, false, Marked(2));
    EXPECT_EQ(file.Problem(), "");
    EXPECT_EQ(file.SetAsidePath(), "");
    EXPECT_EQ(file.Count(), 2);

    // A folder standing under the copy's name gives way too, when it is empty.
    fs::remove(Path("Buffer7.db.bad"));
    fs::create_directory(Path("Buffer7.db.bad"));
    WriteBytes(file.Path(), text);
    EXPECT_EQ(file.Append(3, false, Marked(3)).status, AppendResult::Status::Appended);
    EXPECT_EQ(FileBytes(Path("Buffer7.db.bad")), text);
}

// Another program that holds the folder's lock (a runtime that appends, or one that keeps it for good) keeps
// every operation from the file only for a bounded time: the writer is told the record was not written, the
// readers read nothing, the file stays as it was; after one such wait the next operations do not wait at all.
// Once the lock is free the record goes in.
TEST_F(RecordFiles, AFolderLockHeldElsewhereIsWaitedForABoundedTime)
{
    RecordFile file(Path("Buffer3.db"), FileKind::Buffer);
    for (std::uint16_t mark = 1; mark <= 2; ++mark)
        file.Append(0, false, Marked(mark));
    const Bytes before = FileBytes(file.Path());
    for (const int mode : {LOCK_EX, LOCK_SH}) {
        SCOPED_TRACE(mode == LOCK_EX ? "exclusive" : "shared");
        const int holder = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, mode), 0);
        struct Outcome {
            AppendResult append;
            bool appendHeld = false;
            std::string problem;
            std::optional<std::int64_t> count;
            std::optional<Bytes> read;
            bool removed = true;
        };
        auto outcome = std::async(std::launch::async, [&] {
            Outcome o;
            RecordFile writer(file.Path(), FileKind::Buffer);
            o.append = writer.Append(0, false, Marked(9));
            o.appendHeld = writer.Held();
            o.problem = writer.Problem();
            const RecordFile reader(file.Path(), FileKind::Buffer);
            o.count = reader.Count();
            o.read = reader.Read(0);
            o.removed = writer.Remove();
            return o;
        });
        // A writer that waited for the lock without end never comes back.
        ASSERT_EQ(outcome.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        const Outcome o = outcome.get();
        EXPECT_EQ(o.append.status, AppendResult::Status::Busy);
        EXPECT_TRUE(o.appendHeld);
        EXPECT_NE(o.problem.find("holds the lock on the folder"), std::string::npos) << o.problem;
        EXPECT_FALSE(o.removed);
        if (mode == LOCK_EX) {
            EXPECT_EQ(o.count, std::nullopt);
            EXPECT_EQ(o.read, std::nullopt);
        } else {
            // Readers share the lock.
            EXPECT_EQ(o.count, 2);
            EXPECT_EQ(DecodeBufferRecord(*o.read).words[0], 1);
        }
        EXPECT_EQ(FileBytes(file.Path()), before);
        ::close(holder);
    }
    const AppendResult written = file.Append(0, false, Marked(9));
    EXPECT_EQ(written.status, AppendResult::Status::Appended);
    EXPECT_FALSE(file.Held());
    EXPECT_EQ(written.count, 3);
}

// A full buffer is shifted through a scratch file that changes places with it and is rewritten by the next shift.
// A reader that keeps the file open meanwhile (a transfer) still reads the version it opened, and clearing the
// buffer leaves no scratch file behind.
TEST_F(RecordFiles, AReaderKeepsTheVersionItOpenedWhileTheBufferShifts)
{
    RecordFile file(Path("Buffer1.db"), FileKind::Buffer);
    for (std::uint16_t mark = 1; mark <= 3; ++mark)
        file.Append(3, false, Marked(mark));
    const Bytes opened = FileBytes(file.Path());
    const int reader = OpenForReading(file.Path());
    ASSERT_GE(reader, 0);
    for (std::uint16_t mark = 4; mark <= 7; ++mark)
        ASSERT_EQ(file.Append(3, false, Marked(mark)).count, 3);
    Bytes read(opened.size() + 1, 0);
    const ssize_t got = ::pread(reader, read.data(), read.size(), 0);
    ::close(reader);
    ASSERT_EQ(got, ssize_t(opened.size()));
    read.resize(std::size_t(got));
    EXPECT_EQ(read, opened);
    EXPECT_EQ(SequencesAndMarks(FileBytes(file.Path())),
              (std::vector<std::pair<std::int32_t, std::uint16_t>>{{2, 5}, {2, 6}, {2, 7}}));

    EXPECT_TRUE(fs::exists(file.Path() + ".new"));
    EXPECT_TRUE(file.Remove());
    EXPECT_FALSE(fs::exists(file.Path()));
    EXPECT_FALSE(fs::exists(file.Path() + ".new"));
}

// A file larger than the piece a shift copies at a time: every record moves up one place across the pieces'
// seams, through the first shift (a fresh scratch file), the second (the emptied old file) and the third (the
// scratch file rewritten in place). A second name of the file keeps the content it had.
TEST_F(RecordFiles, AShiftLargerThanItsCopyBufferMovesEveryRecord)
{
    constexpr int kMax = 10007;   // 320 KB and a little, not a whole number of pages
    Bytes original = kBufferHeader;
    for (int i = 0; i < kMax; ++i) {
        const Bytes record = Marked(std::uint16_t(i))(i);
        original.insert(original.end(), record.begin(), record.end());
    }
    RecordFile file(Path("Buffer1.db"), FileKind::Buffer);
    WriteBytes(file.Path(), original);
    fs::create_hard_link(file.Path(), Path("Copy.db"));

    Bytes expected = original;
    for (std::uint16_t shift = 1; shift <= 3; ++shift) {
        ASSERT_EQ(file.Append(kMax, false, Marked(std::uint16_t(60000 + shift))).count, kMax);
        expected.erase(expected.begin() + kBufferRecordSize, expected.begin() + 2 * kBufferRecordSize);
        const Bytes record = Marked(std::uint16_t(60000 + shift))(kMax - 1);
        expected.insert(expected.end(), record.begin(), record.end());
        const Bytes now = FileBytes(file.Path());
        ASSERT_EQ(now.size(), expected.size()) << "shift " << shift;
        const auto differs = std::mismatch(now.begin(), now.end(), expected.begin());
        EXPECT_EQ(differs.first, now.end()) << "shift " << shift << ": first difference at byte "
                                            << (differs.first - now.begin());
    }
    EXPECT_TRUE(FileBytes(Path("Copy.db")) == original);
}

// A writer killed after it wrote the shifted file and before the rename leaves the old file as it was, and the
// next writer is not disturbed by what it left behind.
TEST_F(RecordFiles, WriterKilledBeforeTheRenameLeavesTheOldFile)
{
    RecordFile file(Path("Buffer1.db"), FileKind::Buffer);
    for (std::uint16_t mark = 1; mark <= 3; ++mark)
        file.Append(3, false, Marked(mark));
    const Bytes before = FileBytes(file.Path());

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RecordFile(Path("Buffer1.db"), FileKind::Buffer, [](const std::string&) { ::raise(SIGKILL); })
            .Append(3, false, Marked(4));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(FileBytes(file.Path()), before);

    EXPECT_EQ(file.Append(3, false, Marked(5)).count, 3);
    EXPECT_EQ(SequencesAndMarks(FileBytes(file.Path())),
              (std::vector<std::pair<std::int32_t, std::uint16_t>>{{1, 2}, {2, 3}, {2, 5}}));
}

// Killed at random moments while it drops records from a full file, a writer always leaves a whole file: the
// header, then m records in order.
TEST_F(RecordFiles, WriterKilledAtAnyMomentLeavesAWholeFile)
{
    constexpr int kMax = 2000;
    RecordFile file(Path("Buffer1.db"), FileKind::Buffer);
    for (int i = 0; i < kMax; ++i)
        file.Append(kMax, false, Marked(std::uint16_t(i)));
    std::mt19937 random(12345);
    for (int round = 0; round < 12; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RecordFile writer(Path("Buffer1.db"), FileKind::Buffer);
            for (std::uint16_t mark = 0;; ++mark)
                writer.Append(kMax, false, Marked(mark));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 20000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const Bytes now = FileBytes(file.Path());
        ASSERT_EQ(now.size(), std::size_t(kBufferRecordSize * (kMax + 1))) << "round " << round;
        ASSERT_EQ(Bytes(now.begin(), now.begin() + 32), kBufferHeader);
        // The newest record is the last one: the marks of the records written in this round follow each other.
        const auto records = SequencesAndMarks(now);
        for (std::size_t i = 1; i < records.size(); ++i) {
            if (records[i].second != std::uint16_t(records[i - 1].second + 1)) {
                ASSERT_EQ(records[i].second, 0) << "round " << round << " record " << i;
            }
        }
    }
}

// Two runtimes appending to one buffer at once, to a buffer with room and to a full one that drops its oldest
// record: every record is kept (or, when full, the newest m are), in the order the writers took turns.
TEST_F(RecordFiles, TwoProcessesAppendingLoseNoRecord)
{
    constexpr int kEach = 400;
    for (const std::int64_t maxRecords : {std::int64_t(0), std::int64_t(300)}) {
        SCOPED_TRACE(maxRecords);
        const std::string path = Path("Buffer" + std::to_string(maxRecords) + ".db");
        std::vector<pid_t> children;
        for (std::uint16_t writer = 1; writer <= 2; ++writer) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                RecordFile file(path, FileKind::Buffer);
                for (int i = 0; i < kEach; ++i) {
                    // A record the other writer's lock kept out is tried again, as the runtime does.
                    AppendResult result;
                    do
                        result = file.Append(maxRecords, false, Marked(std::uint16_t(writer * 1000 + i)));
                    while (result.status == AppendResult::Status::Busy);
                    if (result.status != AppendResult::Status::Appended)
                        ::_exit(1);
                }
                ::_exit(0);
            }
            children.push_back(child);
        }
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const auto records = SequencesAndMarks(FileBytes(path));
        const std::size_t kept = maxRecords == 0 ? std::size_t(2 * kEach) : std::size_t(maxRecords);
        ASSERT_EQ(records.size(), kept);
        // The file holds the newest records, so each writer's records in it are its last ones, in order. Each
        // record's sequence is its place when written: all of the newest m came to a full file.
        std::map<std::uint16_t, std::vector<std::uint16_t>> byWriter;
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].first, std::int32_t(maxRecords == 0 ? i : kept - 1));
            byWriter[std::uint16_t(records[i].second / 1000)].push_back(records[i].second);
        }
        for (const auto& [writer, marks] : byWriter) {
            for (std::size_t k = 0; k < marks.size(); ++k)
                EXPECT_EQ(marks[k], writer * 1000 + kEach - marks.size() + k) << "writer " << writer;
        }
    }
}
