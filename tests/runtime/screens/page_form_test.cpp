// The page form: object creation, the page's lines, the refresh loop's keys and the read scheme on the wire.
#include "protocol/word_frame.h"
#include "runtime/engine/project_header.h"
#include "runtime/engine/runtime_context.h"
#include "protocol/screen_object.h"
#include "runtime/screens/object_image.h"
#include "runtime/screens/page_form.h"
#include "runtime/screens/screen_context.h"
#include "runtime/screens/system_colors.h"
#include "runtime/screens/window_ch.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/recording_entry_windows.h"
#include "tests/fixtures/recording_screen_environment.h"

#include <QApplication>
#include <QFrame>
#include <QMovie>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>
#include <functional>
#include <variant>
#include <memory>

using namespace tarvo;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Packs each 16-bit word as two bytes, low byte first, which is the byte order the tests expect on
// the wire. For example, {20, 0x1234} gives 0x14 0x00 0x34 0x12, and an empty list gives no bytes.
Bytes Words(std::initializer_list<std::uint16_t> words)
{
    Bytes b;
    for (std::uint16_t w : words) {
        b.push_back(static_cast<std::uint8_t>(w & 0xFF));
        b.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return b;
}

// Fixture shared by every test. Frames the form sends go through link_ into sent_, and connected_
// decides whether the link accepts them. Tests edit header_, runtime_ and model_ freely, then call
// Form(), which builds the page from whatever those hold at that moment.
class PageFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every header byte starts at zero, so a test sets only the bytes it cares about. Form()
        // rebuilds the header from header_, so later edits to the array still take effect.
        header_.fill(0);
        header_[4] = 0; // 320 x 240
        runtime_.header = ProjectHeader(header_);
        // In run mode 1 the form builds and sends its read scheme. RunModesWithoutScheme shows
        // that mode 2 does neither.
        runtime_.state.RunMode = 1;
        // Page 7 comes back as the fifth word of the command 3 frame in
        // EmptyPageStillRefreshesAndSendsItsScheme.
        runtime_.state.CurrentPage = 7;
        // Points the screens at the recording link, so each frame the form sends is appended to
        // sent_ as bytes and the tests can compare it with Words(...) or wire::BuildReadScheme.
        screens_.environment.link = &link_;
        model_ = std::make_unique<PageModel>();
        model_->Header.WindowFlag.Assign("N");
        // The page colour is the one the painting tests read back as white wherever no line or
        // object covers the page.
        model_->Header.PageColor.Assign("16777215");
    }

    // Resets the slot to a default object before setting its fields, so nothing is left over from
    // an earlier case in the same test. It returns a reference into model_, which stays valid
    // after Form(), so tests can change the object between ticks (as the sound and redraw tests
    // do). The slot must lie inside the model's object array.
    ScreenObject& Add(int slot, int kind, int left = 10, int top = 10, int width = 60, int height = 20)
    {
        ScreenObject& o = model_->Objects[static_cast<std::size_t>(slot)];
        o = ScreenObject();
        o.Kind = static_cast<std::uint8_t>(kind);
        o.Left = static_cast<std::uint16_t>(left);
        o.Top = static_cast<std::uint16_t>(top);
        o.Width = static_cast<std::uint16_t>(width);
        o.Height = static_cast<std::uint16_t>(height);
        o.Color1 = 0xFFFFFF;
        o.Word1 = 5 << 8;
        return o;
    }
    // Re-reads header_ because tests change its bytes after SetUp. Each call builds a new display
    // from the current model, and the clamping test shows that building it may rewrite the model's
    // objects.
    std::unique_ptr<TOPDisplay> Form()
    {
        runtime_.header = ProjectHeader(header_);
        auto form = std::make_unique<TOPDisplay>(screens_, *model_, nullptr);
        // Switches automatic refresh off at once, so ticks happen only when a test calls
        // Timer1Timer() and the frames and keys the test checks are predictable.
        form->SetRefreshEnabled(false);
        return form;
    }

    // runtime_ is declared before screens_, which is built from it; members are constructed in
    // declaration order, so this order matters.
    RuntimeContext runtime_;
    ScreenContext screens_{runtime_};
    std::array<std::uint8_t, 128> header_{};
    std::unique_ptr<PageModel> model_;
    bool connected_ = true;
    std::vector<Bytes> sent_;
    // Declared after sent_ and connected_ because it keeps their addresses; the tests clear or
    // flip them directly and the link sees the change.
    fixtures::RecordingPageLink link_{&sent_, &connected_};
};

TEST_F(PageFormTest, CreatesNamedControlsClampedToThePage)
{
    // The object sticks out past the page in every direction. The form moves it to (6, 6) and cuts
    // it to the page's 320 x 240, and writes the clamped values back into the model, which the
    // checks below read.
    Add(0, skRegister, 500, 300, 400, 500); // beyond a 320 x 240 page
    Add(1, skKind17);
    Add(2, skSound);
    // A horizontal line along row 50, from x 0 to 319. Colour 0x0000FF comes out red in the grab
    // below, so the low byte of a colour is its red part.
    Add(3, skLine, 0, 50, 319, 50).Color2 = 0x0000FF;
    model_->Objects[3].Word2 = 1;
    Add(4, skText, 0, 40, 40, 20);
    auto form = Form();
    EXPECT_EQ(form->PageSize(), QSize(320, 240));
    EXPECT_TRUE(form->findChild<ObjectImage*>(QStringLiteral("NImage0")));
    EXPECT_EQ(form->Image(0), form->findChild<ObjectImage*>(QStringLiteral("NImage0")));
    const ScreenObject& o = model_->Objects[0];
    EXPECT_EQ(o.Left, 6);
    EXPECT_EQ(o.Top, 6);
    EXPECT_EQ(o.Width, 320);
    EXPECT_EQ(o.Height, 240);
    EXPECT_EQ(form->Image(0)->geometry(), QRect(6, 6, 320, 240));
    // Kind 17, sound and line objects get no image control. A line appears only in LineObjectList
    // and is painted by the page itself.
    EXPECT_EQ(form->Image(1), nullptr);
    EXPECT_EQ(form->Image(2), nullptr);
    EXPECT_EQ(form->Image(3), nullptr);
    EXPECT_EQ(form->LineObjectList(), std::vector<int>{3});

    // The line is painted on the page, beneath the objects.
    form->Image(0)->hide();
    // grab() renders the form together with its visible children. Image 0 covers the whole page
    // once clamped, so it is hidden first to let the line show through.
    const QImage shot = form->grab().toImage();
    EXPECT_EQ(shot.pixelColor(100, 50), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(100, 51), QColor(Qt::white));
    // (20, 50) lies inside the text object at x 0..39, y 40..59. That object is white (Color1 from
    // Add), so its picture covers the line there.
    EXPECT_EQ(shot.pixelColor(20, 50), QColor(Qt::white)); // under the text object
}

