// Fixed-decimal texts: an integer shown with d decimals ("12345", 2 -> "123.45") and a typed text read back
// into that integer. Used by the numeric keypad, the numeric drawing, the range hints and the macros.
#pragma once

#include <QString>
#include <optional>

namespace tarvo {

// The decimal integer in text shown with d decimals (d 0..9; any other d gives the text unchanged).
// Nothing when the text is not a valid 32-bit integer.
std::optional<QString> FormatFixedDecimal(const QString& text, int d);
// The same for a number already held as an integer.
QString FormatFixedDecimal(qint64 value, int d);

// The typed text scaled by d decimals ("1.2345", 2 -> 123; "7", 2 -> 700). Nothing when the result is not a
// 32-bit integer (an over-long entry, a stray character).
std::optional<qint32> TryParseFixedDecimal(const QString& text, int d);

} // namespace tarvo
