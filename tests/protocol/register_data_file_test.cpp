/*
 * Checks the register data file. EncodeRegisterData lays the four word areas of one link, starting
 * at the link's base area, end to end into a little-endian byte image padded with zeros to a fixed
 * size. DecodeRegisterData puts those words back into a WordImage and returns how many it read.
 * LoadRegisterDataFile and SaveRegisterDataFile wrap the two around a file on disk; Load reports
 * Missing, ReadError or Loaded together with the count of words read.
 */
#include "protocol/register_data_file.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::project;

namespace {

// Packs each word low byte first, the byte order the file uses, so a test can hand-build file
// contents.
std::vector<std::uint8_t> Words(std::initializer_list<std::uint16_t> words)
{
    std::vector<std::uint8_t> out;
    for (auto w : words) {
        out.push_back(static_cast<std::uint8_t>(w & 0xFF));
        out.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return out;
}

// Writes only the first count bytes, which lets a test leave a file cut short.
void WriteBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes, std::size_t count)
{
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(count));
}

} // namespace

TEST(RegisterDataFile, BlocksLandInAreasFromWordZeroAndTheTailIsZeros)
{
    WordImage image;
    // Block boundaries of link 2 (base 8): last word of each block and first of the next.
    image.set(8, 0, 0x1234);
    image.set(8, 65000, 0xA001);
    image.set(9, 0, 0xB000);
    image.set(9, 8305, 0xB001);
    image.set(9, 8306, 0xDEAD);   // beyond block 2: not stored
    image.set(10, 2047, 0xC001);
    image.set(11, 0, 0xD000);
    image.set(11, 2047, 0xD001);
    image.set(0, 0, 0xFFFF);      // link 1 never enters a link-2 file

    const auto bytes = EncodeRegisterData(image, kLink2Base);
    // 189,862 bytes are 94,931 words. The areas fill 65,001 + 8,306 + 2,048 + 2,048 = 77,403 of
    // them, and the rest is zeros.
    ASSERT_EQ(bytes.size(), 189862u);
    auto wordAt = [&](long w) { return static_cast<std::uint16_t>(bytes[2 * w] | (bytes[2 * w + 1] << 8)); };
    EXPECT_EQ(wordAt(0), 0x1234);
    EXPECT_EQ(wordAt(65000), 0xA001);
    EXPECT_EQ(wordAt(65001), 0xB000);
    EXPECT_EQ(wordAt(73306), 0xB001);
    // Area 10 starts at word 65,001 + 8,306 = 73,307, so its word 2,047 sits at 75,354.
    EXPECT_EQ(wordAt(73307 + 2047), 0xC001);
    EXPECT_EQ(wordAt(75355), 0xD000);
    EXPECT_EQ(wordAt(77402), 0xD001);
    for (long w = kRegisterDataStoredWords; w < kRegisterDataFileWords; ++w)
        ASSERT_EQ(wordAt(w), 0) << w;

    WordImage back;
    // Decoding the full file counts only the stored words, not the zero tail.
    EXPECT_EQ(DecodeRegisterData(bytes, back, kLink2Base), kRegisterDataStoredWords);
    EXPECT_EQ(back.get(8, 65000), 0xA001);
    EXPECT_EQ(back.get(9, 8305), 0xB001);
    EXPECT_EQ(back.get(9, 8306), 0);
    EXPECT_EQ(back.get(11, 2047), 0xD001);
    EXPECT_EQ(back.get(0, 0), 0);
}

TEST(RegisterDataFile, HandAssembledWordsAreLittleEndian)
{
    WordImage image;
    const auto bytes = Words({0x0102, 0xFFFE});
    EXPECT_EQ(DecodeRegisterData(bytes, image, kLink1Base), 2);
    EXPECT_EQ(image.get(0, 0), 0x0102);
    EXPECT_EQ(image.get(0, 1), 0xFFFE);
    // A trailing odd byte is not a word.
    const std::vector<std::uint8_t> odd{0x34, 0x12, 0x99};
    WordImage other;
    EXPECT_EQ(DecodeRegisterData(odd, other, kLink1Base), 1);
    EXPECT_EQ(other.get(0, 0), 0x1234);
}

TEST(RegisterDataFile, ShortFileKeepsTheWordsReadSoFar)
{
    QTemporaryDir dir;
    const std::filesystem::path file = dir.filePath("Link1.Dat").toStdString();
    WordImage source;
    // Every word gets a distinct value (w + 1 in area 0, 0x8000 | w in area 1), so a word landing
    // in the wrong place shows up.
    for (int w = 0; w < 65001; ++w)
        source.set(0, w, static_cast<std::uint16_t>(w + 1));
    for (int w = 0; w < 8306; ++w)
        source.set(1, w, static_cast<std::uint16_t>(0x8000 | w));
    const auto bytes = EncodeRegisterData(source, kLink1Base);
    // 70,000 words: all of area 0 and 4,999 words of area 1.
    WriteBytes(file, bytes, 70000 * 2);

    WordImage image;
    image.set(1, 4999, 0x5555);   // not reached: keeps its value
    const auto load = LoadRegisterDataFile(file, image, kLink1Base);
    EXPECT_EQ(load.status, RegisterDataStatus::ReadError);
    // 70,000 words are the 65,001 words of area 0 plus words 0 to 4,998 of area 1. A short file
    // still keeps what it read and reports ReadError.
    EXPECT_EQ(load.wordsRead, 70000);
    EXPECT_EQ(image.get(0, 65000), 65001);
    EXPECT_EQ(image.get(1, 4998), 0x8000 | 4998);
    EXPECT_EQ(image.get(1, 4999), 0x5555);
}

TEST(RegisterDataFile, SaveThenLoadRoundTripsAndMissingFileIsReported)
{
    QTemporaryDir dir;
    const std::filesystem::path file = dir.filePath("Link2.Dat").toStdString();
    WordImage image;
    EXPECT_EQ(LoadRegisterDataFile(file, image, kLink2Base).status, RegisterDataStatus::Missing);

    image.set(10, 100, 777);
    image.set(11, 2047, 4242);
    // The saved file has the full padded size and leaves no file with the .tmp suffix behind.
    ASSERT_TRUE(SaveRegisterDataFile(file, image, kLink2Base));
    EXPECT_EQ(std::filesystem::file_size(file), 189862u);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));

    WordImage back;
    const auto load = LoadRegisterDataFile(file, back, kLink2Base);
    EXPECT_EQ(load.status, RegisterDataStatus::Loaded);
    EXPECT_EQ(load.wordsRead, kRegisterDataStoredWords);
    EXPECT_EQ(back.get(10, 100), 777);
    EXPECT_EQ(back.get(11, 2047), 4242);

    // A base whose four areas do not fit the image is refused, not written half.
    EXPECT_FALSE(SaveRegisterDataFile(file, image, 13));
    // Loading with that base reports ReadError rather than Missing, although the file exists.
    EXPECT_EQ(LoadRegisterDataFile(file, back, 13).status, RegisterDataStatus::ReadError);
}
