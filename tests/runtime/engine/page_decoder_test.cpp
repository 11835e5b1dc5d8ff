// Page decoder: record layouts (round trips per layout group and hand-assembled reference records), slot
// allocation, page header, the bounds on project data, and the built-in pages.
#include "runtime/engine/built_in_pages.h"
#include "runtime/engine/page_decoder.h"
#include "runtime/engine/project_text.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/screen_file_image.h"
#include "tests/fixtures/byte_strings.h"
#include "tools/kit/page_builder.h"

#include <QLoggingCategory>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tarvo {
namespace {

using fixtures::BytesOf;
using fixtures::Cat;
using fixtures::LoadedScreenFile;
using fixtures::PageBuilder;
using Bytes = std::vector<std::uint8_t>;

// Collects the decoder's log lines for the lifetime of the object.
class PageLog {
public:
    // The shared line store is cleared before the handler goes in, so each PageLog starts counting
    // from zero; the handler that was installed before is saved for the destructor.
    PageLog()
    {
        lines().clear();
        previous_ = qInstallMessageHandler(&Handler);
    }
    // Restoring the saved handler ends collection, so a test's expectations on lines() must run
    // while its PageLog is still alive.
    ~PageLog() { qInstallMessageHandler(previous_); }
    // A function-local static, because the handler is a plain function pointer with no object to
    // hold the lines; all PageLog objects share this one vector.
    static std::vector<QString>& lines()
    {
        static std::vector<QString> collected;
        return collected;
    }

private:
    // Keeps only messages in the tarvo.page category; every other message is dropped here and not
    // handed to the previous handler.
    static void Handler(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (context.category != nullptr && QLatin1String(context.category) == QLatin1String("tarvo.page"))
            lines().push_back(message);
    }
    QtMessageHandler previous_;
};

// Returns one line per differing field and an empty string when the compared fields agree, so a
// test can compare against "" and still print which fields differ. The unary plus on each value
// promotes 8-bit fields so they print as numbers instead of characters.
std::string Differences(const ScreenObject& a, const ScreenObject& b)
{
    std::ostringstream out;
    auto field = [&out](const char* name, auto x, auto y) {
        if (x != y)
            out << name << ": " << +x << " != " << +y << "\n";
    };
    auto text = [&out](const char* name, std::string_view x, std::string_view y) {
        if (x != y)
            out << name << ": \"" << x << "\" != \"" << y << "\"\n";
    };
    field("Kind", a.Kind, b.Kind);
    text("Text1", a.Text1.View(), b.Text1.View());
    text("Text2", a.Text2.View(), b.Text2.View());
    text("Text3", a.Text3.View(), b.Text3.View());
    text("Text4", a.Text4.View(), b.Text4.View());
    field("Left", a.Left, b.Left);
    field("Top", a.Top, b.Top);
    field("Width", a.Width, b.Width);
    field("Height", a.Height, b.Height);
    field("State", a.State, b.State);
    field("Color1", a.Color1, b.Color1);
    field("Color2", a.Color2, b.Color2);
    field("Address", a.Address, b.Address);
    field("AreaFormat", a.AreaFormat, b.AreaFormat);
    field("Flag1", a.Flag1, b.Flag1);
    field("Flag2", a.Flag2, b.Flag2);
    field("Flag3", a.Flag3, b.Flag3);
    field("Param1", a.Param1, b.Param1);
    field("Param2", a.Param2, b.Param2);
    field("Word1", a.Word1, b.Word1);
    field("Word2", a.Word2, b.Word2);
    field("Word3", a.Word3, b.Word3);
    field("Word4", a.Word4, b.Word4);
    field("ByteParam", a.ByteParam, b.ByteParam);
    return out.str();
}

std::unique_ptr<PageModel> NewModel() { return std::make_unique<PageModel>(); }

// Decodes page `number` of an image made of the given pages.
std::unique_ptr<PageModel> Decode(const std::vector<Bytes>& pages, int number, int e = 0)
{
    // EXPECT rather than ASSERT: a failed decode is reported and the model is still returned, so
    // the caller's own checks run and show what was left in it.
    auto model = NewModel();
    const Bytes image = LoadedScreenFile(pages);
    EXPECT_TRUE(DecodePage(image, number, e, *model));
    return model;
}

// The head values use distinct bytes in each colour and a width above 255, so a swapped byte order
// or a dropped high byte shows up as a difference.
ScreenObject WithHead(std::uint8_t kind)
{
    ScreenObject o;
    o.Kind = kind;
    o.Left = 12;
    o.Top = 34;
    o.Width = 320;
    o.Height = 48;
    o.Color1 = 0x123456;
    o.Color2 = 0xABCDEF;
    return o;
}

// One round-trip row: the page's extra language count e, a fill that sets the kind's fields and
// texts, and whether the row starts from the common head values.
struct RoundTripCase {
    const char* name;
    int e;
    std::function<void(ScreenObject&, ObjectTexts&)> fill;
    std::uint8_t kind;
    // False for kinds whose record does not carry the full head; those rows start from a blank
    // object and their fill sets only what the record holds.
    bool head = true;
};

// One object in list slot 135 (list kinds) or slot 0; the decoded slot must equal the object, and the list
// texts must land in the slot's entries.
void ExpectRoundTrip(const RoundTripCase& c)
{
    SCOPED_TRACE(c.name);
    // Kind is set again after the head choice, because a blank object from the false branch has no
    // kind.
    ScreenObject o = c.head ? WithHead(c.kind) : ScreenObject{};
    o.Kind = c.kind;
    ObjectTexts texts;
    c.fill(o, texts);
    // The page number 7 is arbitrary, but the builder and Decode must use the same e, or the extra
    // language bytes would shift every following field.
    PageBuilder page(7, c.e);
    page.Add(o, texts);
    auto model = Decode({page.Bytes()}, 7, c.e);
    // List kinds take the first list slot, 135, and ordinary kinds slot 0, since each row puts a
    // single object on the page.
    const int slot = IsListKind(c.kind) ? kFirstListSlot : 0;
    EXPECT_EQ(Differences(model->Objects[static_cast<std::size_t>(slot)], o), "");
    const ShortTextTable& t = model->ShortTexts;
    // Block-1 items land from entry 1 and block-2 items from entry 101 of the table, one entry per
    // item in order.
    for (std::size_t i = 0; i < texts.Items1.size(); ++i)
        EXPECT_EQ(t[1 + static_cast<int>(i)].View(), texts.Items1[i]) << "item " << i;
    for (std::size_t i = 0; i < texts.Items2.size(); ++i)
        EXPECT_EQ(t[101 + static_cast<int>(i)].View(), texts.Items2[i]) << "item " << i;
    // List views store their texts from entry 1 onwards, entry k + 1 holding ListTexts[k], empty
    // strings included.
    for (std::size_t k = 0; k < texts.ListTexts.size(); ++k)
        EXPECT_EQ(t[1 + static_cast<int>(k)].View(), texts.ListTexts[k]) << "s" << k;
}

// --- Round trips, one table per layout group ------------------------------------------------------------

TEST(PageDecoderRoundTrip, PlainFieldLayouts)
{
    // Each fill pushes fields toward their limits, such as Param1 = -70000 and Param2 = 99999,
    // which need more than 16 bits, and 0xFFFF words, so a narrower encoding would fail the
    // comparison.
    const RoundTripCase cases[] = {
        {"5 bar", 0, [](ScreenObject& o, ObjectTexts&) {
             o.Address = 0x1234; o.AreaFormat = 0x31; o.Word2 = 0x2102; o.Param1 = -70000; o.Param2 = 99999;
             o.Flag1 = 1; o.Flag3 = 1; o.Word1 = 7; o.Word3 = 0xBEEF; }, skVirgate},
        {"9 string", 0, [](ScreenObject& o, ObjectTexts&) {
             o.Address = 9100; o.AreaFormat = 10; o.Flag1 = 1; o.Word3 = 0x3D; o.Word2 = 0x1200; o.Word4 = 3;
             o.ByteParam = 0x21; }, skChText},
        {"31 monogram", 0, [](ScreenObject& o, ObjectTexts&) {
             o.Address = 1; o.AreaFormat = 0x80; o.Word3 = 0x02; o.Word2 = 0xFFFF; o.Word4 = 0xFFFF;
             o.ByteParam = 0xFF; }, skMonogram},
        {"10 date", 0, [](ScreenObject& o, ObjectTexts&) {
             o.AreaFormat = 3; o.Flag1 = 1; o.Flag2 = 1; o.Word3 = 0x3F; o.Word2 = 0x0110; }, skDate},
        {"11 time", 0, [](ScreenObject& o, ObjectTexts&) { o.AreaFormat = 2; o.Flag2 = 1; o.Word2 = 9; }, skTime},
        {"17 decoded only", 0, [](ScreenObject& o, ObjectTexts&) {
             o.ByteParam = 4; o.Flag1 = 1; o.Address = 0x4455; o.AreaFormat = 0x66; o.Word1 = 1; o.Word2 = 2;
             o.Word3 = 3; o.Word4 = 4; }, skKind17, false},
        {"18 gif", 0, [](ScreenObject& o, ObjectTexts&) {
             o.Left = 640; o.Top = 480; o.Address = 0x7FFF; o.Flag1 = 1; o.AreaFormat = 0x12; o.Word2 = 0x0321;
             o.Flag2 = 1; o.Word4 = 9; }, skGif, false},
        {"20 figure, bit 3 clear", 0, [](ScreenObject& o, ObjectTexts&) {
             o.AreaFormat = 0x44; o.Flag1 = 1; o.Flag3 = 1; o.Word3 = 0xA1; o.Param1 = 0x7FFF; o.Param2 = 2;
             o.Address = 0xFFFF; }, skDrawPicture20},
        {"21 figure, bit 3 set", 0, [](ScreenObject& o, ObjectTexts&) {
             o.AreaFormat = 1; o.Flag2 = 1; o.Word3 = 0xF0; o.Param1 = 5; o.Param2 = 6; o.Address = 7; },
         skDrawPicture21},
        {"22 figure", 0, [](ScreenObject& o, ObjectTexts&) { o.Word3 = 1; o.Param2 = 65535; }, skDrawPicture22},
        {"28 elbow", 0, [](ScreenObject& o, ObjectTexts&) { o.Word3 = 0x11; o.Address = 3; }, skDrawPicture28},
        {"23 figure", 0, [](ScreenObject& o, ObjectTexts&) {
             o.AreaFormat = 5; o.Flag1 = 1; o.Flag2 = 1; o.Flag3 = 1; o.Word3 = 0x30; o.Param1 = 10; o.Param2 = 20;
             o.Address = 30; }, skDrawPicture23},
        {"24 figure", 0, [](ScreenObject& o, ObjectTexts&) { o.AreaFormat = 6; o.Word3 = 0xC0; }, skDrawPicture24},
        {"25 scale, Word3 0", 0, [](ScreenObject& o, ObjectTexts&) {
             o.Left = 1; o.Top = 2; o.Width = 3; o.Height = 4; o.Color2 = 0x00FF00; o.Address = 0x7F;
             o.AreaFormat = 8; o.Word1 = 0x11; o.Word3 = 0; }, skDrawPicture25, false},
        {"25 scale, Word3 1", 0, [](ScreenObject& o, ObjectTexts&) { o.Color2 = 1; o.Word3 = 1; },
         skDrawPicture25, false},
        {"26 ellipse", 0, [](ScreenObject& o, ObjectTexts&) {
             o.ByteParam = 0x42; o.Flag1 = 1; o.Word3 = 0x51; o.Param1 = 1; o.Param2 = 2; o.Address = 3; },
         skDrawPicture26},
        {"27 line", 0, [](ScreenObject& o, ObjectTexts&) {
             o.Left = 5; o.Top = 6; o.Width = 500; o.Height = 600; o.Color2 = 0xFF; o.Word2 = 4; }, skLine, false},
        {"35 grid", 0, [](ScreenObject& o, ObjectTexts&) {
             o.Address = 0xFE; o.AreaFormat = 3; o.Word2 = 0x77; o.Param1 = 0xABCDEF; o.Word3 = 0x99; }, skGrid},
        {"36 LED", 0, [](ScreenObject& o, ObjectTexts&) {
             o.Param1 = 0x00FF00; o.ByteParam = 6; o.AreaFormat = 0x11; o.Address = 500; o.Word1 = 0x0402;
             o.Word2 = 0x21; o.Word4 = 0x0F; o.Flag2 = 1; }, skDrawLED},
        {"37 pointer", 0, [](ScreenObject& o, ObjectTexts&) {
             o.Flag2 = 1; o.AreaFormat = 0x20; o.Address = 40; o.Param1 = 1000; o.Param2 = 0; o.Word1 = 45;
             o.Word2 = 315; o.Word3 = 0x80; o.Word4 = 3; o.ByteParam = 2; }, skHand},
        {"38 text picture", 0, [](ScreenObject& o, ObjectTexts&) {
             o.Left = 9; o.Width = 99; o.Color1 = 0x010203; o.Word4 = 12; o.ByteParam = 1; o.Param1 = 0xFFFFFF;
             o.Param2 = 0x000102; }, skStaticText, false},
        {"45 sound", 0, [](ScreenObject& o, ObjectTexts&) {
             o.Address = 77; o.AreaFormat = 0x03; o.Flag3 = 1; o.Word2 = 1230; o.Word4 = 5; }, skSound, false},
        {"46 QR Code", 0, [](ScreenObject& o, ObjectTexts&) {
             o.Left = 10; o.Top = 20; o.Width = 100; o.Height = 100; o.Address = 3000; o.AreaFormat = 0x40;
             o.ByteParam = 50; o.Word1 = 2; }, skQRCode, false},
    };
    for (const auto& c : cases)
        ExpectRoundTrip(c);
}

TEST(PageDecoderRoundTrip, TextsAndLanguageNumbers)
{
    // The same kinds are written with 0, 1 and 2 extra languages, since the language numbers
    // change the record's length and the text suffixes.
    const RoundTripCase cases[] = {
        {"1 text, E 0", 0, [](ScreenObject& o, ObjectTexts&) {
             o.Word2 = 0x1234; o.Word3 = 1; o.Text1.Assign("Hello"); o.Text2.Assign("World"); }, skText},
        {"1 text with colour bit, E 1", 1, [](ScreenObject& o, ObjectTexts&) {
             o.Word2 = 0x0200; o.Flag2 = 1; o.Address = 0x4321; o.AreaFormat = 0x15; o.Param1 = 0x0A0B0C;
             o.Param2 = 0x010203; o.Text1.Assign("A"); o.Word1 = 7; }, skText},
        {"1 text with visibility bit, E 2", 2, [](ScreenObject& o, ObjectTexts&) {
             o.Flag3 = 1; o.Address = 9; o.Text2.Assign("only two"); o.Word1 = 7; o.Word4 = 9; }, skText},
        {"8 button with 32-bit targets, E 2", 2, [](ScreenObject& o, ObjectTexts&) {
             o.Word2 = 0x3100; o.Word3 = 0x14; o.Param2 = 0x00030042; o.Word4 = 0x21; o.Param1 = 0x00071234;
             o.AreaFormat = 0x31; o.Flag3 = 1; o.Text1.Assign("Start"); o.Text2.Assign("Go"); o.Address = 5;
             o.Word1 = 6; }, skFunKey},
        {"8 button, back key, E 0", 0, [](ScreenObject& o, ObjectTexts&) {
             o.Word3 = 0x08; o.Param1 = 65530; o.Param2 = 0x12; o.Text1.Assign("Back"); }, skFunKey},
        {"16 flow block", 0, [](ScreenObject& o, ObjectTexts&) {
             o.Word1 = 0x12; o.Address = 0x3344; o.AreaFormat = 0x21; o.Flag1 = 1; o.Flag2 = 1; o.Word2 = 0x0101;
             // The result of the existing formula is (0x33 + 1) x 5 = 52 x 5 = 260, and 260 mod
             // 256 = 4.
             o.ByteParam = 4; /* (0x33 + 1) x 5 mod 256 */ o.Word3 = 0x44; o.Text2.Assign("flow"); o.Word4 = 0x55; },
         skFlowBlock},
        {"34 bit switch, E 0", 0, [](ScreenObject& o, ObjectTexts&) {
             o.Param1 = 0x123456; o.Param2 = 0x654321; o.AreaFormat = 0x2F; o.Address = 77; o.Word2 = 0x1003;
             o.Flag1 = 1; o.Flag3 = 1; o.ByteParam = 1; o.Word1 = 0x0C; o.Word3 = 0xAAAA; o.Word4 = 0xBB;
             // The texts end in two four-digit hex numbers, the form the decoder builds from a
             // text and its language numbers.
             o.Text1.Assign("On00010001"); o.Text3.Assign("u1"); o.Text2.Assign("Off00010001");
             o.Text4.Assign("u2"); }, skBitManipulation},
        {"34 bit switch, E 2", 2, [](ScreenObject& o, ObjectTexts&) {
             o.Flag2 = 1; o.Text1.Assign("On000A000B"); o.Text2.Assign("Off00C000D0"); }, skBitManipulation},
        {"43 alarm text", 0, [](ScreenObject& o, ObjectTexts&) {
             // Param2 is written as a product, 3 x 7, as in the alarm reference record where it is
             // a line count times a size.
             o.Address = 8; o.AreaFormat = 0x10; o.Word2 = 3; o.Word1 = 4; o.Param2 = 3 * 7; o.Param1 = 9;
             o.Flag1 = 1; o.Flag3 = 1; o.Word3 = 1; }, skAlarmMessage},
    };
    for (const auto& c : cases)
        ExpectRoundTrip(c);
}

TEST(PageDecoderRoundTrip, HexadecimalParameterTexts)
{
    // These kinds keep their parameters as hexadecimal text in Text1 and Text2, split after 50
    // characters, so each row builds the whole string and cuts it at that point.
    const RoundTripCase cases[] = {
        {"2 numeric with write-back field", 1, [](ScreenObject& o, ObjectTexts&) {
             o.Address = 0x0102; o.AreaFormat = 0x21; o.Flag1 = 1; o.Flag2 = 1; o.Word3 = 0x1A; o.Param1 = -5;
             o.Param2 = 100000; o.Word1 = 0x0502; o.Word2 = 0x2301; o.Word4 = 77; o.ByteParam = 0x12;
             o.Text2.Assign("00130ABC"); o.Text4.Assign("mm"); }, skRegister},
        {"2 numeric display", 2, [](ScreenObject& o, ObjectTexts&) { o.Flag3 = 1; o.Word3 = 0x1F; }, skRegister},
        {"3 lamp, blinking", 0, [](ScreenObject& o, ObjectTexts&) {
             o.Address = 5; o.AreaFormat = 0x23; o.ByteParam = 0x09; o.Word3 = 3; o.Flag2 = 1; o.Flag3 = 1;
             o.Word4 = 20; o.Word2 = 0x1111; }, skLamp},
        {"3 lamp with texts", 0, [](ScreenObject& o, ObjectTexts&) {
             o.ByteParam = 6; o.Word3 = 2; o.Word4 = 3; o.Text1.Assign("on"); o.Text2.Assign("off"); }, skLamp},
        {"3 lamp, type 2 keeps its byte", 0, [](ScreenObject& o, ObjectTexts&) {
             o.ByteParam = 0xA2; o.Word3 = 0xA; o.Word4 = 5; }, skLamp},
        {"4 record trend with axis texts", 0, [](ScreenObject& o, ObjectTexts&) {
             const std::string t = std::string("1ABCDEF01123456789ABC") + "0FE17" + "56" +
                                   "212345610DEADBEEF0001" + "AB12340" + "300000000000000000000" + "FFFFF10" +
                                   "CAFEBABE00AA001";
             // Text1 takes the first 50 characters and Text2 the rest, the split the decoder also
             // uses.
             o.Text1.Assign(t.substr(0, 50)); o.Text2.Assign(t.substr(50));
             o.Text3.Assign("12ABCDEF0123456789AB"); o.Text4.Assign("34000001FFFFFFFF0010");
             o.ByteParam = 0x33; o.AreaFormat = 0x40; o.Word1 = 0x8005; o.Flag1 = 1; o.Flag3 = 1;
             o.Word2 = 0x1234; o.Param1 = 123456; o.Param2 = 0x00ABCD; o.Word4 = 0x0102; o.Word3 = 0x0790; },
         skLSTrend},
        {"6 state picture", 0, [](ScreenObject& o, ObjectTexts&) {
             o.Color2 = 0; o.Word3 = 0x11; o.Flag1 = 1; o.Param1 = 300; o.Param2 = 400; o.Word1 = 5; o.Word2 = 0x42;
             o.Address = 0x0800; o.AreaFormat = 3; o.Text1.Assign("0010FFABC"); o.Word4 = 1; }, skBmp},
        {"6 state picture, 20 pictures", 0, [](ScreenObject& o, ObjectTexts&) {
             o.Color2 = 0; o.AreaFormat = 20; std::string t;
             // Each picture adds three characters, "0", a hex digit and "1", so 20 pictures make
             // 60 characters; Text1 takes the first 16 entries (48 characters) and Text2 the last
             // 4.
             for (int i = 0; i < 20; ++i) t.append(1, '0').append(1, "0123456789ABCDEF"[i % 16]).append(1, '1');
             o.Text1.Assign(t.substr(0, 48)); o.Text2.Assign(t.substr(48)); o.Word4 = 1; }, skBmp},
        {"29 sample trend", 0, [](ScreenObject& o, ObjectTexts&) {
             const std::string t = std::string("1ABCDEF01123456789ABC") + "0102003" + "212345610DEADBEEF0001" +
                                   "0A0B0C" + "0" + "300000000000000000000" + "123456789ABCDEF1234561";
             o.Text1.Assign(t.substr(0, 50)); o.Text2.Assign(t.substr(50));
             o.Address = 200; o.AreaFormat = 0x01; o.Word1 = 0x0102; o.Flag2 = 1; o.Word2 = 0xFF00;
             o.Param1 = 7; o.Param2 = 0xFFFFFF; o.ByteParam = 9; o.Word4 = 0x3344; o.Word3 = 0x0150; },
         skSSTrend},
        {"30 X/Y curve", 0, [](ScreenObject& o, ObjectTexts&) {
             const std::string piece = "1ABCDEF230001000200030004";
             // Three 25-character pieces make 75 characters: two pieces in Text1 and one in Text2.
             const std::string t = piece + piece + piece;
             o.Text1.Assign(t.substr(0, 50)); o.Text2.Assign(t.substr(50));
             o.Address = 10; o.AreaFormat = 0x11; o.Word1 = 0xA0B0; o.Param1 = 0x7F; o.Param2 = 0x1234; o.Flag2 = 1;
             o.Word2 = 0x0201; o.Word3 = 0x33; }, skXYTrend},
        {"32 meter", 0, [](ScreenObject& o, ObjectTexts&) {
             o.Address = 1; o.Word1 = 2; o.Word2 = 3; o.AreaFormat = 4; o.ByteParam = 5; o.Text1.Assign("Meter");
             o.Flag1 = 1; o.Flag3 = 1; o.Param2 = 0x0C;
             o.Text2.Assign("ABCDEF12111111222222333333444444567819A0B0C0D0EF"); }, skMeter},
        {"39 slider, step mode", 0, [](ScreenObject& o, ObjectTexts&) {
             o.Text2.Assign("123456ABCDEF"); o.Address = 3; o.AreaFormat = 0x10; o.Flag3 = 1; o.Flag1 = 1;
             o.Param1 = -100; o.Param2 = 100; o.Word1 = 2; o.Word2 = 20; o.Word3 = 0x8123; o.Word4 = 4;
             o.ByteParam = 5; }, skTrackBar},
        {"44 sector gauge", 0, [](ScreenObject& o, ObjectTexts&) {
             o.Address = 1; o.AreaFormat = 0x01; o.ByteParam = 1; o.Flag1 = 1; o.Flag2 = 1; o.Param1 = 1000;
             o.Param2 = -1000; o.Word1 = 135; o.Word2 = 405; o.Word3 = 0x5014; o.Word4 = 30;
             // The 26-character string is cut to its first 25 characters before the round trip.
             o.Text2.Assign("11111122222233333312344551"); o.Text2.Assign(o.Text2.View().substr(0, 25)); },
         skFan},
    };
    for (const auto& c : cases)
        ExpectRoundTrip(c);
}

TEST(PageDecoderRoundTrip, ListSlotLayouts)
{
    // List kinds keep their items and view texts in the table block of their slot rather than in
    // the object; with a single object per row, that block belongs to slot 135.
    const RoundTripCase cases[] = {
        {"7 state text, E 0", 0, [](ScreenObject& o, ObjectTexts& t) {
             o.Address = 300; o.Flag1 = 1; o.Word3 = 0x15; o.Word2 = 0x0110; o.AreaFormat = 2; o.Word4 = 4;
             o.ByteParam = 0x10; o.Text3.Assign("t3"); o.Text4.Assign("t4");
             t.Items1 = {"Stop0001", "Run0001"}; t.Items2 = {"Halt0001", "Go0001"}; }, skDText},
        {"7 state text, E 2", 2, [](ScreenObject& o, ObjectTexts& t) {
             o.Flag1 = 1; o.Flag2 = 1; o.AreaFormat = 2; o.Param1 = 0x1234; o.Param2 = 0x2345;
             t.Items1 = {"Stop000A", "Run000B"}; t.Items2 = {"Halt000C", "Go000D"}; }, skDText},
        {"12 record-buffer list", 1, [](ScreenObject& o, ObjectTexts& t) {
             o.AreaFormat = 0x21;
             // A record-buffer list gets 52 entries, most empty; pop_back drops the last character
             // of entry 0 so its length is one less than the string written.
             t.ListTexts.assign(52, "");
             t.ListTexts[0] = "0001010030000AB00CD0102304050"; t.ListTexts[0].pop_back();
             t.ListTexts[1] = "70BCD"; t.ListTexts[2] = "Date"; t.ListTexts[3] = "Datum";
             t.ListTexts[4] = "1123456000121"; t.ListTexts[49] = "00070000";
             t.ListTexts[5] = "T1"; t.ListTexts[6] = "U1"; t.ListTexts[7] = "00011234ABCDEF001051";
             // Entries 49 to 51 sit after the column groups, one eight-digit entry per column.
             t.ListTexts[50] = "00080000";
             t.ListTexts[8] = "T2"; t.ListTexts[9] = "U2"; t.ListTexts[10] = "00020000FFFFFF0FFF01";
             t.ListTexts[51] = "00090000"; }, skBufferList},
        {"13 recipe list", 0, [](ScreenObject& o, ObjectTexts& t) {
             o.AreaFormat = 0xA;
             t.ListTexts.assign(22, "");
             t.ListTexts[0] = "000100020003450006000700089"; t.ListTexts[1] = "00FF1";
             t.ListTexts[2] = "Name"; t.ListTexts[3] = "Nm"; t.ListTexts[4] = "0010200FF0000201";
             t.ListTexts[5] = "Val"; t.ListTexts[6] = "V"; t.ListTexts[7] = "003012FF000000400";
             t.ListTexts[8] = "Time"; t.ListTexts[9] = "T"; t.ListTexts[10] = "30000FF00501";
             t.ListTexts[19] = "00000000"; t.ListTexts[20] = "00000000"; t.ListTexts[21] = "00000000"; },
         skRecipeList},
        {"14 alarm history, E 2", 2, [](ScreenObject& o, ObjectTexts& t) {
             o.AreaFormat = 0x3;
             t.ListTexts.assign(22, "");
             t.ListTexts[0] = "00010002000345000670008"; t.ListTexts[2] = "When"; t.ListTexts[3] = "W";
             t.ListTexts[4] = "112345600010"; t.ListTexts[5] = "What"; t.ListTexts[6] = "X";
             t.ListTexts[7] = "000265432100031"; t.ListTexts[8] = "Ack"; t.ListTexts[9] = "A";
             t.ListTexts[10] = "0004ABCDEF00050";
             t.ListTexts[19] = "00010002"; t.ListTexts[20] = "00030004"; t.ListTexts[21] = "00050006"; },
         skAlarmHistoryList},
        {"15 standing alarms", 0, [](ScreenObject& o, ObjectTexts& t) {
             o.AreaFormat = 0xF;
             t.ListTexts.assign(22, "");
             t.ListTexts[0] = "FFFFFFFFFFFFFFFFFFFFFFF"; t.ListTexts[4] = "000000000000";
             t.ListTexts[7] = "000000000000000"; t.ListTexts[10] = "000000000000000";
             t.ListTexts[19] = "00000000"; t.ListTexts[20] = "00000000"; t.ListTexts[21] = "00000000"; },
         skAlarmList},
        {"19 memo", 0, [](ScreenObject& o, ObjectTexts& t) {
             o.Word2 = 0x0200; o.ByteParam = 3; o.Word3 = 0x35; o.Flag1 = 1; o.Word1 = 4; o.Address = 5;
             o.AreaFormat = 6; o.Word4 = 7; o.Param1 = 0x1234; o.Param2 = 0x0F0F;
             // 75 characters split into 30-byte pieces: 30, 30 and 15.
             t.LongTexts = {std::string(75, 'm')}; }, skMemo},
        {"33 marquee, E 2", 2, [](ScreenObject& o, ObjectTexts& t) {
             o.Word2 = 9; o.Address = 10; o.AreaFormat = 11;
             // With E = 2 there are four languages; the fourth text of 300 characters fills its
             // ten 30-byte pieces exactly.
             t.LongTexts = {std::string(45, 'a'), std::string(30, 'b'), "c", std::string(300, 'd')}; },
         skGallopLamp},
        {"40 drop-down box", 0, [](ScreenObject& o, ObjectTexts& t) {
             o.Word2 = 0x1203; o.Param2 = 0x03; o.Flag1 = 1; o.Flag3 = 1; o.Word3 = 0xAB; o.Address = 600;
             o.Word4 = 1; o.ByteParam = 2; o.AreaFormat = 3; o.Param1 = 2;
             t.Items1 = {"one0001", "two0002", "three0003"}; t.Items2 = {"eins", "zwei", "drei"}; }, skDropDownBox},
        {"41 multi-state switch, 16 items", 0, [](ScreenObject& o, ObjectTexts& t) {
             // With 16 items Param1 is 0xFFFF / 2 = 32767, the same value
             // DropDownParam1ByItemCount expects for 16 and more items.
             o.Flag3 = 1; o.AreaFormat = 16; o.Param1 = 0xFFFF / 2;
             for (int i = 0; i < 16; ++i) { t.Items1.push_back(std::string("s").append(std::to_string(i))); t.Items2.push_back("x"); } },
         skMultiStateSwitch},
        {"42 multi-state display, one item", 0, [](ScreenObject& o, ObjectTexts& t) {
             o.Flag3 = 1; o.AreaFormat = 1; o.Param1 = 0; t.Items1 = {"a"}; t.Items2 = {"b"}; },
         skMultiStateDisplay},
    };
    for (const auto& c : cases)
        ExpectRoundTrip(c);

    // The memo and marquee pieces: 30 bytes each, the last holding the rest.
    ScreenObject memo = WithHead(skMemo);
    ScreenObject marquee = WithHead(skGallopLamp);
    ObjectTexts memoText, marqueeTexts;
    // 62 characters give pieces of 30, 30 and 2 in entries 1, 2 and 3.
    memoText.LongTexts = {std::string(30, 'x') + std::string(30, 'y') + "zz"};
    // Each marquee language owns ten entries: language 1 at 1 to 10, language 2 at 11 to 20,
    // language 3 at 21 to 30; 31 characters give 30 in the first entry and 1 in the next.
    marqueeTexts.LongTexts = {std::string(31, 'a'), "b", "c", "d"};
    PageBuilder page(3, 1);
    page.Add(memo, memoText).Add(marquee, marqueeTexts);
    auto model = Decode({page.Bytes()}, 3, 1);
    const ShortTextTable& t = model->ShortTexts;
    EXPECT_EQ(t[1].View(), std::string(30, 'x'));
    EXPECT_EQ(t[2].View(), std::string(30, 'y'));
    EXPECT_EQ(t[3].View(), "zz");
    // Entries are taken relative to the marquee's slot 136, whose block starts at
    // ListTextBase(136).
    const int base = ListTextBase(136);
    EXPECT_EQ(t[base + 1].View(), std::string(30, 'a'));
    EXPECT_EQ(t[base + 2].View(), "a");
    EXPECT_EQ(t[base + 11].View(), "b");
    EXPECT_EQ(t[base + 21].View(), "c");
    EXPECT_TRUE(t[base + 31].empty()) << "language 4 is absent with E = 1";
}

// --- Reference records assembled by hand ----------------------------------------------------------------

TEST(PageDecoderReference, Kind2NumericEntry)
{
    const Bytes body{0x10, 0x00, 0x20, 0x00, 0x64, 0x00, 0x1E, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00,
                     0x90, 0x01, 0x01, 0x0B, 0xE8, 0x03, 0x00, 0x00, 0x18, 0xFC, 0xFF, 0xFF, 0x05, 0x01,
                     0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x1F, 0x23, 0x01, 0x02, 'k', 'g'};
    // No extra languages, so the body holds no language numbers.
    PageBuilder page(1);
    page.AddRaw(2, body);
    auto model = Decode({page.Bytes()}, 1);
    // Every field the record sets is listed, and the rest must stay at their defaults, since
    // Differences compares all of them.
    ScreenObject expected;
    expected.Kind = 2;
    expected.Left = 16; expected.Top = 32; expected.Width = 100; expected.Height = 30;
    expected.Color1 = 0x0000FF; expected.Color2 = 0x00FF00;
    expected.Address = 400; expected.AreaFormat = 1;
    expected.Flag1 = 1; expected.Flag2 = 1; expected.Flag3 = 0; expected.Word3 = 1;
    expected.Param1 = 1000; expected.Param2 = -1000;
    expected.Word1 = 0x0501;   // stored high byte first: 5 digits, 1 decimal
    expected.Word2 = 0x0200; expected.Word4 = 0; expected.ByteParam = 0;
    expected.Text2.Assign("001F0123");
    expected.Text4.Assign("kg");
    EXPECT_EQ(Differences(model->Objects[0], expected), "");
}

TEST(PageDecoderReference, Kind4RecordTrend)
{
    const Bytes body{
        0x00, 0x00, 0x00, 0x00, 0x40, 0x01, 0xF0, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, // Head
        0x05, 0x01,                                                   // ByteParam (low byte kept)
        0x12,                                                         // AreaFormat
        0x00, 0x0A,                                                   // Word1, high byte first
        0x03, 0x1E, 0x02, 0x00,                                       // P2 = 03 1E 2
        0x64, 0x10, 0x27,                                             // P5 = 64 2710 0
        0x01, 0xFF, 0xFF, 0x0C,                                       // P7 = 1 FFFF 0C
        0x0B,                                                         // flags
        0x12, 0x34,                                                   // Word2, high byte first
        0x00, 0x00, 0x01, 0x00,                                       // Param1
        0x10, 0x00, 0x00,                                             // Param2
        0xAA,                                                         // skipped
        0x78, 0x56, 0x34, 0x12,                                       // P8 = 12345678
        0x03, 0x00,                                                   // Word4
        0x02,                                                         // Word3 = 2 x 256
        0x01, 0x00, 0x00,                                             // P8 += 000001, then "1"
        0x04,                                                         // Word3 += 4 x 16
        0x01, 0xFF, 0x00, 0x00, 0x02, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x64, 0x00, // C1
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // C2
        0x01, 0x00, 0xFF, 0x00, 0x01, 0x01, 0x10, 0x27, 0x00, 0x00, 0x0A, 0x00, // C3
    };
    // Guards the byte count, so a mistyped row shows up here and not as shifted fields below.
    ASSERT_EQ(body.size(), 88u);
    PageBuilder page(1);
    page.AddRaw(4, body);
    auto model = Decode({page.Bytes()}, 1);
    const ScreenObject& o = model->Objects[0];
    // The expected parameter text is 99 characters; Text1 holds the first 50 and Text2 the
    // remaining 49.
    const std::string text = std::string("10000FF200000000A0064") + "031E2" + "00" + "000000000000000000000" +
                             "6427100" + "100FF001100002710000A" + "1FFFF0C" + "123456780000011";
    ASSERT_EQ(text.size(), 99u);
    EXPECT_EQ(o.Text1.View(), text.substr(0, 50));
    EXPECT_EQ(o.Text2.View(), text.substr(50));
    EXPECT_EQ(o.Width, 320);
    EXPECT_EQ(o.Height, 240);
    EXPECT_EQ(o.Color1, 0xFFFFFFu);
    EXPECT_EQ(o.ByteParam, 0x05);
    EXPECT_EQ(o.AreaFormat, 0x12);
    EXPECT_EQ(o.Word1, 0x000A);
    EXPECT_EQ(o.Flag1, 1);
    EXPECT_EQ(o.Flag2, 0);
    EXPECT_EQ(o.Flag3, 1);
    EXPECT_EQ(o.Word2, 0x1234);
    EXPECT_EQ(o.Param1, 65536);
    EXPECT_EQ(o.Param2, 16);
    EXPECT_EQ(o.Word4, 3);
    // From the two pieces named in the body: 2 x 256 + 4 x 16 = 512 + 64 = 576 = 0x240.
    EXPECT_EQ(o.Word3, 0x240);
    // The trend record sets no Text3 or Text4, so both stay empty.
    EXPECT_TRUE(o.Text3.empty());
    EXPECT_TRUE(o.Text4.empty());
}

TEST(PageDecoderReference, Kind7StateTextWithOneExtraLanguage)
{
    const Bytes body{0x0A, 0x00, 0x14, 0x00, 0x50, 0x00, 0x1E, 0x00, 0xC0, 0xC0, 0xC0, 0x00, 0x00, 0xFF,
                     0x2C, 0x01, 0x05, 0x00, 0x01, 0x02,
                     0x00, 0x03, 'O', 'f', 'f', 0x00, 0x02, 'O', 'n',
                     0x00, 0x03, 'A', 'u', 's', 0x00, 0x03, 'E', 'i', 'n',
                     0x0A, 0x00, 0x0B, 0x00,   // language-3 numbers of the two block-1 items
                     0x07, 0x00, 0x10, 0x01, 'x', 0x00, 0x34, 0x12};
    // One extra language: each block-1 item carries one stored language number after the item
    // texts.
    PageBuilder page(2, 1);
    page.AddRaw(7, body);
    auto model = Decode({page.Bytes()}, 2, 1);
    // State texts are list kinds, so the object lands in slot 135.
    const ScreenObject& o = model->Objects[135];
    EXPECT_EQ(o.Kind, 7);
    EXPECT_EQ(o.Left, 10);
    EXPECT_EQ(o.Color2, 0xFF0000u);
    EXPECT_EQ(o.Address, 300);
    EXPECT_EQ(o.Flag1, 1);
    EXPECT_EQ(o.Flag2, 0);
    EXPECT_EQ(o.Word3, 1);
    EXPECT_EQ(o.Word2, 0x0100);
    EXPECT_EQ(o.AreaFormat, 2);
    EXPECT_EQ(o.Word4, 7);
    EXPECT_EQ(o.ByteParam, 0x10);
    EXPECT_EQ(o.Text3.View(), "x");
    EXPECT_EQ(o.Text4.View(), "");
    EXPECT_EQ(o.Param1, 0x1234);
    EXPECT_EQ(o.Param2, 0);
    const ShortTextTable& t = model->ShortTexts;
    // Block-1 items end with their stored language number as four hex digits (0x000A gives
    // "000A"); block-2 items, which have none stored, end in "0001".
    EXPECT_EQ(t[1].View(), "Off000A");
    EXPECT_EQ(t[2].View(), "On000B");
    EXPECT_EQ(t[101].View(), "Aus0001");
    EXPECT_EQ(t[102].View(), "Ein0001");
    // Only two items were written, so the entry after them stays empty.
    EXPECT_TRUE(t[3].empty());
    // Slot 0 stays unused, because the only record on the page is a list kind.
    EXPECT_TRUE(model->Objects[0].Kind == 0);
}

TEST(PageDecoderReference, Kind12RecordBufferList)
{
    const Bytes body{0x00, 0x00, 0x00, 0x00, 0x20, 0x03, 0x90, 0x01, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00,
                     0x01, 0x00, 0x00, 0x01, 0x03, 0xA7, 0x0F, 0xC8,   // s0 first part
                     0x21,                                           // AreaFormat
                     0xE8, 0x03, 0x01, 0x10, 0x00,                   // s0 += 03E8 1 0010
                     0x02, 0x34, 0x12,                               // s1
                     0x01, 0x04, 'T', 'i', 'm', 'e', 0x04, 'Z', 'e', 'i', 't',
                     0x01, 0x00, 0x00, 0xFF, 0x50, 0x00, 0x00,       // s4
                     0x01,                                           // one column
                     0x02, 'V', '1', 0x02, 'W', '1',
                     0x64, 0x00, 0x01, 0x00, 0x02, 0x03, 0x00, 0x80, 0x00, 0x3C, 0x00, 0x01};
    // No extra languages for this list record.
    PageBuilder page(3);
    page.AddRaw(12, body);
    auto model = Decode({page.Bytes()}, 3);
    const ScreenObject& o = model->Objects[135];
    EXPECT_EQ(o.Kind, 12);
    EXPECT_EQ(o.Width, 800);
    EXPECT_EQ(o.Height, 400);
    EXPECT_EQ(o.AreaFormat, 0x21);
    const ShortTextTable& t = model->ShortTexts;
    // Entry 1 is built from the first part of s0 and the part read after AreaFormat, as the body
    // comments mark.
    EXPECT_EQ(t[1].View(), "0001010030000" "7F00C8" "03E810010");
    EXPECT_EQ(t[2].View(), "21234");
    EXPECT_EQ(t[3].View(), "Time");
    EXPECT_EQ(t[4].View(), "Zeit");
    EXPECT_EQ(t[5].View(), "1FF0000005001");
    EXPECT_EQ(t[6].View(), "V1");
    EXPECT_EQ(t[7].View(), "W1");
    EXPECT_EQ(t[8].View(), "00641023008000003C11");
    // With one column, entries 50 and 51 read as eight zeros while entry 52 and entry 9 stay
    // empty.
    EXPECT_EQ(t[50].View(), "00000000");
    EXPECT_EQ(t[51].View(), "00000000");
    EXPECT_TRUE(t[9].empty());
    EXPECT_TRUE(t[52].empty());
}

TEST(PageDecoderReference, Kind40DropDownBox)
{
    Bytes body{0x05, 0x00, 0x06, 0x00, 0x78, 0x00, 0x20, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00,
               0x80, 0x00, 0x05, 0x03, 0x58, 0x02, 0x00, 0x00, 0x00, 0x04};
    // Each item is written as a zero byte, its length 5 and its five characters: four items for
    // block 1, then four for block 2.
    for (const char* item : {"A0001", "B0002", "C0003", "D0004", "a0001", "b0002", "c0003", "d0004"}) {
        body.push_back(0x00);
        body.push_back(5);
        body.insert(body.end(), item, item + 5);
    }
    PageBuilder page(4);
    page.AddRaw(40, body);
    auto model = Decode({page.Bytes()}, 4);
    const ScreenObject& o = model->Objects[135];
    EXPECT_EQ(o.Kind, 40);
    EXPECT_EQ(o.Word2, 0x0080);
    // Param2 takes the same value as Word2 here.
    EXPECT_EQ(o.Param2, 0x80);
    EXPECT_EQ(o.Flag1, 1);
    EXPECT_EQ(o.Flag2, 0);
    EXPECT_EQ(o.Flag3, 1);
    EXPECT_EQ(o.Word3, 3);
    EXPECT_EQ(o.Address, 600);
    EXPECT_EQ(o.AreaFormat, 4);
    EXPECT_EQ(o.Param1, 4);   // (1 shl 3) div 2
    const ShortTextTable& t = model->ShortTexts;
    EXPECT_EQ(t[1].View(), "A0001");
    EXPECT_EQ(t[4].View(), "D0004");
    EXPECT_EQ(t[101].View(), "a0001");
    EXPECT_EQ(t[104].View(), "d0004");
}

// Param1 of a drop-down box follows its item count n in AreaFormat when Flag3 is set: (1 << (n -
// 1)) / 2 for n below 16, so n = 3 gives 4 / 2 = 2 and n = 15 gives 8192; 32767 from 16 items on;
// 0 for one item, for none, and whenever Flag3 is clear.
TEST(PageDecoderReference, DropDownParam1ByItemCount)
{
    struct Case {
        int n;
        bool flag3;
        int param1;
    };
    for (const Case c : {Case{3, true, 2}, Case{1, true, 0}, Case{15, true, 8192}, Case{16, true, 32767},
                         Case{40, true, 32767}, Case{0, true, 0}, Case{3, false, 0}}) {
        // Each count gets a fresh page, so the box always decodes into slot 135.
        ScreenObject o = WithHead(skDropDownBox);
        o.AreaFormat = static_cast<std::uint8_t>(c.n);
        o.Flag3 = c.flag3;
        PageBuilder page(1);
        page.Add(o);
        auto model = Decode({page.Bytes()}, 1);
        EXPECT_EQ(model->Objects[135].Param1, c.param1) << "n = " << c.n;
    }
}

// --- One hand-assembled record per kind --------------------------------------------------------------------

// Left 10, Top 20, Width 100, Height 40, then the colours 0x112233 and 0x445566 (Head), or the other way round
// (Head21).
const Bytes kHead{0x0A, 0x00, 0x14, 0x00, 0x64, 0x00, 0x28, 0x00, 0x33, 0x22, 0x11, 0x66, 0x55, 0x44};
// The same position with the two colours swapped, for the figure kinds whose record order puts the
// second colour first.
const Bytes kHead21{0x0A, 0x00, 0x14, 0x00, 0x64, 0x00, 0x28, 0x00, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
// Position only, for kinds whose records carry at most one colour or none.
const Bytes kPosition{0x0A, 0x00, 0x14, 0x00, 0x64, 0x00, 0x28, 0x00};

// Sets the object fields that match the position bytes in kHead, kHead21 and kPosition.
void Position(ScreenObject& o)
{
    o.Left = 10;
    o.Top = 20;
    o.Width = 100;
    o.Height = 40;
}

// The object fields of kHead; kHead21 decodes to these same fields with its colours in the other
// byte order.
void Head(ScreenObject& o)
{
    Position(o);
    o.Color1 = 0x112233;
    o.Color2 = 0x445566;
}

// One hand-assembled record shared by the kinds listed, the expected fields and any expected table
// entries of slot 135.
struct ReferenceCase {
    std::vector<int> kinds;              // kinds sharing the layout
    int e;
    Bytes body;                          // the record after its kind byte, from the record table
    std::function<void(ScreenObject&)> fields;
    std::vector<std::pair<int, std::string>> entries = {};   // short text table entries of the list slot 135
    // False where writing the decoded object does not give back the same bytes; the round trip
    // through the writer is then skipped.
    bool writerReproduces = true;
};

// What the writer needs to write a decoded object again: its items and texts, read back from the table.
ObjectTexts TextsOf(const ShortTextTable& t, int kind, int itemCount)
{
    // Rebuilds the writer's text input from the decoded table, so a decoded object can be written
    // again; itemCount is only used for item kinds.
    ObjectTexts texts;
    auto entry = [&t](int k) { return std::string(t[k].View()); };
    switch (kind) {
    // Item kinds: block-1 item i at entry i, block-2 item i at entry 100 + i.
    case skDText: case skDropDownBox: case skMultiStateSwitch: case skMultiStateDisplay:
        for (int i = 1; i <= itemCount; ++i) {
            texts.Items1.push_back(entry(i));
            texts.Items2.push_back(entry(100 + i));
        }
        break;
    case skBufferList: case skRecipeList: case skAlarmHistoryList: case skAlarmList:
        // A record-buffer list reads 66 entries, the other list views 25.
        for (int k = 1; k <= (kind == skBufferList ? 66 : 25); ++k)
            texts.ListTexts.push_back(entry(k));
        break;
    case skMemo: case skGallopLamp:
        // A memo has one language of 200 pieces; a marquee has four languages of ten pieces each,
        // language l at entries 10 l + 1 to 10 l + 10. Pieces are joined back, and empty entries
        // add nothing.
        for (int language = 0; language < (kind == skMemo ? 1 : 4); ++language) {
            std::string text;
            for (int k = 1; k <= (kind == skMemo ? 200 : 10); ++k)
                text += entry(10 * language + k);
            texts.LongTexts.push_back(text);
        }
        break;
    default:
        break;
    }
    return texts;
}

std::vector<ReferenceCase> ReferenceCases()
{
    // The first 21 characters of the sample trend's expected text, kept apart so the expected text
    // below can be assembled from pieces.
    const std::string c1Trend = "10000FF2300000000000A";
    return {
        {{skText}, 2,
         Cat({kHead, {0x34, 0x12, 0x05, 0xC8, 0x00, 0x13, 0x01, 0x02, 0x03, 0xFF, 0xFF, 0x00, 0x02, 'O', 'K', 0x01, 'J',
                      0x05, 0x00, 0x06, 0x00}}),
         [](ScreenObject& o) {
             Head(o);
             o.Word2 = 0x1234; o.Word3 = 1; o.Flag2 = 0; o.Flag3 = 1;
             o.Address = 200; o.AreaFormat = 0x13; o.Param1 = 0x030201; o.Param2 = 0xFFFF;
             o.Text1.Assign("OK"); o.Text2.Assign("J"); o.Word1 = 5; o.Word4 = 6;
         }},
        // A blinking lamp: the style keeps its low nibble, the period in 500 ms steps becomes 100 ms ticks.
        {{skLamp}, 0,
         Cat({kHead, {0x10, 0x00, 0x23, 0x3C, 0x07, 0x22, 0x00, 0x01, 'a', 0x01, 'b'}}),
         [](ScreenObject& o) {
             Head(o);
             o.Address = 16; o.AreaFormat = 0x23; o.ByteParam = 0x0C; o.Word3 = 3; o.Flag2 = 1;
             o.Word2 = 0x22; o.Text1.Assign("a"); o.Text2.Assign("b"); o.Flag3 = 1; o.Word4 = 15;
         }},
        // Style 2 keeps its whole byte and never blinks.
        {{skLamp}, 0, Cat({kHead, {0x10, 0x00, 0x23, 0x52, 0x04}}),
         [](ScreenObject& o) {
             Head(o);
             o.Address = 16; o.AreaFormat = 0x23; o.ByteParam = 0x52; o.Word3 = 5; o.Flag2 = 0; o.Word4 = 2;
         }},
        {{skVirgate}, 0,
         Cat({kHead, {0x2C, 0x01, 0x01, 0x00, 0x03, 0x10, 0x27, 0x00, 0x00, 0xF6, 0xFF, 0xFF, 0xFF, 0x03, 0x05, 0x00,
                      0x07, 0x00}}),
         [](ScreenObject& o) {
             Head(o);
             o.Address = 300; o.AreaFormat = 1; o.Word2 = 0x0300; o.Param1 = 10000; o.Param2 = -10;
             o.Flag1 = 1; o.Flag3 = 1; o.Flag2 = 0; o.Word1 = 5; o.Word3 = 7;
         }},
        {{skBmp}, 0,
         Cat({kPosition, {0x33, 0x22, 0x11, 0x1D, 0x64, 0x00, 0xC8, 0x00, 0x01, 0x00, 0x30, 0x0A, 0x00, 0x03, 0x01,
                          0x00, 0xFF, 0x00, 0x34, 0x02}}),
         [](ScreenObject& o) {
             Position(o);
             o.Color1 = 0x112233; o.Word3 = 0x11; o.Flag1 = 1; o.Flag2 = 1; o.Param1 = 100; o.Param2 = 200;
             o.Word1 = 1; o.Word2 = 0x30; o.Address = 10; o.AreaFormat = 3; o.Text1.Assign("0010FF234");
             o.Word4 = 1;
         }},
        // A button working on a block: the high words of Param1 and Param2 follow.
        {{skFunKey}, 1,
         Cat({kHead, {0x01, 0x00, 0x10, 0x05, 0x02, 0x34, 0x12, 0x20, 0x02, 0x00, 0x03, 0x00, 0x01, 0x02, 'G', 'o',
                      0x00, 0x09, 0x00}}),
         [](ScreenObject& o) {
             Head(o);
             o.Word2 = 1; o.Word3 = 0x10; o.Word4 = 2; o.AreaFormat = 0x20; o.Param1 = 0x21234; o.Param2 = 0x30005;
             o.Flag3 = 1; o.Text1.Assign("Go"); o.Address = 9;
         }},
        {{skChText, skMonogram}, 0,
         Cat({kHead, {0x64, 0x00, 0x0A, 0x0D, 0x00, 0x01, 0x08, 0x00, 0x11}}),
         [](ScreenObject& o) {
             Head(o);
             o.Address = 100; o.AreaFormat = 10; o.Flag1 = 1; o.Word3 = 3; o.Word2 = 0x0100; o.Word4 = 8;
             o.ByteParam = 0x11;
         }},
        {{skDate, skTime}, 0, Cat({kHead, {0x02, 0x0B, 0x00, 0x02}}),
         [](ScreenObject& o) {
             Head(o);
             o.AreaFormat = 2; o.Flag1 = 1; o.Flag2 = 1; o.Word3 = 2; o.Word2 = 0x0200;
         }},
        {{skRecipeList}, 0,
         Cat({kHead,
              {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x5A, 0x10, 0x00, 0x20, 0x00, 0x30, 0x00, 0x01,   // s0
               0xFF, 0x00, 0x02,                                                                     // s1
               0x02, 'N', 'o', 0x02, 'N', 'r', 0x05, 0x00, 0x01, 0x00, 0x00, 0xFF, 0x64, 0x00, 0x03,  // group 1
               0x01, 'A', 0x01, 'B', 0x06, 0x00, 0x0C, 0x00, 0xFF, 0x00, 0x0A, 0x00, 0x01,           // group 2
               0x00, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x00}}),                            // group 3
         [](ScreenObject& o) {
             Head(o);
             o.AreaFormat = 5;
         },
         {{1, "0001000200034A0010002000301"}, {2, "00FF2"}, {3, "No"}, {4, "Nr"}, {5, "00051FF000000643"},
          {6, "A"}, {7, "B"}, {8, "00060C00FF00000A1"}, {9, ""}, {10, ""}, {11, "2FFFFFF01000"},
          {20, "00000000"}, {21, "00000000"}, {22, "00000000"}, {12, ""}}},
        {{skAlarmHistoryList, skAlarmList}, 0,
         Cat({kHead,
              {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x21, 0x0A, 0x00, 0x01, 0x0B, 0x00,   // s0
               0x02, 'T', 'm', 0x02, 'Z', 't', 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x02,     // group 1
               0x01, 'M', 0x01, 'N', 0x02, 0x00, 0xFF, 0x00, 0x00, 0x20, 0x00, 0x03,         // group 2
               0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0xFF, 0x30, 0x00, 0x04}}),                // group 3
         [](ScreenObject& o) {
             Head(o);
             o.AreaFormat = 2;
         },
         {{1, "00010002000341000A1000B"}, {2, ""}, {3, "Tm"}, {4, "Zt"}, {5, "100000000102"}, {6, "M"}, {7, "N"},
          {8, "00020000FF00203"}, {11, "0003FF000000304"}, {20, "00000000"}, {21, "00000000"}, {22, "00000000"}}},
        // Moving blocks: the speed byte 3 becomes (3 + 1) x 5 ticks a step.
        {{skFlowBlock}, 0,
         Cat({kHead, {0x03, 0x40, 0x00, 0x05, 0x03, 0x07, 0x00, 0x03, 0x02, 0x01, 'x', 0x00, 0x09}}),
         [](ScreenObject& o) {
             Head(o);
             o.Word1 = 3; o.Address = 0x40; o.AreaFormat = 5; o.Flag1 = 1; o.Flag2 = 1; o.Word2 = 7;
             o.ByteParam = 20; o.Word3 = 2; o.Text2.Assign("x"); o.Word4 = 9;
         }},
        {{skKind17}, 0, {0x44, 0x01, 0x02, 0x01, 0x31, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00},
         [](ScreenObject& o) {
             o.ByteParam = 0x44; o.Flag1 = 1; o.Address = 0x0102; o.AreaFormat = 0x31;
             o.Word1 = 1; o.Word2 = 2; o.Word3 = 3; o.Word4 = 4;
         }},
        {{skGif}, 0, {0x05, 0x00, 0x06, 0x00, 0x07, 0x80, 0x12, 0x08, 0x00, 0x03},
         [](ScreenObject& o) {
             o.Left = 5; o.Top = 6; o.Address = 7; o.Flag1 = 1; o.AreaFormat = 0x12; o.Word2 = 8; o.Flag2 = 0;
             o.Word4 = 3;
         }},
        // A memo's start text of 35 characters fills two entries of its block.
        {{skMemo}, 0,
         Cat({kHead, {0x00, 0x02, 0x01, 0x05, 0x0C, 0x00, 0x50, 0x00, 0x03, 0x01, 0x00, 0x10, 0x00, 0x20, 0x00, 0x23,
                      0x00},
              BytesOf("abcdefghijklmnopqrstuvwxyz012345678")}),
         [](ScreenObject& o) {
             Head(o);
             o.Word2 = 0x0200; o.ByteParam = 1; o.Word3 = 5; o.Flag1 = 1; o.Word1 = 12; o.Address = 0x50;
             o.AreaFormat = 3; o.Word4 = 1; o.Param1 = 0x10; o.Param2 = 0x20;
         },
         {{1, "abcdefghijklmnopqrstuvwxyz0123"}, {2, "45678"}, {3, ""}}},
        // Figures: Word3 bit 0 is 1 while flags bit 3 is clear.
        {{skDrawPicture20, skDrawPicture21, skDrawPicture22, skDrawPicture28}, 0,
         Cat({kHead21, {0x21, 0x35, 0x0A, 0x00, 0x0B, 0x00, 0x0C, 0x00}}),
         [](ScreenObject& o) {
             Head(o);
             o.AreaFormat = 0x21; o.Flag1 = 1; o.Flag2 = 0; o.Flag3 = 1; o.Word3 = 0x31;
             o.Param1 = 10; o.Param2 = 11; o.Address = 12;
         }},
        {{skDrawPicture23}, 0, Cat({kHead21, {0x42, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00}}),
         [](ScreenObject& o) {
             Head(o);
             o.AreaFormat = 5; o.Flag2 = 1; o.Word3 = 0x40; o.Param1 = 1; o.Param2 = 2; o.Address = 3;
         }},
        {{skDrawPicture24}, 0, Cat({kHead21, {0x42, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00}}),
         [](ScreenObject& o) {
             Head(o);
             o.AreaFormat = 6; o.Flag2 = 1; o.Word3 = 0x40; o.Param1 = 1; o.Param2 = 2; o.Address = 3;
         }},
        {{skDrawPicture25}, 0, Cat({kPosition, {0x66, 0x55, 0x44, 0x07, 0x08, 0x09, 0x01}}),
         [](ScreenObject& o) {
             Position(o);
             o.Color2 = 0x445566; o.Address = 7; o.AreaFormat = 8; o.Word1 = 9; o.Word3 = 0;
         }},
        {{skDrawPicture26}, 0, Cat({kHead21, {0x02, 0x08, 0x05, 0x00, 0x06, 0x00, 0x07, 0x00}}),
         [](ScreenObject& o) {
             Head(o);
             o.ByteParam = 2; o.Word3 = 0; o.Param1 = 5; o.Param2 = 6; o.Address = 7;
         }},
        {{skLine}, 0, Cat({kPosition, {0x66, 0x55, 0x44, 0x03}}),
         [](ScreenObject& o) {
             Position(o);
             o.Color2 = 0x445566; o.Word2 = 3;
         }},
        {{skSSTrend}, 0,
         Cat({kHead,
              {0x00, 0x01, 0x01, 0x00, 0x05,                      // Address, AreaFormat, Word1 high byte first
               0x0A, 0x0B, 0x0C, 0x00,                            // A = 0A 0B 00C
               0x14, 0xE8, 0x03,                                  // B = 14 03E8
               0x01, 0x10, 0x00, 0x20,                            // C = 1 0010 20
               0x0F,                                              // flags
               0x12, 0x34, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x03,
               0x78, 0x56, 0x34, 0x12, 0x04, 0x00, 0x01, 0x06, 0x00, 0x00, 0x02,
               0x01, 0xFF, 0x00, 0x00, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00,    // C1
               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,    // C2
               0x02, 0x00, 0xFF, 0x00, 0x01, 0x00, 0x10, 0x27, 0x00, 0x00, 0x05, 0x00}}), // C3
         [c1Trend](ScreenObject& o) {
             Head(o);
             o.Address = 256; o.AreaFormat = 1; o.Word1 = 5; o.Flag1 = 1; o.Flag2 = 1; o.Flag3 = 1;
             o.Word2 = 0x1234; o.Param1 = 1; o.Param2 = 2; o.ByteParam = 3; o.Word4 = 4; o.Word3 = 0x120;
             const std::string text = c1Trend + "0A0B00C" + std::string(21, '0') + "1403E8" + "0" +
                                      "200FF0010000027100005" + "1001020" + "12345678" + "000006" + "1";
             o.Text1.Assign(std::string_view(text).substr(0, 50));
             o.Text2.Assign(std::string_view(text).substr(50));
         }},
        {{skXYTrend}, 0,
         Cat({kHead,
              {0x20, 0x00, 0x02, 0x00, 0x03, 0x0A, 0x64, 0x00, 0x01, 0x30, 0x00, 0x04,
               0x01, 0xFF, 0x00, 0x00, 0x02, 0x03, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00,
               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
               0x01, 0x00, 0xFF, 0x00, 0x01, 0x01, 0x10, 0x00, 0x20, 0x00, 0x30, 0x00, 0x40, 0x00}}),
         [](ScreenObject& o) {
             Head(o);
             o.Address = 0x20; o.AreaFormat = 2; o.Word1 = 3; o.Param1 = 10; o.Param2 = 100; o.Flag2 = 1;
             o.Word2 = 0x30; o.Word3 = 4;
             // Text1 is 25 characters of data padded with 25 zeros to 50; Text2 holds the rest.
             o.Text1.Assign(std::string("10000FF230001000200030004") + std::string(25, '0'));
             o.Text2.Assign("100FF00110010002000300040");
         }},
        {{skMeter}, 0,
         Cat({kHead, {0x00, 0x00, 0xFF, 0x10, 0x00, 0x64, 0x00, 0x00, 0x01, 0x01, 0x02, 0x02, 'b', 'a', 0x2D,
                      0x0A, 0x11, 0x22, 0x33, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03, 0x05, 0x06,
                      0x07, 0x98, 0x34, 0x12, 0x00, 0x01}}),
         [](ScreenObject& o) {
             Head(o);
             o.Address = 0x10; o.Word1 = 100; o.Word2 = 0x0100; o.AreaFormat = 1; o.ByteParam = 2;
             o.Text1.Assign("ba"); o.Flag1 = 1; o.Flag2 = 0; o.Flag3 = 1; o.Param2 = 2;
             o.Text2.Assign("FF0000" "0A332211000000FFFFFF0302010506" "1" "7" "8" "1234" "0100" "9");
         }},
        // A marquee with one extra language: the texts of languages 1, 2 and 3 from entries 1, 11 and 21.
        {{skGallopLamp}, 1,
         Cat({kHead, {0x00, 0x01, 0x05, 0x00, 0x01, 0x03, 0x00, 'o', 'n', 'e', 0x00, 0x00, 0x20, 0x00},
              BytesOf("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345")}),
         [](ScreenObject& o) {
             Head(o);
             // The record's start text lands in entry 1 for language 1, and the 32 characters
             // after it land in entries 21 and 22 (30 and 2) for language 3; language 2 stays
             // empty.
             o.Word2 = 0x0100; o.Address = 5; o.AreaFormat = 1;
         },
         {{1, "one"}, {2, ""}, {11, ""}, {21, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"}, {22, "45"}, {23, ""}}},
        {{skBitManipulation}, 1,
         Cat({kHead, {0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x11, 0x0C, 0x00, 0x00, 0x02, 0x39, 0x0E, 0x00, 0x05,
                      0x02, 'O', 'n', 0x01, 'a', 0x0A, 0x00, 0x03, 'O', 'f', 'f', 0x00, 0x0B, 0x00}}),
         [](ScreenObject& o) {
             Head(o);
             o.Param1 = 1; o.Param2 = 2; o.AreaFormat = 0x11; o.Address = 12; o.Word2 = 0x0200; o.Flag1 = 1;
             o.ByteParam = 1; o.Word1 = 3; o.Word3 = 14; o.Word4 = 5;
             o.Text1.Assign("On000A0001"); o.Text3.Assign("a"); o.Text2.Assign("Off000B0001");
         }},
        {{skGrid}, 0, Cat({kHead, {0x04, 0x05, 0x01, 0x00, 0x80, 0x80, 0x80, 0x00, 0x02}}),
         [](ScreenObject& o) {
             Head(o);
             o.Address = 4; o.AreaFormat = 5; o.Word2 = 1; o.Param1 = 0x808080; o.Word3 = 2;
         }},
        {{skDrawLED}, 0, Cat({kHead, {0x00, 0x00, 0xFF, 0x00, 0x01, 0x14, 0x00, 0x05, 0x01, 0x30, 0x02, 0x01}}),
         [](ScreenObject& o) {
             Head(o);
             o.Param1 = 0xFF0000; o.AreaFormat = 1; o.Address = 0x14; o.Word1 = 0x0105; o.Word2 = 0x30; o.Word4 = 2;
             o.Flag2 = 1;
         }},
        {{skHand}, 0,
         Cat({kHead, {0x01, 0x00, 0x15, 0x00, 0x00, 0x00, 0xE8, 0x03, 0x5A, 0x00, 0x0E, 0x01, 0x03, 0x04, 0x01}}),
         [](ScreenObject& o) {
             Head(o);
             o.Flag2 = 1; o.Address = 0x15; o.Param2 = 1000; o.Word1 = 90; o.Word2 = 0x010E; o.Word3 = 3;
             o.Word4 = 4; o.ByteParam = 1;
         }},
        {{skStaticText}, 0, Cat({kPosition, {0x33, 0x22, 0x11, 0x07, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}}),
         [](ScreenObject& o) {
             Position(o);
             o.Color1 = 0x112233; o.Word4 = 7; o.ByteParam = 1; o.Param1 = 0x030201; o.Param2 = 0x060504;
         }},
        // A slider whose flags bit 3 sets Word3's bit 15 (the writer keeps that bit in the word itself).
        {{skTrackBar}, 0,
         Cat({kHead, {0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x20, 0x00, 0x01, 0x0D, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00,
                      0x00, 0x00, 0x05, 0x06, 0x07, 0x00, 0x08, 0x00, 0x01}}),
         [](ScreenObject& o) {
             Head(o);
             o.Text2.Assign("0000FFFF0000"); o.Address = 0x20; o.AreaFormat = 1; o.Flag3 = 1; o.Flag1 = 1;
             o.Param1 = 100; o.Word1 = 5; o.Word2 = 6; o.Word3 = 0x8007; o.Word4 = 8; o.ByteParam = 1;
         },
         {}, false},
        {{skMultiStateSwitch, skMultiStateDisplay}, 0,
         Cat({kHead, {0x05, 0x00, 0x02, 0x02, 0x30, 0x00, 0x31, 0x00, 0x01, 0x02}, {0x00, 0x05},
              BytesOf("X0001"), {0x00, 0x05}, BytesOf("Y0002"), {0x00, 0x05}, BytesOf("x0001"), {0x00, 0x05}, BytesOf("y0002")}),
         [](ScreenObject& o) {
             Head(o);
             o.Word2 = 5; o.Param2 = 5; o.Flag2 = 1; o.Word3 = 2; o.Address = 0x30; o.Word4 = 0x31;
             o.ByteParam = 1; o.AreaFormat = 2;
         },
         {{1, "X0001"}, {2, "Y0002"}, {3, ""}, {101, "x0001"}, {102, "y0002"}}},
        // The alarm line: m = 0x6123, its line height (2 + 1) x entry 1 of the second size table.
        {{skAlarmMessage}, 0, Cat({kHead, {0x40, 0x00, 0x00, 0x23, 0x61, 0x0C, 0x00}}),
         [](ScreenObject& o) {
             Head(o);
             // Param2 comes from kFixedSecondSizes, so this expectation follows that table rather
             // than a fixed number.
             o.Address = 0x40; o.Word2 = 6; o.Word1 = 1; o.Param2 = 3 * kFixedSecondSizes[1]; o.Param1 = 3;
             o.Flag3 = 1; o.Word3 = 1;
         }},
        {{skFan}, 0,
         Cat({kHead, {0x10, 0x00, 0x01, 0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02,
                      0x00, 0x03, 0x00, 0x04, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x01,
                      0x02, 0x03, 0x10, 0x20}}),
         [](ScreenObject& o) {
             Head(o);
             o.Address = 0x10; o.AreaFormat = 1; o.ByteParam = 2; o.Flag1 = 1; o.Flag3 = 1; o.Param2 = 100;
             o.Word1 = 1; o.Word2 = 2; o.Word3 = 3; o.Word4 = 4;
             o.Text2.Assign("0000FF" "00FF00" "FF0000" "1" "2" "3" "10" "20");
         }},
        // A sound repeating every 5 s: the record's seconds become 100 ms ticks.
        {{skSound}, 0, {0x50, 0x00, 0x03, 0x01, 0x05, 0x00, 0x02, 0x00},
         [](ScreenObject& o) {
             // Word2 is in 100 ms ticks: 5 seconds become 50.
             o.Address = 0x50; o.AreaFormat = 3; o.Flag3 = 1; o.Word2 = 50; o.Word4 = 2;
         }},
        {{skQRCode}, 0, Cat({kPosition, {0x60, 0x00, 0x00, 0x01, 0x14, 0x00}}),
         [](ScreenObject& o) {
             Position(o);
             o.Address = 0x60; o.ByteParam = 1; o.Word1 = 20;
         }},
    };
}

// Every kind decodes its hand-assembled record into the fields its record table names (the kinds 2, 4, 7, 12
// and 40 have their own cases above), and the writer writes the decoded object back to the same bytes.
TEST(PageDecoderReference, EveryKindFromItsRecordTable)
{
    // Kinds that already have their own reference tests above count as covered before the loop.
    std::set<int> covered{skRegister, skLSTrend, skDText, skBufferList, skDropDownBox};
    for (const ReferenceCase& c : ReferenceCases()) {
        for (int kind : c.kinds) {
            SCOPED_TRACE(testing::Message() << "kind " << kind);
            covered.insert(kind);
            // A fresh single-record page for each kind, so the record always takes the first free
            // slot of its group.
            PageBuilder page(1, c.e);
            page.AddRaw(static_cast<std::uint8_t>(kind), c.body);
            auto model = Decode({page.Bytes()}, 1, c.e);
            const int slot = IsListKind(kind) ? kFirstListSlot : 0;
            const ScreenObject& decoded = model->Objects[static_cast<std::size_t>(slot)];
            ScreenObject expected;
            expected.Kind = static_cast<std::uint8_t>(kind);
            // The expected object starts blank with only the kind set, and the case then fills the
            // fields its record holds.
            c.fields(expected);
            EXPECT_EQ(Differences(decoded, expected), "");
            for (const auto& [entry, text] : c.entries)
                EXPECT_EQ(model->ShortTexts[entry].View(), text) << "entry " << entry;

            // For these cases only the decoding is compared.
            if (!c.writerReproduces)
                continue;
            PageWriter writer(1, c.e);
            // The decoded AreaFormat is passed as the item count, because item kinds keep their
            // count there.
            writer.Add(decoded, TextsOf(model->ShortTexts, kind, decoded.AreaFormat));
            const Bytes written = writer.Bytes();
            // The writer's output must hold at least the kind byte and the body before its tail is
            // cut off.
            ASSERT_GE(written.size(), c.body.size() + 1);
            // Only the last bytes are compared, the kind byte followed by the body, since the
            // writer's output starts with the page's own header.
            EXPECT_EQ(Bytes(written.end() - static_cast<std::ptrdiff_t>(c.body.size() + 1), written.end()),
                      Cat({{static_cast<std::uint8_t>(kind)}, c.body}));
        }
    }
    // Every kind from 1 to kLastScreenObjectKind needs a reference record, so a kind added to that
    // range without one fails here.
    for (int kind = 1; kind <= kLastScreenObjectKind; ++kind)
        EXPECT_TRUE(covered.count(kind)) << "kind " << kind << " has no reference record";
}

// --- Slot allocation ------------------------------------------------------------------------------------

TEST(PageDecoderSlots, AllocationTable)
{
    // Each row gives the record order and the slot each record must end in.
    struct Case {
        const char* name;
        std::string order;              // 'o' ordinary, 'l' list
        std::vector<int> expectedSlots; // slot of each record in order
    };
    auto repeat = [](char c, int n) { return std::string(static_cast<std::size_t>(n), c); };
    auto range = [](int from, int to) {
        std::vector<int> v;
        for (int i = from; i <= to; ++i)
            v.push_back(i);
        return v;
    };
    auto join = [](std::vector<std::vector<int>> parts) {
        std::vector<int> v;
        for (auto& p : parts)
            v.insert(v.end(), p.begin(), p.end());
        return v;
    };
    // Ordinary records fill slots 0 to 134, list records fill from 135 upwards. An ordinary record
    // after slot 134 takes the list cursor's next slot, so 140 ordinary records fill 0 to 139 and
    // a later list record comes after them. With 134 ordinary records, slot 134 stays empty while
    // 121 list records fill 135 to 255.
    const Case cases[] = {
        {"ordinary only", "ooo", {0, 1, 2}},
        {"list kinds from 135", "olol", {0, 135, 1, 136}},
        {"140 ordinary overflow into list slots", repeat('o', 140), range(0, 139)},
        {"list, list, 135 ordinary, list", "ll" + repeat('o', 135) + "l", join({{135, 136}, range(0, 134), {137}})},
        {"136 ordinary then list", repeat('o', 136) + "l", join({range(0, 135), {136}})},
        {"overflow shares the list cursor", repeat('o', 137) + "lo", join({range(0, 136), {137, 138}})},
        {"255 records: every list slot", repeat('o', 134) + repeat('l', 121), join({range(0, 133), range(135, 255)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageBuilder page(9);
        for (std::size_t i = 0; i < c.order.size(); ++i) {
            // State text stands for the list kinds and string for the ordinary ones.
            ScreenObject o = WithHead(c.order[i] == 'l' ? skDText : skChText);
            // The address is the record's position plus one, so the test can find where each
            // record went.
            o.Address = static_cast<std::uint16_t>(i + 1);
            page.Add(o);
        }
        auto model = Decode({page.Bytes()}, 9);
        ASSERT_EQ(c.expectedSlots.size(), c.order.size());
        int used = 0;
        for (std::size_t i = 0; i < c.order.size(); ++i) {
            const ScreenObject& o = model->Objects[static_cast<std::size_t>(c.expectedSlots[i])];
            EXPECT_EQ(o.Address, i + 1) << "record " << i << " in slot " << c.expectedSlots[i];
            EXPECT_EQ(o.Kind, c.order[i] == 'l' ? skDText : skChText) << "record " << i;
        }
        // Counting the occupied slots shows that nothing else was filled.
        for (const ScreenObject& o : model->Objects)
            used += o.Kind != 0;
        EXPECT_EQ(used, static_cast<int>(c.order.size()));
    }
}

TEST(PageDecoderSlots, UnknownKindsTakeAnEmptyOrdinarySlot)
{
    PageLog log;
    ScreenObject text = WithHead(skChText);
    text.Address = 42;
    PageBuilder page(1);
    // Kinds 0, 47 and 200 have empty bodies; each still uses up an ordinary slot, so the string
    // record lands in slot 3.
    page.AddRaw(0, {}).AddRaw(47, {}).AddRaw(200, {}).Add(text);
    auto model = Decode({page.Bytes()}, 1);
    EXPECT_EQ(model->Objects[0].Kind, 0);
    EXPECT_EQ(model->Objects[2].Kind, 0);
    EXPECT_EQ(model->Objects[3].Address, 42);
    // Across the three unknown records the decoder logs a single line.
    EXPECT_EQ(PageLog::lines().size(), 1u);
}

// --- Page search, header and failure handling -----------------------------------------------------------

TEST(PageDecoderPage, HeaderFields)
{
    PageBuilder window(12);
    window.Color(0x00FF8040).Captions("Main", "Home").Window(1, 400, 300, 20, 30, 2).KeyTarget(1, 5).KeyTarget(40, 9);
    auto model = Decode({window.Bytes()}, 12);
    const PageHeader& h = model->Header;
    EXPECT_EQ(h.PageNumber, 12);
    // The page colour is kept as decimal text: 0xFF8040 = 255 x 65536 + 128 x 256 + 64 = 16744512.
    EXPECT_EQ(h.PageColor.View(), "16744512");
    EXPECT_EQ(h.Caption1.View(), "Main");
    EXPECT_EQ(h.Caption2.View(), "Home");
    EXPECT_EQ(h.WindowFlag.View(), "Y");
    EXPECT_EQ(h.WindowMode.View(), "1");
    EXPECT_EQ(h.WindowWidth.View(), "400");
    EXPECT_EQ(h.WindowHeight.View(), "300");
    EXPECT_EQ(h.WindowLeft.View(), "20");
    EXPECT_EQ(h.WindowTop.View(), "30");
    EXPECT_EQ(h.WindowStyle.View(), "2");
    // Page key targets are indexed from 0, so key 1 is entry 0 and key 40 is entry 39.
    EXPECT_EQ(h.PageKeyTargets[0], 5);
    EXPECT_EQ(h.PageKeyTargets[39], 9);

    // A full-screen page after it: no window values, captions cut to 20 bytes, no ";" = title only.
    PageBuilder full(13);
    // The caption has no ";", so it counts as a title only.
    full.CaptionText("A caption much longer than twenty");
    // Decoding into the same model, which h still refers to, shows that the window values and key
    // targets of page 12 are cleared.
    ASSERT_TRUE(DecodePage(LoadedScreenFile({full.Bytes()}), 13, 0, *model));
    EXPECT_EQ(h.WindowFlag.View(), "N");
    EXPECT_TRUE(h.WindowWidth.empty());
    EXPECT_TRUE(h.Caption1.empty());
    // The title lands in Caption2, cut to its first 20 bytes, and Caption1 is emptied.
    EXPECT_EQ(h.Caption2.View(), "A caption much longe");
    EXPECT_EQ(h.PageKeyTargets[0], 0);
}

TEST(PageDecoderPage, RecordCountIsTheCountBytesModulo256)
{
    struct Case {
        std::vector<std::uint8_t> counts;
        int records;
    };
    // The record count is the sum of the count bytes modulo 256: 200 + 56 = 256 gives 0, 255 + 45
    // = 300 gives 44, and 1 + 1 + 1 gives 3.
    for (const Case& c : {Case{{}, 0}, Case{{200, 56}, 0}, Case{{255, 45}, 44}, Case{{1, 1, 1}, 3}}) {
        // 50 count bytes; the bytes a row does not give stay zero.
        std::array<std::uint8_t, 50> counts{};
        std::copy(c.counts.begin(), c.counts.end(), counts.begin());
        PageBuilder page(1);
        // 60 records are written; the count bytes decide how many of them are decoded.
        for (int i = 0; i < 60; ++i) {
            ScreenObject o = WithHead(skChText);
            o.Address = static_cast<std::uint16_t>(i + 1);
            page.Add(o);
        }
        page.CountBytes(counts);
        auto model = Decode({page.Bytes()}, 1);
        int used = 0;
        for (const ScreenObject& o : model->Objects)
            used += o.Kind != 0;
        EXPECT_EQ(used, c.records);
        // CurrentObject ends equal to the number of records decoded.
        EXPECT_EQ(model->CurrentObject, c.records);
    }
}

TEST(PageDecoderPage, SearchFindsTheFirstMarkerWithTheNumberFromByte128)
{
    ScreenObject first = WithHead(skChText);
    first.Address = 1;
    ScreenObject second = first;
    second.Address = 2;
    PageBuilder a(5), b(5), other(6);
    a.Add(first);
    b.Add(second);
    // Page 6 comes first and two pages share the number 5; the search must pass page 6 and stop at
    // the first page 5.
    Bytes image = LoadedScreenFile({other.Bytes(), a.Bytes(), b.Bytes()});
    auto model = NewModel();
    ASSERT_TRUE(DecodePage(image, 5, 0, *model));
    EXPECT_EQ(model->Objects[0].Address, 1);

    // A marker inside the project header is not a page.
    Bytes header(kProjectHeaderSize, 0);
    // A page marker and number written inside the project header must not be found; DecodePage
    // fails, so the search starts past the header.
    std::copy(kPageMarker.begin(), kPageMarker.end(), header.begin() + 10);
    header[16] = 77;
    const Bytes withHeader = fixtures::ScreenFile(header, {}, fixtures::ScreenFileForm::Loaded);
    EXPECT_FALSE(DecodePage(withHeader, 77, 0, *model));
}

TEST(PageDecoderPage, DesignerFormNeedsTheLoadersAddition)
{
    PageBuilder page(1);
    page.Add(WithHead(skChText));
    Bytes image = fixtures::ScreenFile({}, {page.Bytes()}, fixtures::ScreenFileForm::Designer);
    // The designer form has this byte at 128, and the page is not found with it.
    EXPECT_EQ(image[128], 0xEC);
    auto model = NewModel();
    EXPECT_FALSE(DecodePage(image, 1, 0, *model));
    // Adding 2 to byte 128, as the loader does, makes the same page decodable.
    image[128] = static_cast<std::uint8_t>(image[128] + 2);
    EXPECT_TRUE(DecodePage(image, 1, 0, *model));
    EXPECT_EQ(model->Objects[0].Kind, skChText);
}

TEST(PageDecoderPage, MissingPageChangesNothing)
{
    ScreenObject o = WithHead(skDText);
    o.AreaFormat = 1;
    ObjectTexts texts;
    texts.Items1 = {"keep0001"};
    PageBuilder page(1);
    page.Captions("one", "1").Add(o, texts);
    const Bytes image = LoadedScreenFile({page.Bytes()});
    auto model = NewModel();
    ASSERT_TRUE(DecodePage(image, 1, 0, *model));
    // A marker value, to see that the failed decodes below do not touch CurrentObject.
    model->CurrentObject = 17;
    // Neither a page number that is absent nor an image with no page at all changes the model: its
    // objects, table texts, header and CurrentObject keep what page 1 gave them.
    EXPECT_FALSE(DecodePage(image, 2, 0, *model));
    EXPECT_FALSE(DecodePage(Bytes(100, 0xEE), 1, 0, *model));
    EXPECT_EQ(model->Objects[135].Kind, skDText);
    EXPECT_EQ(model->ShortTexts[1].View(), "keep0001");
    EXPECT_EQ(model->Header.Caption1.View(), "one");
    EXPECT_EQ(model->CurrentObject, 17);
}

TEST(PageDecoderPage, TruncatedRecordEndsDecodingWithTrue)
{
    ScreenObject a = WithHead(skChText);
    a.Address = 1;
    ScreenObject b = WithHead(skText);
    b.Text1.Assign("a text that will be cut off");
    PageBuilder page(3);
    page.Add(a).Add(b).Add(a);
    Bytes bytes = page.Bytes();
    // Removing 30 bytes cuts inside b's first text, so a ends the page intact before the cut.
    bytes.resize(bytes.size() - 30);   // into b's first text
    PageLog log;
    auto model = NewModel();
    const Bytes image = LoadedScreenFile({bytes});
    // A PageDecoder object is used instead of the free function, to read LastProblem after
    // decoding.
    PageDecoder decoder(image);
    // A cut record still ends with true: objects decoded before it stay, the cut record leaves its
    // slot empty and nothing after it is read. One problem is recorded and one line logged.
    EXPECT_TRUE(decoder.DecodePage(3, *model));
    EXPECT_EQ(model->Objects[0].Address, 1);
    EXPECT_EQ(model->Objects[1].Kind, 0) << "the cut record leaves its slot empty";
    EXPECT_EQ(model->Objects[2].Kind, 0);
    EXPECT_FALSE(decoder.LastProblem().isEmpty());
    EXPECT_EQ(PageLog::lines().size(), 1u);

    // A header cut short: the page is found, nothing is decoded.
    Bytes header = page.Bytes();
    header.resize(30);
    // With only 30 bytes the page is found but nothing decoded; slot 0, filled by the previous
    // decode, is emptied, so a found page clears the model first.
    EXPECT_TRUE(DecodePage(LoadedScreenFile({header}), 3, 0, *model));
    EXPECT_EQ(model->Objects[0].Kind, 0);
}

TEST(PageDecoderPage, FieldsOfThePreviousPageDoNotLeak)
{
    ScreenObject numeric = WithHead(skRegister);
    numeric.Flag1 = 1;
    numeric.Text2.Assign("00130ABC");
    numeric.Address = 99;
    numeric.State = 0;
    ScreenObject label = WithHead(skText);   // sets neither Address nor Text3
    PageBuilder first(1), second(2);
    first.Add(numeric);
    second.Add(label);
    const Bytes image = LoadedScreenFile({first.Bytes(), second.Bytes()});
    auto model = NewModel();
    ASSERT_TRUE(DecodePage(image, 1, 0, *model));
    // State is changed after decoding, as the screen engine does, to see that the next page resets
    // it.
    model->Objects[0].State = 1;   // the screen engine highlighted it
    ASSERT_TRUE(DecodePage(image, 2, 0, *model));
    // The label sets neither Address nor Text2, so both come from the reset and not from the
    // numeric object decoded before.
    EXPECT_EQ(model->Objects[0].Address, 0);
    EXPECT_TRUE(model->Objects[0].Text2.empty());
    EXPECT_EQ(model->Objects[0].State, 0);
}

TEST(PageDecoderPage, ExtraLanguagesAndTheBuiltInRange)
{
    ScreenObject text = WithHead(skText);
    text.Word1 = 0x0102;
    text.Word4 = 0x0304;
    const int e0 = static_cast<int>(PageBuilder(1, 0).Add(text).Bytes().size());
    const int e2 = static_cast<int>(PageBuilder(1, 2).Add(text).Bytes().size());
    // Two extra languages add 4 bytes to this text record.
    EXPECT_EQ(e2 - e0, 4);

    // Page 250 is read with E = 0 whatever the project says.
    ScreenObject follower = WithHead(skChText);
    follower.Address = 5;
    // The builder and the decoder both use E = 0 for page 250, so Word1 is not stored, reads as 0,
    // and the following record stays aligned.
    PageBuilder high(250, 2);
    high.Add(text).Add(follower);
    auto model = Decode({high.Bytes()}, 250, 2);
    EXPECT_EQ(model->Objects[0].Word1, 0);
    EXPECT_EQ(model->Objects[1].Address, 5);
}

TEST(PageDecoderPage, StateTextInSlot150UsesTheSmallBlocks)
{
    PageBuilder page(1);
    // 15 state texts fill slots 135 to 149, so the next one goes into slot 150.
    for (int i = 0; i < 15; ++i)
        page.Add(WithHead(skDText));
    ScreenObject o = WithHead(skDText);
    o.AreaFormat = 2;
    ObjectTexts texts;
    texts.Items1 = {"a0001", "b0001"};
    texts.Items2 = {"c0001", "d0001"};
    page.Add(o, texts);
    auto model = Decode({page.Bytes()}, 1);
    const ShortTextTable& t = model->ShortTexts;
    // From slot 150 the item blocks are small: block 1 starts at entry 3011 and block 2 at 3031,
    // 20 entries later.
    EXPECT_EQ(t[3011].View(), "a0001");
    EXPECT_EQ(t[3012].View(), "b0001");
    EXPECT_EQ(t[3031].View(), "c0001");
    EXPECT_EQ(t[3032].View(), "d0001");
}

// --- Language-number suffixes under the length caps --------------------------------------------------------

TEST(PageDecoderSuffix, CapsShortenTheTextAndKeepTheNumber)
{
    ScreenObject state = WithHead(skDText);
    state.AreaFormat = 1;
    ObjectTexts stateTexts;
    // 29 + 4 = 33 characters are more than an item may hold; the decoder keeps 26 characters and
    // the four-digit number, 30 in all.
    stateTexts.Items1 = {std::string(29, 'a') + "0001"};
    stateTexts.Items2 = {std::string(26, 'b') + "0001"};
    ScreenObject drop = WithHead(skDropDownBox);
    drop.AreaFormat = 1;
    ObjectTexts dropTexts;
    dropTexts.Items1 = {std::string(35, 'c') + "00A1"};
    // A drop-down item is cut the same way, 35 + 4 characters to 26 + 4; a 30-character item with
    // no number stays whole.
    dropTexts.Items2 = {std::string(30, 'd')};
    PageBuilder page(1, 1);
    page.Add(state, stateTexts).Add(drop, dropTexts);
    // Kind 34 with a 45-byte language-1 text and E = 1: the numbers 0x000A follow.
    const Bytes body34 = [] {
        Bytes b(14, 0);
        b.insert(b.end(), {1, 0, 0, 2, 0, 0, 0x10, 5, 0, 0, 0, 0, 0, 0, 0});
        b.push_back(45);
        b.insert(b.end(), 45, 'e');
        b.insert(b.end(), {0, 0x0A, 0x00, 0, 0});
        b.push_back(0x0B);
        b.push_back(0x00);
        return b;
    }();
    page.AddRaw(34, body34);
    auto model = Decode({page.Bytes()}, 1, 1);
    const ShortTextTable& t = model->ShortTexts;
    EXPECT_EQ(t[1].View(), std::string(26, 'a') + "0001");
    EXPECT_EQ(t[101].View(), std::string(26, 'b') + "0001");
    const int base = ListTextBase(136);
    EXPECT_EQ(t[base + 1].View(), std::string(26, 'c') + "00A1");
    EXPECT_EQ(t[base + 101].View(), std::string(30, 'd'));
    const ScreenObject& o = model->Objects[0];
    EXPECT_EQ(o.Kind, skBitManipulation);
    // The text is cut so that it and its two four-digit numbers fit 50 characters: 42 + 8 = 50.
    EXPECT_EQ(o.Text1.View(), std::string(42, 'e') + "000A0001");
    // An empty language-2 text still gets both numbers.
    EXPECT_EQ(o.Text2.View(), "000B0001");
}

// --- Bounds on project data -------------------------------------------------------------------------------

struct BoundsCase {
    const char* name;
    // Each case adds its own offending record after the marker object; the object added after it
    // must never be decoded.
    std::function<void(PageBuilder&)> build;   // adds the offending record, after one ordinary object
    int extraLanguages = 0;
};

// A bounds violation is handled like a cut record: DecodePage returns true, the object before it
// stays, nothing after it is decoded, one problem is recorded and one line logged.
void ExpectBoundedAndStopped(const BoundsCase& c)
{
    SCOPED_TRACE(c.name);
    PageLog log;
    ScreenObject marker = WithHead(skChText);
    marker.Address = 4321;
    ScreenObject after = WithHead(skChText);
    after.Address = 999;
    PageBuilder page(1, c.extraLanguages);
    page.Add(marker);
    c.build(page);
    page.Add(after);
    auto model = NewModel();
    const Bytes image = LoadedScreenFile({page.Bytes()});
    // The decoder is given the same extra language count that the builder used.
    PageDecoder decoder(image, c.extraLanguages);
    EXPECT_TRUE(decoder.DecodePage(1, *model));
    EXPECT_EQ(model->Objects[0].Address, 4321);
    // No slot may hold the follower's address, since any slot could have received it.
    for (const ScreenObject& o : model->Objects)
        EXPECT_NE(o.Address, 999) << "decoding goes on after the offending record";
    EXPECT_FALSE(decoder.LastProblem().isEmpty());
    EXPECT_EQ(PageLog::lines().size(), 1u);
}

TEST(PageDecoderBounds, WritesPastABlockOrTheTableEndDecoding)
{
    auto lists = [](PageBuilder& page, int count) {
        for (int i = 0; i < count; ++i)
            page.Add(WithHead(skDText));
    };
    auto items = [](int n) {
        ObjectTexts t;
        for (int i = 0; i < n; ++i) {
            t.Items1.push_back("i0001");
            t.Items2.push_back("j0001");
        }
        return t;
    };
    // Each case steps just past a limit: a slot beyond 255, 21 items in a small block, 101 in a
    // slot-135 block, a list view in slot 150, a 15-column buffer list, memo texts of 6001 and
    // 1201 bytes, a marquee language of 301 bytes (11 pieces), and alarm text size 15.
    const BoundsCase cases[] = {
        {"state text in list slot 255", [&](PageBuilder& p) {
             // 120 state texts fill slots 135 to 254, so the next one takes slot 255 and its one
             // item has no block.
             lists(p, 120);
             ScreenObject o = WithHead(skDText);
             o.AreaFormat = 1;
             p.Add(o, items(1)); }},
        {"list cursor past slot 255", [&](PageBuilder& p) { lists(p, 122); }},
        {"item count above the block in slot 150", [&](PageBuilder& p) {
             // 15 state texts first, so the drop-down box is in slot 150, whose block takes 20
             // items at most.
             lists(p, 15);
             ScreenObject o = WithHead(skDropDownBox);
             o.AreaFormat = 21;
             p.Add(o, items(21)); }},
        {"item count above the block in slot 135", [&](PageBuilder& p) {
             ScreenObject o = WithHead(skDText);
             o.AreaFormat = 101;
             p.Add(o, items(101)); }},
        {"list view in slot 150", [&](PageBuilder& p) {
             lists(p, 15);
             p.Add(WithHead(skAlarmList)); }},
        {"record-buffer list with 15 columns", [&](PageBuilder& p) {
             Bytes body(14 + 17, 0);
             body.push_back(0);   // no caption group
             body.push_back(15);
             for (int i = 0; i < 15; ++i) body.insert(body.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
             p.AddRaw(12, body); }},
        {"memo text longer than its block", [&](PageBuilder& p) {
             ObjectTexts t;
             t.LongTexts = {std::string(6001, 'm')};
             p.Add(WithHead(skMemo), t); }},
        {"memo text longer than a small block", [&](PageBuilder& p) {
             lists(p, 15);
             ObjectTexts t;
             t.LongTexts = {std::string(1201, 'm')};
             p.Add(WithHead(skMemo), t); }},
        {"marquee text of 11 pieces", [&](PageBuilder& p) {
             ObjectTexts t;
             t.LongTexts = {"a", std::string(301, 'b')};
             p.Add(WithHead(skGallopLamp), t); }},
        {"alarm text size 15", [&](PageBuilder& p) {
             Bytes body(14, 0);
             body.insert(body.end(), {0, 0, 0, 0x00, 0x0F, 0, 0});
             p.AddRaw(43, body); }},
    };
    for (const auto& c : cases)
        ExpectBoundedAndStopped(c);
}

TEST(PageDecoderBounds, LimitsThemselvesAreAccepted)
{
    // The highest values accepted by the limits tested above: a 6000-byte memo, 300-byte marquee
    // languages and 100 items in a slot-135 block.
    PageBuilder page(1);
    ObjectTexts memo;
    memo.LongTexts = {std::string(6000, 'm')};
    page.Add(WithHead(skMemo), memo);
    ObjectTexts marquee;
    marquee.LongTexts = {std::string(300, 'a'), std::string(300, 'b')};
    page.Add(WithHead(skGallopLamp), marquee);
    ScreenObject state = WithHead(skDText);
    state.AreaFormat = 100;
    ObjectTexts items;
    items.Items1.assign(100, "x0001");
    items.Items2.assign(100, "y0001");
    page.Add(state, items);
    auto model = Decode({page.Bytes()}, 1);
    EXPECT_EQ(model->Objects[135].Kind, skMemo);
    // 6000 bytes fill the memo's 200 pieces of 30, the last at entry 200.
    EXPECT_EQ(model->ShortTexts[200].View(), std::string(30, 'm'));
    EXPECT_EQ(model->Objects[136].Kind, skGallopLamp);
    EXPECT_EQ(model->Objects[137].Kind, skDText);
    // The 100th block-2 item is at entry 100 + 100 of its slot's block.
    EXPECT_EQ(model->ShortTexts[ListTextBase(137) + 200].View(), "y0001");
}

// --- Built-in pages and text conversion --------------------------------------------------------------------

std::vector<const ScreenObject*> OfKind(const PageModel& model, int kind)
{
    // The pointers refer into the model's own objects, so they hold only while that model lives
    // and is not decoded into again.
    std::vector<const ScreenObject*> found;
    for (const ScreenObject& o : model.Objects)
        if (o.Kind == kind)
            found.push_back(&o);
    return found;
}

TEST(BuiltInPages, DecodeWithTheirContent)
{
    const Bytes builtIn = BuildBuiltInPages();
    // Built-in pages follow a zeroed project header of kProjectHeaderSize bytes.
    const Bytes image = [&] {
        Bytes b(kProjectHeaderSize, 0);
        b.insert(b.end(), builtIn.begin(), builtIn.end());
        return b;
    }();
    PageLog log;
    auto model = NewModel();
    for (int number : kBuiltInPageNumbers) {
        SCOPED_TRACE(number);
        // The decoder is given 2 extra languages; the built-in pages still decode with no problem,
        // as page 250 shows for numbers in that range.
        PageDecoder decoder(image, 2);
        ASSERT_TRUE(decoder.DecodePage(number, *model));
        EXPECT_TRUE(decoder.LastProblem().isEmpty()) << decoder.LastProblem().toStdString();
        EXPECT_EQ(model->Header.WindowFlag.View(), "N");
        EXPECT_FALSE(model->Header.Caption2.empty());
        bool hasReturn = false;
        // Each built-in page has a button with target 65530, Word3 0x08, Word4 0 and the text
        // "Return".
        for (const ScreenObject* o : OfKind(*model, skFunKey))
            hasReturn |= o->Param1 == 65530 && o->Word3 == 0x08 && o->Word4 == 0 && o->Text2 == "Return";
        EXPECT_TRUE(hasReturn);
        for (int k = 0; k < 40; ++k)
            EXPECT_EQ(model->Header.PageKeyTargets[static_cast<std::size_t>(k)], 0);
        for (const ScreenObject& o : model->Objects) {
            if (o.Kind != 0) {
                // Each object must end within 800 pixels of width.
                EXPECT_LE(o.Left + o.Width, 800) << "kind " << +o.Kind;
            }
        }

        // Page 251 holds six strings at addresses 9100 to 9150 in steps of 10, in register area 0.
        if (number == 251) {
            const auto strings = OfKind(*model, skChText);
            ASSERT_EQ(strings.size(), 6u);
            for (int i = 0; i < 6; ++i) {
                EXPECT_EQ(strings[static_cast<std::size_t>(i)]->Address, 9100 + 10 * i);
                EXPECT_EQ(strings[static_cast<std::size_t>(i)]->Word3 >> 2, 0) << "register area 0";
                EXPECT_EQ(strings[static_cast<std::size_t>(i)]->Flag1, 1);
            }
        } else if (number == 253) {
            const auto states = OfKind(*model, skDText);
            ASSERT_EQ(states.size(), 2u);
            EXPECT_EQ(states[0]->Address, 8207);
            EXPECT_EQ(states[1]->Address, 8208);
            const auto numbers = OfKind(*model, skRegister);
            ASSERT_EQ(numbers.size(), 22u);
            for (int i = 0; i < 12; ++i) {
                EXPECT_EQ(numbers[static_cast<std::size_t>(i)]->Address, 8209 + i);
                EXPECT_EQ(numbers[static_cast<std::size_t>(i)]->Param1, 255);
            }
            for (int i = 0; i < 10; ++i)
                EXPECT_EQ(numbers[static_cast<std::size_t>(12 + i)]->Address, 8227 + i);
        } else if (number == 254) {
            std::vector<int> keys;
            for (const ScreenObject* o : OfKind(*model, skFunKey))
                keys.push_back(o->Param1);
            EXPECT_EQ(keys, (std::vector<int>{65531, 65532, 65533, 65534, 65535, 65530}));
            EXPECT_EQ(OfKind(*model, skDate).size(), 1u);
            EXPECT_EQ(OfKind(*model, skTime).size(), 1u);
            const auto states = OfKind(*model, skDText);
            ASSERT_EQ(states.size(), 5u);
            EXPECT_EQ(states[4]->Address, 8186);
            EXPECT_EQ(states[0]->AreaFormat, 3);
            int lowest = 65535, highest = 0;
            for (const ScreenObject* o : OfKind(*model, skRegister)) {
                lowest = std::min<int>(lowest, o->Address);
                highest = std::max<int>(highest, o->Address);
            }
            EXPECT_EQ(lowest, 8095);
            EXPECT_EQ(highest, 8192);
        } else {
            const auto states = OfKind(*model, skDText);
            ASSERT_EQ(states.size(), 1u);
            EXPECT_EQ(states[0]->Address, 8200);
            EXPECT_EQ(states[0]->Word3 >> 2, 1) << "system area";
            EXPECT_EQ(model->ShortTexts[ListTextBase(135) + 101].View(), "Language 10001");
            bool languageKey = false;
            for (const ScreenObject* o : OfKind(*model, skFunKey))
                languageKey |= o->Word3 == 0x08 && o->Word4 == 14;
            EXPECT_TRUE(languageKey);
            std::vector<int> addresses;
            for (const ScreenObject* o : OfKind(*model, skRegister))
                addresses.push_back(o->Address);
            EXPECT_EQ(addresses, (std::vector<int>{8201, 8202, 8203, 8204, 8205, 8206, 8255, 9196}));
        }
    }
    // None of the built-in pages logs a line.
    EXPECT_TRUE(PageLog::lines().empty());
}

TEST(BuiltInPages, AreTheLoadersSource)
{
    const Bytes pages = BuildBuiltInPages();
    // The runtime's built-in pages must equal BuildBuiltInPages() byte for byte.
    const QByteArray loaded = RuntimeContext().builtInPages();
    ASSERT_EQ(static_cast<std::size_t>(loaded.size()), pages.size());
    EXPECT_TRUE(std::equal(pages.begin(), pages.end(), reinterpret_cast<const std::uint8_t*>(loaded.constData())));
}

TEST(BuiltInPages, LoadedProjectPagesAndBuiltInPagesDecodeIntoTheRuntimeModel)
{
    Bytes header(kProjectHeaderSize, 0);
    header[102] = 2;   // E
    ScreenObject text = WithHead(skText);
    text.Word1 = 0x0102;
    text.Word4 = 0x0304;
    PageBuilder page(1, 2);
    page.Add(text);
    const Bytes gui = fixtures::ScreenFile(header, {page.Bytes()}, fixtures::ScreenFileForm::Designer);
    RuntimeContext runtime;
    const QByteArray bytes(reinterpret_cast<const char*>(gui.data()), static_cast<qsizetype>(gui.size()));
    // The designer form is assigned together with the built-in pages.
    ASSERT_TRUE(runtime.screenFile.assign(bytes, runtime.builtInPages()));
    // The runtime header carries E = 2, so page 1 decodes with two extra languages and keeps
    // Word4.
    runtime.header = ProjectHeader(std::span<const std::uint8_t>(header));
    ASSERT_TRUE(DecodeLoadedPage(runtime, 1));
    EXPECT_EQ(runtime.pageModel.Objects[0].Word4, 0x0304);
    ASSERT_TRUE(DecodeLoadedPage(runtime, 251));
    EXPECT_EQ(runtime.pageModel.Header.Caption2.View(), "User configuration");
    // 252 is neither a project page here nor among the pages the runtime decodes, so decoding
    // fails.
    EXPECT_FALSE(DecodeLoadedPage(runtime, 252));
}

TEST(BuiltInPages, ChineseTextsFollowTheProjectEncoding)
{
    for (bool utf8 : {false, true}) {
        Bytes image(kProjectHeaderSize, 0);
        const Bytes pages = BuildBuiltInPages(utf8);
        image.insert(image.end(), pages.begin(), pages.end());
        auto model = NewModel();
        ASSERT_TRUE(DecodePage(image, 255, 0, *model));
        EXPECT_EQ(ProjectTextToUnicode(model->Header.Caption1.View(), utf8), QStringLiteral("系统参数"));
        EXPECT_EQ(ProjectTextToUnicode(model->Objects[0].Text1.View(), utf8), QStringLiteral("系统参数"));
        // The caption's four characters take 3 bytes each in UTF-8 and 2 each in GBK: 12 and 8
        // bytes.
        EXPECT_EQ(model->Header.Caption1.size(), utf8 ? 12u : 8u);
    }
}

TEST(ProjectText, DecodesGbkAndUtf8AndDropsACutCharacter)
{
    const std::string gbk = "\xCF\xB5\xCD\xB3";   // 系统
    EXPECT_EQ(ProjectTextToUnicode(gbk, false), QStringLiteral("系统"));
    // Three of the four bytes cut the second character; it is dropped and the first kept.
    EXPECT_EQ(ProjectTextToUnicode(gbk.substr(0, 3), false), QStringLiteral("系"));
    const std::string utf8 = "\xE7\xB3\xBB\xE7\xBB\x9F";
    EXPECT_EQ(ProjectTextToUnicode(utf8, true), QStringLiteral("系统"));
    // Five of the six UTF-8 bytes likewise keep only the first character.
    EXPECT_EQ(ProjectTextToUnicode(utf8.substr(0, 5), true), QStringLiteral("系"));
    // Plain ASCII reads the same either way.
    EXPECT_EQ(ProjectTextToUnicode("Run0001", false), QStringLiteral("Run0001"));
}

} // namespace
} // namespace tarvo
