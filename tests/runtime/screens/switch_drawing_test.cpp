// Switches and selectors drawn into their picture controls: bit switch faces on and off (bevelled, library and
// picture faces, the invisible touch area), multi-state objects by state, the drop-down box's shown item and
// button, the slider's thumb, the letters object; and the page form drawing them from the controller images.
#include "platform/media/sql_database.h"
#include "runtime/engine/picture_library.h"
#include "runtime/engine/project_header.h"
#include "runtime/engine/project_language_texts.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/screens/font_faces.h"
#include "runtime/screens/object_image.h"
#include "runtime/screens/page_form.h"
#include "runtime/screens/screen_context.h"
#include "runtime/screens/switch_drawing.h"
#include "runtime/screens/system_colors.h"
#include "tests/fixtures/recording_screen_environment.h"
#include "tests/runtime/screens/drawing_test_support.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

using namespace tarvo;
using namespace tarvo::drawing_test;

namespace {


// Image builds every ObjectImage with this slot and Draw passes it on, so the records SetRecord
// writes at ListTextBase(kSlot) are the ones the multi-state and drop-down routines read.
constexpr int kSlot = 150; // a list slot: 20 state records a language, language 1 from entry 3011

// The box of every pixel inside (excluding a margin) whose colour is the given one.
QRect PixelsOf(const QImage& p, QColor colour, QRect within)
{
    // An empty QRect united with a 1 × 1 rectangle becomes that rectangle, so the result grows to
    // the bounding box of the matches and stays empty when nothing matches. within is walked
    // including its bottom and right edges.
    QRect box;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (p.pixelColor(x, y) == colour)
                box |= QRect(x, y, 1, 1);
    return box;
}

// The box of every pixel inside that differs from the background: the ink of a smoothed text.
QRect Ink(const QImage& p, QColor background, QRect within)
{
    // The same walk as PixelsOf with the test turned round, so the smoothed edge pixels of a text
    // count as ink.
    QRect box;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (p.pixelColor(x, y) != background)
                box |= QRect(x, y, 1, 1);
    return box;
}

// How near the nearest pixel inside comes to a colour (sum of channel differences).
int Nearest(const QImage& p, QColor colour, QRect within)
{
    // Starts at 765, the largest possible sum, which is also what an empty area returns. The tests
    // treat a result under 60 as text drawn in roughly that colour, since smoothing leaves few
    // pixels exact.
    int best = 3 * 255;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x) {
            const QColor c = p.pixelColor(x, y);
            best = std::min(best, std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                                      + std::abs(c.blue() - colour.blue()));
        }
    return best;
}

class SwitchDrawingTest : public DrawingFixture {
protected:
    void SetUp() override
    {
        standIn_.picture = Solid(16, 8, Qt::green);
        screens_.environment.mainWindow = &standIn_;
        // Every language-line request goes to lines_, which records the file and line in asked_
        // and answers L.
        screens_.environment.languageLines = &lines_;
        ASSERT_TRUE(runDir_.isValid());
        // Pictures saved by WritePicture are found by their number in this run directory.
        runtime_.state.RunDirectory = runDir_.path();
        page_ = std::make_unique<QWidget>();
        page_->resize(400, 300);
    }
    static ScreenObject Object(int kind, int w, int h) { return SizedObject(kind, w, h); }
    ObjectImage& Image(const ScreenObject& o)
    {
        // The image is parented to page_, which deletes it when the fixture goes. The magenta fill
        // makes any pixel a routine leaves untouched stand out.
        auto* image = new ObjectImage(kSlot, page_.get());
        image->setGeometry(o.Left, o.Top, o.Width, o.Height);
        image->picture().fill(Qt::magenta);
        return *image;
    }
    void Draw(void (*routine)(const DrawTarget&), ScreenObject& o, ObjectImage& image)
    {
        // The DrawTarget bundles the screen context, the object, the image, the slot and the
        // short-text table the routines read their records from.
        routine({screens_, o, image, kSlot, *texts_});
    }
    void WritePicture(int number, const QImage& img)
    {
        // Pictures are saved as <number>.Bmp in BMP format; a failed save stops the test at once.
        ASSERT_TRUE(img.save(QDir(runDir_.path()).filePath(QString::number(number) + ".Bmp"), "BMP"));
    }
    // State record k of language 0 or 1 of the object in kSlot.
    void SetRecord(int language, int k, const std::string& text)
    {
        (*texts_)[ListTextBase(kSlot) + (language == 1 ? ListTextPerLanguage(kSlot) : 0) + k + 1].Assign(text);
    }
    // Languages are numbered from 0 here, so SetLanguage(1) selects the object's second language.
    void SetLanguage(int language) { runtime_.registers.set(SystemArea::Area, SystemArea::Language, language); }

    // A picture library whose picture n holds the off face (left half) and the on face (right half).
    void MakeLibrary(const std::vector<std::pair<QColor, QColor>>& faces)
    {
        // The library is an SQL file in the run directory with one PData row per picture, its ID
        // equal to the index in faces.
        const QString path = QDir(runDir_.path()).filePath("Vistrel.Dat");
        {
            // The connection lives only in this block, so it is closed before the runtime loads
            // the file below.
            platform::SqlConnection db(path);
            ASSERT_TRUE(db.isOpen());
            ASSERT_TRUE(db.exec("CREATE TABLE PData (ID INTEGER, Folder INTEGER, Ext TEXT, pic BLOB)"));
            for (int id = 0; id < static_cast<int>(faces.size()); ++id) {
                QImage img(20, 10, QImage::Format_RGB32);
                img.fill(faces[static_cast<std::size_t>(id)].first);
                // Pixels 10 to 19 of each row take the on colour, making the left half the off
                // face and the right half the on face.
                for (int y = 0; y < 10; ++y)
                    for (int x = 10; x < 20; ++x)
                        img.setPixelColor(x, y, faces[static_cast<std::size_t>(id)].second);
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                ASSERT_TRUE(img.save(&buffer, "BMP"));
                ASSERT_TRUE(db.exec("INSERT INTO PData (ID, Folder, Ext, pic) VALUES (?, 0, '.bmp', ?)",
                                    {id, bytes}));
            }
        }
        // load reports how many pictures it read, which must be one per face.
        ASSERT_EQ(runtime_.pictures.load(path), static_cast<int>(faces.size()));
    }

