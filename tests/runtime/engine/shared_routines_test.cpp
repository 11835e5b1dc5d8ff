/*
 * Checks the engine's shared helpers: hex text parsing, fraction padding, letter bit masks, bit
 * numbering by link controller type, texts and 32-bit values in register words, and folder
 * clearing. The register tests work on the RuntimeContext of RegisterFixture, whose plcTypes
 * decide the word order and bit layout for areas on link 1 and link 2. The folder tests build real
 * trees in temporary directories, with links pointing outside and one tree too deep to name by
 * path.
 */
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/shared_routines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo {
namespace {

// A fresh RuntimeContext per test, so the register image starts cleared.
class RegisterFixture : public ::testing::Test {
protected:
    RuntimeContext runtime;
};

TEST(SharedRoutines, HexTextToInt)
{
    struct Case {
        const char* text;
        int start, length;
        std::int32_t expected;
    };
    // Start is 1-based and the read is clipped at the text's end: {"1A2B",2,2} reads "A2" = 0xA2
    // and {"1a2b",3,9} reads "2b". A non-hex character such as the 'x' of "0x1F" or a leading
    // space gives 0, as do an empty text, a start past the end and a zero length. "FFFFFFFF" wraps
    // to -1, nine digits give 0, and start 0 reads like 1.
    const Case cases[] = {
        {"1A2B", 2, 2, 0xA2},   {"xyz", 1, 3, 0},       {"1A2B", 1, 4, 0x1A2B}, {"1a2b", 3, 9, 0x2B},
        {"", 1, 2, 0},          {"12", 5, 2, 0},        {"12", 1, 0, 0},        {"0x1F", 1, 4, 0},
        {" 1", 1, 2, 0},        {"FFFFFFFF", 1, 8, -1}, {"123456789", 1, 9, 0}, {"7F", 0, 2, 0x7F},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HexTextToInt(QString::fromLatin1(c.text), c.start, c.length), c.expected)
            << c.text << " " << c.start << " " << c.length;
}

TEST(SharedRoutines, Padding)
{
    // The minus sign is dropped and the digits are left-padded with zeros to the width; longer
    // texts keep every digit, and an empty text becomes zeros.
    EXPECT_EQ(PadFraction("-7", 3), "007");
    EXPECT_EQ(PadFraction("7", 1), "7");
    EXPECT_EQ(PadFraction("12345", 3), "12345");
    EXPECT_EQ(PadFraction("-1234", 3), "1234");
    EXPECT_EQ(PadFraction("", 2), "00");
}

TEST(SharedRoutines, LetterMasks)
{
    // Bit 0 is 'A', so 5 (bits 0 and 2) is "AC"; bits above 25 have no letter.
    EXPECT_EQ(MaskToLetters(5), "AC");
    EXPECT_EQ(MaskToLetters(0), "");
    EXPECT_EQ(MaskToLetters(0xFFFFFFFFu), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // Case is ignored and characters outside A..Z add nothing, so "cA!" gives bits 2 and 0 = 5 and
    // "zZ" sets bit 25 once.
    EXPECT_EQ(LettersToMask("cA!"), 5u);
    EXPECT_EQ(LettersToMask("zZ"), 1u << 25);
    EXPECT_EQ(LettersToMask(QString::fromUtf8("é1[")), 0u);
    EXPECT_EQ(LettersToMask(MaskToLetters(0x3FFFFFFu)), 0x3FFFFFFu);
}

TEST_F(RegisterFixture, BitIndexFollowsTheLinkType)
{
    struct Case {
        int type;
        int areaByte;
        int expected;
    };
    // Word 3, bit 5 throughout.
    const Case cases[] = {
        {12, 0x0A, 29}, {11, 0x0A, 29}, {10, 0x0A, 53}, {19, 0x0A, 53}, {9, 0x0A, 3},  {17, 0x0A, 3},
        {0, 0x0A, 3},   {9, 0x09, 53},  {17, 0x08, 53}, {12, 0x0C, 29}, {12, 0x0D, 3}, {11, 0x0B, 3},
    };
    // The results are 3*8+5 = 29, 3*16+5 = 53, or the word number 3 alone. Both the type and the
    // area byte choose: type 9 gives 3 for area 0x0A but 53 for 0x09, and type 12 gives 29 for
    // 0x0C but 3 for 0x0D.
    for (const Case& c : cases) {
        runtime.plcTypes.link2 = static_cast<std::uint8_t>(c.type);
        runtime.plcTypes.link1 = 0;   // link 1's type must not matter for a link-2 area
        EXPECT_EQ(BitIndexForPlcType(runtime.plcTypes, c.areaByte, 3, 5), c.expected)
            << "type " << c.type << " area " << c.areaByte;
    }
    runtime.plcTypes.link2 = 0;
    runtime.plcTypes.link1 = 12;
    EXPECT_EQ(BitIndexForPlcType(runtime.plcTypes, 0x04, 3, 5), 29);
    EXPECT_EQ(BitIndexForPlcType(runtime.plcTypes, 0x05, 3, 5), 3);   // type 12 bit-addresses relay areas 0..4 only
    runtime.plcTypes.link1 = 11;
    EXPECT_EQ(BitIndexForPlcType(runtime.plcTypes, 0x04, 3, 5), 3);
}

TEST_F(RegisterFixture, TextsInRegisters)
{
    const int area = 4;
    // A first word of 0 reads as an empty text; 0x0041 reads "A" and stops even when more words follow.
    runtime.registers.set(area, 11, 0x4242);
    EXPECT_EQ(ReadTextFromRegisters(runtime.registers, area, 10, 10), QByteArray());
    runtime.registers.set(area, 10, 0x0041);
    EXPECT_EQ(ReadTextFromRegisters(runtime.registers, area, 10, 10), QByteArray("A"));

    // Longer than the field: only n characters are stored, the word after the field is untouched.
    runtime.registers.set(area, 23, 0x7777);
    WriteTextToRegisters(runtime.registers, area, QByteArrayView("ABCDEFG"), 20, 5);
    // Two characters per word, the first in the low byte; five characters fill words 20 and 21 and
    // the low byte of 22.
    EXPECT_EQ(runtime.registers.get(area, 20), 'A' | ('B' << 8));
    EXPECT_EQ(runtime.registers.get(area, 22), 'E');
    EXPECT_EQ(runtime.registers.get(area, 23), 0x7777);
    EXPECT_EQ(ReadTextFromRegisters(runtime.registers, area, 20, 5), QByteArray("ABCDE"));

    // An empty text only clears the field.
    WriteTextToRegisters(runtime.registers, area, QByteArrayView(""), 20, 5);
    for (int w = 20; w < 23; ++w)
        EXPECT_EQ(runtime.registers.get(area, w), 0);
    EXPECT_EQ(runtime.registers.get(area, 23), 0x7777);

    // A full even field leaves no zero word behind; the reader stops at the field's end.
    WriteTextToRegisters(runtime.registers, area, QByteArrayView("ABCD"), 30, 4);
    runtime.registers.set(area, 32, 0x4545);
    EXPECT_EQ(ReadTextFromRegisters(runtime.registers, area, 30, 4), QByteArray("ABCD"));
    // An odd field reads its last word whole.
    EXPECT_EQ(ReadTextFromRegisters(runtime.registers, area, 30, 3), QByteArray("ABCD"));

    // Chinese texts travel as GBK byte pairs.
    WriteTextToRegisters(runtime.registers, area, QString::fromUtf8("日期"), 40, 10);
    EXPECT_EQ(runtime.registers.get(area, 40), 0xD5C8);
    EXPECT_EQ(ReadRegisterText(runtime.registers, area, 40, 10), QString::fromUtf8("日期"));
}

TEST_F(RegisterFixture, LongValueWordOrder)
{
    WordImage& image = runtime.registers;
    image.set(3, 101, 0xBEEF);
    // Type 12 splits the value: high word 0x0001 at 100, low word 0x2345 at 102, word 101
    // untouched. The other types tried put the low word first and the high word in the next word.
    WriteLongToImage(image, 12, 3, 100, 0x12345);
    EXPECT_EQ(image.get(3, 100), 0x0001);
    EXPECT_EQ(image.get(3, 101), 0xBEEF);   // not part of the value
    EXPECT_EQ(image.get(3, 102), 0x2345);
    EXPECT_EQ(ReadLongFromImage(image, 12, 3, 100), 0x12345u);

    for (int type : {0, 9, 11, 13}) {
        image.clear();
        WriteLongToImage(image, type, 3, 100, 0x12345);
        EXPECT_EQ(image.get(3, 100), 0x2345) << type;
        EXPECT_EQ(image.get(3, 101), 0x0001) << type;
        EXPECT_EQ(image.get(3, 102), 0) << type;
        EXPECT_EQ(ReadLongFromImage(image, type, 3, 100), 0x12345u) << type;
    }

    // The area's link decides: link 2 of type 12, link 1 plain.
    image.clear();
    runtime.plcTypes.link2 = 12;
    // Area 8 follows link 2, set to type 12, so it takes the split order; area 0 follows link 1,
    // left at its default, and takes the plain order.
    WriteRegisterLong(runtime.registers, runtime.plcTypes, 8, 0, 0xAABBCCDD);
    WriteRegisterLong(runtime.registers, runtime.plcTypes, 0, 0, 0xAABBCCDD);
    EXPECT_EQ(image.get(8, 0), 0xAABB);
    EXPECT_EQ(image.get(8, 2), 0xCCDD);
    EXPECT_EQ(image.get(0, 0), 0xCCDD);
    EXPECT_EQ(ReadRegisterLong(runtime.registers, runtime.plcTypes, 8, 0), 0xAABBCCDDu);

    // The last word of an area: the half beyond the area is dropped, nothing is written elsewhere.
    image.clear();
    // Plain order puts the low word 0x0002 in the area's last word; the high word would fall past
    // it.
    WriteRegisterLong(runtime.registers, runtime.plcTypes, 0, kRegisterAreaWords - 1, 0x00010002);
    EXPECT_EQ(image.get(0, kRegisterAreaWords - 1), 0x0002);
    EXPECT_EQ(image.get(1, 0), 0);
}

TEST(SharedRoutines, ClearFolder)
{
    QTemporaryDir tmp;
    QTemporaryDir outside;
    const QString root = tmp.path() + "/run";
    QDir().mkpath(root + "/sub/deeper");
    for (const QString& f : {root + "/a.bin", root + "/.hidden", root + "/sub/b.bin", root + "/sub/deeper/c.bin",
                             outside.path() + "/keep.txt"}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(outside.path(), root + "/link"));

    // With false only the files directly in root go, hidden ones and the link included; the folder
    // sub and its contents stay.
    ClearFolder(root, false);
    QDir dir(root);
    EXPECT_EQ(dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"sub"});
    EXPECT_TRUE(QFile::exists(root + "/sub/b.bin"));

    ASSERT_TRUE(QFile::link(outside.path(), root + "/sub/link"));
    // With true the whole tree goes, including a link inside a subfolder, and success is reported.
    EXPECT_TRUE(ClearFolder(root, true));
    EXPECT_TRUE(dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(QFile::exists(outside.path() + "/keep.txt"));   // never followed through a link
}

TEST(SharedRoutines, ClearFolderRemovesFoldersNestedDeeperThanAPathCanName)
{
    QTemporaryDir tmp;
    QTemporaryDir outside;
    const QString root = tmp.path() + "/run";
    ASSERT_TRUE(QDir().mkpath(root));
    // 1,500 levels of "nested/": 10,500 bytes of path, beyond PATH_MAX; built one handle at a time.
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // Each level is made and opened relative to its parent's handle, so no call needs the full
    // path; the next handle is opened before the old one is closed.
    for (int level = 0; level < 1500; ++level) {
        ASSERT_EQ(::mkdirat(fd, "nested", 0755), 0);
        if (level == 700) {
            ASSERT_EQ(::symlinkat(QFile::encodeName(outside.path()).constData(), fd, "out"), 0);
        }
        const int next = ::openat(fd, "nested", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    const int file = ::openat(fd, "GUI.bin", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    ::close(fd);
    QFile keep(outside.path() + "/keep.txt");
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();

    // Only the contents go: root itself remains, and keep.txt behind the level-700 link survives.
    EXPECT_TRUE(ClearFolder(root, true));
    EXPECT_TRUE(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(root));
    EXPECT_TRUE(QFile::exists(outside.path() + "/keep.txt"));
}

} // namespace
} // namespace tarvo
