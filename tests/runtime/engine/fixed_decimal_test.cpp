/*
 * Tests conversion between an integer's digits and a decimal text with d places, both ways:
 * FormatFixedDecimal inserts the point and keeps the sign, and TryParseFixedDecimal scales typed
 * text back to an integer, giving no value for text that is not a number or does not fit 32 bits.
 */
#include "runtime/engine/fixed_decimal.h"

#include <gtest/gtest.h>

using tarvo::FormatFixedDecimal;
using tarvo::TryParseFixedDecimal;

TEST(FixedDecimal, FormatsWithTruncatingDivisionAndSign)
{
    struct Case { const char* text; int d; const char* shown; };
    // "-5" with 1 place gives "-0.5", keeping the sign on a zero whole part; "15" with 10 places
    // stays "15".
    const Case cases[] = {
        {"12345", 2, "123.45"}, {"-5", 1, "-0.5"}, {"-123", 2, "-1.23"}, {"7", 3, "0.007"},
        {"0", 2, "0.00"},       {"42", 0, "42"},   {"-42", 0, "-42"},    {"2147483647", 9, "2.147483647"},
        {"15", 10, "15"},       {"-100", 2, "-1.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatFixedDecimal(QString(c.text), c.d).value_or("<error>"), QString(c.shown))
            << c.text << " d=" << c.d;
    EXPECT_FALSE(FormatFixedDecimal(QString("12a"), 2).has_value());
    EXPECT_FALSE(FormatFixedDecimal(QString(""), 1).has_value());
}

TEST(FixedDecimal, ParsesTypedTextScaledByTheDecimals)
{
    struct Case { const char* text; int d; qint32 value; };
    // "12.345" with 2 places gives 1234, so extra digits are dropped, not rounded; "3.1" with 3
    // places is padded to 3100.
    const Case cases[] = {
        {"12.345", 2, 1234}, {"7", 2, 700}, {"0.", 1, 0}, {"3.1", 3, 3100}, {"-1.5", 1, -15}, {"15", 0, 15},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TryParseFixedDecimal(QString(c.text), c.d), c.value) << c.text;
    // An entry too long for a 32-bit integer is an error, not a silent 0.
    EXPECT_FALSE(TryParseFixedDecimal(QString("99999999999.5"), 1).has_value());
    EXPECT_FALSE(TryParseFixedDecimal(QString("1x"), 1).has_value());
}