TEST_F(PageFormTest, EmptyPageStillRefreshesAndSendsItsScheme)
{
    // Header bytes 34 and 35 hold 0x1234, low byte first. That value comes back as the fourth word
    // of the command 3 frame, next to the 1 taken from byte 31.
    header_[31] = 1;
    header_[34] = 0x34;
    header_[35] = 0x12;
    auto form = Form();
    form->SetRefreshEnabled(true);
    EXPECT_TRUE(form->RefreshEnabled());
    // With no objects, the first tick still sends two frames: command 20 with no entries, then
    // command 3.
    form->Timer1Timer();
    ASSERT_EQ(sent_.size(), 2u);
    // Command 20 with no entries for either link. The final word is the exclusive or of the four
    // words before it: 20 ^ 0 ^ 0 ^ 0 = 20.
    EXPECT_EQ(sent_[0], Words({20, 0, 0, 0, 20}));
    EXPECT_EQ(sent_[1], Words({3, 0, 1, 0x1234, 7, 3 ^ 1 ^ 0x1234 ^ 7}));
    // A second tick sends nothing, so the scheme and the command 3 frame go out once per form.
    form->Timer1Timer();
    EXPECT_EQ(sent_.size(), 2u);
}

TEST_F(PageFormTest, ReadSchemeOfABuiltPage)
{
    // Controller type 12 changes how a 32-bit value is read: the numeric object becomes two 2-word
    // entries, at 100 and at 102.
    runtime_.plcTypes.link1 = 12;
    ScreenObject& n = Add(0, skRegister);
    // The high nibble of AreaFormat is the area and the low nibble the format, as the later cases
    // 0x10 (area 1) and 0x21 (area 2, 32-bit) show.
    n.AreaFormat = 0x01;     // area 0, 32-bit
    n.Address = 100;
    ScreenObject& t = Add(1, skText);
    t.Flag3 = 1;
    t.AreaFormat = 0x25;     // relay area 0, bit 5
    t.Address = 3;
    ScreenObject& l = Add(2, skLamp);
    l.AreaFormat = 0x32;     // relay area 1, bit 2
    l.ByteParam = 0x20;      // three bits wide
    l.Address = 4;
    ScreenObject& s = Add(3, skChText);
    // Word3 = 36. Its bits from 2 upward give the area, 9, and the existing comment says area 9 is
    // read over link 2.
    s.Word3 = 9 << 2;        // area 9: link 2
    s.Address = 40;
    s.AreaFormat = 5;
    auto form = Form();
    form->Timer1Timer();
    ASSERT_EQ(sent_.size(), 1u);
    // Numeric (type 12: two entries), text bit (relay index 3 * 8 + 5), lamp (relay 1 from 4 * 8 + 2, 3 bits),
    // then the character string on link 2 (area 9 & 7 = 1, (5 + 1) / 2 words).
    const Bytes expected = wire::BuildReadScheme(
        std::vector<wire::ReadSchemeEntry>{{0, 0, 100, 2}, {0, 0, 102, 2}, {1, 0, 29, 1}, {1, 1, 34, 3}},
        std::vector<wire::ReadSchemeEntry>{{0, 1, 40, 3}});
    EXPECT_EQ(sent_[0], expected);
    // Four header words (8 bytes), five entries of four words (8 bytes each) and a 2-byte check
    // word: 10 + 40 = 50 bytes.
    EXPECT_EQ(sent_[0].size(), 10u + 8 * 5);
    // Byte 4 is the low byte of the third word: link 1's length in words, 4 entries x 4 = 16.
    EXPECT_EQ(sent_[0][4], 16);
    // Byte 6 is the low byte of the fourth word: link 2's single entry takes 4 words.
    EXPECT_EQ(sent_[0][6], 4);
}

TEST_F(PageFormTest, NumericObjectPutsItsConditionBitBeforeItsLimitsInMessage20)
{
    ScreenObject& n = Add(0, skRegister);
    n.AreaFormat = 0x10;   // area 1, 16-bit
    n.Address = 100;
    // ByteParam 0x20 with Word4 = 7 makes the condition bit relay index 7 of area 0, which appears
    // in the frame as the entry {1, 0, 7, 1}.
    n.ByteParam = 0x20;    // condition bit: off while relay 0 bit 7 is 0
    n.Word4 = 7;
    n.Word3 = 0x04;        // minimum from word 200
    n.Param2 = 200;
    n.Flag3 = 1;           // maximum from word 300
    n.Param1 = 300;
    auto form = Form();
    form->Timer1Timer();
    ASSERT_EQ(sent_.size(), 1u);
    // Command 20, a zero word, 4 entries of link 1 (16 words), none of link 2; value, condition bit, minimum,
    // maximum; the check word is the exclusive or of all the words before it.
    const std::initializer_list<std::uint16_t> words = {20, 0, 16, 0, 0, 1, 100, 1, 1, 0, 7, 1,
                                                        0, 1, 200, 1, 0, 1, 300, 1};
    // Computes the check word the same way the form must: the exclusive or of every word in the
    // frame before it.
    std::uint16_t check = 0;
    for (std::uint16_t w : words)
        check ^= w;
    Bytes expected = Words(words);
    // The check word is appended low byte first, matching Words().
    expected.push_back(static_cast<std::uint8_t>(check & 0xFF));
    expected.push_back(static_cast<std::uint8_t>(check >> 8));
    EXPECT_EQ(sent_[0], expected);
}

TEST_F(PageFormTest, NotConnectedLosesTheScheme)
{
    connected_ = false;
    Add(0, skRegister).Address = 5;
    auto form = Form();
    // While the link is down, the tick sends nothing and clears SchemeWanted, so the scheme is not
    // retried on later ticks. The list itself is still built, with one entry.
    form->Timer1Timer();
    EXPECT_TRUE(sent_.empty());
    EXPECT_FALSE(form->SchemeWanted());
    EXPECT_EQ(form->ReadSchemeList1().size(), 1u);
}

TEST_F(PageFormTest, RunModesWithoutScheme)
{
    // Run mode 2 skips the scheme entirely: no list is built and nothing is sent, unlike the
    // disconnected case.
    runtime_.state.RunMode = 2;
    Add(0, skRegister).Address = 5;
    auto form = Form();
    form->Timer1Timer();
    EXPECT_TRUE(sent_.empty());
    EXPECT_TRUE(form->ReadSchemeList1().empty());
}

TEST_F(PageFormTest, RedrawsOnlyWhenTheKeyChanges)
{
    Add(0, skMeter).Address = 20;
    // For the meter, Param2 picks the register area; its address 20 is then read from area 2.
    model_->Objects[0].Param2 = 2; // area 2
    ScreenObject& n = Add(1, skRegister);
    n.Address = 21;
    // Area 2, format 0: one 16-bit word at 21, the address right after the meter's.
    n.AreaFormat = 0x20;
    auto form = Form();
    // The meter shows that it was drawn by putting its pointer angle in place of the mark left in its hint.
    auto meterDrawn = [&form] {
        const bool drawn = form->Image(0)->hint() != "x";
        form->Image(0)->setHint("x");
        return drawn;
    };
    EXPECT_TRUE(meterDrawn()); // drawn once at creation
    form->Timer1Timer();
    // The very first tick redraws even though every register reads 0, because a newly created
    // control's key matches no value.
    EXPECT_TRUE(meterDrawn()); // a fresh control differs from every value, 0 included
    form->Timer1Timer();
    EXPECT_FALSE(meterDrawn());
    const QImage before = form->Image(1)->picture();
    // Changing only the meter's register redraws the meter and leaves the numeric picture exactly
    // as it was, so each object is keyed separately.
    runtime_.registers.set(2, 20, 5);
    form->Timer1Timer();
    EXPECT_TRUE(meterDrawn());
    EXPECT_EQ(form->Image(1)->picture(), before);
    runtime_.registers.set(2, 21, 77);
    form->Timer1Timer();
    EXPECT_FALSE(meterDrawn());
    EXPECT_EQ(form->Image(1)->tag(), 77);
    EXPECT_NE(form->Image(1)->picture(), before);
    // A 32-bit value 0x80000001 is an ordinary value.
    n.AreaFormat = 0x21;
    runtime_.registers.set(2, 21, 1);
    runtime_.registers.set(2, 22, 0x8000);
    form->Timer1Timer();
    EXPECT_EQ(static_cast<std::uint32_t>(form->Image(1)->tag()), 0x80000001u);
    // A value with the top bit set is drawn like any other and does not count as the stale marker.
    EXPECT_FALSE(form->Image(1)->tagStale());
}

