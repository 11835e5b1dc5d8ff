/*
 * Parses the built-in pinyin text table once, on first use, into a lookup by syllable and a list
 * of syllables in table order.
 */
#include "platform/core/pinyin_index.h"

#include <QHash>
#include <string_view>

namespace tarvo::platform {
namespace {

constexpr std::string_view kTable =
#include "pinyin_table.inc"
    ;

struct PinyinTable {
    QHash<QString, QString> candidates;
    QStringList syllables;
};

const PinyinTable& Table()
{
    static const PinyinTable table = [] {
        PinyinTable t;
        const QString text = QString::fromUtf8(kTable.data(), static_cast<qsizetype>(kTable.size()));
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const qsizetype blank = line.indexOf(QLatin1Char(' '));
            // Lines without a blank, or starting with one, are skipped; the rest of a line after
            // its first blank is that syllable's candidate string.
            if (blank <= 0)
                continue;
            const QString syllable = line.left(blank);
            t.candidates.insert(syllable, line.mid(blank + 1));
            t.syllables << syllable;
        }
        return t;
    }();
    return table;
}

} // namespace

// A syllable not in the table gives an empty string.
QString GetPyIndex(const QString& syllable) { return Table().candidates.value(syllable.trimmed().toLower()); }

QStringList PinyinSyllables() { return Table().syllables; }

} // namespace tarvo::platform
