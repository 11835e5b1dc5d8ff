/*
 * Draws the objects that show a value as text into their picture controls. Each refresh routine
 * picks its text (a project text or language-file line for the current language, a formatted
 * register, a state text, a date or time) as a FaceText. Most hand it to CommonFace, which runs
 * the steps in a fixed order: fill, font colour, text without a brush, thinning, transparency, and
 * the frame last so it covers any text on the border. Placement comes from the size tables indexed
 * by the font size, and only narrow byte texts are aligned.
 */
#include "runtime/screens/value_drawing.h"

#include "platform/core/gbk_text.h"
#include "runtime/engine/number_format.h"
#include "runtime/engine/project_header.h"
#include "runtime/engine/project_text.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/shared_routines.h"
#include "runtime/screens/object_image.h"
#include "runtime/screens/picture_effects.h"
#include "runtime/screens/screen_context.h"
#include "runtime/screens/system_colors.h"

#include <algorithm>
#include <array>

namespace tarvo {

int CharWidth(const ScreenContext& screens, const ScreenObject& o)
{
    // Indexed by FontSizeIndex, which is already bounded to the tables' last entry.
    return SizeTables::Entry(screens.core.sizeTables.second, FontSizeIndex(o));
}
int CharHeight(const ScreenContext& screens, const ScreenObject& o)
{
    return SizeTables::Entry(screens.core.sizeTables.third, FontSizeIndex(o));
}
// Bits 12..15, so 0..15; for example Word2 0x2300 gives style 2.
int FrameStyle(const ScreenObject& o) { return (o.Word2 >> 12) & 0xF; }

std::uint32_t FaceBackground(const ScreenContext& screens, const ScreenObject& o)
{
    // State 1 is the highlighted state; any other state draws on Color1.
    return o.State == 1 ? screens.core.header.highlightColour() : o.Color1;
}

namespace {

// Bits 4..7: 1 centres the text, 2 right-aligns it, anything else keeps it at x = 3.
int Alignment(const ScreenObject& o) { return (o.Word2 >> 4) & 0xF; }

// Step 1 of the common face: background, pen, fill. The rectangle's outline is left to the frame that every face
// draws last with the same pen (step 6), over whatever the steps between left on it.
void FillFace(VclCanvas& c, const ScreenObject& o, std::uint32_t background)
{
    c.setPenWidth(1);
    c.setPenStyle(PenStyle::Solid);
    // DrawFrame never sets a pen colour, so this choice also colours the frame drawn at step 6:
    // black for frame style 1, the face colour otherwise.
    c.setPenColor(ProjectColor(FrameStyle(o) == 1 ? clBlack : o.Color1));
    c.setBrushStyle(BrushStyle::Solid);
    c.setBrushColor(ProjectColor(background));
    c.FillRect(0, 0, o.Width, o.Height);
}

} // namespace

bool LanguageIsWide(const ScreenContext& screens, int language)
{
    // Languages 2 and 3 are always wide; 0 and 1 are wide only when the header gives them a font
    // number above 2.
    return language >= 2 || screens.core.header.fontNumber(language) > 2;
}

// A project text of language 0 or 1 as it is drawn in the current language.
FaceText ProjectFaceText(const ScreenContext& screens, std::string_view bytes, int language)
{
    FaceText f;
    f.wide = LanguageIsWide(screens, language);
    // The header's utf8Texts flag for this language picks how the stored bytes are decoded.
    f.text = ProjectTextToUnicode(bytes, screens.core.header.utf8Texts(language));
    f.bytes = static_cast<int>(bytes.size());
    return f;
}

FaceText LineFaceText(const ScreenContext& screens, int file, int line)
{
    FaceText f;
    // Language-file lines are always wide, so DrawFaceText places them at x = 3 and their byte
    // count is never used for alignment.
    f.wide = true;
    if (line >= 1)
        f.text = screens.environment.LanguageLine(file, line);
    f.bytes = static_cast<int>(f.text.size());
    return f;
}

// A text of the program's own drawn as a byte string.
FaceText ByteFaceText(const QString& text)
{
    FaceText f;
    f.text = text;
    // ASCII characters are one byte each; only other texts need the encoder to count their bytes.
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar ch) { return ch.unicode() < 0x80; });
    // Non-ASCII texts count their GBK-encoded bytes, because alignment multiplies bytes by the
    // character width.
    f.bytes = static_cast<int>(ascii ? text.size() : platform::ToGbk(text).size());
    return f;
}

