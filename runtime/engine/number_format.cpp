#include "runtime/engine/number_format.h"

#include "runtime/engine/fixed_decimal.h"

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
    const bool negative = n < 0;
    QString text = QString::number(negative ? -n : n);
    const int m = style.digits < 0 ? 0 : style.digits;
    if (text.size() > m)
        text = text.right(m);
    if (style.decimals == 0) {
        if (style.leadingZeros && text.size() < m)
            text = text.rightJustified(m, QLatin1Char('0'));
    } else if (style.decimals >= 1 && style.decimals <= 9) {
        // An empty digit text (m = 0) has no number to place a point in.
        if (!text.isEmpty())
            text = FormatFixedDecimal(text.toLongLong(), style.decimals);
    }
    if (negative)
        text.prepend(QLatin1Char('-'));
    if (style.password)
        text = QString(text.size(), QLatin1Char('*'));
    return text;
}

} // namespace tarvo