TEST_F(PageFormTest, ConditionBitDisablesAndHides)
{
    ScreenObject& n = Add(0, skRegister);
    n.Address = 30;
    // With the existing comments' meaning of ByteParam 0x10 and 0x21, both objects watch the same
    // bit (relay 0, index 9) with opposite senses and different actions: one is disabled, the
    // other hidden.
    n.ByteParam = 0x10; // off while relay 0 bit 9 is 1; disable
    n.Word4 = 9;
    ScreenObject& s = Add(1, skChText);
    s.ByteParam = 0x21; // off while the bit is 0; hide
    s.Word4 = 9;
    s.AreaFormat = 4;
    s.Address = 31;
    auto form = Form();
    // The form is shown so isVisible() reflects the hide/show decisions rather than always being
    // false.
    form->show();
    runtime_.registers.set(0, 30, 42);
    form->Timer1Timer();
    EXPECT_TRUE(form->Image(0)->isEnabled());
    EXPECT_EQ(form->Image(0)->tag(), 42);
    EXPECT_FALSE(form->Image(1)->isVisible());

    runtime_.relays.set(0, 9, true);
    form->Timer1Timer();
    // Bit 9 on: the numeric is disabled and its tag is marked stale, while the string, which is
    // off while the bit is 0, becomes visible.
    EXPECT_FALSE(form->Image(0)->isEnabled());
    EXPECT_TRUE(form->Image(0)->tagStale());
    EXPECT_TRUE(form->Image(1)->isVisible());

    // Back on: redrawn although the value never changed.
    runtime_.relays.set(0, 9, false);
    // Because the tag was marked stale while disabled, re-enabling forces a redraw even though
    // register 30 still holds 42.
    form->Timer1Timer();
    EXPECT_TRUE(form->Image(0)->isEnabled());
    EXPECT_FALSE(form->Image(0)->tagStale());
    EXPECT_EQ(form->Image(0)->tag(), 42);
}

TEST_F(PageFormTest, SoundPlaysOnTheRisingEdgeAndRepeats)
{
    fixtures::FakeSound sound;
    // A reference into the fake, so the recorded plays can be read and cleared during the test.
    QStringList& played = sound.played;
    runtime_.state.RunDirectory = QStringLiteral("/tmp/run1");
    ScreenObject& s = Add(0, skSound);
    s.AreaFormat = 0x20; // relay area 0, bit 0
    // Controller type 0 uses the word address as the relay index, so the sound watches relay area
    // 0, index 12.
    s.Address = 12;
    s.Word4 = 3;
    // A leftover Flag1 does not cause a play on the first tick while the bit is off.
    s.Flag1 = 1;         // left over from the page before
    auto form = Form();
    form->Timer1Timer();
    EXPECT_TRUE(played.empty());
    runtime_.relays.set(0, 12, true);
    // Without repetition (Flag3 is 0), a bit held on for 100 ticks plays once, from the run
    // directory with Word4 in the file name.
    for (int i = 0; i < 100; ++i)
        form->Timer1Timer();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0], QStringLiteral("/tmp/run1/s3.wav"));
    runtime_.relays.set(0, 12, false);
    // The bit drops for one tick and rises again: a new rising edge plays the sound a second time.
    form->Timer1Timer();
    runtime_.relays.set(0, 12, true);
    form->Timer1Timer();
    EXPECT_EQ(played.size(), 2u);

    played.clear();
    runtime_.relays.set(0, 12, false);
    // Flag3 turns on repetition and Word2 sets its period in ticks. The bit is cleared first, so
    // the next rise is a fresh edge.
    s.Flag3 = 1;
    s.Word2 = 50;
    form->Timer1Timer();
    runtime_.relays.set(0, 12, true);
    // 101 ticks cover the rising tick plus ticks 50 and 100 after it, enough for three plays.
    for (int i = 0; i < 101; ++i)
        form->Timer1Timer();
    EXPECT_EQ(played.size(), 3u); // at once, then after 50 and 100 ticks
}

TEST_F(PageFormTest, LampBlinksAndReadsWideRelayFields)
{
    // Under controller type 11 a relay index is address x 8 + bit, unlike type 0, where it is the
    // word address.
    runtime_.plcTypes.link1 = 11;
    ScreenObject& l = Add(0, skLamp);
    l.AreaFormat = 0x22; // relay area 0, bit 2
    l.ByteParam = 0x20;
    l.Address = 1;       // index 1 * 8 + 2 = 10
    // Relays 10 and 12 are the first and third of the lamp's three bits (10..12), giving 0b101.
    runtime_.relays.set(0, 10, true);
    runtime_.relays.set(0, 12, true);
    auto form = Form();
    form->Timer1Timer();
    EXPECT_EQ(form->Image(0)->tag(), 0b101);
    EXPECT_EQ(form->ReadSchemeList1(), (std::vector<wire::ReadSchemeEntry>{{1, 0, 10, 3}}));

    ScreenObject& b = Add(1, skLamp);
    b.AreaFormat = 0x05;  // word area 0, bit 5
    b.Address = 40;
    b.Flag3 = 1;
    b.Word4 = 2;
    // Bit 5 of word 40 in area 0 is on for every tick, so the changing tags come from blinking,
    // not from the register.
    runtime_.registers.set(0, 40, 1 << 5);
    // A second form over the same model, now holding both lamps; the first form stays alive but is
    // not ticked.
    auto blink = Form();
    std::vector<int> tags;
    for (int i = 0; i < 6; ++i) {
        blink->Timer1Timer();
        tags.push_back(blink->Image(1)->tag());
    }
    // With Word4 = 2 the blinking lamp shows 32 on the first tick, then alternates between 0 and
    // 32 every two ticks.
    EXPECT_EQ(tags, (std::vector<int>{32, 0, 0, 32, 32, 0}));
}

TEST_F(PageFormTest, OversizedSchemeIsBounded)
{
    for (int slot = 0; slot < 135; ++slot) {
        ScreenObject& x = Add(slot, skXYTrend);
        // Addresses step by 300, so the trends' ranges never touch and each one's entries stay
        // separate.
        x.Param1 = 150; // 150 samples x 1 channel x 2 words = 300 words: ten entries
        x.Text1.Assign("1");
        x.Address = static_cast<std::uint16_t>(slot * 300);
    }
    auto form = Form();
    form->Timer1Timer();
    ASSERT_EQ(sent_.size(), 1u);
    // 135 trends x 10 entries would be 1350 entries, but the sent frame carries 1249 entries of 8
    // bytes plus the 10 bytes of header and check word.
    EXPECT_EQ(sent_[0].size(), 10u + 8 * 1249);
}

