// The QR Code control: sizes, property rules, the picture module for module (with quiet zone, turns and mirror),
// numbered comments, PBM lines, a text that does not fit, the clipboard (copy, paste, watch); and the page's QR
// Code object fed from its registers.
#include "platform/media/clipboard.h"
#include "qrcode/qr_encoder.h"
#include "runtime/engine/project_header.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/shared_routines.h"
#include "runtime/screens/font_faces.h"
#include "runtime/screens/marquee_status.h"
#include "runtime/screens/page_form.h"
#include "runtime/screens/qr_code.h"
#include "runtime/screens/screen_context.h"
#include "tests/runtime/screens/drawing_test_support.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <memory>

using namespace tarvo;
using namespace tarvo::drawing_test;

namespace {

// Stands in for the platform clipboard for one test. The constructor installs it with SetClipboard
// and the destructor removes it, so a test declares it before the control to keep it installed for
// the control's whole life.
class FakeClipboard : public platform::Clipboard {
public:
    FakeClipboard() { platform::SetClipboard(this); }
    ~FakeClipboard() override { platform::SetClipboard(nullptr); }
    // Each copy is recorded, not just the last, so a test can count how many images or pictures
    // the control handed over.
    void setImage(const QImage& image) override { images.push_back(image); }
    void setPicture(const QPicture& picture) override { pictures.push_back(picture); }
    // Answers a read only once hasText is set, either directly or through Put; until then the
    // control sees no text.
    bool text(QByteArray& bytes) const override
    {
        if (!hasText)
            return false;
        bytes = content;
        return true;
    }
    // Any call records a failure without stopping the test, so text put on the clipboard or a
    // cleared clipboard shows up as a failed expectation.
    void setText(const QString&) override { ADD_FAILURE() << "the QR Code control puts no text on the clipboard"; }
    bool plainText(QString&) const override { return false; }
    void clear() override { ADD_FAILURE() << "the QR Code control does not empty the clipboard"; }
    // Another program puts a text on the clipboard.
    void Put(const QByteArray& text)
    {
        content = text;
        hasText = true;
        // A watching control reacts to this signal; setting content and hasText directly, as the
        // paste step does, raises none.
        emit changed();
    }

