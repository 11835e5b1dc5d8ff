/*
 * Tests unpacking 7z archives into a run folder. Most tests build an archive with the
 * Write7zArchive fixture in a fresh temporary root, call ExtractProjectArchive or ExtractArchive,
 * and check both the result code and what landed on disk. The root holds the run folder, an empty
 * outside folder and the archive path, so listing outside and the root shows whether anything was
 * written beyond the run folder. ReadAll, Entries and DiskUse read back file contents, sorted
 * names and allocated bytes. The last test checks SafeMemberComponents directly on single paths.
 */
#include "runtime/engine/archive_extractor.h"
#include "tools/kit/archive_writer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tarvo;
using tarvo::fixtures::ArchiveMember;

namespace {

// A missing or unreadable file reads as empty, so comparisons fail instead of throwing; an empty
// file reads the same way, which is why Empty.bin is checked with isFile.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sorting makes comparisons with a list literal independent of directory order; System and Hidden
// also count broken symlinks and dot-files, so nothing planted outside can go unseen.
QStringList Entries(const QString& dir)
{
    QStringList out;
    QDir d(dir);
    for (const auto& info : d.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden))
        out << info.fileName();
    out.sort();
    return out;
}

class ArchiveExtractorTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    // Not created here; the tests read from it after extraction, so the extractor makes it.
    QString runDir = root.path() + "/Run1";
    QString outside = root.path() + "/outside";
    QString archive = root.path() + "/Scenbox.qz6";
    // Only outside is made, and it stays empty unless something escapes the run folder.
    void SetUp() override { QDir().mkpath(outside); }
};

} // namespace

TEST_F(ArchiveExtractorTest, UnpacksEveryMemberWithFoldersAndReportsProgress)
{
    // Each byte is the low byte of i*7, so a misplaced chunk changes the content; the odd size
    // lets the callback pick out GUI.bin's reports from the other members'.
    QByteArray big(300000, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(fixtures::Write7zArchive(archive, {{"GUI.bin", big}, {"Alarm.bin", "a\r\nb\r\n"},
                                                   {"media", {}, ArchiveMember::Kind::Directory},
                                                   {"media/1.Bmp", "BM.."}, {"Empty.bin", {}}}));
    std::int64_t lastSize = -1, lastWritten = -1;
    int calls = 0;
    // The callback receives a member's size and the bytes written so far and returns true to go
    // on; the last report kept for GUI.bin must show all 300000 bytes written, and the test
    // expects at least as many calls as the five members.
    const auto result = ExtractProjectArchive(archive, runDir, [&](std::int64_t size, std::int64_t written) {
        if (size == big.size()) {
            lastSize = size;
            lastWritten = written;
        }
        ++calls;
        return true;
    });
    EXPECT_EQ(result, ExtractResult::Ok);
    EXPECT_EQ(ReadAll(runDir + "/GUI.bin"), big);
    EXPECT_EQ(ReadAll(runDir + "/Alarm.bin"), QByteArray("a\r\nb\r\n"));
    EXPECT_EQ(ReadAll(runDir + "/media/1.Bmp"), QByteArray("BM.."));
    EXPECT_TRUE(QFileInfo(runDir + "/Empty.bin").isFile());
    EXPECT_EQ(lastSize, big.size());
    EXPECT_EQ(lastWritten, big.size());
    EXPECT_GE(calls, 5);
}

TEST_F(ArchiveExtractorTest, MissingOrUnreadableArchiveIsResultThreeAndAbortIsTwo)
{
    // No file exists yet at the archive path; a missing file and a non-7z file both give
    // NotAvailable.
    EXPECT_EQ(ExtractProjectArchive(archive, runDir), ExtractResult::NotAvailable);
    QFile garbage(archive);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not an archive at all");
    garbage.close();
    EXPECT_EQ(ExtractProjectArchive(archive, runDir), ExtractResult::NotAvailable);

    ASSERT_TRUE(fixtures::Write7zArchive(archive, {{"GUI.bin", QByteArray(1000, 'x')}}));
    // A callback returning false stops extraction with Aborted.
    EXPECT_EQ(ExtractProjectArchive(archive, runDir, [](std::int64_t, std::int64_t) { return false; }),
              ExtractResult::Aborted);
}

TEST_F(ArchiveExtractorTest, CorruptMemberDataIsAnUnpackError)
{
    QByteArray data(200000, '\0');
    // The multiply-and-shift gives data that barely compresses, so the archive is mostly packed
    // member data and its middle byte falls inside it; XOR with 0x5A always changes that byte.
    for (int i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 2654435761u) >> 13);
    ASSERT_TRUE(fixtures::Write7zArchive(archive, {{"GUI.bin", data}}));
    QByteArray bytes = ReadAll(archive);
    ASSERT_GT(bytes.size(), 1000);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5A);
    QFile f(archive);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    EXPECT_EQ(ExtractProjectArchive(archive, runDir), ExtractResult::Error);
}

