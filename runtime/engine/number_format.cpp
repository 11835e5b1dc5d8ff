#include "runtime/engine/number_format.h"

#include "runtime/engine/fixed_decimal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace tarvo {

std::optional<std::int64_t> ScaledFloat(std::uint32_t bits, int d)
{
    float x = std::bit_cast<float>(bits);
    for (int i = 0; i < d && std::isfinite(x); ++i)
        x = x * 10.0f;
    if (!std::isfinite(x))
        return std::nullopt;
    const double magnitude = std::nearbyint(std::fabs(static_cast<double>(x)));
    if (magnitude >= 9.2e18)
        return std::nullopt;
    const auto n = static_cast<std::int64_t>(magnitude);
    return x < 0 ? -n : n;
}

QString DisabledNumericText(int digits)
{
    const QString stars(9, QLatin1Char('*'));
    return digits >= 9 ? stars : stars.right(digits < 0 ? 0 : digits);
}

QString FormatNumericValue(std::uint32_t v, const NumericStyle& style)
{
    std::int64_t n = 0;
    switch (style.format) {
    case 0:
        n = style.isSigned ? static_cast<std::int16_t>(v & 0xFFFF) : static_cast<std::int64_t>(v & 0xFFFF);
        break;
    case 2: {
        // A float is shown as a float whatever the signed flag says.
        const auto scaled = ScaledFloat(v, style.decimals);
        if (!scaled)
            return DisabledNumericText(style.digits);
        n = *scaled;
        break;
    }
    default:
        n = style.isSigned ? static_cast<std::int32_t>(v) : static_cast<std::int64_t>(v);
        break;
    }
    // Built with one allocation (a page of numbers formats hundreds of them a tick): the digits of the magnitude,
    // of which the rightmost m are kept, then the zero padding or the decimal point.
    const bool negative = n < 0;
    std::uint64_t magnitude = negative ? static_cast<std::uint64_t>(-n) : static_cast<std::uint64_t>(n);
    std::array<char16_t, 20> low; // the digits, lowest first
    int count = 0;
    do {
        low[static_cast<std::size_t>(count++)] = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    const int m = style.digits < 0 ? 0 : style.digits;
    count = std::min(count, m);
    const auto digit = [&low](int i) { return QChar(low[static_cast<std::size_t>(i)]); };

    QString text;
    if (style.decimals >= 1 && style.decimals <= 9) {
        // The kept digits read as a number (leading zeros dropped) with a point d digits from the right; no
        // digits (m = 0) have no number to place a point in.
        if (count > 0) {
            while (count > 1 && low[static_cast<std::size_t>(count - 1)] == u'0')
                --count;
            const int d = style.decimals;
            const int whole = std::max(count - d, 0);
            text.reserve(negative + std::max(whole, 1) + 1 + d);
            if (negative)
                text += QLatin1Char('-');
            if (whole == 0)
                text += QLatin1Char('0');
            for (int i = count - 1; i >= count - whole; --i)
                text += digit(i);
            text += QLatin1Char('.');
            for (int i = d - 1; i >= 0; --i)
                text += i < count ? digit(i) : QLatin1Char('0');
        } else if (negative) {
            text = QStringLiteral("-");
        }
    } else {
        const int padding = style.decimals == 0 && style.leadingZeros && count < m ? m - count : 0;
        text.reserve(negative + padding + count);
        if (negative)
            text += QLatin1Char('-');
        text.append(QString(padding, QLatin1Char('0')));
        for (int i = count - 1; i >= 0; --i)
            text += digit(i);
    }
    if (style.password)
        text = QString(text.size(), QLatin1Char('*'));
    return text;
}

} // namespace tarvo