// Steps 2 and 3: place and draw the text.
void DrawFaceText(const ScreenContext& screens, VclCanvas& c, const ScreenObject& o, const FaceText& f)
{
    const int w = o.Width, h = o.Height;
    // Example: w = 100, 4 bytes, character width 8 gives textWidth 32; centring gives x = 34 and
    // right alignment gives 100 - 32 - 3 = 65. A right-aligned text wider than w falls back to x =
    // 3, while a centred one can go negative.
    int x = 3;
    if (!f.wide) {
        const int textWidth = f.bytes * CharWidth(screens, o);
        switch (Alignment(o)) {
        case 1: x = (w - textWidth) / 2; break;
        case 2: x = textWidth > w ? 3 : w - textWidth - 3; break;
        default: x = 3; break;
        }
    }
    // Example: h = 30 and character height 16 give y = 7.
    const int y = (h - CharHeight(screens, o)) / 2;
    c.TextOut(x, y, f.text);
}

namespace {

// Steps 2 and 3 over a face just filled with the brush colour: the text's cell would be filled with the colour it
// already holds (and any of it on the frame is drawn over by the frame), so the text is drawn without it.
void DrawTextOnFace(const ScreenContext& screens, VclCanvas& c, const ScreenObject& o, const FaceText& f)
{
    // The caller's brush style is restored, so the solid brush FillFace set stays in place for
    // DrawFrame and any later fills.
    const BrushStyle style = c.brushStyle();
    c.setBrushStyle(BrushStyle::Clear);
    DrawFaceText(screens, c, o, f);
    c.setBrushStyle(style);
}

} // namespace

void ThinFace(const ScreenContext& screens, ObjectImage& image, std::uint32_t fontColor, std::uint32_t background)
{
    // With FontOptimize on, the antialiased pixels are left as drawn.
    if (!screens.core.settings.FontOptimize)
        pThinColor(image.picture(), fontColor, background);
}

namespace {

void SetTransparency(ObjectImage& image, const ScreenObject& o, std::uint32_t key)
{
    // Word3 bit 0 makes every pixel of the key colour see-through; without it the picture is
    // opaque.
    if (o.Word3 & 1) {
        image.setTransparentColor(ProjectColor(key));
        image.setTransparent(true);
    } else {
        image.setTransparent(false);
    }
}

// Step 6: the frame, and the bevel of frame style 2 (raised for buttons of style 2 and 3).
void DrawFrame(VclCanvas& c, const ScreenObject& o, bool button)
{
    // A clear brush makes Rectangle draw only the outline; the brush is then set back to Solid,
    // not to the style it had before.
    c.setBrushStyle(BrushStyle::Clear);
    c.setPenStyle(PenStyle::Solid);
    c.setPenWidth(1);
    c.Rectangle(0, 0, o.Width, o.Height);
    const int style = FrameStyle(o);
    // Buttons get the raised bevel for styles 2 and 3; other faces get the sunken bevel for style
    // 2 only.
    if (button && (style == 2 || style == 3))
        EditGenusDrawRim2(c, o.Width, o.Height);
    else if (!button && style == 2)
        EditGenusDrawRim(c, o.Width, o.Height);
    c.setBrushStyle(BrushStyle::Solid);
}

} // namespace

// The whole common face for one text.
void CommonFace(const DrawTarget& t, const FaceText& text, std::uint32_t transparentKey)
{
    ScreenObject& o = t.object;
    VclCanvas& c = t.image.canvas();
    const std::uint32_t background = FaceBackground(t.screens, o);
    FillFace(c, o, background);
    c.setFontColor(ProjectColor(o.Color2));
    c.setBrushColor(ProjectColor(background));
    DrawTextOnFace(t.screens, c, o, text);
    // Thinning runs before the frame so the frame's colour is never snapped.
    ThinFace(t.screens, t.image, o.Color2, background);
    SetTransparency(t.image, o, transparentKey);
    DrawFrame(c, o, false);
    t.image.pictureChanged();
}

// The display condition works through the control's disabled attribute, not through a field of the
// object.
bool DisabledByCondition(const ObjectImage& image) { return image.testAttribute(Qt::WA_Disabled); }