TEST_F(PageFormTest, GifsAndTrendsAreNumbered)
{
    for (int slot = 0; slot < 11; ++slot)
        Add(slot, skGif).Word4 = static_cast<std::uint16_t>(slot);
    for (int slot = 20; slot < 41; ++slot)
        Add(slot, skLSTrend, 0, 100, 200, 60).Flag2 = 1;
    auto form = Form();
    // Eleven GIFs are created, but only ten are counted. Slot 9 gets design number 9 and slot 10
    // gets -1.
    EXPECT_EQ(form->GifCount(), 10);
    EXPECT_EQ(form->Image(9)->designInfo(), 9);
    EXPECT_EQ(form->Image(10)->designInfo(), -1);
    // Twenty-one trends sit in slots 20..40. LSTrendCount stops at 20, and the trend in slot 40
    // carries tag 20.
    EXPECT_EQ(form->Image(40)->tag(), 20);
    EXPECT_EQ(form->LSTrendCount(), 20);
    auto* bar = form->findChild<QScrollBar*>(QStringLiteral("NScroll20"));
    ASSERT_TRUE(bar);
    // For the trend at (0, 100), 200 x 60: x = 0 + 1, y = 100 + 60 - 19 = 141, width 200 - 1 =
    // 199, height 18.
    EXPECT_EQ(bar->geometry(), QRect(1, 141, 199, 18));
    EXPECT_EQ(bar->maximum(), 199 / 10 + 1);
    // Created with the cursor at the right edge, then drawn over a buffer without records: the cursor goes left.
    EXPECT_EQ(model_->Objects[20].Address, 0);
}

TEST_F(PageFormTest, WindowPageHost)
{
    // The window host reads the shared runtime page model, not the fixture's model_.
    PageModel& m = runtime_.pageModel;
    m.Header.WindowFlag.Assign("Y");
    m.Header.WindowWidth.Assign("150");
    m.Header.WindowHeight.Assign("80");
    m.Header.WindowMode.Assign("0");
    m.Header.WindowStyle.Assign("1");
    m.Header.PageColor.Assign("255");
    QWidget panel;
    panel.setGeometry(100, 100, 400, 300);
    panel.show();
    TWindowCh host(screens_);
    fixtures::RecordingScreenCycle cycle;
    // A reference to the cycle's counter, so the check after Image3Click sees the count the host
    // raised.
    const int& closed = cycle.windowPageCloses;
    host.SetCycle(&cycle);
    host.FormShow(&panel);
    ASSERT_TRUE(host.PageForm());
    EXPECT_EQ(host.PageForm()->PageSize(), QSize(150, 80));
    // The panel is 3 pixels larger than the page each way, and the host adds 25 pixels of height
    // above it: 153 x (83 + 25).
    EXPECT_EQ(host.HostPanel()->size(), QSize(153, 83));
    EXPECT_EQ(host.size(), QSize(153, 83 + 25));
    EXPECT_FALSE(host.HideButton()->isVisibleTo(&host));
    EXPECT_TRUE(host.CloseButton()->isVisibleTo(&host));
    const QPoint corner = panel.mapToGlobal(QPoint(0, 0));
    // Window mode 0 centres the host over the panel: x offset (400 - 153) / 2 = 123, y offset (300
    // - 108) / 2 = 96.
    EXPECT_EQ(host.pos(), QPoint(corner.x() + (400 - 153) / 2, corner.y() + (300 - 108) / 2));

    m.Header.WindowMode.Assign("1");
    m.Header.WindowLeft.Assign("30");
    m.Header.WindowTop.Assign("40");
    // An unreadable width gives a 200 x 100 page, although the height text still reads 80.
    m.Header.WindowWidth.Assign("x");
    host.FormShow(&panel);
    // Window mode 1 places the host at WindowLeft, WindowTop from the panel's corner instead of
    // centring it.
    EXPECT_EQ(host.pos(), corner + QPoint(30, 40));
    EXPECT_EQ(host.PageForm()->PageSize(), QSize(200, 100));
    EXPECT_EQ(host.HostPanel()->size(), QSize(203, 103));
    // Image1Click hides the page's panel and Image2Click shows it again. Image3Click closes the
    // window page, reports the close to the cycle, and drops the page form.
    host.Image1Click();
    EXPECT_FALSE(host.HostPanel()->isVisibleTo(&host));
    host.Image2Click();
    EXPECT_TRUE(host.HostPanel()->isVisibleTo(&host));
    host.Image3Click();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(host.PageForm());
}

// What every kind puts into the read scheme, in order: the words it shows, its limits, its condition and
// visibility bits. Controller type 0 addresses relays by word, so a relay entry's index is the word address.
struct SchemeCase {
    const char* name;
    int slot;
    int kind;
    std::function<void(ScreenObject&)> fields;
    std::vector<wire::ReadSchemeEntry> link1;
};

