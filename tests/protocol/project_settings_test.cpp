/*
 * Checks the project settings codecs (recipe record, extended settings, link configuration block)
 * by decoding hand-assembled bytes field by field and encoding them back to the same bytes.
 */
#include "protocol/project_settings.h"

#include <gtest/gtest.h>
#include <numeric>

using namespace tarvo::project;

TEST(RecipeSettingsCodec, HandAssembledRecordDecodesFieldByField)
{
    // on, mode 0x12, L = 20, count 300, 32-bit, write yes, read no, write address 1000, read address 0x1234.
    const std::uint8_t bytes[14] = {0x01, 0x12, 0x14, 0x00, 0x2C, 0x01, 0x02, 0x00,
                                    0x01, 0x00, 0xE8, 0x03, 0x34, 0x12};
    // The 16-bit fields are little-endian: bytes 0x14 0x00 give 20 and 0x2C 0x01 give 300.
    const auto s = RecipeSettings::Decode(bytes);
    EXPECT_EQ(s.enabled, 1);
    EXPECT_TRUE(s.writeAfterLoad());
    EXPECT_EQ(s.recordLength, 20);
    EXPECT_EQ(s.recordCount, 300);
    EXPECT_EQ(s.recordWords(), 40);
    EXPECT_EQ(s.writeAllowed, 1);
    EXPECT_EQ(s.readAllowed, 0);
    EXPECT_EQ(s.writeAddress, 1000);
    EXPECT_EQ(s.readAddress, 0x1234);
    const auto back = s.Encode();
    EXPECT_TRUE(std::equal(back.begin(), back.end(), bytes));
    // A truncated record leaves the missing fields zero.
    EXPECT_EQ(RecipeSettings::Decode(std::span(bytes, 3)).recordLength, 0x14);
    // Only three bytes are given, so recordLength still reads 0x14 from byte 2.
    EXPECT_EQ(RecipeSettings::Decode(std::span(bytes, 3)).readAddress, 0);
}

TEST(ExtendSettingsCodec, FastPollEntriesSitAtBodyByte16InSixByteRecords)
{
    std::array<std::uint8_t, kExtendSettingsSize> body{};
    // Entries start at byte 16 with six bytes each, so entry 49 starts at 16 + 294 = 310.
    body[14] = 2;                                     // count
    const std::uint8_t first[6] = {1, 10, 0x00, 0x10, 0x64, 0x00};   // station 1, 10 words, 0x1000 -> 100
    const std::uint8_t last[6] = {7, 3, 0xFF, 0xFF, 0x01, 0x02};
    std::copy(std::begin(first), std::end(first), body.begin() + 16);
    std::copy(std::begin(last), std::end(last), body.begin() + 16 + 49 * 6);
    const auto s = ExtendSettings::Decode(body);
    EXPECT_EQ(s.fastPollCount, 2);
    EXPECT_EQ(s.fastPoll[0], (FastPollEntry{1, 10, 0x1000, 100}));
    EXPECT_EQ(s.fastPoll[49], (FastPollEntry{7, 3, 0xFFFF, 0x0201}));
    EXPECT_EQ(s.Encode(), body);
}

TEST(LinkConfigBlockCodec, HeaderBytesShiftByTwoAndPortsFollow)
{
    std::array<std::uint8_t, 128> header;
    std::iota(header.begin(), header.end(), 0);
    // Because of iota, header byte i holds the value i, so block byte 10 holding 12 shows the
    // shift of two.
    const auto block = LinkConfigBlock::FromHeader(header, 2, 0x0103);
    EXPECT_EQ(block.bytes()[10], 12);                 // link-1 PLC type, header byte 12
    EXPECT_EQ(block.headerByte(59), 59);
    EXPECT_EQ(block.bytes()[125], 127);
    // Both ports follow in little-endian order: 2 gives bytes 2, 0 and 0x0103 gives bytes 0x03,
    // 0x01.
    EXPECT_EQ(block.bytes()[126], 2);
    EXPECT_EQ(block.bytes()[127], 0);
    EXPECT_EQ(block.bytes()[128], 3);
    EXPECT_EQ(block.bytes()[129], 1);
    EXPECT_EQ(block.comPort2(), 0x0103);
    // Rebuilding from the block's own bytes must give the same bytes back.
    EXPECT_EQ(LinkConfigBlock::FromBody(block.bytes()).bytes(), block.bytes());
}