namespace {

void Bevel(VclCanvas& c, int left, int top, int w, int h, std::array<std::uint32_t, 4> colours)
{
    // Each LineTo leaves out its end point, so line(0, 0, w - 1, 0) covers x from 0 to w - 2. The
    // bottom edge runs to w to reach the last column.
    auto line = [&](int x0, int y0, int x1, int y1) {
        c.MoveTo(left + x0, top + y0);
        c.LineTo(left + x1, top + y1);
    };
    // The pen is saved and restored, so a bevel drawn inside a face leaves the face's pen
    // unchanged.
    const PenStyle savedStyle = c.penStyle();
    const int savedWidth = c.penWidth();
    const QColor savedColor = c.penColor();
    c.setPenStyle(PenStyle::Solid);
    c.setPenWidth(1);
    // Colours in order: outer top-left, inner top-left, outer bottom-right, inner bottom-right;
    // the two public bevels swap them.
    c.setPenColor(ProjectColor(colours[0]));
    line(0, 0, w - 1, 0);
    line(0, 0, 0, h - 1);
    c.setPenColor(ProjectColor(colours[1]));
    line(1, 1, w - 2, 1);
    line(1, 1, 1, h - 2);
    c.setPenColor(ProjectColor(colours[2]));
    line(0, h - 1, w, h - 1);
    line(w - 1, 0, w - 1, h - 1);
    c.setPenColor(ProjectColor(colours[3]));
    line(1, h - 2, w - 1, h - 2);
    line(w - 2, 1, w - 2, h - 2);
    c.setPenStyle(savedStyle);
    c.setPenWidth(savedWidth);
    c.setPenColor(savedColor);
}

} // namespace

int FontSizeIndex(const ScreenObject& o)
{
    // Example: Word2 0x0F00 gives 15, which is bounded to kSizeTableEntries - 1.
    const int s = (o.Word2 >> 8) & 0xF;
    return s > kSizeTableEntries - 1 ? kSizeTableEntries - 1 : s;
}

void SunkenBevel(VclCanvas& canvas, int left, int top, int w, int h)
{
    Bevel(canvas, left, top, w, h, {clBtnShadow, cl3DDkShadow, clWhite, clScrollBar});
}

void RaisedBevel(VclCanvas& canvas, int left, int top, int w, int h)
{
    Bevel(canvas, left, top, w, h, {clScrollBar, clWhite, cl3DDkShadow, clBtnShadow});
}

void EditGenusDrawRim(VclCanvas& canvas, int w, int h)
{
    SunkenBevel(canvas, 0, 0, w, h);
}

void EditGenusDrawRim2(VclCanvas& canvas, int w, int h)
{
    RaisedBevel(canvas, 0, 0, w, h);
}

void TextRefresh(const DrawTarget& t)
{
    ScreenObject& o = t.object;
    // With Flag3 set, the object is visible only while its tag is non-zero.
    if (o.Flag3)
        t.image.setVisible(t.image.tag() != 0);
    // With Flag2 set, a non-zero tag swaps in Param1 as background and Param2 as font colour.
    const bool coloured = o.Flag2 && t.image.tag() != 0;
    const std::uint32_t background = coloured ? static_cast<std::uint32_t>(o.Param1) : o.Color1;
    const std::uint32_t fontColor = coloured ? static_cast<std::uint32_t>(o.Param2) : o.Color2;
    VclCanvas& c = t.image.canvas();
    c.setPenWidth(1);
    c.setPenStyle(PenStyle::Solid);
    // The pen matches the background, so a text object gets no visible frame.
    c.setPenColor(ProjectColor(background));
    c.setBrushStyle(BrushStyle::Solid);
    c.setBrushColor(ProjectColor(background));
    c.Rectangle(0, 0, o.Width, o.Height);

    const int language = t.screens.core.CurrentLanguage();
    FaceText text;
    // Languages 0 and 1 use the object's own texts; language 2 shows line Word1 of file 3, and any
    // higher language shows line Word4 of file 4.
    switch (language) {
    case 0: text = ProjectFaceText(t.screens, o.Text1.View(), 0); break;
    case 1: text = ProjectFaceText(t.screens, o.Text2.View(), 1); break;
    case 2: text = LineFaceText(t.screens, 3, o.Word1); break;
    default: text = LineFaceText(t.screens, 4, o.Word4); break;
    }
    c.setFontColor(ProjectColor(fontColor));
    DrawTextOnFace(t.screens, c, o, text);
    ThinFace(t.screens, t.image, fontColor, background);
    SetTransparency(t.image, o, background);
    t.image.pictureChanged();
}

