// Drawing of the objects that show a value as text: text (kind 1), numeric register (2), state text (7),
// button (8), character string (9), date and time (10, 11), with the common text face the other drawing
// units share: fill, position from the font size tables, thinning, transparency, frame or bevel.
#pragma once

#include "runtime/core/screen_object.h"

#include <QDate>
#include <QString>
#include <QTime>
#include <cstdint>

namespace tarvo {

class ObjectImage;
class VclCanvas;

// One object and its picture control, as the page form hands them to a drawing routine.
struct DrawTarget {
    ScreenObject& object;
    ObjectImage& image;
    int slot;
    const ShortTextTable& texts;
};

void TextRefresh(const DrawTarget& t);
void RegisterRefresh(const DrawTarget& t);
void DTextRefresh(const DrawTarget& t);
void FunKeyRefresh(const DrawTarget& t);
void ChTextRefresh(const DrawTarget& t);
void DateTimeRefresh(const DrawTarget& t);

// The sunken and the raised two-pixel bevel of a w x h picture.
void EditGenusDrawRim(VclCanvas& canvas, int w, int h);
void EditGenusDrawRim2(VclCanvas& canvas, int w, int h);

// Font size index of an object (style word bits 8..11), bounded to the tables' 0..14.
int FontSizeIndex(const ScreenObject& o);

// Date and time texts by format 0..3 (other formats give format 0); the weekday prefix in Chinese for
// language 0, in English otherwise.
QString FormatDateText(const QDate& date, int format, bool weekday, int language);
QString FormatTimeText(const QTime& time, int format);

// The text of state k of a state-text object in slot for language 0..3; empty when the object has no such
// record or line. Language 0/1 records lose their four-digit line-number suffix.
QString StateText(const ShortTextTable& texts, int slot, int k, int language);

} // namespace tarvo