TEST_F(ArchiveExtractorTest, HostileMembersWriteNothingOutsideTheOutputFolder)
{
    const QString absolute = outside + "/absolute.txt";
    ASSERT_TRUE(fixtures::Write7zArchive(
        archive, {{absolute, "abs"},
                  {"../outside/dotdot.txt", "dotdot"},
                  {"sub/../../outside/dotdot2.txt", "dotdot2"},
                  {"C:\\Windows\\evil.txt", "drive"},
                  {"link", {}, ArchiveMember::Kind::Symlink, outside},
                  {"link/through.txt", "through"},
                  {"GUI.bin", "good"}}));
    // Error, yet the plain members still land; listing the root shows the absolute and dot-dot
    // members made nothing beside the three expected names.
    EXPECT_EQ(ExtractProjectArchive(archive, runDir), ExtractResult::Error);
    EXPECT_TRUE(Entries(outside).isEmpty()) << Entries(outside).join(",").toStdString();
    EXPECT_FALSE(QFileInfo(runDir + "/link").isSymLink());
    // The member behind the refused link lands inside the folder, in a real directory.
    EXPECT_EQ(ReadAll(runDir + "/link/through.txt"), QByteArray("through"));
    EXPECT_EQ(ReadAll(runDir + "/GUI.bin"), QByteArray("good"));
    EXPECT_EQ(Entries(root.path()), QStringList({"Run1", "Scenbox.qz6", "outside"}));
}

TEST_F(ArchiveExtractorTest, PlantedLinkInTheOutputFolderIsNotWrittenThrough)
{
    // A folder link and a file link planted before extraction point at outside, and outside must
    // stay empty, target.bin included.
    QDir().mkpath(runDir);
    ASSERT_TRUE(QFile::link(outside, runDir + "/media"));
    ASSERT_TRUE(QFile::link(outside + "/target.bin", runDir + "/GUI.bin"));
    ASSERT_TRUE(fixtures::Write7zArchive(archive, {{"media/1.Bmp", "BM"}, {"GUI.bin", "x"}}));
    EXPECT_EQ(ExtractProjectArchive(archive, runDir), ExtractResult::Error);
    EXPECT_TRUE(Entries(outside).isEmpty());
}

TEST_F(ArchiveExtractorTest, PatternsAndFolderFlattening)
{
    ASSERT_TRUE(fixtures::Write7zArchive(archive, {{"GUI.bin", "g"}, {"a/Clock.bin", "c"}, {"a/1.Bmp", "b"}}));
    // The pattern is given in quotes here; both .bin members land at the top level, a/Clock.bin
    // without its folder.
    EXPECT_EQ(ExtractArchive(archive, "\"*.bin\"", runDir, false, true), ExtractResult::Ok);
    EXPECT_EQ(Entries(runDir), QStringList({"Clock.bin", "GUI.bin"}));

    const QString second = root.path() + "/second";
    // A comma separates two patterns, yet only GUI.bin comes out, and nothing else appears at the
    // top level.
    EXPECT_EQ(ExtractArchive(archive, "*.Bmp,GUI.*", second, true, false), ExtractResult::Ok);
    EXPECT_EQ(Entries(second), QStringList({"GUI.bin"}));
}

