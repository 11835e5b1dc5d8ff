// Drawing of the objects that show a value as text: text (kind 1), numeric register (2), state text (7),
// button (8), character string (9), date and time (10, 11), with the common text face the other drawing
// units share: fill, position from the font size tables, thinning, transparency, frame or bevel.
#pragma once

#include "protocol/screen_object.h"

#include <QDate>
#include <QString>
#include <QTime>
#include <cstdint>
#include <string_view>

namespace tarvo {

class ObjectImage;
class ScreenContext;
class VclCanvas;

// One object and its picture control, as the page form hands them to a drawing routine, with the screen context
// the drawing reads (the images, the project's header, size tables and texts, the run options).
struct DrawTarget {
    ScreenContext& screens;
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
// The same bevels on the w x h box whose top-left corner is (left, top).
// A one-pixel solid pen and a solid brush, in project colours.
void SolidPenAndBrush(VclCanvas& canvas, std::uint32_t pen, std::uint32_t brush);
// A numeric or hexadecimal text field of an object as it is stored, one character a byte.
QString Latin1Text(std::string_view bytes);

void SunkenBevel(VclCanvas& canvas, int left, int top, int w, int h);
void RaisedBevel(VclCanvas& canvas, int left, int top, int w, int h);

// A text as the common face draws it: its characters, whether it is wide (drawn at x = 3 without alignment)
// and, for a byte string, the number of bytes that alignment counts.
struct FaceText {
    QString text;
    bool wide = false;
    int bytes = 0;
};

// True when texts of the project language (0..3) are drawn wide.
bool LanguageIsWide(const ScreenContext& screens, int language);
// A project text of language 0 or 1 as it is drawn in the current language.
FaceText ProjectFaceText(const ScreenContext& screens, std::string_view bytes, int language);
// Line (from 1) of Language3.bin (file 3) or Language4.bin (file 4); empty below line 1.
FaceText LineFaceText(const ScreenContext& screens, int file, int line);
// A text of the program's own drawn as a byte string.
FaceText ByteFaceText(const QString& text);

// Character width and height of the object's font size, its frame style (style word bits 12..15) and the
// background of its face (the highlight colour while it is highlighted).
int CharWidth(const ScreenContext& screens, const ScreenObject& o);
int CharHeight(const ScreenContext& screens, const ScreenObject& o);
int FrameStyle(const ScreenObject& o);
std::uint32_t FaceBackground(const ScreenContext& screens, const ScreenObject& o);

// Places a text as the common face does (alignment for byte strings, vertically centred by the size tables)
// and draws it with the canvas's brush.
void DrawFaceText(const ScreenContext& screens, VclCanvas& c, const ScreenObject& o, const FaceText& f);
// Snaps a drawn face to two colours while font optimisation is off.
void ThinFace(const ScreenContext& screens, ObjectImage& image, std::uint32_t fontColor, std::uint32_t background);
// The whole common text face: fill, text, thinning, transparency with transparentKey under Word3 bit 0, frame.
void CommonFace(const DrawTarget& t, const FaceText& text, std::uint32_t transparentKey);
// True while the object's display condition has disabled its control.
bool DisabledByCondition(const ObjectImage& image);

// Font size index of an object (style word bits 8..11), bounded to the tables' 0..14.
int FontSizeIndex(const ScreenObject& o);

// Date and time texts by format 0..3 (other formats give format 0); the weekday prefix in Chinese for
// language 0, in English otherwise.
QString FormatDateText(const QDate& date, int format, bool weekday, int language);
QString FormatTimeText(const QTime& time, int format);

// The text of state k of a state-text object in slot for language 0..3; empty when the object has no such
// record or line. Language 0/1 records lose their four-digit line-number suffix.
QString StateText(const ScreenContext& screens, const ShortTextTable& texts, int slot, int k, int language);

} // namespace tarvo
