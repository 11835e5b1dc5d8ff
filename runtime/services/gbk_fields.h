// Register fields of the lookup and label windows: texts as GBK bytes, two a word, cut only between whole
// characters so a double-byte character is never split at the end of a field; numbers of one word, or two with the
// high word after the low one whatever the controller type.
#pragma once

#include "platform/core/gbk_text.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tarvo {

class WordImage;

using platform::CutGbk;

// Reads the text of at most n bytes at address of register area `area` of the image (up to a zero byte), decoded
// from GBK.
QString ReadGbkField(const WordImage& image, int area, int address, int n);
// Writes text as GBK into the field of n bytes at address: the field is cleared, then filled with the text cut to n
// bytes between characters.
void WriteGbkField(WordImage& image, int area, const QString& text, int address, int n);

// Word address of area as an unsigned number; with twoWords, word address + 1 is its high half.
quint32 ReadWordNumber(const WordImage& image, int area, int address, bool twoWords);

} // namespace tarvo
