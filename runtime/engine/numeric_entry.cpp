/*
 * Turns keypad text into a range-checked integer, then into the register words written for it; the
 * value CheckNumericEntry accepts is what NumericEntryWords takes.
 */
#include "runtime/engine/numeric_entry.h"

#include "runtime/engine/fixed_decimal.h"

#include <bit>
#include <optional>

namespace tarvo {

NumericEntryCheck CheckNumericEntry(const QString& text, bool withPoint, int decimals, std::int64_t minimum,
                                    std::int64_t maximum)
{
    QString t = text;
    // The leading "-" is taken off so the parser sees only the magnitude, and the sign is applied
    // after parsing.
    const bool negative = t.startsWith('-');
    if (negative)
        t.remove(0, 1);
    std::optional<qint32> parsed;
    if (withPoint) {
        parsed = TryParseFixedDecimal(t, decimals);
    } else {
        bool ok = false;
        const qint32 v = t.toInt(&ok, 10);
        if (ok)
            parsed = v;
    }
    // A second sign after the removed "-" ("--5" or "-+5") is refused, although toInt alone would
    // read "-5" or "+5".
    if (!parsed || t.startsWith('-') || t.startsWith('+'))
        return {NumericEntryRefusal::NotANumber, 0};
    // The sign is applied in 64 bits, and minimum and maximum are compared there too.
    const std::int64_t v = negative ? -static_cast<std::int64_t>(*parsed) : *parsed;
    if (v > maximum || v < minimum)
        return {NumericEntryRefusal::OutOfRange, v};
    return {NumericEntryRefusal::None, v};
}

std::vector<std::uint16_t> NumericEntryWords(std::int64_t value, int format, int decimals, bool highWordFirst)
{
    // The value is cut to 32-bit two's complement: -1 becomes 0xFFFFFFFF, so format 0 writes
    // 0xFFFF.
    const std::uint32_t bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
    switch (format) {
    case 0:
        return {static_cast<std::uint16_t>(bits)};
    case 2: {
        // The value is divided by 10 once per decimal in single precision: 1234 with 2 decimals
        // becomes 12.34f.
        float y = static_cast<float>(value);
        for (int i = 0; i < decimals; ++i)
            y = y / 10.0f;
        const std::uint32_t fbits = std::bit_cast<std::uint32_t>(y);
        return {static_cast<std::uint16_t>(fbits), static_cast<std::uint16_t>(fbits >> 16)};
    }
    default:
        // For 0x00012345 this gives 0x0001, 0x2345, 0x2345.
        if (highWordFirst)
            return {static_cast<std::uint16_t>(bits >> 16), static_cast<std::uint16_t>(bits),
                    static_cast<std::uint16_t>(bits)};
        return {static_cast<std::uint16_t>(bits), static_cast<std::uint16_t>(bits >> 16)};
    }
}

} // namespace tarvo