    QTemporaryDir runDir_;
    std::unique_ptr<QWidget> page_;
    std::unique_ptr<ShortTextTable> texts_ = std::make_unique<ShortTextTable>();
    std::vector<std::pair<int, int>> asked_;
    fixtures::StandInPicture standIn_;
    // Every request is answered with L, so the tests check which line was asked for, not the text
    // drawn from it.
    const fixtures::LanguageLinesFrom lines_{[this](int file, int line) {
        asked_.emplace_back(file, line);
        return QStringLiteral("L");
    }};
};

// ---- Bit switch ---------------------------------------------------------------------------------------------

TEST_F(SwitchDrawingTest, BevelledSwitchFacesOnAndOff)
{
    // Raised bevels start with clScrollBar at their top-left corner, sunken ones with clBtnShadow.
    const QColor raised = C(clScrollBar), sunken = C(clBtnShadow);
    struct Case { int face; std::int32_t tag; QColor background; QColor outer; QColor inner; };
    // Face 1 is a single bevel around a plain background: off shows Color1 with a raised edge, on
    // shows Param1 with a sunken edge, and (6, 6) falls on the background. Face 2 adds an inner
    // bevel, raised off and sunken on, while the outer one stays raised. Tag 4 counts as on, like
    // tag 1.
    const Case cases[] = {
        {1, 0, C(kRed), raised, C(kRed)},
        {1, 4, C(kBlue), sunken, C(kBlue)},
        {2, 0, C(kRed), raised, raised},
        {2, 1, C(kBlue), raised, sunken},
    };
    for (const Case& k : cases) {
        ScreenObject o = Object(skBitManipulation, 60, 40);
        o.Word4 = static_cast<std::uint16_t>(k.face);
        o.Color1 = kRed;
        // Param1 carries the on background as a colour value in a signed field.
        o.Param1 = static_cast<std::int32_t>(kBlue);
        ObjectImage& img = Image(o);
        img.setTag(k.tag);
        Draw(BitManipulationRefresh, o, img);
        const QImage& p = img.picture();
        const std::string what = "face " + std::to_string(k.face) + " tag " + std::to_string(k.tag);
        EXPECT_EQ(p.pixelColor(30, 20), k.background) << what;
        EXPECT_EQ(p.pixelColor(0, 0), k.outer) << what;
        EXPECT_EQ(p.pixelColor(6, 6), k.inner) << what;
        EXPECT_FALSE(img.transparent()) << what;
    }
}

TEST_F(SwitchDrawingTest, BevelledSwitchTextTakesItsStateColoursAndLanguage)
{
    ScreenObject o = Object(skBitManipulation, 120, 40);
    o.Word4 = 1;
    o.Word2 = 3 << 8;
    o.Color1 = kRed;
    o.Color2 = kYellow;
    o.Param1 = static_cast<std::int32_t>(kBlue);
    o.Param2 = static_cast<std::int32_t>(kGreen);
    o.Text1.Assign("W0002000A");   // "W", then Language3 line 2 and Language4 line 10
    o.Text2.Assign("WW00000000");  // "WW", line numbers 0 (the first line)
    // The 3-pixel margin keeps the bevel out of the ink search.
    const QRect inside(3, 3, 114, 34);
    ObjectImage& img = Image(o);

    img.setTag(0);
    Draw(BitManipulationRefresh, o, img);
    // Off, Color1 red is the background and the ink comes close to Color2 yellow.
    const QRect off = Ink(img.picture(), C(kRed), inside);
    ASSERT_FALSE(off.isEmpty());
    EXPECT_LT(Nearest(img.picture(), C(kYellow), off), 60);
    img.setTag(1);
    Draw(BitManipulationRefresh, o, img);
    // On, Param1 blue is the background and the ink comes close to Param2 green.
    const QRect on = Ink(img.picture(), C(kBlue), inside);
    ASSERT_FALSE(on.isEmpty());
    EXPECT_LT(Nearest(img.picture(), C(kGreen), on), 60);
    // The eight-digit suffix is not shown: one W is narrower than two, and neither reaches far.
    EXPECT_LT(off.width(), on.width());
    EXPECT_LT(on.width(), 40);

    struct Case { int language; std::int32_t tag; std::pair<int, int> line; };
    const Case cases[] = {{2, 0, {3, 2}}, {3, 0, {4, 10}}, {2, 1, {3, 1}}, {3, 1, {4, 1}}};
    for (const Case& k : cases) {
        SetLanguage(k.language);
        asked_.clear();
        img.setTag(k.tag);
        Draw(BitManipulationRefresh, o, img);
        ASSERT_EQ(asked_.size(), 1u) << "language " << k.language;
        EXPECT_EQ(asked_[0], k.line) << "language " << k.language << " tag " << k.tag;
    }
}

