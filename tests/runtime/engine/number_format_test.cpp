// Numeric object texts from a table of formats and values.
#include "runtime/engine/number_format.h"

#include <bit>
#include <gtest/gtest.h>

using namespace tarvo;

namespace {
std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }
} // namespace

TEST(NumberFormatTest, Table)
{
    struct Case { std::uint32_t v; NumericStyle s; const char* text; };
    const Case cases[] = {
        {12345, {1, false, 5, 2}, "123.45"},
        {5, {1, false, 5, 2}, "0.05"},
        {123456, {1, false, 5, 2}, "234.56"},                  // only the rightmost five digits
        {0xFFFF, {0, true, 5, 0}, "-1"},
        {0xFFFF, {0, false, 5, 0}, "65535"},
        {0xFFFF, {0, true, 5, 0, true}, "**"},                 // password masks the sign
        {0xFFFF, {0, false, 5, 0, true}, "*****"},
        {12345, {1, false, 5, 2, true}, "******"},             // and the point
        {7, {0, false, 4, 0, false, true}, "0007"},
        {7, {0, false, 4, 1, false, true}, "0.7"},             // leading zeros only without decimals
        {0x1FFFF, {0, false, 5, 0}, "65535"},                  // 16-bit formats use the low word
        {static_cast<std::uint32_t>(-12345), {1, true, 5, 2}, "-123.45"},
        {static_cast<std::uint32_t>(-5), {1, true, 5, 1}, "-0.5"},
        {static_cast<std::uint32_t>(-123456), {1, true, 5, 0}, "-23456"},
        {0xFFFFFFFF, {1, false, 10, 0}, "4294967295"},         // unsigned 32-bit shows as unsigned
        {0x80000001, {1, false, 10, 0}, "2147483649"},
        {0x80000000, {1, true, 11, 0}, "-2147483648"},
        {Bits(12.345f), {2, true, 5, 2}, "12.34"},             // 1234.5 exactly in single precision: to even
        {Bits(2.5f), {2, true, 5, 0}, "2"},                    // halves to even
        {Bits(3.5f), {2, true, 5, 0}, "4"},
        {Bits(-2.5f), {2, true, 5, 0}, "-2"},                  // on the magnitude
        {Bits(-0.25f), {2, true, 5, 1}, "-0.2"},
        {Bits(1.5f), {2, false, 5, 1}, "1.5"},                 // a float shows as a float without the signed flag
        {0x7FC00000, {2, true, 5, 0}, "*****"},                // NaN
        {Bits(3e38f), {2, true, 9, 3}, "*********"},           // infinite after scaling
        {42, {0, false, 0, 0}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatNumericValue(c.v, c.s).toStdString(), c.text) << c.v;
}

TEST(NumberFormatTest, DisabledText)
{
    EXPECT_EQ(DisabledNumericText(5), QStringLiteral("*****"));
    EXPECT_EQ(DisabledNumericText(12), QStringLiteral("*********"));
    EXPECT_EQ(DisabledNumericText(0), QString());
}