TEST_F(PageFormTest, EveryKindsReadSchemeEntries)
{
    // Cases whose expected list is empty check that the kind, or a setting such as no switching
    // bit, a clock display or the alarm-standing mode, reads nothing from the controller.
    const std::vector<SchemeCase> cases{
        {"switched text", 0, skText, [](ScreenObject& o) { o.Flag3 = 1; o.AreaFormat = 0x13; o.Address = 10; },
         {{0, 1, 10, 1}}},
        {"text without a switching bit", 0, skText, [](ScreenObject& o) { o.AreaFormat = 0x13; o.Address = 10; }, {}},
        {"numeric with condition and limits", 0, skRegister,
         [](ScreenObject& o) {
             // AreaFormat 0x01 is area 0, 32-bit, so the value and both limits take 2 words each,
             // while the condition bit is one relay entry at index 7.
             o.AreaFormat = 0x01; o.Address = 20; o.ByteParam = 0x10; o.Word4 = 7;
             o.Word3 = 0x04; o.Param2 = 30; o.Flag3 = 1; o.Param1 = 40;
         },
         {{0, 0, 20, 2}, {1, 0, 7, 1}, {0, 0, 30, 2}, {0, 0, 40, 2}}},
        {"two-bit lamp with visibility bit", 0, skLamp,
         [](ScreenObject& o) { o.AreaFormat = 0x22; o.ByteParam = 0x18; o.Address = 4; o.Word2 = 9; },
         {{1, 0, 4, 2}, {1, 0, 9, 1}}},
        {"one-bit lamp on a word", 0, skLamp, [](ScreenObject& o) { o.AreaFormat = 0x13; o.Address = 5; },
         {{0, 1, 5, 1}}},
        {"bar with limits and visibility", 0, skVirgate,
         [](ScreenObject& o) {
             o.AreaFormat = 0x11; o.Address = 50; o.Flag3 = 1; o.Word3 = 60; o.Flag1 = 1; o.Word1 = 70;
             o.Flag2 = 1; o.Param1 = 80;
         },
         {{0, 1, 50, 2}, {0, 1, 60, 2}, {0, 1, 70, 2}, {1, 0, 80, 1}}},
        {"state text with condition", kFirstListSlot, skDText,
         [](ScreenObject& o) { o.Word3 = 1 << 2; o.Address = 100; o.ByteParam = 0x10; o.Word4 = 101; },
         {{0, 1, 100, 1}, {1, 0, 101, 1}}},
        {"button on a word block", 0, skFunKey,
         [](ScreenObject& o) { o.Word3 = 0x10; o.AreaFormat = 0x10; o.Param1 = 110 << 16; }, {{0, 1, 110, 2}}},
        {"button on a relay block", 0, skFunKey,
         [](ScreenObject& o) { o.Word3 = 0x10; o.AreaFormat = 0x30; o.Param1 = 111 << 16; }, {{1, 1, 111, 2}}},
        {"character string with condition", 0, skChText,
         [](ScreenObject& o) { o.Word3 = 1 << 2; o.Address = 120; o.AreaFormat = 5; o.ByteParam = 0x10; o.Word4 = 121; },
         {{0, 1, 120, 3}, {1, 0, 121, 1}}},
        {"flow block with visibility", 0, skFlowBlock,
         [](ScreenObject& o) { o.AreaFormat = 0x14; o.Address = 130; o.Flag2 = 1; o.Word2 = 131; o.ByteParam = 5; },
         {{0, 1, 130, 1}, {1, 0, 131, 1}}},
        {"figure moved and shown by bits", 0, skDrawPicture20,
         [](ScreenObject& o) {
             o.Word3 = 1 << 4; o.Flag1 = 1; o.Param1 = 150; o.Flag2 = 1; o.Param2 = 151; o.Flag3 = 1; o.Address = 152;
         },
         {{0, 1, 150, 1}, {0, 1, 151, 1}, {1, 0, 152, 1}}},
        {"letters with condition", 0, skMonogram,
         [](ScreenObject& o) { o.Word3 = 1 << 2; o.Address = 170; o.AreaFormat = 1; o.ByteParam = 0x10; o.Word4 = 171; },
         {{0, 1, 170, 2}, {1, 0, 171, 1}}},
        {"meter", 0, skMeter, [](ScreenObject& o) { o.Param2 = 1; o.Address = 180; }, {{0, 1, 180, 1}}},
        {"bit switch with visibility", 0, skBitManipulation,
         [](ScreenObject& o) { o.AreaFormat = 0x16; o.Address = 190; o.Flag2 = 1; o.Word3 = 191; },
         {{0, 1, 190, 1}, {1, 0, 191, 1}}},
        {"seven-segment value", 0, skDrawLED, [](ScreenObject& o) { o.AreaFormat = 0x11; o.Address = 200; },
         {{0, 1, 200, 2}}},
        {"seven-segment clock", 0, skDrawLED, [](ScreenObject& o) { o.ByteParam = 2; o.Address = 200; }, {}},
        {"pointer", 0, skHand, [](ScreenObject& o) { o.AreaFormat = 0x10; o.Address = 210; }, {{0, 1, 210, 1}}},
        {"slider with bit and limits", 0, skTrackBar,
         [](ScreenObject& o) {
             o.AreaFormat = 0x12; o.Address = 220; o.Flag1 = 1; o.Word4 = 221; o.Flag2 = 1; o.Param2 = 222;
             o.Flag3 = 1; o.Param1 = 223;
         },
         {{0, 1, 220, 2}, {1, 0, 221, 1}, {0, 1, 222, 2}, {0, 1, 223, 2}}},
        {"multi-state switch with bit", kFirstListSlot, skMultiStateSwitch,
         [](ScreenObject& o) { o.Word3 = 1; o.Address = 230; o.Flag2 = 1; o.Word4 = 231; },
         {{0, 1, 230, 1}, {1, 0, 231, 1}}},
        {"alarm line shown by a bit", 0, skAlarmMessage,
         [](ScreenObject& o) { o.Flag3 = 1; o.AreaFormat = 0x17; o.Address = 240; }, {{0, 1, 240, 1}}},
        {"alarm line shown while an alarm stands", 0, skAlarmMessage,
         [](ScreenObject& o) { o.Flag3 = 1; o.Word3 = 1; o.AreaFormat = 0x17; o.Address = 240; }, {}},
        {"sector gauge with limits", 0, skFan,
         [](ScreenObject& o) { o.AreaFormat = 0x11; o.Address = 250; o.Flag3 = 1; o.Param2 = 251; o.Flag2 = 1; o.Param1 = 252; },
         {{0, 1, 250, 2}, {0, 1, 251, 2}, {0, 1, 252, 2}}},
        {"sound", 0, skSound, [](ScreenObject& o) { o.AreaFormat = 0x18; o.Address = 260; }, {{0, 1, 260, 1}}},
        {"QR Code text", 0, skQRCode, [](ScreenObject& o) { o.AreaFormat = 1; o.Address = 270; o.Word1 = 7; },
         {{0, 1, 270, 4}}},
        {"memo saved to a word", kFirstListSlot, skMemo, [](ScreenObject& o) { o.Word3 = 0x14; o.Address = 280; },
         {{0, 1, 280, 1}}},
        {"date", 0, skDate, [](ScreenObject&) {}, {}},
        {"static text", 0, skStaticText, [](ScreenObject&) {}, {}},
    };
    // Every slot is cleared before each case and a new form is built, so each case's scheme comes
    // from its one object alone.
    for (const SchemeCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (ScreenObject& o : model_->Objects)
            o = ScreenObject();
        c.fields(Add(c.slot, c.kind));
        auto form = Form();
        form->Timer1Timer();
        EXPECT_EQ(form->ReadSchemeList1(), c.link1);
        EXPECT_TRUE(form->ReadSchemeList2().empty());
    }
}


// The key the refresh loop keeps for each kind (the value it was last drawn with, or the text for the kinds keyed
// by a text) from a small register set; a register the object does not read leaves it, one it reads changes it.
// Controller type 0 addresses relays by word, so a relay bit's index is its word address.
using Key = std::variant<std::int32_t, QString>;

// key is the value after the first tick and changed the value after change() runs. An integer is
// compared with the image's tag, a string with its hint.
struct KeyCase {
    const char* name;
    int slot;
    int kind;
    std::function<void(ScreenObject&)> fields;
    std::function<void()> registers;
    Key key;
    std::function<void()> change;
    Key changed;
};