TEST_F(SwitchDrawingTest, LibraryFacesShowTheirHalfAndKeyOnBlackFromTwelve)
{
    // 21 pictures, with IDs 0 to 20, so faces 3, 5, 15 and 20 all exist. All are red off and blue
    // on except the two changed below.
    std::vector<std::pair<QColor, QColor>> faces(21, {Qt::red, Qt::blue});
    faces[5] = {Qt::yellow, Qt::cyan};
    faces[15] = {Qt::black, Qt::darkGreen};
    MakeLibrary(faces);
    struct Case { int face; std::int32_t tag; QColor shown; bool transparent; };
    // Faces 5 and 3 are opaque, while faces 15 and 20 are keyed on black, as the test name gives
    // from face twelve on. The tag picks the left or right half.
    const Case cases[] = {
        {5, 0, Qt::yellow, false}, {5, 1, Qt::cyan, false},
        {15, 0, Qt::black, true},  {15, 1, Qt::darkGreen, true},
        {3, 0, Qt::red, false},    {20, 1, Qt::blue, true},
    };
    for (const Case& k : cases) {
        ScreenObject o = Object(skBitManipulation, 50, 30);
        // Word4 picks the library picture by its ID.
        o.Word4 = static_cast<std::uint16_t>(k.face);
        ObjectImage& img = Image(o);
        img.setTag(k.tag);
        Draw(BitManipulationRefresh, o, img);
        const std::string what = "face " + std::to_string(k.face) + " tag " + std::to_string(k.tag);
        // The half picture is stretched over the whole face.
        for (QPoint at : {QPoint(0, 0), QPoint(25, 15), QPoint(49, 29)})
            EXPECT_EQ(img.picture().pixelColor(at), k.shown) << what;
        EXPECT_EQ(img.transparent(), k.transparent) << what;
        if (k.transparent) {
            EXPECT_EQ(img.transparentColor(), QColor(Qt::black)) << what;
        }
    }
}

TEST_F(SwitchDrawingTest, PictureFaceByTextWithFallbacks)
{
    // Pictures 3, 4 and 6 exist; picture 9 does not.
    WritePicture(3, Solid(8, 8, Qt::red));
    WritePicture(4, Solid(8, 8, Qt::blue));
    WritePicture(6, Solid(8, 8, Qt::yellow));
    struct Case { const char* off; const char* on; int language; std::int32_t tag; QColor shown; };
    const Case cases[] = {
        {"3", "4", 0, 0, Qt::red},
        {"3", "4", 0, 1, Qt::blue},
        {"300010002", "4", 0, 0, Qt::red},  // the line-number suffix goes
        {"x", "4", 0, 0, Qt::yellow},       // not a number: picture 6
        {"9", "4", 0, 0, Qt::green},        // no such file: the placeholder
        {"3", "4", 2, 0, Qt::yellow},       // languages 3 and 4 have no number of their own
    };
    for (const Case& k : cases) {
        SetLanguage(k.language);
        ScreenObject o = Object(skBitManipulation, 30, 30);
        o.Text1.Assign(k.off);
        o.Text2.Assign(k.on);
        ObjectImage& img = Image(o);
        img.setTag(k.tag);
        Draw(BitManipulationRefresh, o, img);
        const std::string what = std::string(k.off) + " language " + std::to_string(k.language);
        EXPECT_EQ(img.picture().pixelColor(15, 15), k.shown) << what;
        EXPECT_TRUE(img.transparent()) << what;
        EXPECT_EQ(img.transparentColor(), QColor(Qt::white)) << what;
    }
    // Language 2 takes Text4 and Text3.
    SetLanguage(1);
    // Text1 names a missing picture, so a blue result can only come from Text4.
    ScreenObject o = Object(skBitManipulation, 30, 30);
    o.Text1.Assign("9");
    o.Text3.Assign("3");
    o.Text4.Assign("4");
    ObjectImage& img = Image(o);
    img.setTag(1);
    Draw(BitManipulationRefresh, o, img);
    EXPECT_EQ(img.picture().pixelColor(15, 15), QColor(Qt::blue));
}

TEST_F(SwitchDrawingTest, InvisibleTouchAreaIsAllTransparent)
{
    for (const std::int32_t tag : {0, 1}) {
        ScreenObject o = Object(skBitManipulation, 30, 20);
        // Flag3 makes the object an invisible touch area: the whole picture is white and white is
        // transparent, whatever its colours and tag.
        o.Flag3 = 1;
        o.Word4 = 1;
        o.Color1 = kRed;
        o.Param1 = static_cast<std::int32_t>(kBlue);
        ObjectImage& img = Image(o);
        img.setTag(tag);
        Draw(BitManipulationRefresh, o, img);
        // The box of white pixels must equal the whole picture, which holds only if no pixel has
        // another colour.
        EXPECT_EQ(PixelsOf(img.picture(), Qt::white, QRect(0, 0, 30, 20)), QRect(0, 0, 30, 20)) << tag;
        EXPECT_TRUE(img.transparent());
        EXPECT_EQ(img.transparentColor(), QColor(Qt::white));
    }
}

// ---- Multi-state switch and display -------------------------------------------------------------------------

