// Texts of numeric objects: a register value shown by its format (16-bit, 32-bit, single-precision float),
// sign, digit count, decimals, leading zeros and password mask. Shared by the numeric drawing and the macros.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace tarvo {

struct NumericStyle {
    int format = 0;            // 0 16-bit, 1 32-bit, 2 32-bit single-precision float
    bool isSigned = false;
    int digits = 5;            // m: the rightmost m characters of the digit text are shown
    int decimals = 0;          // d: 0..9 insert a point d digits from the right
    bool password = false;     // every character, sign and point included, shows as "*"
    bool leadingZeros = false; // with d = 0, pad with "0" on the left to m characters
};

// The single-precision number whose bits are v, multiplied by 10 d times in single precision and rounded to
// the nearest integer (halves to even) on its magnitude. Nothing for NaN, infinity or a result beyond 64 bits.
std::optional<std::int64_t> ScaledFloat(std::uint32_t bits, int d);

// The text of a numeric object for the value v (16-bit formats use the low word). A float that has no
// integer value shows as the disabled text.
QString FormatNumericValue(std::uint32_t v, const NumericStyle& style);

// A disabled numeric object: nine asterisks cut to the rightmost m characters.
QString DisabledNumericText(int digits);

} // namespace tarvo