void RegisterRefresh(const DrawTarget& t)
{
    ScreenObject& o = t.object;
    // Word1's high byte is the digit count and its low byte the decimals; for example 0x0602 gives
    // 6 digits and 2 decimals.
    const int digits = o.Word1 >> 8;
    QString text;
    if (DisabledByCondition(t.image)) {
        text = DisabledNumericText(digits);
    } else {
        NumericStyle style;
        style.format = FormatOf(o);
        style.isSigned = o.Flag2 != 0;
        style.digits = digits;
        style.decimals = o.Word1 & 0xFF;
        style.leadingZeros = NumericLeadingZeros(o);
        text = FormatNumericValue(static_cast<std::uint32_t>(t.image.tag()), style);
    }
    // Word3 bit 3 masks the value with as many asterisks as the formatted text has characters.
    if (o.Word3 & 0x08)
        text = QString(text.size(), QLatin1Char('*'));
    CommonFace(t, ByteFaceText(text), FaceBackground(t.screens, o));
}

QString StateText(const ScreenContext& screens, const ShortTextTable& texts, int slot, int k, int language)
{
    if (slot < kFirstListSlot || slot >= kScreenObjectSlots || k < 0 || k >= ListTextPerLanguage(slot))
        return QString();
    const int base = ListTextBase(slot);
    const int perLanguage = ListTextPerLanguage(slot);
    // Languages 1 and 3 read the second block, perLanguage entries on. Example: base 10,
    // perLanguage 4, k 2 gives entry 13, or entry 17 for language 1.
    const int entry = (language == 1 || language == 3) ? base + perLanguage + k + 1 : base + k + 1;
    if (!texts.Valid(entry))
        return QString();
    const std::string_view record = texts[entry].View();
    // The last four characters of a record hold a hex line number; a record shorter than four has
    // none and is shown whole.
    const std::string_view suffix = record.size() >= 4 ? record.substr(record.size() - 4) : std::string_view();
    if (language <= 1) {
        const std::string_view shown = record.substr(0, record.size() - suffix.size());
        return ProjectTextToUnicode(shown, screens.core.header.utf8Texts(language));
    }
    int line = HexTextToInt(QString::fromLatin1(suffix.data(), static_cast<qsizetype>(suffix.size())), 1, 4);
    if (line <= 0)
        line = 1;
    // Language 2 reads file 3 and language 3 reads file 4.
    return screens.environment.LanguageLine(language + 1, line);
}

void DTextRefresh(const DrawTarget& t)
{
    ScreenObject& o = t.object;
    FaceText text;
    if (DisabledByCondition(t.image)) {
        text = ByteFaceText(QStringLiteral("******"));
    } else {
        // AreaFormat holds the state count; with none, the text stays empty.
        const int states = o.AreaFormat;
        const int language = t.screens.core.CurrentLanguage();
        QString shown;
        if (states > 0) {
            // Only the tag's low 16 bits choose the state, modulo the count; for example tag
            // 0x00010005 with 3 states gives state 2.
            const int k = static_cast<int>(static_cast<std::uint32_t>(t.image.tag()) & 0xFFFF) % states;
            shown = StateText(t.screens, t.texts, t.slot, k, language);
        }
        text.text = shown;
        text.wide = LanguageIsWide(t.screens, language);
        // A narrow language 0 or 1 counts GBK bytes for alignment; otherwise the character count
        // is used.
        text.bytes = static_cast<int>(language <= 1 && !text.wide ? platform::ToGbk(shown).size() : shown.size());
    }
    CommonFace(t, text, FaceBackground(t.screens, o));
}

