// Chinese characters by pinyin: the candidates of a typed syllable for the on-screen pinyin keyboard. The table
// (syllable -> GB2312 characters, the most frequent first) is built into the program.
#pragma once

#include <QString>
#include <QStringList>

namespace tarvo::platform {

// The characters read as the syllable, the most likely first; empty when it is no syllable. Blanks around the
// syllable and letter case do not matter ("zhong     " finds "zhong").
QString GetPyIndex(const QString& syllable);

// Every syllable of the table, in alphabetical order.
QStringList PinyinSyllables();

} // namespace tarvo::platform