TEST_F(PageFormTest, EveryKindsRefreshKey)
{
    // W writes a register word and R sets or clears a relay bit in the runtime the form reads on
    // each tick.
    const auto W = [this](int area, int address, std::uint16_t value) { runtime_.registers.set(area, address, value); };
    const auto R = [this](int area, int index, bool on = true) { runtime_.relays.set(area, index, on); };
    // Replaces the environment's clock with a fixed moment, so the date and time kinds get a known
    // text and change only when the test moves the clock.
    const auto Clock = [this](int day, int second) {
        screens_.environment.now = [day, second] { return QDateTime(QDate(2024, 3, day), QTime(8, 0, second)); };
    };
    const std::vector<KeyCase> cases{
        {"text switched by a word bit", 0, skText, [](ScreenObject& o) { o.Flag3 = 1; o.AreaFormat = 0x13; o.Address = 10; },
         [&] { W(1, 10, 1 << 3); }, 8, [&] { W(1, 10, 0); }, 0},
        {"text switched by a relay bit", 0, skText, [](ScreenObject& o) { o.Flag2 = 1; o.AreaFormat = 0x25; o.Address = 3; },
         [&] { R(0, 3); }, 1, [&] { R(0, 3, false); }, 0},
        {"numeric, 16 bits", 0, skRegister, [](ScreenObject& o) { o.AreaFormat = 0x10; o.Address = 20; },
         [&] { W(1, 20, 500); }, 500, [&] { W(1, 20, 501); }, 501},
        {"numeric, format 2 read as 32 bits", 0, skRegister, [](ScreenObject& o) { o.AreaFormat = 0x12; o.Address = 20; },
         [&] { W(1, 20, 1); W(1, 21, 2); }, 0x00020001, [&] { W(1, 21, 3); }, 0x00030001},
        {"numeric, 32 bits of a high-word-first controller", 0, skRegister,
         [](ScreenObject& o) { o.AreaFormat = 0x11; o.Address = 20; },
         [&] { runtime_.plcTypes.link1 = 12; W(1, 20, 1); W(1, 21, 7); W(1, 22, 2); }, 0x00010002, [&] { W(1, 22, 3); },
         0x00010003},
        {"lamp of three word bits", 0, skLamp, [](ScreenObject& o) { o.AreaFormat = 0x12; o.ByteParam = 0x20; o.Address = 30; },
         [&] { W(1, 30, 0b10100); }, 0b101, [&] { W(1, 30, 0b11100); }, 0b111},
        {"state picture with offsets and a step bit", 0, skBmp,
         [](ScreenObject& o) {
             o.Word2 = 1 << 4; o.Address = 40; o.Flag1 = 1; o.Param1 = 41; o.Flag2 = 1; o.Param2 = 42;
             o.Word3 = 0x10; o.Word1 = 5;
         },
         [&] { W(1, 40, 10); W(1, 41, 5); W(1, 42, 100); R(0, 5); }, 16 | (115 << 16), [&] { W(1, 42, 200); },
         16 | (215 << 16)},
        {"state text", kFirstListSlot, skDText, [](ScreenObject& o) { o.Word3 = 1 << 2; o.Address = 50; },
         [&] { W(1, 50, 2); }, 2, [&] { W(1, 50, 3); }, 3},
        {"character string in GBK", 0, skChText, [](ScreenObject& o) { o.Word3 = 1 << 2; o.Address = 60; o.AreaFormat = 4; },
         [&] { W(1, 60, 0x4241); W(1, 61, 0xE3C4); }, QString::fromUtf8("AB\xE4\xBD\xA0"), [&] { W(1, 61, 0x0043); },
         QStringLiteral("ABC")},
        {"date", 0, skDate, [](ScreenObject&) {}, [&] { Clock(5, 0); }, QStringLiteral("2024-03-05"),
         [&] { Clock(6, 0); }, QStringLiteral("2024-03-06")},
        {"time", 0, skTime, [](ScreenObject&) {}, [&] { Clock(5, 0); }, QStringLiteral("08:00:00"),
         [&] { Clock(5, 1); }, QStringLiteral("08:00:01")},
        {"letters from two words, low word first on any controller", 0, skMonogram,
         [](ScreenObject& o) { o.Word3 = 1 << 2; o.Address = 70; o.AreaFormat = 1; },
         [&] { runtime_.plcTypes.link1 = 12; W(1, 70, 3); W(1, 71, 1); }, 0x00010003, [&] { W(1, 71, 2); }, 0x00020003},
        {"meter", 0, skMeter, [](ScreenObject& o) { o.Param2 = 1; o.Address = 80; }, [&] { W(1, 80, 33); }, 33,
         [&] { W(1, 80, 34); }, 34},
        {"bit switch", 0, skBitManipulation, [](ScreenObject& o) { o.AreaFormat = 0x16; o.Address = 90; },
         [&] { W(1, 90, 1 << 6); }, 64, [&] { W(1, 90, 0); }, 0},
        {"seven-segment value", 0, skDrawLED, [](ScreenObject& o) { o.AreaFormat = 0x11; o.Address = 100; },
         [&] { runtime_.plcTypes.link1 = 12; W(1, 100, 7); W(1, 101, 1); }, 0x00010007, [&] { W(1, 100, 8); },
         0x00010008},
        {"seven-segment date", 0, skDrawLED, [](ScreenObject& o) { o.ByteParam = 1; }, [&] { Clock(5, 0); },
         QStringLiteral("2024-03-05"), [&] { Clock(7, 0); }, QStringLiteral("2024-03-07")},
        {"seven-segment time", 0, skDrawLED, [](ScreenObject& o) { o.ByteParam = 2; }, [&] { Clock(5, 0); },
         QStringLiteral("08:00:00"), [&] { Clock(5, 9); }, QStringLiteral("08:00:09")},
        {"pointer", 0, skHand, [](ScreenObject& o) { o.AreaFormat = 0x10; o.Address = 110; },
         [&] { W(1, 110, 250); }, 250, [&] { W(1, 110, 251); }, 251},
        {"slider, format 2 read as 32 bits", 0, skTrackBar, [](ScreenObject& o) { o.AreaFormat = 0x12; o.Address = 120; },
         [&] { W(1, 120, 1); W(1, 121, 1); }, 0x00010001, [&] { W(1, 121, 0); }, 1},
        {"multi-state switch", kFirstListSlot, skMultiStateSwitch, [](ScreenObject& o) { o.Word3 = 1; o.Address = 130; },
         [&] { W(1, 130, 4); }, 4, [&] { W(1, 130, 5); }, 5},
        {"multi-state display", kFirstListSlot, skMultiStateDisplay, [](ScreenObject& o) { o.Word3 = 1; o.Address = 130; },
         [&] { W(1, 130, 4); }, 4, [&] { W(1, 130, 9); }, 9},
        {"moving blocks step while their bit is on", 0, skFlowBlock,
         [](ScreenObject& o) { o.AreaFormat = 0x14; o.Address = 140; o.ByteParam = 1; }, [&] {}, 0,
         [&] { W(1, 140, 1 << 4); }, 1},
        {"figure moved by two offset words", 0, skDrawPicture20,
         [](ScreenObject& o) { o.Word3 = 1 << 4; o.Flag1 = 1; o.Param1 = 150; o.Flag2 = 1; o.Param2 = 151; },
         [&] { W(1, 150, 3); W(1, 151, 4); }, 3 | (7 << 16), [&] { W(1, 151, 5); }, 3 | (8 << 16)},
        {"GIF animation bit", 0, skGif, [](ScreenObject& o) { o.Flag1 = 1; o.AreaFormat = 0x15; o.Address = 160; },
         [&] {}, 0, [&] { W(1, 160, 1 << 5); }, 32},
    };
    // Registers, relays, controller types and objects are all reset for each case. The case's
    // registers are set before Form() so the first tick already reads them.
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        runtime_.registers.clear();
        runtime_.relays.clear();
        runtime_.plcTypes = LinkPlcTypes();
        for (ScreenObject& o : model_->Objects)
            o = ScreenObject();
        c.fields(Add(c.slot, c.kind));
        c.registers();
        auto form = Form();
        ObjectImage* image = form->Image(c.slot);
        ASSERT_TRUE(image);
        // Reads the hint for cases keyed by text and the tag for the others.
        const auto key = [&]() -> Key {
            if (std::holds_alternative<QString>(c.key))
                return image->hint();
            return image->tag();
        };
        form->Timer1Timer();
        EXPECT_EQ(key(), c.key);
        EXPECT_FALSE(image->tagStale());
        // Area 6, address 6000 is read by none of the cases, so writing there must leave the key
        // as it was.
        W(6, 6000, 0xABCD);
        R(6, 6000);
        form->Timer1Timer();
        EXPECT_EQ(key(), c.key);
        // Writes a register or moves the clock that the object does read; the next tick must show
        // the new key.
        c.change();
        form->Timer1Timer();
        EXPECT_EQ(key(), c.changed);
    }
}

