// The builder's output against hand-assembled bytes, so a builder and a reader sharing a wrong table would
// still be caught.
#include "tools/kit/project_builder.h"

#include <gtest/gtest.h>

using tarvo::fixtures::ProjectBuilder;
using tarvo::fixtures::RecordBufferDefinition;

TEST(ProjectBuilderBytes, HeaderFieldsLandOnTheirBytes)
{
    ProjectBuilder b;
    b.screenModel(5).language(1).plcTypes(12, 3).firstPage(4).pageChangeRegister(true, 0x0102)
        .alarms(2, 0x0304, 1, 21, 6).extraLanguages(2).customScreenSize(0x0506, 0x0708).fontShift(3)
        .triggerWordAddress(0x0A0B);
    // Every header byte the builder does not set must stay zero in the 128-byte header.
    QByteArray expected(128, '\0');
    // 16-bit values are expected low byte first, for example 0x0102 as 0x02 at 32 and 0x01 at 33.
    const std::pair<int, char> bytes[] = {
        {4, 5}, {5, 1}, {12, 12}, {59, 3}, {21, 4}, {30, 1}, {32, 0x02}, {33, 0x01}, {36, 3}, {64, 0x0B},
        {65, 0x0A}, {95, 2}, {96, 0x04}, {97, 0x03}, {98, 1}, {99, 21}, {100, 6}, {102, 2}, {109, 0x06},
        {110, 0x05}, {111, 0x08}, {112, 0x07},
    };
    for (const auto& [at, value] : bytes)
        expected[at] = value;
    // Comparing hex strings makes any mismatching byte readable in the failure message.
    EXPECT_EQ(b.header().toHex(), expected.toHex());
    b.addPage(QByteArray::fromHex("EC00"));
    // The GUI file is the header followed directly by the page bytes.
    EXPECT_EQ(b.guiBin(), expected + QByteArray::fromHex("EC00"));
}

TEST(ProjectBuilderBytes, ExtendBinBufferDefinitionAndTables)
{
    ProjectBuilder b;
    RecordBufferDefinition d;
    d.enabled = 1;
    d.startWord = 0x1234;
    d.triggerMode = 2;
    d.triggerBit = 0x0005;
    d.recordWords = 0x01020304;
    d.stopWhenFull = 1;
    d.period = 60;
    b.recordBuffer(1, d);
    b.fastPoll({{9, 8, 0x0A0B, 0x0C0D}});
    const QByteArray extend = b.extendBin();
    ASSERT_EQ(extend.size(), 508);
    // Record buffer 1 occupies bytes 16..31: enabled 01, start 3412, mode 02, bit 0500, a zero
    // byte, words 04030201, stop 01, and period 60 as 3c000000.
    EXPECT_EQ(extend.mid(16, 16).toHex(), QByteArray("0134120205000004030201013c000000"));
    // At 206 the fast-poll entry count 0100 precedes the entry 09, 08, then the two words low byte
    // first.
    EXPECT_EQ(extend.mid(206, 8).toHex(), QByteArray("0100" "09080b0a0d0c"));
    // Record buffer 0 was never set, so its 16 bytes stay zero.
    EXPECT_EQ(extend.mid(0, 16), QByteArray(16, '\0'));
}

TEST(ProjectBuilderBytes, MemberNamesOfMacrosAndRegisterFiles)
{
    ProjectBuilder b;
    b.macro(0, "i").macro(1, "c").macro(17, "s16").registerWord(8, 0, 1).member("A1.wav", "RIFF");
    const auto members = b.members();
    // Macros 0 and 1 get no "Sub-macro" name, and macro 17 appears as number 16. The register word
    // and the added member give Link2.Dat and A1.wav.
    EXPECT_EQ(members.keys(), QStringList({"A1.wav", "Clock.bin", "GUI.bin", "Initial.bin", "Link2.Dat",
                                           "Sub-macro #16.bin"}));
    // Link2.Dat starts with 1 as a little-endian 32-bit value.
    EXPECT_EQ(members["Link2.Dat"].left(4), QByteArray::fromHex("01000000"));
}