    std::vector<QImage> images;
    std::vector<QPicture> pictures;
    QByteArray content;
    bool hasText = false;
};

// The modules of the symbol the encoder makes for a text at a version (level L, automatic mode and mask).
std::unique_ptr<qr::QREncoder> Reference(const QByteArray& text, int version)
{
    auto e = std::make_unique<qr::QREncoder>();
    e->SetVersion(version);
    e->SetCode(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    // SplitData has to run before EncodePiece, which then encodes the first piece of that split.
    e->SplitData();
    e->EncodePiece(1);
    return e;
}

// Every module of the symbol whose top-left module is at (x0, y0), scale pixels a module, drawn where the
// picture says: dark modules in black, light ones in white.
int ModuleMismatches(const QImage& picture, const qr::QREncoder& e, int x0, int y0, int scale)
{
    // Two pixels are sampled for each module, its top-left and bottom-right corners, so a module
    // drawn out of place or at the wrong scale disagrees at one of them. Each disagreement adds
    // one through the bool-to-int conversion, so a fully wrong module counts twice.
    int wrong = 0;
    for (int r = 0; r < e.Modules(); ++r)
        for (int c = 0; c < e.Modules(); ++c) {
            const QColor want = e.IsDark(r, c) ? QColor(Qt::black) : QColor(Qt::white);
            for (const QPoint d : {QPoint(0, 0), QPoint(scale - 1, scale - 1)})
                wrong += picture.pixelColor(x0 + c * scale + d.x(), y0 + r * scale + d.y()) != want;
        }
    return wrong;
}

TEST(QRCodeControl, SizesFollowVersionMagnificationAndGrid)
{
    TQRCode code;
    // Version 3 has 29 modules a side. With 4 quiet modules on each side and 3 pixels a module
    // that is (29 + 8) × 3 = 111 pixels, and the quiet zone alone is 4 × 3 = 12. The symbol spaces
    // then add 5 to the width (116) and 7 to the height (118).
    code.SetVersion(3);
    code.SetPxmag(3);
    EXPECT_EQ(code.SymbolWidth(), 111);
    EXPECT_EQ(code.QuietZone(), 12);
    code.SetSymbolSpaceLeft(5);
    code.SetSymbolSpaceUp(7);
    EXPECT_EQ(code.SymbolWidthS(), 116);
    EXPECT_EQ(code.SymbolHeightS(), 118);
    EXPECT_EQ(code.SymbolWidthA(), code.SymbolWidthS());   // Count 1, Column 16

    // With a text set, the count of 5 stands. With 2 columns, 5 symbols need 3 rows, giving twice
    // the single width and three times the single height.
    code.SetCode(QStringLiteral("ABCDEFGHIJ"));
    code.SetCount(5);
    code.SetColumn(2);
    EXPECT_EQ(code.Count(), 5);
    EXPECT_EQ(code.SymbolWidthA(), 2 * code.SymbolWidthS());
    EXPECT_EQ(code.SymbolHeightA(), 3 * code.SymbolHeightS());
}

TEST(QRCodeControl, PropertyRules)
{
    TQRCode code;
    // A magnification of 11 cannot have been clamped, since the result is still 1; an angle of 45
    // likewise leaves 0.
    code.SetPxmag(0);
    code.SetPxmag(11);
    EXPECT_EQ(code.Pxmag(), 1);
    code.SetAngle(45);
    EXPECT_EQ(code.Angle(), 0);
    code.SetSymbolPicture(picEMF);   // only with Match on
    EXPECT_EQ(code.SymbolPicture(), picBMP);
    code.SetMatch(true);
    code.SetSymbolPicture(picEMF);
    EXPECT_EQ(code.SymbolPicture(), picEMF);
    // Transparent and Match exclude each other. Turning Transparent on drops Match and, with it,
    // the EMF picture type; turning Match back on drops Transparent.
    code.SetTransparent(true);
    EXPECT_FALSE(code.Match());
    EXPECT_EQ(code.SymbolPicture(), picBMP);
    code.SetMatch(true);
    EXPECT_FALSE(code.Transparent());
    // The encoding mode and mask type read back through EmodeR and MasktypeR exactly as set.
    code.SetEmode(2);
    EXPECT_EQ(code.EmodeR(), 2);
    code.SetMasktype(5);
    EXPECT_EQ(code.MasktypeR(), 5);
    // QR Code has only 40 versions, so 41 is refused and the version stays 1.
    code.SetVersion(41);
    EXPECT_EQ(code.Version(), 1);
    code.SetMode(qr::qrConnect);   // the paint's split gives an empty text one symbol again
    EXPECT_EQ(code.Count(), 1);
    EXPECT_EQ(code.Mode(), qr::qrSingle);
    // With four characters, connect mode splits into two symbols, and going back to single mode
    // returns the count to 1.
    code.SetCode(QStringLiteral("ABCD"));
    code.SetMode(qr::qrConnect);
    EXPECT_EQ(code.Count(), 2);
    code.SetMode(qr::qrSingle);
    EXPECT_EQ(code.Count(), 1);
}

TEST(QRCodeControl, NumberedComments)
{
    struct Case {
        TNumbering numbering;
        QString comment;
        int count;
        QStringList expected;
    };
    // nbrTail adds the number after a space and nbrHead puts it before. nbrIfVoid numbers only an
    // empty comment, and nbrNone never numbers. An empty comment gets the bare number, and a count
    // of 1 adds no number at all.
    const Case cases[] = {
        {nbrTail, "Box", 3, {"Box 1", "Box 2", "Box 3"}},
        {nbrTail, "", 3, {"1", "2", "3"}},
        {nbrHead, "Box", 2, {"1 Box", "2 Box"}},
        {nbrIfVoid, "Box", 2, {"Box", "Box"}},
        {nbrIfVoid, "", 2, {"1", "2"}},
        {nbrNone, "", 2, {"", ""}},
        {nbrTail, "Box", 1, {"Box"}},
    };
    // k starts at 1, the first symbol's number, so the expected list is indexed with k − 1.
    for (const Case& c : cases)
        for (int k = 1; k <= c.count; ++k)
            EXPECT_EQ(NumberedComment(c.numbering, c.comment, k, c.count), c.expected[k - 1]);
}

TEST(QRCodeControl, MatchedPictureHoldsTheSymbolInItsQuietZone)
{
    TQRCode code;
    code.resize(300, 200);
    code.SetPxmag(2);
    // With Match on, the control takes the picture's size, so the 300 × 200 set before does not
    // survive.
    code.SetMatch(true);
    code.SetCode(QStringLiteral("HELLO TARVO"));
    ASSERT_TRUE(code.SymbolDisped());
    EXPECT_EQ(code.size(), QSize(58, 58));   // (21 + 8) x 2
    const QImage& p = code.Picture();
    EXPECT_EQ(p.size(), QSize(58, 58));
    const auto ref = Reference("HELLO TARVO", 1);
    // The symbol starts after the 4-module quiet zone, 4 × 2 = 8 pixels in from the left and from
    // the top.
    EXPECT_EQ(ModuleMismatches(p, *ref, 8, 8, 2), 0);
    // The symbol covers pixels 8 to 49, so (7, 30) and (30, 51) lie just outside it, and (0, 0)
    // and (57, 57) are the picture's corners; all of them must be white.
    for (const QPoint quiet : {QPoint(0, 0), QPoint(7, 30), QPoint(57, 57), QPoint(30, 51)})
        EXPECT_EQ(p.pixelColor(quiet), QColor(Qt::white));
}

TEST(QRCodeControl, TurnsAndMirrorsThePicture)
{
    TQRCode plain;
    plain.SetPxmag(2);
    plain.SetMatch(true);
    plain.SetCode(QStringLiteral("TURN"));
    const QImage upright = plain.Picture();
    const int n = upright.width();
    struct Case {
        int angle;
        bool reverse;
    };
    for (const Case c : {Case{90, false}, Case{180, false}, Case{270, false}, Case{0, true}, Case{90, true}}) {
        TQRCode turned;
        turned.SetPxmag(2);
        turned.SetMatch(true);
        turned.SetAngle(c.angle);
        turned.SetReverse(c.reverse);
        turned.SetCode(QStringLiteral("TURN"));
        const QImage& t = turned.Picture();
        ASSERT_EQ(t.size(), upright.size());
        int wrong = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const int sx = c.reverse ? n - 1 - x : x;   // mirrored after the turn
                QPoint from;
                // For 90 the pixel at (x, y) must equal the upright one at (y, n − 1 − x), which
                // is a clockwise quarter turn. With reverse, the x used for the look-up is
                // mirrored first, so the mirror applies to the already turned picture.
                switch (c.angle) {
                case 90: from = QPoint(y, n - 1 - sx); break;
                case 180: from = QPoint(n - 1 - sx, n - 1 - y); break;
                case 270: from = QPoint(n - 1 - y, sx); break;
                default: from = QPoint(sx, y); break;
                }
                wrong += t.pixelColor(x, y) != upright.pixelColor(from);
            }
        EXPECT_EQ(wrong, 0) << c.angle << " " << c.reverse;
    }

    // Without Match the picture is drawn upright in a 60 x 100 picture and turned back into the 100 x 60 control,
    // with the grid at its place (3, 4) of the turned picture: module (r, c) shows at (27 - r, 8 + c).
    TQRCode box;
    box.resize(100, 60);
    box.SetSymbolLeft(3);
    box.SetSymbolTop(4);
    box.SetAngle(90);
    box.SetCode(QStringLiteral("TURN"));
    // Turning by 90 without Match leaves the control's own size as it was.
    EXPECT_EQ(box.size(), QSize(100, 60));
    const QImage& b = box.Picture();
    ASSERT_EQ(b.size(), QSize(100, 60));
    const auto ref = Reference("TURN", 1);
    int wrong = 0;
    // At one pixel a module the quiet zone adds 4 to the grid's place (3, 4), so the 21-module
    // block covers x 7 to 27 and y 8 to 28. The clockwise turn sends row r to column 7 + 20 − r =
    // 27 − r and column c to row 8 + c.
    for (int r = 0; r < 21; ++r)
        for (int c = 0; c < 21; ++c)
            wrong += b.pixelColor(27 - r, 8 + c) != (ref->IsDark(r, c) ? QColor(Qt::black) : QColor(Qt::white));
    EXPECT_EQ(wrong, 0);
}

TEST(QRCodeControl, ATextThatDoesNotFitLeavesOrClearsTheSymbol)
{
    TQRCode code;
    code.SetVersion(1);
    code.SetMatch(true);
    code.SetCode(QStringLiteral("FITS"));
    ASSERT_TRUE(code.SymbolDisped());
    const QImage before = code.Picture();
    code.SetCode(QString(40, QLatin1Char('x')));   // 40 bytes at 1-L (17 fit)
    EXPECT_FALSE(code.SymbolDisped());
    // By default, a text that does not fit leaves the last good picture on show, and only
    // SymbolDisped reports the failure.
    EXPECT_EQ(code.Picture(), before);
    // Switching the clear option on empties the picture at once, without a new text.
    code.SetClearOption(true);
    EXPECT_TRUE(code.Picture().isNull());
    code.SetCode(QStringLiteral("FITS"));
    EXPECT_TRUE(code.SymbolDisped());
    code.SetCode(QString(40, QLatin1Char('x')));
    // With the option on, the next text that does not fit clears the newly shown symbol as well.
    EXPECT_TRUE(code.Picture().isNull());
}

TEST(QRCodeControl, PbmLinesOfEverySymbol)
{
    TQRCode code;
    code.SetPxmag(2);
    code.SetCode(QStringLiteral("ABCD"));
    // With ABCD set, a count of 2 splits the text into two symbols, which the PBM's comment line
    // names Connect Mode.
    code.SetCount(2);
    code.SetCode(QStringLiteral("ABCD"));
    const QStringList pbm = code.PBM();
    // Each symbol's picture is (21 + 8) × 2 = 58 pixels a side, and the third line gives that
    // width and height.
    const int w = (21 + 8) * 2;
    ASSERT_GE(pbm.size(), 3);
    EXPECT_EQ(pbm[0], "P1");
    EXPECT_EQ(pbm[1], "Connect Mode (Count = 2)");
    EXPECT_EQ(pbm[2], QString("%1 %1").arg(w));
    const int perSymbol = 2 + w;   // two empty lines, then w pixel lines
    ASSERT_EQ(pbm.size(), 3 + 2 * perSymbol);
    // Each pixel is written as a space and a digit, so a pixel line is twice the width long, and
    // an all-light line is 58 repetitions of " 0".
    const QString quiet = QString(" 0").repeated(w);
    EXPECT_EQ(pbm[3], "");
    // The lines at indexes 3 and 4 are the first symbol's empty lines, so index 5 is its first
    // pixel line, inside the top quiet zone.
    EXPECT_EQ(pbm[5], quiet);
    // Pixel line 8 of the second symbol is its first module row: quiet, then the finder's seven dark modules.
    const QString row = pbm[3 + perSymbol + 2 + 8];
    EXPECT_EQ(row.size(), 2 * w);
    // After 8 quiet pixels come the finder's seven dark modules, 14 pixels at scale 2; the next
    // pixel is the light separator.
    EXPECT_TRUE(row.startsWith(QString(" 0").repeated(8) + QString(" 1").repeated(14) + " 0")) << row.toStdString();
}

TEST(QRCodeControl, ClipboardCopyPasteAndWatch)
{
    FakeClipboard board;
    TQRCode code;
    code.SetMatch(true);
    code.SetCode(QStringLiteral("COPY"));
    code.CopyToClipboard();
    ASSERT_EQ(board.images.size(), 1u);
    // With the default picture type, copying hands over the bitmap, which equals the control's
    // picture.
    EXPECT_EQ(board.images[0], code.Picture());
    // Match is on, so the EMF type is accepted and copying hands over a QPicture instead.
    code.SetSymbolPicture(picEMF);
    code.CopyToClipboard();
    ASSERT_EQ(board.pictures.size(), 1u);
    EXPECT_EQ(board.pictures[0].boundingRect(), QRect(0, 0, code.width() + 1, code.height() + 1));

    // Setting the fields directly raises no change signal, so only the explicit paste reads them.
    board.content = "PASTED";
    board.hasText = true;
    code.PasteFromClipboard();
    EXPECT_EQ(code.Code(), "PASTED");

    std::vector<bool> watches;
    // The handler records the second argument of each change report, which tells whether the
    // change came from the watch.
    code.OnChangedCode = [&](TQRCode*, bool watch) { watches.push_back(watch); };
    board.content = "BEFORE";
    code.SetClipWatch(true);
    EXPECT_EQ(code.Code(), "PASTED");   // joining the watch reads nothing
    // Put emits changed, so the watching control takes the new text and reports the change once,
    // with watch set.
    board.Put("WATCHED");
    EXPECT_EQ(code.Code(), "WATCHED");
    ASSERT_EQ(watches.size(), 1u);
    EXPECT_TRUE(watches[0]);
    // After leaving the watch, a signalled change no longer reaches the control.
    code.SetClipWatch(false);
    board.Put("IGNORED");
    EXPECT_EQ(code.Code(), "WATCHED");
}

// ---- On the page -------------------------------------------------------------------------------------------

class PageControlTest : public DrawingFixture {
protected:
    void SetUp() override
    {
        // Each test starts from a blank run page in the fixture's runtime and adds its objects to
        // it before building the form.
        model_ = BlankRunPage(runtime_);
    }
    std::unique_ptr<PageModel> model_;
};

TEST_F(PageControlTest, SymbolFollowsItsRegisterTextAndClearsWhenItNoLongerFits)
{
    // Slot 3 makes the form name the control NewQRCode3 and return it from Control(3).
    ScreenObject& o = AddObject(*model_, 3, skQRCode, 50, 40, 200, 200);
    o.AreaFormat = 2;
    o.Address = 100;
    o.Word1 = 0x0120;   // 32 bytes; the high byte plays no part
    o.ByteParam = 2;
    auto form = QuietForm(screens_, *model_);
    auto* code = form->findChild<TQRCode*>("NewQRCode3");
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->Version(), 3);
    EXPECT_EQ(code->Pxmag(), 2);
    // Version 3 has 29 modules a side, so with 8 quiet modules at 2 pixels a module the control is
    // 74 × 74.
    EXPECT_EQ(code->size(), QSize((29 + 8) * 2, (29 + 8) * 2));
    EXPECT_EQ(form->Control(3), code);

