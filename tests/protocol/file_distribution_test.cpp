// One client's transfer of a download list as the servers serve it: headers, chunks from disk, the transfer end,
// and files that cannot be sent.
#include "protocol/file_distribution.h"
#include "protocol/word_frame_decoder.h"
#include "tests/fixtures/fifo_watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarvo::wire;
namespace fs = std::filesystem;

namespace {

class FileDistribution : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("distribution-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Write(const std::string& name, const std::string& content) const
    {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        return path;
    }
    std::string Missing(const std::string& name) const { return (dir_ / name).string(); }

    // Runs the whole transfer as a client does, asking for at most `chunk` bytes a time.
    static std::vector<std::pair<std::string, std::string>> Receive(FileDistributor& d, std::vector<std::string> files,
                                                                     int chunk = 2048)
    {
        ClientBoundDecoder decoder;
        std::vector<std::pair<std::string, std::string>> out;
        Bytes bytes = d.Start(std::move(files));
        decoder.Feed(bytes.data(), bytes.size());
        for (;;) {
            auto message = decoder.Next();
            if (!message || std::holds_alternative<TransferEnd>(*message))
                return out;
            const auto info = ParseFileHeaderLine(std::get<FileHeader>(*message).line);
            if (!info)
                return out;
            std::string content;
            do {
                const int length = int(std::min<std::int64_t>(chunk, info->size - std::int64_t(content.size())));
                decoder.ExpectRaw(std::size_t(length));
                bytes = d.Chunk(length);
                decoder.Feed(bytes.data(), bytes.size());
                const auto data = std::get<FileChunk>(*decoder.Next()).data;
                content.append(data.begin(), data.end());
            } while (std::int64_t(content.size()) < info->size);
            out.emplace_back(info->name, content);
        }
    }

    fs::path dir_;
};

TEST_F(FileDistribution, SendsTheFilesInOrderAndEndsTheTransfer)
{
    const std::string big(5000, 'x');
    FileDistributor d;
    const auto files = Receive(d, {Write("Scenbox.qz6", big), Write("empty.db", ""), Write("Link1.Dat", "abc")});
    EXPECT_EQ(files, (std::vector<std::pair<std::string, std::string>>{
                         {"Scenbox.qz6", big}, {"empty.db", ""}, {"Link1.Dat", "abc"}}));
    EXPECT_FALSE(d.Running());
    EXPECT_TRUE(d.Chunk(10).empty()) << "no transfer, no answer";

    // An empty list ends at once.
    EXPECT_EQ(d.Start({}), BuildTransferEnd());
}

// A listed file that is missing or no plain file (a folder, a FIFO, a device) is sent empty or left out, with
// the reason; a FIFO is never waited on, whether a writer ever comes or not.
TEST_F(FileDistribution, UnreadableFilesAreSentEmptyOrLeftOut)
{
    std::vector<std::pair<std::string, std::string>> told;
    const auto tell = [&](const std::string& path, const std::string& reason) { told.emplace_back(path, reason); };
    const std::string missing = Missing("Buffer2.db");
    const std::string folder = (dir_ / "folder.db").string();
    fs::create_directories(folder);
    const std::string fifo = Missing("Alarm.db");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = Missing("Buffer3.db");
    fs::create_symlink("/dev/zero", device);

    FileDistributor empty;
    empty.onUnreadable = tell;
    std::vector<std::pair<std::string, std::string>> received;
    ASSERT_TRUE(tarvo::fixtures::EndsWithoutWaitingOn(
        fifo, [&] { received = Receive(empty, {missing, fifo, device, Write("a", "1")}); }));
    EXPECT_EQ(received, (std::vector<std::pair<std::string, std::string>>{
                            {"Buffer2.db", ""}, {"Alarm.db", ""}, {"Buffer3.db", ""}, {"a", "1"}}));
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[0].first, missing);
    EXPECT_EQ(told[1], (std::pair<std::string, std::string>{fifo, "not a plain file but a FIFO"}));
    EXPECT_EQ(told[2], (std::pair<std::string, std::string>{device, "not a plain file but a character device"}));

    FileDistributor skip(FileDistributor::Unreadable::Skip);
    EXPECT_EQ(Receive(skip, {missing, folder, fifo, Write("b", "2")}),
              (std::vector<std::pair<std::string, std::string>>{{"b", "2"}}));
    EXPECT_EQ(skip.Start({missing}), BuildTransferEnd());
}

// The header carries the name as the peer reads it; a file whose name cannot be said so is left out, whatever the
// policy for unreadable files.
TEST_F(FileDistribution, NamesGoOutAsThePeerReadsThem)
{
    for (const auto policy : {FileDistributor::Unreadable::SendEmpty, FileDistributor::Unreadable::Skip}) {
        std::vector<std::string> told;
        FileDistributor d(policy);
        d.wireName = [](const std::string& name) -> std::optional<std::string> {
            if (name == "unsayable.db")
                return std::nullopt;
            return "wire-" + name;
        };
        d.onUnreadable = [&](const std::string& path, const std::string&) { told.push_back(path); };
        const std::string unsayable = Write("unsayable.db", "x");
        EXPECT_EQ(Receive(d, {Write("a.db", "1"), unsayable, Write("b.db", "22")}),
                  (std::vector<std::pair<std::string, std::string>>{{"wire-a.db", "1"}, {"wire-b.db", "22"}}));
        EXPECT_EQ(told, std::vector<std::string>{unsayable});
    }
}

// A file replaced by rename while it goes out is sent as announced; one cut short is filled up with zeros so the
// client still gets the bytes it was promised.
TEST_F(FileDistribution, AFileChangedWhileItGoesOutKeepsItsAnnouncedSize)
{
    const std::string path = Write("Buffer1.db", std::string(3000, 'o'));
    FileDistributor d;
    d.Start({path});
    const Bytes first = d.Chunk(1000);
    EXPECT_EQ(first, Bytes(1000, 'o'));
    const std::string replacement = Write("Buffer1.db.new", std::string(10, 'n'));
    fs::rename(replacement, path);
    EXPECT_EQ(d.Chunk(1000), Bytes(1000, 'o'));

    const std::string shrinking = Write("Alarm.db", std::string(300, 'a'));
    FileDistributor cut;
    cut.Start({shrinking});
    fs::resize_file(shrinking, 100);
    Bytes bytes = cut.Chunk(300);
    ASSERT_GE(bytes.size(), 300u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 100), Bytes(100, 'a'));
    EXPECT_EQ(Bytes(bytes.begin() + 100, bytes.begin() + 300), Bytes(200, 0));
    EXPECT_EQ(Bytes(bytes.begin() + 300, bytes.end()), BuildTransferEnd());
}

} // namespace
