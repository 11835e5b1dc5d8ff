#include "runtime/engine/project_language_texts.h"
#include "runtime/engine/project_messages.h"

#include <gtest/gtest.h>

using namespace tarvo;

TEST(TextFileLines, EncodingsAndLineEnds)
{
    // "报警" in GBK is B1 A8 BE AF.
    EXPECT_EQ(DecodeTextLines(QByteArray::fromHex("B1A8BEAF0D0A410D0A")), QStringList({"报警", "A"}));
    // UTF-16LE with its mark, last line without an end.
    EXPECT_EQ(DecodeTextLines(QByteArray::fromHex("FFFE a562 668b 0d00 0a00 4200")), QStringList({"报警", "B"}));
    EXPECT_EQ(DecodeTextLines(QByteArray::fromHex("EFBBBF" "E68AA5E8ADA6" "0A")), QStringList({"报警"}));
    EXPECT_EQ(DecodeTextLines("a\rb\n\nc"), QStringList({"a", "b", "", "c"}));
    EXPECT_TRUE(DecodeTextLines({}).isEmpty());
}

TEST(AlarmBlocks, BlockLengthFollowsLineCountAndExtraLanguages)
{
    struct Case { int lines; int e; int b; };
    for (const auto& c : {Case{21, 0, 11}, Case{22, 0, 11}, Case{23, 0, 12}, Case{9, 2, 3}, Case{0, 0, 1},
                          Case{1, 1, 1}}) {
        QStringList lines;
        for (int i = 0; i < c.lines; ++i)
            lines << QString::number(i);
        ProjectLanguageTexts texts;
        texts.setAlarmLines(lines, c.e);
        EXPECT_EQ(texts.alarmBlockLength(), c.b) << c.lines << " lines, E " << c.e;
    }
    ProjectLanguageTexts texts;
    QStringList lines;
    for (int i = 0; i < 21; ++i)
        lines << QString::number(i);
    texts.setAlarmLines(lines, 0);
    EXPECT_EQ(texts.alarmText(1, 3), "14");
    EXPECT_EQ(texts.alarmText(0, 0), "0");
    EXPECT_EQ(texts.alarmText(2, 0), "");   // no third block
    EXPECT_EQ(texts.alarmText(-1, 0), "");
    texts.setLanguage4({"x", "y"});
    EXPECT_EQ(texts.languageText(4, 2), "y");
    EXPECT_EQ(texts.languageText(4, 3), "");
    EXPECT_EQ(texts.languageText(4, 0), "");
    EXPECT_EQ(texts.languageText(2, 1), "");
}

TEST(ProjectMessages, HandAssembledFrames)
{
    // Header with only the link-1 PLC type 12; ports COM2 (index 1) and COM1 (index 0).
    std::array<std::uint8_t, 128> header{};
    header[12] = 12;
    const QByteArray m21 = BuildLinkConfigMessage(project::LinkConfigBlock::FromHeader(header, 1, 0));
    QByteArray expected21 = QByteArray::fromHex("1500") + QByteArray(130, '\0') + QByteArray::fromHex("1800");
    expected21[2 + 10] = 12;
    expected21[2 + 126] = 1;
    EXPECT_EQ(m21, expected21);

    // Extend.bin cut short after the recipe's first two bytes: the rest travels as zeros.
    QByteArray extend(194, '\0');
    extend[190] = 'Z';      // replaced by the command word
    extend[192] = 0x01;
    extend[193] = 0x02;
    const QByteArray m18 = BuildExtendSettingsMessage(extend);
    QByteArray expected18 = QByteArray::fromHex("1200" "0102") + QByteArray(314, '\0') + QByteArray::fromHex("1302");
    EXPECT_EQ(m18, expected18);

    EXPECT_EQ(BuildTransferAckMessage(), QByteArray::fromHex("CCCCCCCC"));
}