    // The text goes to area 2 from address 100, the object's AreaFormat and Address; the control
    // reads nothing until the form's timer runs.
    WriteTextToRegisters(runtime_.registers, 2, QByteArrayView("LOT 4711"), 100, 32);
    // One timer tick reads the registers and re-encodes the symbol.
    form->Timer1Timer();
    EXPECT_EQ(code->CodeBytes(), "LOT 4711");
    ASSERT_TRUE(code->SymbolDisped());
    EXPECT_EQ(ModuleMismatches(code->Picture(), *Reference("LOT 4711", 3), 8, 8, 2), 0);

    // 255 bytes do not fit version 3-L: the old symbol goes instead of staying on show.
    o.Word1 = 0xFF;
    // Word1 is raised to 255 first so the whole 255-byte text is read, far more than a version-3-L
    // symbol holds.
    WriteTextToRegisters(runtime_.registers, 2, QByteArrayView(QByteArray(255, 'x')), 100, 255);
    form->Timer1Timer();
    EXPECT_FALSE(code->SymbolDisped());
    // On the page the picture is emptied instead of kept, unlike the bare control's default.
    EXPECT_TRUE(code->Picture().isNull());
}

TEST_F(PageControlTest, TextAreaOutsideTheRegisterAreasDropsTheObject)
{
    ScreenObject& o = AddObject(*model_, 0, skQRCode, 10, 10, 100, 100);
    // AreaFormat 16 lies outside the register areas, so the text is never read, even though
    // register 0:0 holds data.
    o.AreaFormat = 16;
    o.Address = 0;
    o.Word1 = 8;
    runtime_.registers.set(0, 0, 0x4141);
    auto form = QuietForm(screens_, *model_);
    form->Timer1Timer();
    auto* code = form->findChild<TQRCode*>("NewQRCode0");
    ASSERT_NE(code, nullptr);
    // The control is still created, but it never takes a text from the registers.
    EXPECT_TRUE(code->CodeBytes().isEmpty());
}