// The kinds with a bit of relay area 0 that shows or hides their control.
struct ShowCase {
    // shownWhileOn is true when the control is visible while relay 0, index 5 is on and hidden
    // while it is off, and false for the reverse.
    const char* name;
    int slot;
    int kind;
    std::function<void(ScreenObject&)> fields;
    bool shownWhileOn;
};

TEST_F(PageFormTest, VisibilityBitsShowAndHide)
{
    const auto R = [this](int area, int index) { runtime_.relays.set(area, index, true); };
    const std::vector<ShowCase> cases{
        {"lamp", 0, skLamp, [](ScreenObject& o) { o.ByteParam = 0x08; o.Word2 = 5; }, true},
        {"moving blocks", 0, skFlowBlock, [](ScreenObject& o) { o.Flag2 = 1; o.Word2 = 5; o.ByteParam = 5; }, true},
        {"GIF animation", 0, skGif, [](ScreenObject& o) { o.Flag2 = 1; o.Word2 = 5; }, true},
        {"bit switch", 0, skBitManipulation, [](ScreenObject& o) { o.Flag2 = 1; o.Word3 = 5; }, true},
        {"bit switch shown while its bit is off", 0, skBitManipulation,
         [](ScreenObject& o) { o.Flag2 = 1; o.Word3 = 5; o.Word1 = 1; }, false},
        {"slider", 0, skTrackBar, [](ScreenObject& o) { o.Flag1 = 1; o.ByteParam = 1; o.Word4 = 5; }, true},
        {"multi-state display", kFirstListSlot, skMultiStateDisplay,
         [](ScreenObject& o) { o.Flag2 = 1; o.ByteParam = 1; o.Word4 = 5; }, true},
        {"bar graph", 0, skVirgate, [](ScreenObject& o) { o.Flag2 = 1; o.Word1 = 5; }, true},
        {"bar graph, bit from Param1", 0, skVirgate, [](ScreenObject& o) { o.Flag2 = 1; o.Flag1 = 1; o.Param1 = 5; }, true},
        {"figure", 0, skDrawPicture21, [](ScreenObject& o) { o.Flag3 = 1; o.Address = 5; }, true},
        {"alarm line shown by its own bit", 0, skAlarmMessage,
         [](ScreenObject& o) { o.Flag3 = 1; o.AreaFormat = 0x20; o.Address = 5; }, true},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.name);
        runtime_.relays.clear();
        for (ScreenObject& o : model_->Objects)
            o = ScreenObject();
        c.fields(Add(c.slot, c.kind));
        auto form = Form();
        ObjectImage* image = form->Image(c.slot);
        ASSERT_TRUE(image);
        form->Timer1Timer();
        // Before the bit is set the control is hidden exactly when it is shown only while the bit
        // is on.
        EXPECT_EQ(image->isHidden(), c.shownWhileOn);
        R(0, 5);
        for (int i = 0; i < 5; ++i)   // the alarm line looks every fifth tick
            form->Timer1Timer();
        EXPECT_EQ(image->isHidden(), !c.shownWhileOn);
    }
}

} // namespace

#include "runtime/engine/page_decoder.h"
#include "tools/kit/page_builder.h"

