/*
 * Checks two numeric entry helpers against tables of cases. CheckNumericEntry reads typed text as
 * a whole number scaled by the object's decimals, and refuses text that is not a number or lies
 * outside the inclusive range. NumericEntryWords turns an accepted value into the 16-bit words
 * written for a value format. Each row names itself through SCOPED_TRACE, so a failing row is
 * identified by its name.
 */
#include "runtime/engine/numeric_entry.h"

#include <bit>
#include <gtest/gtest.h>

using namespace tarvo;

namespace {

using R = NumericEntryRefusal;

// Typed digits past the object's decimals are cut, not rounded: "12.345" with 2 decimals reads
// 1234. Text without a point counts as whole units, so "7" with 2 decimals is 700. "50.1" with 1
// decimal is 501, one above a maximum of 500.
TEST(NumericEntry, TextIsReadByTheDecimalsAndCheckedAgainstTheRange)
{
    struct Case {
        const char* name;
        const char* text;
        bool withPoint;
        int decimals;
        std::int64_t minimum, maximum;
        R refusal;
        // Checked only when the row expects no refusal.
        std::int64_t value; // when accepted
    };
    // Text that does not fit a signed 32-bit value is NotANumber before any range check, so
    // "2147483648" is refused even though its maximum of 0xFFFFFFFF would allow it.
    const Case cases[] = {
        {"whole number inside", "42", false, 0, 0, 100, R::None, 42},
        {"minimum itself", "-30", false, 0, -30, 30, R::None, -30},
        {"maximum itself", "30", false, 0, -30, 30, R::None, 30},
        {"one below the minimum", "-31", false, 0, -30, 30, R::OutOfRange, 0},
        {"one above the maximum", "31", false, 0, -30, 30, R::OutOfRange, 0},
        {"decimals scale the value up", "12.5", true, 1, 0, 1000, R::None, 125},
        {"decimals past the object's are cut", "12.345", true, 2, 0, 100000, R::None, 1234},
        {"no point typed: whole units", "7", true, 2, 0, 1000, R::None, 700},
        {"scaled value just over the maximum", "50.1", true, 1, 0, 500, R::OutOfRange, 0},
        {"scaled value at the maximum", "50.0", true, 1, 0, 500, R::None, 500},
        {"negative with decimals", "-1.5", true, 1, -100, 100, R::None, -15},
        {"unsigned 32-bit maximum reached", "2147483647", false, 0, 0, 0x80000000LL, R::None, 2147483647},
        {"empty text with decimals reads 0", "", true, 1, 0, 10, R::None, 0},
        {"empty text without decimals", "", false, 0, 0, 10, R::NotANumber, 0},
        {"a point without decimals", "1.5", false, 0, 0, 10, R::NotANumber, 0},
        {"past 32 bits", "9999999999.", true, 1, 0, 500, R::NotANumber, 0},
        {"past 32 bits, whole", "2147483648", false, 0, 0, 0xFFFFFFFFLL, R::NotANumber, 0},
        {"a second minus", "--5", false, 0, -10, 10, R::NotANumber, 0},
        {"a plus sign", "+5", false, 0, -10, 10, R::NotANumber, 0},
        {"a plus after the minus", "-+5", false, 0, -10, 10, R::NotANumber, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NumericEntryCheck got = CheckNumericEntry(QString::fromLatin1(c.text), c.withPoint, c.decimals,
                                                        c.minimum, c.maximum);
        EXPECT_EQ(got.refusal, c.refusal);
        if (c.refusal == R::None) {
            EXPECT_EQ(got.value, c.value);
        }
    }
}

// A 16-bit format keeps the low half, so -7 becomes 0xFFF9. A 32-bit format gives the low word,
// then the high word; with high word first it gives high, low, low. Format 2 divides by ten per
// decimal and splits the float's bits low word first, whatever the word order flag says.
TEST(NumericEntry, EachValueFormatHasItsWords)
{
    const auto floatWords = [](float f) {
        const auto bits = std::bit_cast<std::uint32_t>(f);
        return std::vector<std::uint16_t>{static_cast<std::uint16_t>(bits), static_cast<std::uint16_t>(bits >> 16)};
    };
    struct Case {
        const char* name;
        std::int64_t value;
        int format;
        int decimals;
        bool highWordFirst;
        std::vector<std::uint16_t> words;
    };
    const Case cases[] = {
        {"16-bit", 1234, 0, 2, false, {1234}},
        {"16-bit negative", -7, 0, 0, false, {0xFFF9}},
        {"16-bit takes the low half only", 0x12345, 0, 0, true, {0x2345}},
        {"32-bit low word first", 74565, 1, 0, false, {0x2345, 0x0001}},
        {"32-bit negative", -2, 1, 0, false, {0xFFFE, 0xFFFF}},
        {"32-bit high word first repeats the low word", 74565, 1, 0, true, {0x0001, 0x2345, 0x2345}},
        {"unknown format taken as 32-bit", 74565, 3, 0, false, {0x2345, 0x0001}},
        {"float divided per decimal", 125, 2, 1, false, floatWords(12.5f)},
        {"float negative, two decimals", -250, 2, 2, false, floatWords(-2.5f)},
        {"float ignores the word order", 7, 2, 0, true, floatWords(7.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NumericEntryWords(c.value, c.format, c.decimals, c.highWordFirst), c.words);
    }
}

} // namespace
