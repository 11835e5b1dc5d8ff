// The trend charts' parameter texts read into named fields: a sample object of each chart kind, texts cut short
// or holding stray characters, and the field reader against the runtime's hexadecimal text reader.
#include "protocol/object_kinds.h"
#include "runtime/engine/shared_routines.h"

#include <QString>
#include <gtest/gtest.h>
#include <string>

using namespace tarvo;

namespace {

// Splits a parameter text as the page decoder does: 50 characters into Text1, the rest into Text2.
ScreenObject WithParams(std::uint8_t kind, const std::string& text, std::size_t firstLength = 50)
{
    // Text1 takes at most firstLength characters. Text2 is assigned only when the text runs past
    // that, so a short text leaves Text2 empty.
    ScreenObject o;
    o.Kind = kind;
    o.Text1.Assign(text.substr(0, std::min(firstLength, text.size())));
    if (text.size() > firstLength)
        o.Text2.Assign(text.substr(firstLength));
    return o;
}

// A record-buffer trend's 99 characters: C1 P2 P3 C2 P5 C3 P7 P8 and the grid flag.
const std::string kRecordTrend = std::string("1" "0000FF" "2" "3" "000003E8" "FFF6")   // channel 1, (1..21)
    + "0A" "0B" "C"                                                                    // fields 1..3, (22..26)
    + "34"                                                                             // fields 4, 5, (27..28)
    + "2" "00FF00" "0" "1" "7FFFFFFF" "0000"                                           // channel 2, (29..49)
    + "05" "1234" "0"                                                                  // from registers, (50..56)
    + "3" "FF0000" "5" "4" "FFFFFFFF" "8000"                                           // channel 3, (57..77)
    + "1" "0ABC" "7F"                                                                  // condition, (78..84)
    + "000186A0" "C0C0C0"                                                              // top label, colour
    + "0";                                                                             // (99): grid

TEST(TrendTexts, RecordTrendFieldsComeFromTheirPlaces)
{
    // 99 characters: 50 land in Text1 and 49 in Text2.
    ASSERT_EQ(kRecordTrend.size(), 99u);
    ScreenObject o = WithParams(skLSTrend, kRecordTrend);
    // Text3 and Text4 hold channels 4 and 5, 20 characters each. The reader uses them only when
    // Word1 turns them on.
    o.Text3.Assign("D5" "123456" "00000064" "FFFF");
    o.Text4.Assign("41" "ABCDEF" "00000002" "0001");

    struct Case {
        const char* name;
        std::uint16_t word1;
        std::size_t firstLength;
        TrendChannelText channel4;
    };
    const TrendChannelText off{};
    const Case cases[] = {
        {"channels 4 and 5 off", 0x0000, 50, off},
        {"channels 4 and 5 from Text3 and Text4", 0x8000, 50, {3, 0x123456, 2, 5, 100, 0xFFFF}},
        {"a Text1 short of 50 is followed straight by Text2", 0x0000, 49, off},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds the object, so Word1 and the Text1/Text2 split vary while the texts
        // stay the same.
        ScreenObject x = WithParams(skLSTrend, kRecordTrend, c.firstLength);
        x.Text3 = o.Text3;
        x.Text4 = o.Text4;
        // Word1 0x8000 switches channels 4 and 5 on. With 0 they read as a default
        // TrendChannelText.
        x.Word1 = c.word1;
        const RecordTrendText t = ReadRecordTrendText(x);
        EXPECT_EQ(t.channels[0], (TrendChannelText{1, 0x0000FF, 2, 3, 1000, 0xFFF6}));
        EXPECT_EQ(t.channels[1], (TrendChannelText{2, 0x00FF00, 0, 1, 0x7FFFFFFF, 0}));
        // A channel's eight-digit maximum is read unsigned: FFFFFFFF gives 0xFFFFFFFF.
        EXPECT_EQ(t.channels[2], (TrendChannelText{3, 0xFF0000, 5, 4, 0xFFFFFFFF, 0x8000}));
        EXPECT_EQ(t.channels[3], c.channel4);
        EXPECT_EQ(t.channels[4], (c.word1 ? TrendChannelText{1, 0xABCDEF, 0, 1, 2, 1} : off));
        // Fields 1 and 2 take two hex digits each ("0A", "0B"); fields 3 to 5 take one each ("C",
        // "3", "4").
        EXPECT_EQ(t.recordFields, (std::array<int, 5>{10, 11, 12, 3, 4}));
        EXPECT_EQ(t.maximumsFromRegisters, 5);
        EXPECT_EQ(t.condition, (TrendDisplayCondition{true, 0xABC, 0x7F}));
        // The top label text 000186A0 is 100,000.
        EXPECT_EQ(t.topLabel, 100000);
        EXPECT_EQ(t.labelColour, 0xC0C0C0u);
        // The grid flag is on for a "0" character. The sample trend's "1" below reads as no grid.
        EXPECT_TRUE(t.grid);
    }
}

TEST(TrendTexts, SampleAndXYTrendFieldsComeFromTheirPlaces)
{
    // C1 A C2 B "0" C3 C: A holds the sample count first.
    const std::string sample = std::string("2" "112233" "1" "2" "80000064" "8005")   // channel 1
        + "1E" "00" "000"                                                           // A: 30 samples
        + "0" "000000" "0" "0" "00000000" "0000"                                    // channel 2 off
        + "000000" "0"                                                              // B, "0"
        + "1" "445566" "0" "1" "000000C8" "0010"                                    // channel 3
        + "0" "0000" "00"                                                           // no condition
        + "FFFFFFFF" "00FF00"                                                       // top label -1
        + "1";                                                                      // no grid
    ASSERT_EQ(sample.size(), 99u);
    // The first two characters of A, "1E", give the 30 samples.
    const SampleTrendText s = ReadSampleTrendText(WithParams(skSSTrend, sample));
    EXPECT_EQ(s.samples, 30);
    EXPECT_EQ(s.channels[0], (TrendChannelText{2, 0x112233, 1, 2, 0x80000064, 0x8005}));
    EXPECT_EQ(s.channels[1], TrendChannelText{});
    EXPECT_EQ(s.channels[2], (TrendChannelText{1, 0x445566, 0, 1, 200, 0x10}));
    EXPECT_FALSE(s.condition.on);
    // Unlike a channel maximum, the top label is signed: FFFFFFFF reads -1.
    EXPECT_EQ(s.topLabel, -1);
    EXPECT_EQ(s.labelColour, 0x00FF00u);
    EXPECT_FALSE(s.grid);

    // Three curves of 25 characters: Text1 holds two, Text2 the third.
    const std::string xy = std::string("1" "0000FF" "1" "2" "03E8" "0000" "0064" "000A")
        + "0" "000000" "0" "0" "0000" "0000" "0000" "0000"
        + "2" "FF00FF" "3" "1" "FFFF" "0001" "8000" "7FFF";
    // Each curve is 25 characters holding four four-digit words, so the 75 characters split 50
    // into Text1 and 25 into Text2.
    const XYTrendText x = ReadXYTrendText(WithParams(skXYTrend, xy));
    EXPECT_EQ(x.curves[0], (XYCurveText{1, 0x0000FF, 1, 2, 1000, 0, 100, 10}));
    EXPECT_EQ(x.curves[1], XYCurveText{});
    EXPECT_EQ(x.curves[2], (XYCurveText{2, 0xFF00FF, 3, 1, 0xFFFF, 1, 0x8000, 0x7FFF}));
}

TEST(TrendTexts, ShortOrStrayTextsReadAsTheyAlwaysHave)
{
    struct Case {
        const char* name;
        std::string text;
        TrendDisplayCondition condition;
        std::int32_t topLabel;
        bool grid;
        std::uint32_t channel3Colour;
    };
    // Positions counting from 1: channel 3's colour is 58 to 63, the condition flag 78, its word
    // 79 to 82 and its mask 83 to 84, the top label 85 to 92, the grid 99. substr(0, 88) keeps
    // "0001" of the top label, which reads 1. substr(0, 80) keeps only "0A" of the condition word
    // and no mask. Wherever the grid character is missing, it reads as no grid.
    const Case cases[] = {
        {"no Text2: everything past 50 reads 0", kRecordTrend.substr(0, 50), {}, 0, false, 0},
        {"ends inside the top label: its first characters count", kRecordTrend.substr(0, 88),
         {true, 0xABC, 0x7F}, 0x0001, false, 0xFF0000},
        {"ends inside the condition word", kRecordTrend.substr(0, 80), {true, 0x0A, 0}, 0, false, 0xFF0000},
        {"a stray letter spoils its field only", kRecordTrend.substr(0, 58) + "G" + kRecordTrend.substr(59),
         {true, 0xABC, 0x7F}, 100000, true, 0},
        {"a byte above 127 spoils its field", kRecordTrend.substr(0, 78) + "\xB0" "ABC" + kRecordTrend.substr(82),
         {true, 0, 0x7F}, 100000, true, 0xFF0000},
        {"a blank spoils its field", kRecordTrend.substr(0, 84) + " 00186A0" + kRecordTrend.substr(92),
         {true, 0xABC, 0x7F}, 0, true, 0xFF0000},
        {"a condition flag other than 1 is off", kRecordTrend.substr(0, 77) + "2" + kRecordTrend.substr(78),
         {false, 0xABC, 0x7F}, 100000, true, 0xFF0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScreenObject o = WithParams(skLSTrend, c.text);
        // Each case changes one field; the expectations show the neighbouring fields read as
        // before.
        const RecordTrendText t = ReadRecordTrendText(o);
        EXPECT_EQ(t.condition, c.condition);
        EXPECT_EQ(t.topLabel, c.topLabel);
        EXPECT_EQ(t.grid, c.grid);
        EXPECT_EQ(t.channels[2].colour, c.channel3Colour);
        // The sample trend reads its condition from the same places.
        EXPECT_EQ(ReadSampleTrendCondition(o), c.condition);
    }
}

// Compares HexField with the runtime's HexTextToInt for every start from -1 to two past the end
// and every length from -1 to 9. The texts cover empty text, lower-case digits, blanks, a "0x"
// prefix, signs, nine digits, a byte above 127, an embedded NUL and the whole record trend.
TEST(TrendTexts, FieldsReadAsTheHexadecimalTextReaderReadsThem)
{
    const std::string texts[] = {
        "", "7", "0123456789abcdefABCDEF", "12 34", "0x1F", "+12", "-1", "FFFFFFFFF", "1\xB0" "2", "12G4",
        std::string("1\0" "2", 3), kRecordTrend,
    };
    for (const std::string& text : texts) {
        // fromLatin1 turns each byte into exactly one character, so a start and a length point at
        // the same bytes in both texts.
        const QString latin = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
        for (int start = -1; start <= static_cast<int>(text.size()) + 2; ++start)
            for (int length = -1; length <= 9; ++length)
                ASSERT_EQ(HexField(text, start, length), HexTextToInt(latin, start, length))
                    << '"' << text << "\" from " << start << " length " << length;
    }
}

} // namespace
