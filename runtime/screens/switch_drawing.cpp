/*
 * Draws the faces of the switch-like page objects into their object images: letter monograms, bit
 * switches, sliders, drop-down boxes, multi-state switches and the scrolling alarm line. Each
 * refresh reads the object's fields and its image's tag (the current value), paints on the image's
 * canvas, sets the transparency key and ends with pictureChanged. Languages 0 and 1 take stored
 * texts; languages 2 and 3 take the Language3.bin or Language4.bin lines that hexadecimal codes
 * name.
 */
#include "runtime/screens/switch_drawing.h"

#include "platform/core/gbk_text.h"
#include "runtime/engine/picture_library.h"
#include "runtime/engine/project_header.h"
#include "runtime/engine/project_language_texts.h"
#include "runtime/engine/project_text.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/shared_routines.h"
#include "runtime/screens/font_faces.h"
#include "runtime/screens/indicator_drawing.h"
#include "runtime/screens/object_image.h"
#include "runtime/screens/screen_context.h"
#include "runtime/screens/system_colors.h"
#include "runtime/screens/vcl_canvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <array>

namespace tarvo {

namespace {

void Line(VclCanvas& c, int x0, int y0, int x1, int y1)
{
    c.MoveTo(x0, y0);
    c.LineTo(x1, y1);
}

// The canvas font of an object's size index in the current language, in the given colour.
void SetFaceFont(const ScreenContext& screens, VclCanvas& c, const ScreenObject& o, std::uint32_t colour)
{
    c.setFont(PageObjectFont(screens, FontSizeIndex(o)));
    c.setFontColor(ProjectColor(colour));
}

// Picture transparency keyed on the background colour when the object asks for it, opaque otherwise.
void KeyOnBackground(ObjectImage& image, bool transparent, std::uint32_t background)
{
    image.setTransparentColor(ProjectColor(background));
    image.setTransparent(transparent);
}

// A bit switch text's eight-digit suffix: four hexadecimal digits for the Language3.bin line, then four for the
// Language4.bin line.
constexpr int kSwitchSuffix = 8;

std::string_view WithoutSuffix(std::string_view text, std::size_t suffix)
{
    // A text no longer than the suffix leaves nothing: 10 characters keep 2, and 8 keep none.
    return text.substr(0, text.size() > suffix ? text.size() - suffix : 0);
}

// The four hexadecimal digits that start the suffix (the Language3.bin line); 0 for a text too short to have one.
int SuffixLanguage3Line(std::string_view text)
{
    if (text.size() < kSwitchSuffix)
        return 0;
    // Positions count from 1: a 10-character text reads characters 3..6, which are the suffix's
    // first four.
    return HexTextToInt(Latin1Text(text), static_cast<int>(text.size()) - kSwitchSuffix + 1, 4);
}

int SuffixLanguage4Line(std::string_view text)
{
    if (text.size() < 4)
        return 0;
    return HexTextToInt(Latin1Text(text), static_cast<int>(text.size()) - 3, 4);
}

void PictureFace(const DrawTarget& t, bool on, int language)
{
    const ScreenObject& o = t.object;
    // Picture 6 is also what a text that does not parse as a number shows.
    int number = 6;
    // Languages 3 and 4 have no picture number of their own: they show picture 6.
    if (language <= 1) {
        std::string_view text;
        if (language == 0) {
            text = on ? o.Text2.View() : o.Text1.View();
            // Only a text whose suffix names a nonzero Language3.bin line loses its suffix; other
            // texts are read whole.
            if (SuffixLanguage3Line(text) != 0)
                text = WithoutSuffix(text, kSwitchSuffix);
        } else {
            text = on ? o.Text4.View() : o.Text3.View();
        }
        bool ok = false;
        const int n = Latin1Text(text).trimmed().toInt(&ok);
        if (ok)
            number = n;
    }
    QImage picture = LoadNumberedPicture(t.screens, number);
    if (picture.isNull())
        picture = t.screens.environment.PlaceholderPicture();
    VclCanvas& c = t.image.canvas();
    c.setBrushStyle(BrushStyle::Solid);
    c.setBrushColor(Qt::white);
    c.FillRect(0, 0, o.Width, o.Height);
    c.StretchDraw(QRect(0, 0, o.Width, o.Height), picture);
    KeyOnBackground(t.image, true, clWhite);
    t.image.pictureChanged();
}

// The text of a bevelled switch face in the current language.
FaceText SwitchText(const ScreenContext& screens, const ScreenObject& o, bool on, int language)
{
    // The coded texts carry both language line numbers in their suffix; language 0 drops the
    // suffix whatever its value.
    const std::string_view coded = on ? o.Text2.View() : o.Text1.View();
    switch (language) {
    case 0: return ProjectFaceText(screens, WithoutSuffix(coded, kSwitchSuffix), 0);
    case 1: return ProjectFaceText(screens, on ? o.Text4.View() : o.Text3.View(), 1);
    case 2: return LineFaceText(screens, 3, std::max(1, SuffixLanguage3Line(coded)));
    default: return LineFaceText(screens, 4, std::max(1, SuffixLanguage4Line(coded)));
    }
}

// The state-text record of state k of the object in slot for language 0 or 1; empty when there is none.
std::string_view StateRecord(const ShortTextTable& texts, int slot, int k, int language)
{
    if (slot < kFirstListSlot || slot >= kScreenObjectSlots || k < 0 || k >= ListTextPerLanguage(slot))
        return {};
    // The slot's entries start after ListTextBase, and language 1's come after language 0's: with
    // a base of 100 and 16 states per language, state 2 of language 1 is entry 100 + 16 + 2 + 1 =
    // 119.
    const int entry = ListTextBase(slot) + (language == 1 ? ListTextPerLanguage(slot) : 0) + k + 1;
    return texts.Valid(entry) ? texts[entry].View() : std::string_view();
}

// A three-pixel frame: top and left lines outer to inner in tl, bottom and right lines in br.
void ThreePixelFrame(VclCanvas& c, int w, int h, std::array<std::uint32_t, 3> tl, std::array<std::uint32_t, 3> br)
{
    c.setPenStyle(PenStyle::Solid);
    c.setPenWidth(1);
    // Ring i lies i pixels inside the edge, so tl[0] and br[0] are the outermost lines.
    for (int i = 0; i < 3; ++i) {
        c.setPenColor(ProjectColor(tl[static_cast<std::size_t>(i)]));
        Line(c, i, i, w - 1 - i, i);
        Line(c, i, i, i, h - 1 - i);
    }
    const int ends[3] = {w, w - 1, w - 2};
    for (int i = 0; i < 3; ++i) {
        c.setPenColor(ProjectColor(br[static_cast<std::size_t>(i)]));
        Line(c, i, h - 1 - i, ends[i], h - 1 - i);
        Line(c, w - 1 - i, i, w - 1 - i, h - 1 - i);
    }
}

// Text drawn centred in the whole picture on one line, over what lies beneath.
void CentredText(VclCanvas& c, const ScreenObject& o, const QString& text)
{
    const QFontMetrics fm(c.font());
    // Width 100 and advance 40 give x = 30; a text wider than the object gets a negative x and
    // starts left of it.
    const int x = (o.Width - fm.horizontalAdvance(text)) / 2;
    const int y = (o.Height - fm.height()) / 2;
    const BrushStyle saved = c.brushStyle();
    // A clear brush leaves the pixels around the glyphs as they were; the caller's brush is
    // restored afterwards.
    c.setBrushStyle(BrushStyle::Clear);
    c.TextOut(x, y, text);
    c.setBrushStyle(saved);
}

} // namespace

// ---- Letters ------------------------------------------------------------------------------------------------

void MonogramRefresh(const DrawTarget& t)
{
    ScreenObject& o = t.object;
    if (DisabledByCondition(t.image)) {
        // A disabled object's tag is no value; the text the keyboard finds in Text1 stays as it was.
        CommonFace(t, ByteFaceText(QStringLiteral("******")), FaceBackground(t.screens, o));
        return;
    }
    // The tag's letters are also stored in Text1 as Latin-1 bytes, where the keyboard finds them.
    const QString letters = MaskToLetters(static_cast<std::uint32_t>(t.image.tag()));
    const QByteArray bytes = letters.toLatin1();
    o.Text1.Assign(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    SetFaceFont(t.screens, t.image.canvas(), o, o.Color2);
    CommonFace(t, ByteFaceText(letters), FaceBackground(t.screens, o));
}

// ---- Bit switch ---------------------------------------------------------------------------------------------

void DrawType12Image(QImage& image, int w, int h, bool off, int faceType, std::uint32_t colour)
{
    VclCanvas c(&image);
    c.setBrushStyle(BrushStyle::Solid);
    c.setBrushColor(ProjectColor(colour));
    c.FillRect(0, 0, w, h);
    // The outer bevel is raised while off. Type 2 keeps it raised always and shows the state on a
    // second bevel 6 pixels inside.
    if (off || faceType == 2)
        RaisedBevel(c, 0, 0, w, h);
    else
        SunkenBevel(c, 0, 0, w, h);
    if (faceType == 2) {
        if (off)
            RaisedBevel(c, 6, 6, w - 12, h - 12);
        else
            SunkenBevel(c, 6, 6, w - 12, h - 12);
    }
}

QImage PopPic(const PictureLibrary& pictures, int w, int h, std::uint32_t colourA, std::uint32_t colourB,
              int faceType, bool off)
{
    QImage face(std::max(1, w), std::max(1, h), QImage::Format_RGB32);
    face.fill(Qt::white);
    if (faceType == 1 || faceType == 2) {
        // Colour A is the off face's colour, colour B the on face's.
        DrawType12Image(face, w, h, off, faceType, off ? colourA : colourB);
        return face;
    }
    const QImage library = pictures.picture(faceType);
    // Other face types are library pictures that hold both faces side by side, the left half off
    // and the right half on, stretched over the whole face.
    const int half = library.width() / 2;
    // A missing picture, or one under 2 pixels wide, leaves the white face.
    if (library.isNull() || half <= 0)
        return face;
    const QImage part = library.copy(off ? 0 : half, 0, half, library.height());
    QPainter p(&face);
    p.drawImage(QRect(0, 0, face.width(), face.height()), part);
    return face;
}

void BitManipulationRefresh(const DrawTarget& t)
{
    ScreenObject& o = t.object;
    ObjectImage& image = t.image;
    VclCanvas& c = image.canvas();
    const int w = o.Width, h = o.Height;
    const bool on = image.tag() != 0;
    if (o.Flag3) {
        // An invisible touch area: all of it is the transparent colour.
        c.setPenStyle(PenStyle::Clear);
        c.setBrushStyle(BrushStyle::Solid);
        c.setBrushColor(Qt::white);
        c.FillRect(0, 0, w + 1, h + 1);
        c.setPenStyle(PenStyle::Solid);
        KeyOnBackground(image, true, clWhite);
        image.pictureChanged();
        return;
    }
    const int language = t.screens.core.CurrentLanguage();
    // Word4 picks the face: 0 a numbered picture, 1 and 2 drawn bevels with text, any other value
    // a library picture.
    const int faceType = o.Word4;
    if (faceType == 0) {
        PictureFace(t, on, language);
        return;
    }
    c.Draw(0, 0, PopPic(t.screens.core.pictures, w, h, o.Color1, static_cast<std::uint32_t>(o.Param1), faceType, !on));
    // Library faces 12 to 20 are keyed on black; every other face is opaque.
    KeyOnBackground(image, faceType >= 12 && faceType <= 20, clBlack);
    // Only the drawn faces get a text. On, the face uses Param1 and Param2 for background and
    // font; off, it uses Color1 and Color2, matching the PopPic colours above.
    if (faceType == 1 || faceType == 2) {
        const std::uint32_t background = on ? static_cast<std::uint32_t>(o.Param1) : o.Color1;
        const std::uint32_t fontColour = on ? static_cast<std::uint32_t>(o.Param2) : o.Color2;
        SetFaceFont(t.screens, c, o, fontColour);
        c.setBrushStyle(BrushStyle::Solid);
        c.setBrushColor(ProjectColor(background));
        DrawFaceText(t.screens, c, o, SwitchText(t.screens, o, on, language));
    }
    image.pictureChanged();
}

// ---- Slider -------------------------------------------------------------------------------------------------

int TrackBarThumbPosition(std::int64_t value, std::int64_t minimum, std::int64_t maximum, int extent, int thumb,
                          bool reversed)
{
    std::int64_t range = maximum - minimum;
    // A maximum below the minimum uses a range of 10.
    if (range < 0)
        range = 10;
    else if (range == 0)
        range = 1; // a slider whose limits are equal has its thumb at one end, not a division by zero
    const std::int64_t half = thumb / 2;
    // With extent 200, thumb 20, limits 0..100 and value 50: 10 + 170 × 50 / 100 + 5 = 100 is the
    // thumb's centre; less half, its left edge is 90, so it spans 90..110.
    std::int64_t g = half + (static_cast<std::int64_t>(extent) - thumb - 10) * (value - minimum) / range + 5;
    // Reversing mirrors the centre across the extent, before half is taken off.
    if (reversed)
        g = extent - g;
    g -= half;
    // The thumb stays 5 pixels from both ends: values 0 and 100 above give 5 and 175. On a bar
    // shorter than the thumb plus 10, the upper bound wins.
    if (g < 5)
        g = 5;
    if (g > extent - thumb - 5)
        g = extent - thumb - 5;
    return static_cast<int>(g);
}

void TrackBarRefresh(const DrawTarget& t)
{
    const ScreenObject& o = t.object;
    VclCanvas& c = t.image.canvas();
    const int w = o.Width, h = o.Height;
    // AreaFormat packs the register area in its high nibble and the number format in its low one;
    // formats 1 and 2 are 32-bit.
    const int area = o.AreaFormat >> 4;
    const int format = o.AreaFormat & 0xF;
    const bool wide = format == 1 || format == 2;
    auto limit = [&](bool fromRegister, std::int32_t field) -> std::int64_t {
        if (!fromRegister)
            return field;
        // A limit taken from a register holds its address in the low 16 bits of the field.
        const int address = static_cast<std::uint16_t>(field);
        // Limits in registers are read like the value itself: low word first.
        if (wide) {
            const std::uint32_t high = t.screens.core.registers.get(area, address + 1);
            // For example, words 0x0000 at the address and 0xFFFF at the address + 1 give -65536.
            return static_cast<std::int32_t>(t.screens.core.registers.get(area, address) | (high << 16));
        }
        return t.screens.core.registers.get(area, address);
    };
    // Flag2 takes the minimum (Param2) from a register, and Flag3 the maximum (Param1).
    const std::int64_t minimum = limit(o.Flag2 != 0, o.Param2);
    const std::int64_t maximum = limit(o.Flag3 != 0, o.Param1);
    // A 16-bit slider's value is the unsigned word; a 32-bit one the signed double word.
    const std::int64_t value = wide ? static_cast<std::int64_t>(t.image.tag())
                                    : static_cast<std::int64_t>(static_cast<std::uint16_t>(t.image.tag()));
    const QString colours = Latin1Text(o.Text2.View());
    // Text2 holds two six-digit hex colours: characters 1..6 are the thumb's and 7..12 the
    // groove's.
    const auto thumbColour = static_cast<std::uint32_t>(HexTextToInt(colours, 1, 6));
    const auto grooveColour = static_cast<std::uint32_t>(HexTextToInt(colours, 7, 6));

    SolidPenAndBrush(c, o.Color1, o.Color2);
    c.Rectangle(0, 0, w, h);

    const int orientation = o.Word1;
    // Word1: 0 and 1 are horizontal, 2 and 3 vertical, and 1 and 3 run reversed. Word2 is the
    // thumb's length along the bar.
    const bool horizontal = orientation <= 1;
    const bool reversed = orientation == 1 || orientation == 3;
    const int thumb = o.Word2;
    const int half = thumb / 2;
    const int extent = horizontal ? w : h;

    SolidPenAndBrush(c, grooveColour, grooveColour);
    int gl, gt, gr, gb;
    // The groove is 8 pixels thick across the middle and ends half a thumb plus 5 from each end,
    // where the thumb's centre can reach.
    if (horizontal) {
        gl = half + 5; gt = h / 2 - 4; gr = w - half - 5; gb = h / 2 + 4;
    } else {
        gl = w / 2 - 4; gt = half + 5; gr = w / 2 + 4; gb = h - half - 5;
    }
    c.Rectangle(gl, gt, gr, gb);
    SunkenBevel(c, gl, gt, gr - gl, gb - gt);

    const int g = TrackBarThumbPosition(value, minimum, maximum, extent, thumb, reversed);
    SolidPenAndBrush(c, clScrollBar, thumbColour);
    if (horizontal) {
        const int k = h / 4;
        // A horizontal thumb is a pentagon pointing up: with height 40, k = 10, its body spans y
        // 10..35 and its tip is at y 5.
        c.Polygon({QPoint(g, k), QPoint(g, 3 * k + k / 2), QPoint(g + thumb, 3 * k + k / 2), QPoint(g + thumb, k),
                   QPoint(g + thumb / 2, k - k / 2)});
    } else {
        const int k = w / 4;
        const int e = k - k / 2;
        c.Polygon({QPoint(e, g), QPoint(e, g + thumb), QPoint(3 * k, g + thumb), QPoint(3 * k + e, g + thumb / 2),
                   QPoint(3 * k, g)});
    }
    t.image.pictureChanged();
}

// ---- Drop-down box ------------------------------------------------------------------------------------------

void DropDownBoxRefresh(const DrawTarget& t)
{
    const ScreenObject& o = t.object;
    ObjectImage& image = t.image;
    VclCanvas& c = image.canvas();
    const int w = o.Width, h = o.Height;
    KeyOnBackground(image, o.Flag1 != 0, o.Color1);

    const int items = o.AreaFormat;
    const int language = t.screens.core.CurrentLanguage();
    QString text;
    // A box of no items shows none rather than dividing by zero.
    if (items > 0) {
        // The tag's low word picks the item modulo the count: 3 items and tag 7 show item 1.
        const int k = static_cast<int>(static_cast<std::uint16_t>(image.tag())) % items;
        text = StateText(t.screens, t.texts, t.slot, k, language);
    }

    SolidPenAndBrush(c, FrameStyle(o) == 1 ? clBlack : o.Color1, o.Color1);
    c.Rectangle(0, 0, w, h);
    SetFaceFont(t.screens, c, o, o.Color2);
    c.setBrushStyle(BrushStyle::Clear);
    c.TextOut(3, (h - CharHeight(t.screens, o)) / 2, text);
    c.setBrushStyle(BrushStyle::Solid);
    if (FrameStyle(o) == 2)
        EditGenusDrawRim(c, w, h);

    // The drop button.
    c.setBrushColor(ProjectColor(clBtnFace));
    // The drop button fills the rightmost 18 pixels inside a 2-pixel margin.
    c.Rectangle(w - 20, 2, w - 2, h - 2);
    const int y = h / 2 - 1;
    c.setPenColor(ProjectColor(cl3DDkShadow));
    c.setPenWidth(3);
    Line(c, w - 15, y, w - 11, y + 5);
    Line(c, w - 7, y, w - 11, y + 5);
    c.setPenWidth(1);
    c.setPenColor(ProjectColor(clScrollBar));
    Line(c, w - 20, 2, w - 3, 2);
    Line(c, w - 20, 2, w - 20, h - 3);
    c.setPenColor(ProjectColor(clWhite));
    Line(c, w - 19, 3, w - 4, 3);
    Line(c, w - 19, 3, w - 19, h - 4);
    c.setPenColor(ProjectColor(cl3DDkShadow));
    Line(c, w - 20, h - 3, w - 2, h - 3);
    Line(c, w - 3, 2, w - 3, h - 3);
    c.setPenColor(ProjectColor(clBtnShadow));
    Line(c, w - 19, h - 4, w - 3, h - 4);
    Line(c, w - 4, 3, w - 4, h - 4);
    image.pictureChanged();
}

// ---- Multi-state switch and display -------------------------------------------------------------------------

int MultiStateOf(std::uint16_t value, bool oneHot)
{
    if (!oneHot)
        return value;
    // One-hot: a single set bit i is state i + 1, so 0x0008 gives 4; zero or several bits, such as
    // 0x0006, give state 0.
    for (int i = 0; i < 16; ++i)
        if (value == (1u << i))
            return i + 1;
    return 0;
}

void MultiStateSwitchRefresh(const DrawTarget& t)
{
    const ScreenObject& o = t.object;
    ObjectImage& image = t.image;
    VclCanvas& c = image.canvas();
    const int w = o.Width, h = o.Height;
    KeyOnBackground(image, o.Flag1 != 0, o.Color1);

    const int states = o.AreaFormat;
    const int language = t.screens.core.CurrentLanguage();
    std::string_view first, second;
    // An object of no states shows its background only rather than dividing by zero.
    if (states > 0) {
        const int k = MultiStateOf(static_cast<std::uint16_t>(image.tag()), o.Flag3 != 0) % states;
        first = StateRecord(t.texts, t.slot, k, 0);
        second = StateRecord(t.texts, t.slot, k, 1);
    }
    QString text;
    switch (language) {
    case 0:
    case 1: {
        const std::string_view record = language == 0 ? first : second;
        // Languages 0 and 1 show the record past its first eight characters; a record of eight or
        // fewer characters shows nothing.
        const std::string_view shown = record.size() > 8 ? record.substr(8) : std::string_view();
        text = ProjectTextToUnicode(shown, t.screens.core.header.utf8Texts(language));
        break;
    }
    default: {
        const std::string_view record = language == 2 ? first : second;
        const int line = std::max(1, HexTextToInt(Latin1Text(record), 1, 4));
        if (const LanguageLines* lines = t.screens.environment.languageLines; states > 0 && lines)
            text = lines->LanguageLine(language + 1, line);
        break;
    }
    }

    // Characters 5..8 of the language 0 record are the picture number; a number below 1 means no
    // picture.
    const int picture = HexTextToInt(Latin1Text(first), 5, 4);
    QImage face;
    if (picture >= 1)
        face = LoadNumberedPicture(t.screens, picture);
    if (face.isNull()) {
        // No picture, or one that cannot be loaded (logged once): the plain face, so the text still shows.
        SolidPenAndBrush(c, FrameStyle(o) == 1 ? clBlack : o.Color1, o.Color1);
        c.Rectangle(0, 0, w, h);
    } else {
        c.StretchDraw(QRect(0, 0, w, h), face);
    }
    if (FrameStyle(o) == 2)
        EditGenusDrawRim2(c, w, h);
    SetFaceFont(t.screens, c, o, o.Color2);
    CentredText(c, o, text);
    image.pictureChanged();
}

// ---- Alarm line ---------------------------------------------------------------------------------------------

QString AlarmLineText(const ProjectLanguageTexts& texts, const std::vector<ActiveAlarm>& alarms, int prefixMode,
                      bool newestFirst, int language)
{
    QString text;
    const int n = static_cast<int>(alarms.size());
    for (int i = 0; i < n; ++i) {
        const ActiveAlarm& a = alarms[static_cast<std::size_t>(newestFirst ? n - 1 - i : i)];
        // Prefix 1 puts the time hh:mm:ss before each text, 2 the alarm number and a dot, and any
        // other value nothing; each entry ends in two spaces.
        if (prefixMode == 1)
            text += QString::asprintf("%.2d:%.2d:%.2d", a.hour, a.minute, a.second);
        else if (prefixMode == 2)
            text += QString::number(a.number) + QLatin1Char('.');
        text += texts.alarmText(language, a.number) + QStringLiteral("  ");
    }
    return text;
}

int AlarmLineStep(int x, int step, bool toTheRight, int textWidth, int width)
{
    if (toTheRight) {
        // Rightward: past the right edge the text re-enters from the left, with its end at x 0.
        x += step;
        if (x > width)
            x = -textWidth;
    } else {
        x -= step;
        // Leftward: once the whole text has left (x below -textWidth) it restarts at the right
        // edge. With width 200, text 300 and step 4, x -298 becomes -302 and then 200.
        if (x < -textWidth || x > width)
            x = width;
    }
    return x;
}

void AlarmMessageRefresh(const DrawTarget& t)
{
    ScreenObject& o = t.object;
    VclCanvas& c = t.image.canvas();
    const int w = o.Width, h = o.Height;
    const int size = std::clamp<int>(o.Word1, 0, kSizeTableEntries - 1);
    int x = static_cast<std::int16_t>(o.Word4);
    QString text;
    const ScreenEnvironment& env = t.screens.environment;
    // Without a standing alarm the text is empty and the stored position stays.
    if (env.CurrentAlarmNumber() > 0) {
        text = AlarmLineText(t.screens.core.texts, env.alarms->ActiveAlarmList(), o.Param1, o.Flag2 != 0,
                             t.screens.core.CurrentLanguage());
        const int bytes = static_cast<int>(platform::ToGbk(text).size());
        // The width is counted per GBK byte, so a Chinese character counts twice the width of an
        // ASCII one.
        const int textWidth = SizeTables::Entry(t.screens.core.sizeTables.second, size) * bytes;
        x = AlarmLineStep(x, o.Param2, o.Flag1 != 0, textWidth, w);
        // The position lives in a 16-bit word; a text too long for it restarts at the right edge.
        if (x < -32768 || x > 32767)
            x = w;
        o.Word4 = static_cast<std::uint16_t>(static_cast<std::int16_t>(x));
    }
    // Word2 2 adds a three-pixel frame that is dark at top and left and white at bottom and right,
    // and 3 the reverse.
    SolidPenAndBrush(c, o.Word2 != 0 ? clBlack : o.Color1, o.Color1);
    c.Rectangle(0, 0, w, h);
    c.setFont(PageObjectFont(t.screens, size));
    c.setFontColor(ProjectColor(o.Color2));
    c.TextOut(x, (h - SizeTables::Entry(t.screens.core.sizeTables.third, size)) / 2, text);
    if (o.Word2 == 2)
        ThreePixelFrame(c, w, h, {clBtnShadow, cl3DDkShadow, clBlack}, {clWhite, clWhite, clWhite});
    else if (o.Word2 == 3)
        ThreePixelFrame(c, w, h, {clWhite, clWhite, clWhite}, {clBlack, cl3DDkShadow, clBtnShadow});
    t.image.pictureChanged();
}

} // namespace tarvo
