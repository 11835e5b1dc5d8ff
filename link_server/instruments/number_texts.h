// Number texts of the instrument channels: instrument answers read as numbers, and readings and settings
// written as texts of a fixed number of characters, with or without engineering prefixes. Numbers are read and
// written with from_chars/to_chars only, so the user's locale never changes a decimal point.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvo::meridan::instruments {

// A number as at most 6 significant digits: value = 0.d1d2d3... x 10^exponent.
struct DecimalDigits {
    std::string digits; // rounded, without trailing zeros; empty for zero
    int exponent = 0;   // 0 for zero
    bool negative = false;
    friend bool operator==(const DecimalDigits&, const DecimalDigits&) = default;
};

// A finite number in the text: a leading "+" is accepted and blanks around it are ignored. No number, NaN and
// infinities give nothing.
std::optional<double> ParseNumber(std::string_view text);
// An integer text (optional sign, blanks around it); nothing when the text is no integer.
std::optional<long long> ParseInteger(std::string_view text);

std::optional<DecimalDigits> ToDecimal(double value);
std::optional<DecimalDigits> TextToDecimal(std::string_view text);

// Appends "0" until the text has n characters.
std::string PadWithZeros(std::string text, std::size_t n);

// A number of at most n characters with its decimal point placed plainly; a magnitude that cannot be written so
// in n characters is written as mantissa and exponent ("4.7E-9"). A text that is no number gives "".
std::string FormatSignificant(std::string_view text, int n);
std::string FormatSignificant(double value, int n);
// Up to n characters of number followed by the prefix "p", "n", "u" or "m" (values from 1 up carry none).
std::string FormatSmallPrefixed(std::string_view text, int n);
std::string FormatSmallPrefixed(double value, int n);
// Up to n characters of number followed by "K", "M", "G" or "T"; no sign. Values below 1,000 are written in K.
std::string FormatLargePrefixed(std::string_view text, int n);
std::string FormatLargePrefixed(double value, int n);

// Rounds to the nearest integer, halves to even; nothing when the value is not finite or beyond an int.
std::optional<int> RoundToInt(double value);

} // namespace tarvo::meridan::instruments
