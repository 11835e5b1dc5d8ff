/*
 * Decodes the project's side text files into line lists and answers lookups into them. The alarm
 * file is read as consecutive blocks of equal length, one per project language, and setAlarmLines
 * derives that length from the line count and the header's extra-language count.
 */
#include "runtime/engine/project_language_texts.h"

#include <QStringDecoder>

namespace tarvo {

QStringList DecodeTextLines(const QByteArray& bytes)
{
    QString text;
    // Each byte-order mark is stripped before decoding, so it never becomes a leading character of
    // the first line.
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder d(QStringDecoder::Utf16LE);
        text = d(bytes.mid(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder d(QStringDecoder::Utf16BE);
        text = d(bytes.mid(2));
    } else if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(bytes.mid(3));
    } else {
        QStringDecoder d("GBK");
        // When this Qt build has no GBK codec, the bytes are read as Latin-1 instead.
        text = d.isValid() ? d(bytes) : QString::fromLatin1(bytes);
    }
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Empty text gives no lines at all rather than one empty line.
    if (text.isEmpty())
        return {};
    // Example: "a\nb\n" becomes "a\nb" and splits into two lines, not three.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

void ProjectLanguageTexts::clear()
{
    language3_.clear();
    language4_.clear();
    alarm_.clear();
    blockLength_ = 1;
}

void ProjectLanguageTexts::setAlarmLines(QStringList lines, int extraLanguages)
{
    // Example: 9 lines with E = 1 give B = (9 - 1) / 3 + 1 = 3, so each language's block holds
    // three alarms.
    alarm_ = std::move(lines);
    // Integer division truncates toward zero, so an empty file gives B = 1 as well.
    blockLength_ = (static_cast<int>(alarm_.size()) - 1) / (std::max(extraLanguages, 0) + 2) + 1;
}

QString ProjectLanguageTexts::alarmText(int language, int alarm) const
{
    if (language < 0 || alarm < 0)
        return {};
    const qsizetype line = static_cast<qsizetype>(language) * blockLength_ + alarm;
    return line < alarm_.size() ? alarm_.at(line) : QString();
}

QString ProjectLanguageTexts::languageText(int language, int number) const
{
    const QStringList* lines = language == 3 ? &language3_ : language == 4 ? &language4_ : nullptr;
    // Numbers start at 1, so 0 and numbers past the file's line count give an empty string, as
    // does any language other than 3 or 4.
    if (!lines || number < 1 || number > lines->size())
        return {};
    return lines->at(number - 1);
}

} // namespace tarvo