TEST_F(PageControlTest, MarqueeScrollsItsCaption)
{
    // Slot 140 gives the control the name NewRzMar140 and the list-text base its caption records
    // come from.
    ScreenObject& o = AddObject(*model_, 140, skGallopLamp, 10, 300, 200, 24);
    o.Color1 = kYellow;
    o.Color2 = kBlue;
    o.Word2 = 2 << 4;   // right to left
    o.Address = 5;      // 50 ms
    o.AreaFormat = 4;   // 4 pixels a step
    const int base = ListTextBase(140);
    // Records 1 and 2 are joined into the caption; record 11 is not part of the caption expected
    // below.
    model_->ShortTexts[base + 1].Assign("Line 3 running, ");
    model_->ShortTexts[base + 2].Assign("batch 42");
    model_->ShortTexts[base + 11].Assign("second language");
    auto form = QuietForm(screens_, *model_);
    auto* marquee = form->findChild<MarqueeStatus*>("NewRzMar140");
    ASSERT_NE(marquee, nullptr);
    EXPECT_EQ(marquee->caption(), "Line 3 running, batch 42");
    EXPECT_EQ(marquee->scrollType(), MarqueeStatus::stRightToLeft);
    EXPECT_EQ(marquee->scrollDelay(), 50);
    EXPECT_EQ(marquee->geometry(), QRect(10, 300, 200, 24));
    // Each tick moves the text left by the 4-pixel step set in AreaFormat.
    const int start = marquee->textLeft();
    marquee->tick();
    EXPECT_EQ(marquee->textLeft(), start - 4);
    // Once the whole text has left at the left, it comes back in at the right.
    for (int i = 0; i < 1000 && marquee->textLeft() != 200; ++i)
        marquee->tick();
    // The loop stops as soon as the text stands at 200, the control's width; reaching that within
    // 1000 ticks shows the text came back in at the right edge.
    EXPECT_EQ(marquee->textLeft(), 200);
}

} // namespace