void FunKeyRefresh(const DrawTarget& t)
{
    ScreenObject& o = t.object;
    VclCanvas& c = t.image.canvas();
    const std::uint32_t background = FaceBackground(t.screens, o);
    FillFace(c, o, background);
    const int style = FrameStyle(o);
    // Style 3 paints a gradient over the fill. With a clear brush left behind, the text is drawn
    // straight onto the gradient.
    if (style == 3) {
        QImage face(t.image.picture().size(), QImage::Format_RGB32);
        pGradientFill(face, 2, background, clWhite, 0, 0, o.Width, o.Height);
        c.Draw(0, 0, face);
        c.setBrushStyle(BrushStyle::Clear);
    } else {
        c.setBrushColor(ProjectColor(background));
    }
    const int language = t.screens.core.CurrentLanguage();
    FaceText text;
    switch (language) {
    case 0: text = ProjectFaceText(t.screens, o.Text1.View(), 0); break;
    case 1: text = ProjectFaceText(t.screens, o.Text2.View(), 1); break;
    // Buttons take the language-2 line from Address and the language-3 line from Word1, unlike
    // text objects.
    case 2: text = LineFaceText(t.screens, 3, o.Address); break;
    default: text = LineFaceText(t.screens, 4, o.Word1); break;
    }
    c.setFontColor(ProjectColor(o.Color2));
    DrawTextOnFace(t.screens, c, o, text);
    // Thinning is skipped over the gradient, whose pixels are more than two colours.
    if (style != 3)
        ThinFace(t.screens, t.image, o.Color2, background);
    SetTransparency(t.image, o, background);
    // The pen set in FillFace still applies here, so the frame is black for style 1 and the face
    // colour otherwise.
    DrawFrame(c, o, true);
    t.image.pictureChanged();
}

void ChTextRefresh(const DrawTarget& t)
{
    // The transparency key is Color1 itself, not the highlight colour the face may be filled with.
    CommonFace(t, ByteFaceText(t.image.hint()), t.object.Color1);
}

QString FormatDateText(const QDate& date, int format, bool weekday, int language)
{
    const QString yyyy = QString::number(date.year()).rightJustified(4, QLatin1Char('0'));
    const QString mm = QString::number(date.month()).rightJustified(2, QLatin1Char('0'));
    const QString dd = QString::number(date.day()).rightJustified(2, QLatin1Char('0'));
    QString text;
    switch (format) {
    case 1: text = yyyy + '-' + mm + '-' + dd; break;
    case 2: text = mm + '/' + dd + '/' + yyyy; break;
    case 3: text = yyyy + '/' + mm + '/' + dd; break;
    // Format 0 pads the month but not the day.
    default: text = yyyy + QStringLiteral("年") + mm + QStringLiteral("月") + QString::number(date.day())
                    + QStringLiteral("日");
        break;
    }
    if (weekday) {
        static const char* const english[] = {"SUN ", "MON ", "TUE ", "WED ", "THU ", "FRI ", "SAT "};
        static const char16_t* const chinese[] = {u"星期日 ", u"星期一 ", u"星期二 ", u"星期三 ",
                                                  u"星期四 ", u"星期五 ", u"星期六 "};
        // QDate numbers Monday 1 to Sunday 7, so % 7 puts Sunday at index 0.
        const int d = date.dayOfWeek() % 7; // Sunday first
        text.prepend(language == 0 ? QString::fromUtf16(chinese[d]) : QString::fromLatin1(english[d]));
    }
    return text;
}

QString FormatTimeText(const QTime& time, int format)
{
    // The hour is never padded; for example 9:05:07 in format 2 gives "9:05:07".
    const QString h = QString::number(time.hour());
    const QString mm = QString::number(time.minute()).rightJustified(2, QLatin1Char('0'));
    const QString ss = QString::number(time.second()).rightJustified(2, QLatin1Char('0'));
    switch (format) {
    case 1: return h + QStringLiteral("时") + mm + QStringLiteral("分");
    case 2: return h + ':' + mm + ':' + ss;
    case 3: return h + ':' + mm;
    default: return h + QStringLiteral("时") + mm + QStringLiteral("分") + ss + QStringLiteral("秒");
    }
}

void DateTimeRefresh(const DrawTarget& t)
{
    ScreenObject& o = t.object;
    const QDateTime now = t.screens.environment.now();
    // Date objects and time objects share AreaFormat as their format number; the weekday flag is
    // Flag2.
    const QString text = o.Kind == skDate
        ? FormatDateText(now.date(), o.AreaFormat, o.Flag2 != 0, t.screens.core.CurrentLanguage())
        : FormatTimeText(now.time(), o.AreaFormat);
    CommonFace(t, ByteFaceText(text), FaceBackground(t.screens, o));
}

void SolidPenAndBrush(VclCanvas& canvas, std::uint32_t pen, std::uint32_t brush)
{
    canvas.setPenStyle(PenStyle::Solid);
    canvas.setPenWidth(1);
    canvas.setPenColor(ProjectColor(pen));
    canvas.setBrushStyle(BrushStyle::Solid);
    canvas.setBrushColor(ProjectColor(brush));
}

QString Latin1Text(std::string_view bytes)
{
    // Each byte becomes one character, with no decoding.
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace tarvo