namespace {

TEST_F(PageFormTest, DecodedPageShowsAndRedrawsOnlyTheChangedObject)
{
    header_[31] = 1;
    // Byte 34 = 100 with byte 35 left at zero gives the 100 in the command 3 frame below.
    header_[34] = 100;
    screens_.environment.now = [] { return QDateTime(QDate(2024, 3, 5), QTime(8, 0, 0)); };
    // Builds each object at the given place with the same size and colours, so the slots differ
    // only in kind and data.
    auto object = [](int kind, int left, int top) {
        ScreenObject o;
        o.Kind = static_cast<std::uint8_t>(kind);
        o.Left = static_cast<std::uint16_t>(left);
        o.Top = static_cast<std::uint16_t>(top);
        o.Width = 90;
        o.Height = 24;
        o.Color1 = 0xFFFFFF;
        o.Word2 = 3 << 8;
        return o;
    };
    PageWriter page(7);
    ScreenObject text = object(skText, 0, 0);
    text.Text1.Assign("Pump");
    page.Add(text);
    ScreenObject number = object(skRegister, 100, 0);
    number.Address = 10;
    number.Word1 = (5 << 8) | 1;
    page.Add(number);
    ScreenObject other = object(skRegister, 200, 0);
    other.Address = 11;
    other.Word1 = 5 << 8;
    page.Add(other);
    ScreenObject state = object(skDText, 0, 40);
    state.Address = 12;
    state.AreaFormat = 2;
    // The state text gets its own list of texts, handed to the page writer next to the object.
    page.Add(state, ObjectTexts{{"Off0001", "On0001"}, {"Off0001", "On0001"}, {}, {}});
    ScreenObject button = object(skFunKey, 100, 40);
    button.Text1.Assign("Start");
    page.Add(button);
    ScreenObject chars = object(skChText, 200, 40);
    chars.Address = 13;
    chars.AreaFormat = 6;
    page.Add(chars);
    page.Add(object(skDate, 0, 80));
    page.Add(object(skTime, 100, 80));
    // The written page bytes are loaded as a screen file image and decoded into model_, so the
    // form below is built from decoded objects rather than from Add().
    const auto image = fixtures::LoadedScreenFile({page.Bytes()});
    ASSERT_TRUE(DecodePage(image, 7, 0, *model_));
    ASSERT_EQ(model_->Objects[0].Kind, skText);

    runtime_.registers.set(0, 10, 123);
    auto form = Form();
    form->Timer1Timer();
    // The first tick sends the scheme (command 20) and the command 3 frame, with page 7 and the
    // header's 100, and draws slot 1 from register 10.
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_EQ(sent_[0][0], 20);
    EXPECT_EQ(sent_[1], Words({3, 0, 1, 100, 7, 3 ^ 1 ^ 100 ^ 7}));
    EXPECT_EQ(form->Image(1)->tag(), 123);

    std::vector<QImage> before;
    std::vector<int> shownSlots;
    // Records every slot that has an image along with its picture, so that after the change each
    // picture can be compared with its own earlier one.
    for (int slot = 0; slot < kScreenObjectSlots; ++slot)
        if (ObjectImage* img = form->Image(slot)) {
            shownSlots.push_back(slot);
            before.push_back(img->picture());
        }
    // All eight written objects decode and get an image, the button, date and time included.
    ASSERT_EQ(shownSlots.size(), 8u);
    runtime_.registers.set(0, 10, 124);
    form->Timer1Timer();
    // A changed register does not resend the scheme.
    EXPECT_EQ(sent_.size(), 2u);
    for (std::size_t i = 0; i < shownSlots.size(); ++i) {
        const bool changed = form->Image(shownSlots[i])->picture() != before[i];
        // Only the numeric object reading register 10 (slot 1) gets a new picture; the others,
        // date and time included, are left as they were.
        EXPECT_EQ(changed, shownSlots[i] == 1) << "slot " << shownSlots[i];
    }
    EXPECT_EQ(form->Image(1)->tag(), 124);
}

// What the shown page holds on the screen (its window's backing store on the offscreen platform), once the events
// that repaint it have run.
QImage OnScreen(QWidget& page)
{
    // Several rounds of events let queued repaints and backing-store updates finish before
    // grabbing.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    // Grabs the page's top-level window from its screen and converts to RGB32, so comparisons are
    // by pixel colour regardless of the source format.
    return page.screen()->grabWindow(page.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// True when the screen shows the object's picture at the object's place.
bool ShowsPicture(const QImage& screen, ObjectImage& image)
{
    // The geometry is in page coordinates, which match the grab only because each test shows the
    // page as its own top-level window.
    return screen.copy(image.geometry()) == image.picture().convertToFormat(QImage::Format_RGB32);
}

// Colours have red in the low byte, as the line test's 0x0000FF painted red shows; ProjectColor
// converts them for comparison.
constexpr std::uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;

// The page paints the pictures of its objects itself, beneath its other controls; a picture that a control made
// before it lies across paints itself above that control, and so does a later picture across that one. Whatever
// paints it, the screen shows each object as the objects lie in slot order.
TEST_F(PageFormTest, PicturesShowOnScreenInSlotOrderAboveAndBelowControls)
{
    Add(0, skLSTrend, 10, 100, 200, 60).Flag2 = 1; // its scroll bar lies at (11, 141, 199, 18), above it
    // Slot 1 spans y 130..153, which crosses the scroll bar's rows 141..158, so it must paint
    // itself above the bar and is not painted by the page.
    Add(1, skRegister, 50, 130, 60, 24).Color1 = kRed;  // across the scroll bar
    // Slot 2 spans y 110..139, above the bar's top row 141, but overlaps slot 1. Being later in
    // slot order, it too paints itself.
    Add(2, skRegister, 60, 110, 60, 30).Color1 = kGreen; // across slot 1, not the scroll bar
    Add(3, skRegister, 220, 10, 60, 20).Color1 = kBlue;
    model_->Objects[3].Address = 30;
    Add(4, skRegister, 10, 10, 60, 20).Color1 = kBlue;
    auto form = Form();
    EXPECT_TRUE(form->Image(0)->paintedByPage());
    EXPECT_FALSE(form->Image(1)->paintedByPage());
    EXPECT_FALSE(form->Image(2)->paintedByPage());
    EXPECT_TRUE(form->Image(3)->paintedByPage());
    EXPECT_TRUE(form->Image(4)->paintedByPage());

    form->show();
    QImage screen = OnScreen(*form);
    EXPECT_EQ(screen.pixelColor(55, 150), ProjectColor(kRed)) << "slot 1 above the scroll bar made before it";
    EXPECT_EQ(screen.pixelColor(65, 135), ProjectColor(kGreen)) << "slot 2 above slot 1";
    // (150, 150) is in the scroll bar but right of slot 1 (x 50..109), so it must match the bar's
    // own pixel at (150 - 11, 150 - 141) = (139, 9).
    EXPECT_EQ(screen.pixelColor(150, 150), form->findChild<QScrollBar*>()->grab().toImage().pixelColor(139, 9))
        << "the scroll bar above the trend beneath it";
    for (int slot : {3, 4})
        EXPECT_TRUE(ShowsPicture(screen, *form->Image(slot))) << "slot " << slot;

    // A changed object reaches the screen; hidden, the page shows where it was, and shown again, the object.
    const QImage before = form->Image(3)->picture();
    runtime_.registers.set(0, 30, 4321);
    form->Timer1Timer();
    ASSERT_NE(form->Image(3)->picture(), before);
    EXPECT_TRUE(ShowsPicture(OnScreen(*form), *form->Image(3)));
    form->Image(3)->hide();
    // With the object hidden, the page's white background shows through at a point inside its old
    // geometry.
    EXPECT_EQ(OnScreen(*form).copy(form->Image(3)->geometry()).pixelColor(5, 5), QColor(Qt::white));
    form->Image(3)->show();
    EXPECT_TRUE(ShowsPicture(OnScreen(*form), *form->Image(3)));
}

// A tick that changes many pictures brings every one of them to the screen, and the page between them (its lines)
// as it was: the screen shows what painting the whole page afresh gives.
TEST_F(PageFormTest, TickOfManyChangedPicturesShowsTheWholePageAsPaintedAfresh)
{
    for (int slot = 0; slot < 12; ++slot) {
        // A 4 x 3 grid of 64 x 24 objects, 70 pixels apart across and 30 down, so rows 0 and 1
        // cover y 10..33 and 40..63.
        ScreenObject& o = Add(slot, skRegister, 10 + (slot % 4) * 70, 10 + (slot / 4) * 30, 64, 24);
        o.Address = static_cast<std::uint16_t>(40 + slot);
        o.Word2 = 1 << 12; // black frame
    }
    // The line runs along y 37, in the gap between the first two rows, so it is drawn by the page
    // between objects.
    Add(12, skLine, 5, 37, 300, 37).Color2 = kRed;
    auto form = Form();
    form->show();
    const QImage before = OnScreen(*form);
    // Before any change, what is on screen must already equal a fresh full render of the page.
    EXPECT_EQ(before, form->grab().toImage().convertToFormat(QImage::Format_RGB32));
    for (int slot = 0; slot < 12; ++slot)
        runtime_.registers.set(0, 40 + slot, static_cast<std::uint16_t>(1000 + slot));
    form->Timer1Timer();
    const QImage after = OnScreen(*form);
    EXPECT_NE(after, before);
    EXPECT_EQ(after, form->grab().toImage().convertToFormat(QImage::Format_RGB32));
    // (72, 37) is inside the first column's x range but in the gap between rows, so it shows the
    // line, not an object.
    EXPECT_EQ(after.pixelColor(72, 37), ProjectColor(kRed)) << "the line between the objects";
}

// A picture moved across a control made before it paints itself above it from then on, and the page paints it
// again once it is moved clear; the screen shows the page where it was.
TEST_F(PageFormTest, MovedPictureKeepsItsPlaceAmongTheControls)
{
    Add(0, skLSTrend, 10, 100, 200, 60).Flag2 = 1;
    Add(1, skRegister, 10, 10, 60, 20).Color1 = kRed;
    auto form = Form();
    form->show();
    ObjectImage& image = *form->Image(1);
    ASSERT_TRUE(image.paintedByPage());
    // Moved onto the scroll bar's rows (141..158), the picture now lies across a control made
    // before it, so it must paint itself.
    image.move(100, 135);
    QImage screen = OnScreen(*form);
    EXPECT_FALSE(image.paintedByPage());
    EXPECT_EQ(screen.pixelColor(105, 150), ProjectColor(kRed));
    // Its old place at (15, 15) shows the page's white background again.
    EXPECT_EQ(screen.pixelColor(15, 15), QColor(Qt::white));

    image.move(10, 10);
    screen = OnScreen(*form);
    EXPECT_TRUE(image.paintedByPage());
    EXPECT_TRUE(ShowsPicture(screen, image));
    // Back at (10, 10) the page paints the picture again, and the bar pixel at (105 - 11, 150 -
    // 141) = (94, 9) is no longer covered.
    EXPECT_EQ(screen.pixelColor(105, 150), form->findChild<QScrollBar*>()->grab().toImage().pixelColor(94, 9));
    image.move(10, 40);
    screen = OnScreen(*form);
    EXPECT_TRUE(ShowsPicture(screen, image));
    EXPECT_EQ(screen.pixelColor(15, 15), QColor(Qt::white));

    // Moved within a tick (a figure's position register), it is planned again at the tick's end.
    image.move(100, 135);
    form->Timer1Timer();
    EXPECT_FALSE(image.paintedByPage());
}

} // namespace
