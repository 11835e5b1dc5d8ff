/*
 * Reads instrument answers as numbers and writes numbers as texts of a fixed width. The parsers
 * trim blanks, drop one leading "+" and require from_chars to take the whole rest. Each formatter
 * first reduces the value through ToDecimal to at most six significant digits with an exponent for
 * the 0.ddd form. It then either places the point with PlacePoint and truncates with Cut, or falls
 * back to Scientific when the integer part does not fit. The text overloads parse first and give
 * "" for a text that is no number.
 */
#include "link_server/instruments/number_texts.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tarvo::meridan::instruments {
namespace {

// An all-blank text gives an empty view, which both parsers then reject.
std::string_view Trimmed(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// from_chars takes no "+"; a "+" before a "-" stays an error.
std::string_view WithoutPlus(std::string_view text)
{
    // Only a "+" followed by something other than a sign is removed: "+5" becomes "5", while "+"
    // alone and "++5" are left for from_chars to refuse.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    return text;
}

std::string Zeros(int n) { return std::string(std::size_t(std::max(n, 0)), '0'); }

// The digits with the point after `integerDigits` of them: "0.00ddd" for none or fewer; an integer part longer
// than the digits is filled with zeros and gets no point.
std::string PlacePoint(std::string digits, int integerDigits)
{
    // Example: digits "47" with -2 give "0.0047"; "12" with 4 gives "1200"; "123456" with 2 gives
    // "12.3456".
    if (integerDigits <= 0)
        return "0." + Zeros(-integerDigits) + digits;
    digits = PadWithZeros(std::move(digits), std::size_t(integerDigits));
    if (int(digits.size()) == integerDigits)
        return digits;
    return digits.substr(0, std::size_t(integerDigits)) + "." + digits.substr(std::size_t(integerDigits));
}

std::string Cut(std::string text, int n)
{
    // Truncates and never rounds: "12.345" cut to 5 is "12.34".
    if (n >= 0 && int(text.size()) > n)
        text.resize(std::size_t(n));
    return text;
}

// Mantissa and exponent in at most n characters (sign included), as far as the exponent leaves room.
std::string Scientific(const DecimalDigits& d, int n, bool withSign)
{
    const std::string sign = withSign && d.negative ? "-" : "";
    // DecimalDigits means 0.d1d2..., but the mantissa here is d1.d2..., so the written exponent is
    // one less.
    const std::string exponent = std::string(1, 'E').append(std::to_string(d.exponent - 1));
    const int room = n - int(sign.size() + exponent.size());
    std::string text = sign;
    text.append(d.digits, 0, 1);
    // The mantissa gets room characters: the first digit, the point and room - 2 more. Example:
    // digits "47", exponent -8, n 6 give "E-9" and room 3, so "4.7E-9".
    if (room >= 3 && d.digits.size() > 1)
        text.append(1, '.').append(d.digits, 1, std::size_t(room - 2));
    return text.append(exponent);
}

} // namespace

std::optional<double> ParseNumber(std::string_view text)
{
    text = WithoutPlus(Trimmed(text));
    if (text.empty())
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan" and fails on values beyond double; those, and trailing
    // characters, all give nothing.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<long long> ParseInteger(std::string_view text)
{
    text = WithoutPlus(Trimmed(text));
    if (text.empty())
        return std::nullopt;
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A fraction such as "1.5" stops from_chars at the point, so it gives nothing.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<DecimalDigits> ToDecimal(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    DecimalDigits d;
    if (value == 0)
        return d;
    d.negative = value < 0;
    // "d.ddddde-XX": six significant digits, correctly rounded.
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, 5);
    const std::string_view text(buffer, std::size_t(result.ptr - buffer));
    const auto e = text.find('e');
    // The first digit and the five after the point, without trailing zeros. Example: 1234.5 gives
    // "1.23450e+03", so digits "12345" and exponent 4; 999999.7 rounds up to "1.00000e+06", so
    // digits "1" and exponent 7.
    d.digits.assign(1, text[0]).append(text.substr(2, e - 2));
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    int exponent = 0;
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    d.exponent = exponent + 1;
    return d;
}

std::optional<DecimalDigits> TextToDecimal(std::string_view text)
{
    const auto value = ParseNumber(text);
    return value ? ToDecimal(*value) : std::nullopt;
}

std::string PadWithZeros(std::string text, std::size_t n)
{
    if (text.size() < n)
        text.append(n - text.size(), '0');
    return text;
}

std::string FormatSignificant(double value, int n)
{
    const auto d = ToDecimal(value);
    if (!d)
        return {};
    const std::string sign = d->negative ? "-" : "";
    // Example: 12.5 with n 5 gives digits "1250" and the point after two of them: "12.50". 123456
    // with n 5 has exponent 6, past the field, so it takes the scientific branch: "1.2E5".
    const std::string digits = PadWithZeros(d->digits, std::size_t(std::max(n - 1, 0)));
    // From 0.0000ddd up to an integer part that fills the field the point is placed plainly.
    if (d->exponent >= -4 && d->exponent + int(sign.size()) <= n)
        return Cut(sign + PlacePoint(digits, d->exponent), n);
    return Scientific(*d, n, true);
}

std::string FormatSignificant(std::string_view text, int n)
{
    const auto value = ParseNumber(text);
    return value ? FormatSignificant(*value, n) : std::string();
}

std::string FormatSmallPrefixed(double value, int n)
{
    const auto d = ToDecimal(value);
    if (!d)
        return {};
    // Each prefix covers three exponents, and integerDigits places the point in that unit.
    // Example: 4.7e-9 has exponent -8, so "n" with one integer digit: "4.70000" cut to n 5, giving
    // "4.700n". Zero has exponent 0 and lands in "m".
    const int e = d->exponent;
    const std::string sign = d->negative ? "-" : "";
    std::string prefix;
    int integerDigits = 0;
    if (e <= -9) {
        // Below 1 p the point moves left within "p": 0.0000ddd p.
        prefix = "p";
        integerDigits = e + 12;
    } else if (e <= -6) {
        prefix = "n";
        integerDigits = e + 9;
    } else if (e <= -3) {
        prefix = "u";
        integerDigits = e + 6;
    } else if (e <= 0) {
        prefix = "m";
        integerDigits = e + 3;
    } else {
        // From 1 up: no prefix, the integer digits in front of the point, as far as they fit.
        if (e + int(sign.size()) > n)
            return Scientific(*d, n, true);
        integerDigits = e;
    }
    // The prefix is added after the cut, so the text can be n + 1 characters.
    return Cut(sign + PlacePoint(PadWithZeros(d->digits, 6), integerDigits), n) + prefix;
}

std::string FormatSmallPrefixed(std::string_view text, int n)
{
    const auto value = ParseNumber(text);
    return value ? FormatSmallPrefixed(*value, n) : std::string();
}

std::string FormatLargePrefixed(double value, int n)
{
    auto d = ToDecimal(value);
    if (!d)
        return {};
    // The sign is never written, so a negative value comes out as its magnitude.
    const int e = d->exponent;
    std::string digits = d->digits;
    std::string prefix;
    int integerDigits = 1;
    if (e <= 3) {
        // Below 1,000 (zero too): "0.ddd" K, the digits shifted right by the missing thousands.
        prefix = "K";
        // Example: 500 has exponent 3, so "0" + "5" padded to "0500" gives "0.500K".
        digits = Zeros(4 - e) + digits;
    } else if (e <= 6) {
        prefix = "K";
        integerDigits = e - 3;
    } else if (e <= 9) {
        prefix = "M";
        integerDigits = e - 6;
    } else if (e <= 12) {
        prefix = "G";
        integerDigits = e - 9;
    } else {
        prefix = "T";
        integerDigits = e - 12;
        // A T count too long for the field is written as the mantissa and exponent of value /
        // 10^12. Example: 1e20 at n 5 has exponent 21, so integerDigits is 9; the exponent drops
        // to 9 and the text is "1E8T".
        if (integerDigits > n) {
            d->negative = false;
            d->exponent -= 12;
            return Scientific(*d, n, false) + prefix;
        }
    }
    // Example: 12345 has exponent 5, so two integer digits: "12.345" cut to n 5 gives "12.34K".
    return Cut(PlacePoint(PadWithZeros(digits, 4), integerDigits), n) + prefix;
}

std::string FormatLargePrefixed(std::string_view text, int n)
{
    const auto value = ParseNumber(text);
    return value ? FormatLargePrefixed(*value, n) : std::string();
}

std::optional<int> RoundToInt(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    // nearbyint follows the current rounding mode. In the default mode, 2.5 gives 2 and 3.5 gives
    // 4.
    const double rounded = std::nearbyint(value);
    if (rounded < double(std::numeric_limits<int>::min()) || rounded > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(rounded);
}

} // namespace tarvo::meridan::instruments
