// Number texts of the instrument channels: reading instrument answers as numbers and writing the fixed-width
// texts of readings and settings, over the whole range of magnitudes.
#include "link_server/instruments/number_texts.h"

#include <gtest/gtest.h>
#include <limits>

using namespace tarvo::meridan::instruments;

namespace {

struct ParseCase {
    const char* text;
    std::optional<double> value;
};

TEST(NumberTexts, ParseNumberTakesWhatInstrumentsSendAndNothingElse)
{
    // Leading and trailing blanks, a closing CR, a sign and an exponent are accepted. A decimal
    // comma, a lone or doubled sign, nan, inf, values past double range such as 1e400, trailing
    // letters and hex are refused.
    const ParseCase cases[] = {
        {"1.5", 1.5},           {"+4.70000E-09", 4.7e-9}, {" 2 ", 2.0},      {"-0.0031\r", -0.0031},
        {"1000", 1000.0},       {"1,5", std::nullopt},    {"", std::nullopt}, {"+", std::nullopt},
        {"+-1", std::nullopt},  {"nan", std::nullopt},    {"inf", std::nullopt}, {"1e400", std::nullopt},
        {"12abc", std::nullopt}, {"0x10", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseNumber(c.text), c.value) << c.text;
    EXPECT_EQ(ParseInteger("+1000"), 1000);
    EXPECT_EQ(ParseInteger(" -5 "), -5);
    // ParseInteger refuses a fraction even when it is whole, and refuses a value too large to
    // hold.
    EXPECT_EQ(ParseInteger("1000.0"), std::nullopt);
    EXPECT_EQ(ParseInteger("99999999999999999999"), std::nullopt);
}

TEST(NumberTexts, TextToDecimalGivesSixRoundedSignificantDigitsAndTheExponent)
{
    struct Case {
        const char* text;
        std::optional<DecimalDigits> result;
    };
    // The value is 0.digits times ten to the exponent, with trailing zeros dropped: 12.3456789
    // gives 0.123457e2. 9.999996 rounds up to 10.0000, giving "1" with exponent 2. Zero, even
    // "-0", gives no digits, exponent 0 and no sign.
    const Case cases[] = {
        {"12.3456789", DecimalDigits{"123457", 2, false}},
        {"0", DecimalDigits{"", 0, false}},
        {"-0", DecimalDigits{"", 0, false}},
        {"-0.00470", DecimalDigits{"47", -2, true}},
        {"+4.7E-9", DecimalDigits{"47", -8, false}},
        {"1000", DecimalDigits{"1", 4, false}},
        {"9.999996", DecimalDigits{"1", 2, false}},
        {"0.1", DecimalDigits{"1", 0, false}},
        {"abc", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToDecimal(c.text), c.result) << c.text;
}

struct FormatCase {
    const char* text;
    int n;
    const char* expected;
};

TEST(NumberTexts, FormatSignificantKeepsTheMagnitudeInEveryRange)
{
    // n is the width of the text. 1234567 keeps only the six digits TextToDecimal rounds to,
    // giving 1234570. Values too large for the width, and very small ones such as 0.0000012,
    // switch to exponent form. A bad text gives an empty string.
    const FormatCase cases[] = {
        {"12.3456789", 6, "12.345"}, // cut, not rounded, at the width
        {"0.0031", 7, "0.00310"},
        {"0.05", 7, "0.05000"},
        {"0.00001", 7, "0.00001"},
        {"-1.5", 7, "-1.5000"},
        {"0.5", 6, "0.5000"},
        {"0", 7, "0.00000"},
        {"12345.6", 7, "12345.6"},
        {"1234567", 7, "1234570"},
        {"123456789", 7, "1.234E8"},
        {"0.0000012", 7, "1.2E-6"},
        {"-0.0000012", 7, "-1.2E-6"},
        {"x", 7, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSignificant(c.text, c.n), c.expected) << c.text << " n=" << c.n;
}

TEST(NumberTexts, FormatSmallPrefixedPicksThePrefixByTheExponent)
{
    // Values below the pico range stay in p with leading zeros, and zero comes out as "000.000m".
    // A minus sign takes one place of the width. Values from 1 up get no prefix and switch to
    // exponent form once too large.
    const FormatCase cases[] = {
        {"4.7E-9", 7, "4.70000n"},
        {"4.7E-12", 7, "4.70000p"},
        {"470E-12", 7, "470.000p"},
        {"4.7E-14", 7, "0.04700p"},
        {"4.7E-20", 7, "0.00000p"},
        {"2.2E-6", 5, "2.200u"},
        {"0.001", 7, "1.00000m"},
        {"0.47", 7, "470.000m"},
        {"-4.7E-9", 7, "-4.7000n"},
        {"0", 7, "000.000m"},
        {"1.5", 7, "1.50000"},
        {"1234.5", 7, "1234.50"},
        {"12345678", 7, "1.234E7"},
        {"no", 7, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSmallPrefixed(c.text, c.n), c.expected) << c.text << " n=" << c.n;
}

TEST(NumberTexts, FormatLargePrefixedPicksThePrefixByTheExponent)
{
    // Values under 1000 are still written in K, so "5" becomes "0.005K". Past the T range the
    // digits just grow: 1E15 gives "1000T" and 1E30 gives "1E18T". The sign is dropped.
    const FormatCase cases[] = {
        {"1.25E9", 6, "1.250G"},
        {"150E9", 6, "150.0G"},
        {"5", 6, "0.005K"},
        {"50", 6, "0.050K"},
        {"500", 6, "0.500K"},
        {"5000", 6, "5.000K"},
        {"47000", 6, "47.00K"},
        {"2.2E6", 6, "2.200M"},
        {"3.3E13", 6, "33.00T"},
        {"0.5", 6, "0.0005K"},
        {"0.05", 6, "0.0000K"},
        {"0", 6, "0.000K"},
        {"1E15", 6, "1000T"},
        {"1E30", 6, "1E18T"},
        {"-1.25E9", 6, "1.250G"},
        {"x", 6, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatLargePrefixed(c.text, c.n), c.expected) << c.text << " n=" << c.n;
}

TEST(NumberTexts, RoundToIntRoundsHalvesToEvenAndRefusesWhatDoesNotFit)
{
    // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Values too large such as
    // 1e12, and NaN, give no value.
    EXPECT_EQ(RoundToInt(2.5), 2);
    EXPECT_EQ(RoundToInt(3.5), 4);
    EXPECT_EQ(RoundToInt(-2.5), -2);
    EXPECT_EQ(RoundToInt(1e12), std::nullopt);
    EXPECT_EQ(RoundToInt(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
}

} // namespace