TEST_F(SwitchDrawingTest, MultiStateOfValue)
{
    struct Case { std::uint16_t value; bool oneHot; int state; };
    // Without one-hot, the value is the state itself, up to 65535. With one-hot, a single set bit
    // k gives state k + 1, so 8 (bit 3) gives 4 and 0x8000 (bit 15) gives 16. No bit, or two bits
    // as in 3 and 12, gives 0.
    const Case cases[] = {
        {0, false, 0}, {7, false, 7}, {65535, false, 65535},
        {1, true, 1},  {8, true, 4},  {12, true, 0}, {0, true, 0}, {0x8000, true, 16}, {3, true, 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(MultiStateOf(k.value, k.oneHot), k.state) << k.value << (k.oneHot ? " one-hot" : "");
}

TEST_F(SwitchDrawingTest, MultiStateShowsTheStateChosenByValue)
{
    WritePicture(1, Solid(8, 8, Qt::red));
    WritePicture(2, Solid(8, 8, Qt::blue));
    // Three states: pictures 1 and 2, and a plain face for state 2.
    SetRecord(0, 0, "00010001Stop");
    SetRecord(0, 1, "00020002Run");
    SetRecord(0, 2, "00030000Fault");
    struct Case { int kind; bool oneHot; std::int32_t value; QColor corner; };
    // AreaFormat 3 gives three states, and a state at or past the count wraps round: 4 mod 3 = 1
    // shows picture 2, and one-hot 8 is state 4, which also wraps to 1.
    const Case cases[] = {
        {skMultiStateDisplay, false, 0, Qt::red},
        {skMultiStateDisplay, false, 1, Qt::blue},
        {skMultiStateDisplay, false, 2, C(kGreen)},
        {skMultiStateSwitch, false, 4, Qt::blue},   // out of range: 4 mod 3
        {skMultiStateSwitch, true, 2, C(kGreen)},   // one-hot bit 1: state 2
        {skMultiStateSwitch, true, 8, Qt::blue},    // one-hot bit 3: state 4, 4 mod 3
        {skMultiStateDisplay, true, 12, Qt::red},   // two bits: state 0
    };
    for (const Case& k : cases) {
        ScreenObject o = Object(k.kind, 80, 30);
        o.AreaFormat = 3;
        o.Flag3 = k.oneHot;
        // Color1 is the plain face that state 2 shows.
        o.Color1 = kGreen;
        ObjectImage& img = Image(o);
        img.setTag(k.value);
        Draw(MultiStateSwitchRefresh, o, img);
        EXPECT_EQ(img.picture().pixelColor(2, 2), k.corner) << "value " << k.value << (k.oneHot ? " one-hot" : "");
        EXPECT_FALSE(img.transparent());
    }
}

TEST_F(SwitchDrawingTest, MultiStateTextsFrameAndTransparency)
{
    // In language 0, state 0 shows A; in language 1 it shows WWWWWW; state 1 has an empty text.
    SetRecord(0, 0, "00020000A");
    SetRecord(1, 0, "00050000WWWWWW");
    SetRecord(0, 1, "00000000");
    ScreenObject o = Object(skMultiStateSwitch, 120, 40);
    o.AreaFormat = 2;
    o.Color1 = kCyan;
    o.Color2 = kRed;
    // Bits 12 and up choose the frame style, here 2.
    o.Word2 = (2 << 12) | (3 << 8);
    // Flag1 makes the Color1 background the transparent colour.
    o.Flag1 = 1;
    ObjectImage& img = Image(o);
    img.setTag(0);
    Draw(MultiStateSwitchRefresh, o, img);
    const QRect a = Ink(img.picture(), C(kCyan), QRect(2, 2, 116, 36));
    ASSERT_FALSE(a.isEmpty());
    // The ink comes close to Color2 red.
    EXPECT_LT(Nearest(img.picture(), C(kRed), a), 60);
    // Centred both ways.
    EXPECT_NEAR(a.center().x(), 60, 3);
    EXPECT_NEAR(a.center().y(), 20, 4);
    // Frame style 2: the raised bevel; Flag1: the background lets the page through.
    EXPECT_EQ(img.picture().pixelColor(0, 0), C(clScrollBar));
    EXPECT_EQ(img.picture().pixelColor(119, 39), C(cl3DDkShadow));
    EXPECT_TRUE(img.transparent());
    EXPECT_EQ(img.transparentColor(), C(kCyan));

    SetLanguage(1);
    Draw(MultiStateSwitchRefresh, o, img);
    const QRect wide = Ink(img.picture(), C(kCyan), QRect(2, 2, 116, 36));
    // Language 1 reads the second record set, so six W's draw far wider than the single A, and
    // still centred.
    EXPECT_GT(wide.width(), 3 * a.width());
    EXPECT_NEAR(wide.center().x(), 60, 3);

    // Languages 3 and 4: the line named by the record's first four digits (0 counts as 1).
    struct Case { int language; std::int32_t value; std::pair<int, int> line; };
    // Language 2 asks file 3 with the line from the language-0 records, and language 3 asks file 4
    // with the line from the language-1 records. 0002 gives 2, 0005 gives 5, and state 1's 0000
    // gives 1.
    const Case cases[] = {{2, 0, {3, 2}}, {3, 0, {4, 5}}, {2, 1, {3, 1}}};
    for (const Case& k : cases) {
        SetLanguage(k.language);
        asked_.clear();
        img.setTag(k.value);
        Draw(MultiStateSwitchRefresh, o, img);
        ASSERT_EQ(asked_.size(), 1u);
        EXPECT_EQ(asked_[0], k.line) << "language " << k.language << " value " << k.value;
    }
}

TEST_F(SwitchDrawingTest, MultiStateWithoutStatesOrPictureFileShowsItsPlainFace)
{
    SetRecord(0, 0, "00000007Text");   // picture 7 does not exist
    for (const int states : {0, 1}) {
        ScreenObject o = Object(skMultiStateDisplay, 60, 30);
        // With no states or one state, and a record naming a missing picture, the object shows
        // Color1 inside the frame Word2 sets.
        o.AreaFormat = static_cast<std::uint8_t>(states);
        o.Color1 = kYellow;
        o.Word2 = 1 << 12; // black frame
        ObjectImage& img = Image(o);
        img.setTag(5);
        Draw(MultiStateSwitchRefresh, o, img);
        EXPECT_EQ(img.picture().pixelColor(2, 2), C(kYellow)) << states;
        EXPECT_EQ(img.picture().pixelColor(0, 0), QColor(Qt::black)) << states;
    }
}

// ---- Drop-down box ------------------------------------------------------------------------------------------

TEST_F(SwitchDrawingTest, DropDownShowsItemOfValueModuloItems)
{
    // Items end with their Language3.bin (language-1 record) or Language4.bin line (language-2 record).
    SetRecord(0, 0, "Item00004");
    SetRecord(0, 1, "Item10005");
    SetRecord(0, 2, "Item20006");
    SetRecord(1, 0, "Item00020");
    SetRecord(1, 1, "Item10021");
    SetRecord(1, 2, "Item20022");
    struct Case { int language; std::int32_t value; std::pair<int, int> line; };
    const Case cases[] = {
        {2, 7, {3, 5}},   // 7 mod 3 = item 1
        {2, 0, {3, 4}},
        {2, 5, {3, 6}},
        {3, 7, {4, 0x21}},
        {3, 65535, {4, 0x20}}, // the register is unsigned: 65535 mod 3 = 0
    };
    for (const Case& k : cases) {
        SetLanguage(k.language);
        asked_.clear();
        ScreenObject o = Object(skDropDownBox, 100, 24);
        // AreaFormat gives the number of items.
        o.AreaFormat = 3;
        ObjectImage& img = Image(o);
        img.setTag(k.value);
        Draw(DropDownBoxRefresh, o, img);
        ASSERT_EQ(asked_.size(), 1u);
        EXPECT_EQ(asked_[0], k.line) << "language " << k.language << " value " << k.value;
    }
}

TEST_F(SwitchDrawingTest, DropDownTextButtonFrameAndTransparency)
{
    // Tag 1 picks the second item, WWWWW; its four-digit suffix is not drawn.
    SetRecord(0, 0, "A0000");
    SetRecord(0, 1, "WWWWW0000");
    ScreenObject o = Object(skDropDownBox, 120, 24);
    o.AreaFormat = 2;
    o.Color1 = kCyan;
    o.Color2 = kRed;
    o.Word2 = (1 << 12) | (3 << 8);
    ObjectImage& img = Image(o);
    img.setTag(1);
    Draw(DropDownBoxRefresh, o, img);
    const QImage& p = img.picture();
    // The search stops at x 96, left of the 20-pixel button at the right.
    const QRect text = Ink(p, C(kCyan), QRect(1, 1, 95, 22));
    ASSERT_FALSE(text.isEmpty());
    EXPECT_LT(Nearest(p, C(kRed), text), 60);
    // The text starts 3 to 5 pixels in from the left edge.
    EXPECT_GE(text.left(), 3);
    EXPECT_LE(text.left(), 5);
    EXPECT_EQ(p.pixelColor(0, 0), QColor(Qt::black));          // frame style 1
    EXPECT_EQ(p.pixelColor(98, 12), C(kCyan));                  // the box's background
    // The button: face, chevron and raised bevel at the right.
    EXPECT_EQ(p.pixelColor(120 - 20, 2), C(clScrollBar));
    EXPECT_EQ(p.pixelColor(120 - 19, 3), QColor(Qt::white));
    EXPECT_EQ(p.pixelColor(120 - 3, 12), C(cl3DDkShadow));
    EXPECT_EQ(p.pixelColor(120 - 4, 12), C(clBtnShadow));
    EXPECT_EQ(p.pixelColor(120 - 17, 6), C(clBtnFace));
    EXPECT_EQ(p.pixelColor(120 - 11, 24 / 2 - 1 + 5), C(cl3DDkShadow)); // the chevron's point
    EXPECT_FALSE(img.transparent());

    // Flag1 keys the cyan background as transparent, and frame style 2 draws a sunken bevel.
    o.Flag1 = 1;
    o.Word2 = (2 << 12) | (3 << 8);
    Draw(DropDownBoxRefresh, o, img);
    EXPECT_TRUE(img.transparent());
    EXPECT_EQ(img.transparentColor(), C(kCyan));
    EXPECT_EQ(p.pixelColor(0, 0), C(clBtnShadow)); // frame style 2: the sunken bevel

    o.AreaFormat = 0; // no items: the box and its button, no text
    Draw(DropDownBoxRefresh, o, img);
    // No text is drawn, but the button is still there.
    EXPECT_TRUE(Ink(img.picture(), C(kCyan), QRect(2, 2, 94, 20)).isEmpty());
    EXPECT_EQ(img.picture().pixelColor(120 - 17, 6), C(clBtnFace));
}

// ---- Slider -------------------------------------------------------------------------------------------------

TEST_F(SwitchDrawingTest, ThumbPositionAgainstValueRangeAndDirection)
{
    struct Case { std::int64_t value, minimum, maximum; int extent, thumb; bool reversed; int at; };
    // The expected positions fit 5 + (extent − thumb − 10) × (value − minimum) / range, held
    // between 5 and extent − thumb − 5. For 0..100 in 200 pixels with a 20-pixel thumb that is 5 +
    // 170 × value / 100, so 50 gives 90. Reversed, the position mirrors, so the two positions add
    // up to extent − thumb, 180.
    const Case cases[] = {
        {50, 0, 100, 200, 20, false, 90},
        {0, 0, 100, 200, 20, false, 5},
        {100, 0, 100, 200, 20, false, 175},
        {50, 0, 100, 200, 20, true, 90},
        {0, 0, 100, 200, 20, true, 175},
        {100, 0, 100, 200, 20, true, 5},
        {150, 0, 100, 200, 20, false, 175},  // above the maximum: held at the end
        {-20, 0, 100, 200, 20, false, 5},    // below the minimum
        {25, 20, 120, 200, 20, false, 13},   // 10 + 170 * 5 / 100 + 5 - 10
        {5, 100, 0, 200, 20, false, 5},      // minimum above maximum: range 10, 10 + 170 * -95 / 10 + 5
        {105, 100, 0, 200, 20, false, 90},   // ... and 10 + 170 * 5 / 10 + 5 - 10
        {7, 7, 7, 200, 20, false, 5},        // equal limits
        {8, 7, 7, 200, 20, false, 175},
        {-100, -200, 0, 110, 10, false, 50}, // 5 + 90 * 100 / 200 + 5 - 5
    };
    for (const Case& k : cases)
        EXPECT_EQ(TrackBarThumbPosition(k.value, k.minimum, k.maximum, k.extent, k.thumb, k.reversed), k.at)
            << k.value << " in " << k.minimum << ".." << k.maximum << (k.reversed ? " reversed" : "");
}

TEST_F(SwitchDrawingTest, SliderDrawsGrooveAndThumbWhereTheValueIs)
{
    // Thumb colour red, groove colour blue (0x00BBGGRR as six hexadecimal digits each).
    struct Case { int orientation; std::int32_t value; int thumbAt; };
    // Orientations 0 and 1 are horizontal, 2 and 3 vertical; 1 and 3 run reversed, so value 0 puts
    // the thumb at the far end, 175.
    const Case cases[] = {
        {0, 0, 5}, {0, 50, 90}, {0, 100, 175},
        {1, 0, 175}, {1, 100, 5},
        {2, 50, 90}, {3, 0, 175}, {2, 100, 175},
    };
    for (const Case& k : cases) {
        const bool horizontal = k.orientation <= 1;
        ScreenObject o = Object(skTrackBar, horizontal ? 200 : 40, horizontal ? 40 : 200);
        // Param1 sets the maximum of 100, and Word2 sets the thumb's length of 20 pixels.
        o.Param1 = 100;
        o.Word1 = static_cast<std::uint16_t>(k.orientation);
        o.Word2 = 20;
        // Color1 shows at the outer corner and Color2 at (2, 2), inside the border.
        o.Color1 = kMagenta;
        o.Color2 = kYellow;
        o.Text2.Assign("0000FFFF0000");
        ObjectImage& img = Image(o);
        img.setTag(k.value);
        Draw(TrackBarRefresh, o, img);
        const QImage& p = img.picture();
        const std::string what =
            "orientation " + std::to_string(k.orientation) + " value " + std::to_string(k.value);
        // Across the thumb's middle at a quarter of the height (or width), past the groove.
        const QPoint mid = horizontal ? QPoint(k.thumbAt + 10, 16) : QPoint(16, k.thumbAt + 10);
        EXPECT_EQ(p.pixelColor(mid), C(kRed)) << what;
        const QRect thumb = PixelsOf(p, C(kRed), QRect(1, 1, p.width() - 2, p.height() - 2));
        EXPECT_NEAR(horizontal ? thumb.left() : thumb.top(), k.thumbAt, 1) << what;
        EXPECT_NEAR(horizontal ? thumb.width() : thumb.height(), 20, 1) << what;
        EXPECT_EQ(p.pixelColor(0, 0), C(kMagenta)) << what;
        EXPECT_EQ(p.pixelColor(2, 2), C(kYellow)) << what;
        // The groove shows beside the thumb, along the middle.
        const int far = k.thumbAt < 100 ? 180 : 20;
        EXPECT_EQ(p.pixelColor(horizontal ? QPoint(far, 20) : QPoint(20, far)), C(kBlue)) << what;
    }
}

TEST_F(SwitchDrawingTest, SliderLimitsFromRegistersAtTheValuesWidth)
{
    // 32-bit limits, low word first: minimum -100 at words 20/21, maximum 65,436 at words 22/23.
    runtime_.registers.set(1, 20, 0xFF9C);
    runtime_.registers.set(1, 21, 0xFFFF);
    runtime_.registers.set(1, 22, 0xFF9C);
    runtime_.registers.set(1, 23, 0x0000);
    struct Case { std::uint8_t areaFormat; std::int32_t value; int thumbAt; };
    // 32668 is halfway between −100 and 65436, so the thumb sits at 90, like 50 in 0..100.
    const Case cases[] = {
        {0x11, 32668, 90}, {0x12, -100, 5}, {0x11, 65436, 175},
        // 16 bits: the words alone, 65,436 .. 65,436: equal limits.
        {0x10, 65436, 5},
    };
    for (const Case& k : cases) {
        ScreenObject o = Object(skTrackBar, 200, 40);
        o.AreaFormat = k.areaFormat;
        // Flag2 with Param2 takes the minimum from register 20, and Flag3 with Param1 takes the
        // maximum from register 22.
        o.Flag2 = 1;
        o.Param2 = 20;
        o.Flag3 = 1;
        o.Param1 = 22;
        o.Word2 = 20;
        o.Text2.Assign("0000FFFF0000");
        ObjectImage& img = Image(o);
        img.setTag(k.value);
        Draw(TrackBarRefresh, o, img);
        const QRect thumb = PixelsOf(img.picture(), C(kRed), QRect(1, 1, 198, 38));
        EXPECT_NEAR(thumb.left(), k.thumbAt, 1) << "format " << int(k.areaFormat) << " value " << k.value;
    }
}

// ---- Letters ------------------------------------------------------------------------------------------------

TEST_F(SwitchDrawingTest, LettersShowAndKeepTheMaskAsText)
{
    screens_.core.settings.FontOptimize = false;
    struct Case { std::int32_t tag; const char* text; };
    // Bit k of the tag adds letter A + k: 0x0B (bits 0, 1, 3) gives ABD, 0x02000001 (bits 0 and
    // 25) gives AZ, and 0xFC000004 gives C, since bits 26 to 31 add nothing.
    const Case cases[] = {{0x0B, "ABD"}, {0, ""}, {0x02000001, "AZ"}, {static_cast<std::int32_t>(0xFC000004), "C"}};
    for (const Case& k : cases) {
        ScreenObject o = Object(skMonogram, 100, 30);
        o.Word2 = 3 << 8;
        o.Color1 = kCyan;
        o.Color2 = kRed;
        o.Text1.Assign("old");
        ObjectImage& img = Image(o);
        img.setTag(k.tag);
        Draw(MonogramRefresh, o, img);
        // The drawn letters are written back into Text1, replacing old.
        EXPECT_EQ(o.Text1.View(), k.text) << k.tag;
        // Red ink appears exactly when there are letters to draw.
        EXPECT_EQ(PixelsOf(img.picture(), C(kRed), QRect(0, 0, 100, 30)).isEmpty(), std::string(k.text).empty());
        EXPECT_EQ(img.picture().pixelColor(1, 1), C(kCyan));
    }
    // A disabled object keeps the text the keyboard starts from.
    ScreenObject o = Object(skMonogram, 100, 30);
    o.Text1.Assign("AB");
    ObjectImage& img = Image(o);
    img.setEnabled(false);
    img.setTag(0x80000001);
    // The image is disabled, so Text1 stays AB although the tag alone would give A.
    Draw(MonogramRefresh, o, img);
    EXPECT_EQ(o.Text1.View(), "AB");
}

// ---- Alarm line ---------------------------------------------------------------------------------------------

TEST_F(SwitchDrawingTest, AlarmLineTextByPrefixOrderAndLanguage)
{
    // No extra languages, six lines: three alarms a language.
    runtime_.texts.setAlarmLines({"a0", "a1", "a2", "b0", "b1", "b2"}, 0);
    // Alarm 2 at 08:05:09 and alarm 0 at 13:30:00, in that order.
    const std::vector<ActiveAlarm> alarms = {{2, 8, 5, 9}, {0, 13, 30, 0}};
    struct Case { int prefix; bool newestFirst; int language; const char* text; };
    // Each alarm's text is followed by two spaces. Prefix 1 puts the time before it, prefix 2 the
    // alarm number and a dot. newestFirst reverses the list. Language 1 takes the next three
    // lines, so alarm 0 shows b0; language 2 has no lines and shows only the prefixes.
    const Case cases[] = {
        {0, false, 0, "a2  a0  "},
        {0, true, 0, "a0  a2  "},
        {1, false, 0, "08:05:09a2  13:30:00a0  "},
        {2, true, 1, "0.b0  2.b2  "},
        {2, false, 2, "2.  0.  "},  // no lines for the third language
    };
    for (const Case& k : cases)
        EXPECT_EQ(AlarmLineText(runtime_.texts, alarms, k.prefix, k.newestFirst, k.language), QString::fromUtf8(k.text))
            << "prefix " << k.prefix << " language " << k.language;
    // No alarms give a null string, even with a prefix chosen.
    EXPECT_EQ(AlarmLineText(runtime_.texts, {}, 1, false, 0), QString());
}

TEST_F(SwitchDrawingTest, AlarmLineScrollsAndRestarts)
{
    struct Case { int x, step; bool right; int textWidth, width, next; };
    // Moving left subtracts the step and restarts at the width once x + textWidth drops below 0:
    // −61 + 60 = −1 restarts, while −60 + 60 = 0 does not. Moving right adds the step and restarts
    // at −textWidth once x passes the width: 101 restarts, 100 does not. A start beyond the right
    // edge also restarts at the width.
    const Case cases[] = {
        {100, 4, false, 60, 100, 96},
        {-56, 4, false, 60, 100, -60},  // the last pixel column still inside
        {-57, 4, false, 60, 100, 100},  // the whole text has left: restart at the right edge
        {120, 4, false, 60, 100, 100},  // beyond the right edge
        {0, 4, true, 60, 100, 4},
        {97, 4, true, 60, 100, -60},    // past the right edge: restart left of the object
        {96, 4, true, 60, 100, 100},
    };
    for (const Case& k : cases)
        EXPECT_EQ(AlarmLineStep(k.x, k.step, k.right, k.textWidth, k.width), k.next)
            << k.x << (k.right ? " right" : " left");
}

TEST_F(SwitchDrawingTest, AlarmLineDrawsStandingAlarmsAndKeepsItsPosition)
{
    // Two lines, so the one standing alarm shows WWWW.
    runtime_.texts.setAlarmLines({"WWWW", "WWWW"}, 0);
    int current = 1;
    const std::vector<ActiveAlarm> standing{{0, 1, 2, 3}};
    // The scan is built from current, and setting current to 0 further down leaves no alarm
    // standing.
    fixtures::StandingAlarms scan(current, standing);
    screens_.environment.alarms = &scan;
    ScreenObject o = Object(skAlarmMessage, 200, 30);
    o.Word1 = 3;
    // Param2 is the 10-pixel step and Word4 the text's position, 50 to start, so one draw moves it
    // to 40.
    o.Param2 = 10;
    o.Color1 = kCyan;
    o.Color2 = kRed;
    o.Word4 = 50;
    ObjectImage& img = Image(o);
    const QRect inside(3, 3, 194, 24);

    Draw(AlarmMessageRefresh, o, img);
    EXPECT_EQ(o.Word4, 40);
    const QRect first = Ink(img.picture(), C(kCyan), inside);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_NEAR(first.left(), 40, 2);
    EXPECT_LT(Nearest(img.picture(), C(kRed), first), 60);

    // Scrolling past the left edge: the position is kept as a signed word.
    o.Word4 = 5;
    Draw(AlarmMessageRefresh, o, img);
    // 5 − 10 = −5 is stored in the word as 0xFFFB and read back signed.
    EXPECT_EQ(static_cast<std::int16_t>(o.Word4), -5);

    // No alarm stands: an empty line, and the position stays.
    current = 0;
    Draw(AlarmMessageRefresh, o, img);
    EXPECT_EQ(static_cast<std::int16_t>(o.Word4), -5);
    EXPECT_TRUE(Ink(img.picture(), C(kCyan), inside).isEmpty());

    // Frames: black, sunken and raised three-pixel frames.
    const QColor white(Qt::white);
    struct Frame { int style; std::array<QColor, 3> topLeft; std::array<QColor, 3> bottomRight; };
    // Pixels 0, 1 and 2 in from each edge are checked on the middle lines y = 15 and x = 100.
    // Style 1 is a one-pixel black line with the background inside it; style 2 darkens the top and
    // left and whitens the bottom and right; style 3 does the reverse.
    const Frame frames[] = {
        {1, {QColor(Qt::black), C(kCyan), C(kCyan)}, {QColor(Qt::black), C(kCyan), C(kCyan)}},
        {2, {C(clBtnShadow), C(cl3DDkShadow), QColor(Qt::black)}, {white, white, white}},
        {3, {white, white, white}, {QColor(Qt::black), C(cl3DDkShadow), C(clBtnShadow)}},
    };
    for (const Frame& f : frames) {
        o.Word2 = static_cast<std::uint16_t>(f.style);
        Draw(AlarmMessageRefresh, o, img);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(img.picture().pixelColor(i, 15), f.topLeft[static_cast<std::size_t>(i)]) << f.style << " " << i;
            EXPECT_EQ(img.picture().pixelColor(100, i), f.topLeft[static_cast<std::size_t>(i)]) << f.style << " " << i;
            EXPECT_EQ(img.picture().pixelColor(199 - i, 15), f.bottomRight[static_cast<std::size_t>(i)])
                << f.style << " " << i;
            EXPECT_EQ(img.picture().pixelColor(100, 29 - i), f.bottomRight[static_cast<std::size_t>(i)])
                << f.style << " " << i;
        }
    }
}

// ---- On the page -------------------------------------------------------------------------------------------

class SwitchPageTest : public SwitchDrawingTest {
protected:
    void SetUp() override
    {
        SwitchDrawingTest::SetUp();
        model_ = BlankRunPage(runtime_);
    }
    ScreenObject& Add(int slot, int kind, int left, int top, int width, int height)
    {
        return AddObject(*model_, slot, kind, left, top, width, height);
    }
    std::unique_ptr<TOPDisplay> Form()
    {
        return QuietForm(screens_, *model_);
    }
    std::unique_ptr<PageModel> model_;
};

TEST_F(SwitchPageTest, SwitchesAndSelectorsFollowTheImages)
{
    WritePicture(1, Solid(8, 8, Qt::red));
    WritePicture(2, Solid(8, 8, Qt::blue));
    // Slot numbers become the objects' indexes in model_->Objects and in form->Image.
    ScreenObject& bit = Add(0, skBitManipulation, 10, 10, 40, 30);
    bit.AreaFormat = 0x02; // word area 0, bit 2
    bit.Address = 10;
    bit.Word4 = 1;
    bit.Color1 = kRed;
    bit.Param1 = static_cast<std::int32_t>(kBlue);
    ScreenObject& slider = Add(1, skTrackBar, 10, 50, 200, 40);
    slider.AreaFormat = 0x00;
    slider.Address = 11;
    slider.Flag3 = 1;      // the maximum comes from register 12
    slider.Param1 = 12;
    slider.Word2 = 20;
    slider.Color2 = kYellow;
    slider.Text2.Assign("0000FFFF0000");
    // The multi-state object uses kSlot, so its records come from ListTextBase(kSlot): state 0
    // shows picture 1 and state 1 picture 2.
    ScreenObject& ms = Add(kSlot, skMultiStateDisplay, 220, 10, 40, 30);
    ms.Address = 13;
    ms.AreaFormat = 2;
    model_->ShortTexts[ListTextBase(kSlot) + 1].Assign("00000001Off");
    model_->ShortTexts[ListTextBase(kSlot) + 2].Assign("00000002On");
    ScreenObject& letters = Add(2, skMonogram, 10, 100, 100, 30);
    letters.Address = 14;
    // Register 12 holds the slider's maximum of 100; the registers the objects read are otherwise
    // left unset.
    runtime_.registers.set(0, 12, 100);

    auto form = Form();
    // With the values as first read, the bit is off, the thumb is at 5, the state is 0 and there
    // are no letters.
    form->Timer1Timer();
    EXPECT_EQ(form->Image(0)->picture().pixelColor(20, 15), C(kRed));
    EXPECT_EQ(form->Image(1)->picture().pixelColor(15, 16), C(kRed));   // thumb at 5
    EXPECT_EQ(form->Image(kSlot)->picture().pixelColor(2, 2), QColor(Qt::red));
    EXPECT_EQ(model_->Objects[2].Text1.View(), "");

    // Bit 2 of register 10 is set, the slider reads 50, the state is 1 and the letter bits are
    // 0x0B.
    runtime_.registers.set(0, 10, 1 << 2);
    runtime_.registers.set(0, 11, 50);
    runtime_.registers.set(0, 13, 1);
    runtime_.registers.set(0, 14, 0x0B);
    form->Timer1Timer();
    EXPECT_EQ(form->Image(0)->picture().pixelColor(20, 15), C(kBlue));
    EXPECT_EQ(form->Image(1)->picture().pixelColor(100, 16), C(kRed));  // thumb at 90
    // Below the thumb, at y 37, the slider's Color2 yellow shows.
    EXPECT_EQ(form->Image(1)->picture().pixelColor(15, 37), C(kYellow));
    EXPECT_EQ(form->Image(kSlot)->picture().pixelColor(2, 2), QColor(Qt::blue));
    EXPECT_EQ(model_->Objects[2].Text1.View(), "ABD");

    // The page shows the drawn faces.
    const QImage shot = form->grab().toImage();
    EXPECT_EQ(shot.pixelColor(30, 25), C(kBlue));
    EXPECT_EQ(shot.pixelColor(222, 12), QColor(Qt::blue));
}

TEST_F(SwitchPageTest, AlarmLineMovesEveryFifthTick)
{
    runtime_.texts.setAlarmLines({"Pump overload"}, 0);
    const int current = 1;
    const std::vector<ActiveAlarm> standing{{0, 1, 2, 3}};
    fixtures::StandingAlarms scan(current, standing);
    screens_.environment.alarms = &scan;
    ScreenObject& line = Add(3, skAlarmMessage, 10, 200, 300, 30);
    // Param2 sets a step of 4; the line sits in slot 3 and is read back as model_->Objects[3].
    line.Param2 = 4;
    line.Word1 = 3;
    auto form = Form();
    // Creation draws it once.
    EXPECT_EQ(static_cast<std::int16_t>(model_->Objects[3].Word4), -4);
    // Ticks 1 to 4 leave the position as it is, and the fifth moves it by one step to −8.
    for (int tick = 1; tick <= 4; ++tick)
        form->Timer1Timer();
    EXPECT_EQ(static_cast<std::int16_t>(model_->Objects[3].Word4), -4);
    form->Timer1Timer();
    EXPECT_EQ(static_cast<std::int16_t>(model_->Objects[3].Word4), -8);
}

} // namespace