// Bytes on disk below a folder (allocated blocks, so holes count for nothing and sparse tricks show).
std::int64_t DiskUse(const QString& dir)
{
    // st_blocks counts 512-byte units, so a file with holes counts only the blocks it really uses;
    // a file whose stat fails adds nothing.
    std::int64_t total = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        struct stat st {};
        if (::stat(QFile::encodeName(it.next()).constData(), &st) == 0)
            total += std::int64_t(st.st_blocks) * 512;
    }
    return total;
}

TEST_F(ArchiveExtractorTest, AnArchiveThatExpandsPastTheLimitsIsRefusedWithLittleWritten)
{
    // 24 MB of zeros pack into a few kilobytes.
    const QByteArray zeros(8 * 1024 * 1024, '\0');
    ASSERT_TRUE(fixtures::Write7zArchive(archive, {{"GUI.bin", "header"}, {"1.Bmp", zeros}, {"2.Bmp", zeros},
                                                   {"3.Bmp", zeros}}));
    ASSERT_LT(QFileInfo(archive).size(), 100 * 1024);
    // Three 8 MiB members (24 MiB) against a 10 MiB cap: refused, with use on disk kept within the
    // cap but 1.Bmp already written, so the check happens while writing.
    const ExtractLimits limits{10 * 1024 * 1024, 1000};
    EXPECT_EQ(ExtractArchive(archive, "*.*", runDir, true, true, {}, limits), ExtractResult::Error);
    EXPECT_LE(DiskUse(runDir), limits.maxBytes);
    EXPECT_TRUE(QFile::exists(runDir + "/1.Bmp"));

    // Within the limits the same archive unpacks.
    QDir(runDir).removeRecursively();
    // 32 MiB and four members admit all four members of the same archive.
    EXPECT_EQ(ExtractArchive(archive, "*.*", runDir, true, true, {}, ExtractLimits{32 * 1024 * 1024, 4}),
              ExtractResult::Ok);

    // Too many members: refused once the count passes the limit.
    QList<ArchiveMember> many;
    for (int i = 0; i < 50; ++i)
        many.append({QString("P%1_1.Bmp").arg(i), "x"});
    ASSERT_TRUE(fixtures::Write7zArchive(archive, many));
    QDir(runDir).removeRecursively();
    // 50 members against a limit of 20: Error, and exactly 20 files were written before the
    // refusal.
    EXPECT_EQ(ExtractArchive(archive, "*.*", runDir, true, true, {}, ExtractLimits{1 << 20, 20}),
              ExtractResult::Error);
    EXPECT_EQ(QDir(runDir).entryList(QDir::Files).size(), 20);
}

TEST(SafeMemberPath, RefusesEscapesAndKeepsPlainRelativePaths)
{
    // An empty expected list means refused. Backslash splits like slash and "." is dropped, while
    // any "..", even one staying inside ("a/.."), a drive prefix, a UNC or absolute path, and the
    // empty path are refused.
    struct Case { const char* path; QStringList expected; };
    const Case cases[] = {
        {"GUI.bin", {"GUI.bin"}},
        {"a/./b.bin", {"a", "b.bin"}},
        {"a\\b.bin", {"a", "b.bin"}},
        {"/etc/passwd", {}},
        {"\\\\server\\share", {}},
        {"../x", {}},
        {"a/../../x", {}},
        {"a/..", {}},
        {"C:x.bin", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeMemberComponents(QString::fromUtf8(c.path)), c.expected) << c.path;
}
