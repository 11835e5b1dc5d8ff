/*
 * Converts between a scaled integer and its text with d decimals: formatting splits the integer by
 * a power of ten, while parsing pads or cuts the typed fraction to d digits and drops the dot
 * before reading a 32-bit integer.
 */
#include "runtime/engine/fixed_decimal.h"

#include "runtime/engine/shared_routines.h"

namespace tarvo {
namespace {

std::optional<qint32> toInt32(const QString& text)
{
    bool ok = false;
    const qint32 v = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

} // namespace

QString FormatFixedDecimal(qint64 n, int d)
{
    if (d <= 0 || d > 9)
        return QString::number(n);
    qint64 scale = 1;
    for (int i = 0; i < d; ++i)
        scale *= 10;
    // div and mod truncate toward zero; the fraction loses its sign and is padded to d digits.
    const qint64 whole = n / scale;
    const qint64 frac = n % scale;
    QString result = QString::number(whole) + '.' + PadFraction(QString::number(frac), d);
    if (result.startsWith('.'))
        result.prepend('0');
    // A negative value above -1 in scaled terms, such as -5 with d 2, has whole 0, which prints no
    // sign, so the minus is added here.
    if (n < 0 && !result.startsWith('-'))
        result.prepend('-');
    return result;
}

std::optional<QString> FormatFixedDecimal(const QString& text, int d)
{
    const auto n = toInt32(text);
    if (!n)
        return std::nullopt;
    if (d < 0 || d > 9)
        return text;
    return FormatFixedDecimal(static_cast<qint64>(*n), d);
}

std::optional<qint32> TryParseFixedDecimal(const QString& text, int d)
{
    QString t = text;
    if (d >= 1) {
        const qsizetype dot = t.indexOf('.');
        if (dot < 0) {
            t += QString(d, '0');
        } else {
            QString frac = t.mid(dot + 1);
            if (frac.size() < d)
                frac += QString(d - frac.size(), '0');
            // Extra decimals are cut, not rounded: "1.239" with d 2 becomes "1" + "23", read as
            // 123.
            t = t.left(dot) + frac.left(d);
        }
    }
    return toInt32(t);
}


} // namespace tarvo
