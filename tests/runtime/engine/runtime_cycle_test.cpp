/*
 * Drives RuntimeCycle through fakes of the window, the page host and its forms, the link, the
 * record files, speech and the program starter, and checks what it writes, sends, shows and plays.
 * CycleTest wires one RuntimeContext into one RuntimeCycle with these fakes. Tests press buttons
 * through FunKeyManage, change pages through PageRefresh and WindowPageClosed, and run periodic
 * work through Timer100msTimer and Timer1sec. They then read results from the context's registers
 * and relays and from the fakes' logs. FakeLink decodes each sent message into a typed
 * server-bound message, and posts to the main window show up in the window's log only after
 * DeliverPosts.
 */
#include "platform/media/program_starter.h"
#include "platform/media/sound.h"
#include "platform/media/speech.h"
#include "protocol/word_frame_decoder.h"
#include "runtime/engine/cycle_report.h"
#include "runtime/engine/cycle_window.h"
#include "runtime/engine/link_send_path.h"
#include "runtime/engine/login_state.h"
#include "runtime/engine/macro_engine.h"
#include "runtime/engine/macro_slots.h"
#include "runtime/engine/main_message.h"
#include "runtime/engine/page_lists.h"
#include "runtime/engine/page_host.h"
#include "runtime/engine/project_header.h"
#include "runtime/engine/project_language_texts.h"
#include "runtime/engine/record_files.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/runtime_cycle.h"
#include "protocol/screen_object.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/scripted_notifier.h"
#include "tools/kit/macro_builder.h"

#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <set>

using namespace tarvo;
using fixtures::FakeSound;
using fixtures::ScriptedNotifier;

namespace {

// Stands in for the main window and its login view, logging each call as text in calls or storing
// what it was given in a field, so tests can check both order and values. DecodePage fails for
// numbers outside pages. For known pages it sets the model's WindowFlag to "Y" only for numbers in
// windowPages, and the page-switch tests rely on that flag to put page 9 on the window host.
struct FakeWindow : CycleWindow, LoginStateView {
    explicit FakeWindow(PageModel& pageModel) : model(pageModel) {}
    bool DecodePage(int page) override
    {
        // The page is logged before the existence check, so a failed decode such as page 44 still
        // shows up in decoded.
        decoded.push_back(page);
        if (!pages.count(page))
            return false;
        // With the defaults, 9 gets "Y" and 1, 2, 3, 5 and 7 get "N".
        model.Header.WindowFlag.Assign(windowPages.count(page) ? "Y" : "N");
        return true;
    }
    void SetPagePanelEnabled(bool enabled) override { panelEnabled = enabled; }
    void CloseMainWindow() override { calls << "close"; }
    // The fake is its own login view, so "logged in" and "logged out" land in the same calls list
    // as the window's other entries.
    LoginStateView* LoginView() override { return this; }
    void ShowLoggedIn() override { calls << "logged in"; }
    void ShowLoggedOut() override { calls << "logged out"; }
    void SetVolumePosition(int position) override { volume = position; }
    void SetVolumeHint(const QString& hint) override { volumeHint = hint; }
    void UpdateLanguageMenu() override { calls << "language menu"; }
    // Only the file name is logged; the recipe test checks for it after a save.
    void SaveRecipeFile() override { calls << "RECIPE.bin"; }
    void ShowToolbarClock(const QDateTime& now) override { toolbarClock = now; }
    void BlinkPanelLamps() override { calls << "lamps"; }
    void ShowMarquee(const QString& text) override { marquee = text; }
    // Pairs are kept in call order, so a test reads the newest row count of a list from the back.
    void SetListRows(int list, int rows) override { listRows.push_back({list, rows}); }
    // The main window's report: the tests see its boxes.
    CycleReport& Report() override { return report; }
    MessageBoxReport report;

    PageModel& model;
    bool panelEnabled = true;
    std::vector<std::pair<int, int>> listRows;
    // The page numbers DecodePage accepts; any other number, such as 44, fails the decode.
    std::set<int> pages{1, 2, 3, 5, 7, 9};
    // The subset of pages that decode as window pages.
    std::set<int> windowPages{9};
    std::vector<int> decoded;
    QStringList calls;
    // Starting at -1 lets a test tell "never set" apart from position 0.
    int volume = -1;   // the slider's position shown last
    QString volumeHint;
    QDateTime toolbarClock;
    QString marquee;
};

// A page form that logs refresh, focus and release into the host's shared calls list and keeps the
// read scheme it is given. ReadTabScheme narrows each argument into a 16-bit entry.
// SenderReadScheme copies the built list into schemeSent, which the recipe-read test compares.
// Release advances the shared PageSerial.
struct FakeForm : PageForm {
    FakeForm(QStringList& log, PageSerial& serial) : calls(log), pages(serial) {}
    void Show() override { widget.show(); }
    int Tag() const override { return tag; }
    void SetTag(int page) override { tag = page; }
    void SetRefreshEnabled(bool on) override { calls << (on ? "refresh on" : "stop refresh"); }
    // The form's name separates the full-screen form ("focus page") from the window form ("focus
    // window") in the log.
    void FocusOrganEnter() override { calls << "focus " + name; }
    void ClearReadSchemeList1() override { scheme.clear(); }
    void ReadTabScheme(int kind, int area, int address, int count) override
    {
        // Each argument is cast to uint16, so anything above 65535 would wrap; the tests pass only
        // small addresses and counts.
        scheme.push_back({static_cast<std::uint16_t>(kind), static_cast<std::uint16_t>(area),
                          static_cast<std::uint16_t>(address), static_cast<std::uint16_t>(count)});
    }
    // A copy, not a move, so scheme still holds the entries after sending.
    void SenderReadScheme() override { schemeSent = scheme; }
    void SetSchemeWanted() override { calls << "scheme wanted"; }
    void Release() override
    {
        calls << "release " + QString::number(tag);
        pages.Advance();   // as a page form does: its page is gone
    }

    // A reference into the host's calls, so form and host entries interleave in one list in the
    // order they happen, which is what the page-switch expectations compare.
    QStringList& calls;
    PageSerial& pages;
    QString name = "page";
    QWidget widget;
    // Holds the page number the cycle set through SetTag; "release N" in the log takes N from
    // here.
    int tag = 0;
    std::vector<wire::ReadSchemeEntry> scheme;
    std::vector<wire::ReadSchemeEntry> schemeSent;
};

// Creates FakeForms on demand and keeps all of them in forms, so a pointer the cycle holds to an
// older form still refers to a live object after a later create. The window page uses one fixed
// windowForm, which is handed out only while windowOpen is true. Showing or closing the window
// only flips that flag and logs the call.
struct FakeHost : PageHost {
    explicit FakeHost(PageSerial& serial) : pages(serial) {}
    PageForm* CreatePageForm() override
    {
        // Forms are never erased, so a released form stays alive until the fixture ends.
        forms.push_back(std::make_unique<FakeForm>(calls, pages));
        calls << "create";
        return forms.back().get();
    }
    void ShowWindowPage() override
    {
        calls << "show window";
        windowOpen = true;
    }
    void CloseWindowPage() override
    {
        calls << "close window";
        windowOpen = false;
    }
    bool WindowPageOpen() const override { return windowOpen; }
    // Null once the window is closed, so the cycle finds no window form after "close window".
    PageForm* WindowPageForm() override { return windowOpen ? &windowForm : nullptr; }

    // The newest form, which after a create is the full-screen form the cycle uses; null before
    // the first create.
    FakeForm* current() const { return forms.empty() ? nullptr : forms.back().get(); }

    PageSerial& pages;
    QStringList calls;
    bool windowOpen = false;
    // Members are built in declaration order, so pages and calls are bound before windowForm takes
    // references to them.
    FakeForm windowForm{calls, pages};
    std::vector<std::unique_ptr<FakeForm>> forms;
};

// Records every message and decodes it as the server would.
struct FakeLink : LinkSendPath {
    bool Connected() const override { return connected; }
    void SendLinkMessage(const wire::Bytes& message) override
    {
        // A fresh decoder for each message means each call must carry exactly one complete frame:
        // Next must yield a message, and the decoder must not be left inside a frame.
        wire::ServerBoundDecoder decoder;
        decoder.Feed(message.data(), message.size());
        auto parsed = decoder.Next();
        // ASSERT_TRUE in a void function returns from this function only, so an undecodable
        // message fails the test and is not recorded.
        ASSERT_TRUE(parsed.has_value());
        EXPECT_FALSE(decoder.InsideMessage());
        sent.push_back(*parsed);
    }
    // Tests assign last to stand for the receive side storing a block header, which the recipe
    // read polls.
    BlockHeader LastReceivedBlock() const override { return last; }
    void SetLastReceivedBlock(BlockHeader header) override { last = header; }

    // Filters sent to one alternative of the message variant in send order; for example,
    // All<wire::WordBlock>() skips page notices and bit blocks.
    template <typename T>
    std::vector<T> All() const
    {
        std::vector<T> out;
        for (const auto& m : sent)
            if (const T* p = std::get_if<T>(&m))
                out.push_back(*p);
        return out;
    }

    // Setting this to false makes the cycle see the link as offline.
    bool connected = true;
    std::vector<wire::ServerBound> sent;
    BlockHeader last;
};

// Collects appended alarm numbers, counts history clears, and collects annals buffer codes, so
// tests compare order as well as count.
struct FakeRecords : RecordFiles {
    void Alarm_Append(int number) override { alarms.push_back(number); }
    void Alarm_Clear() override { ++clears; }
    void AnnalsBuffer_Append(int code) override { buffers.push_back(code); }
    std::vector<int> alarms;
    int clears = 0;
    std::vector<int> buffers;
};

// Registers itself as the platform speech output for its lifetime and reports one voice device, so
// spoken text and its volume land in said. The destructor sets the global back to null so it does
// not outlive the fixture.
struct FakeSpeech : platform::SpeechOutput {
    FakeSpeech() { platform::SetSpeech(this); }
    ~FakeSpeech() override { platform::SetSpeech(nullptr); }
    int voiceDeviceCount() override { return 1; }
    void speak(const QString& text, int volume) override { said.push_back({text, volume}); }
    void close() override {}
    std::vector<std::pair<QString, int>> said;
};

// Registers itself as the platform program starter for its lifetime. start records the program and
// reports success, and openDocument reports failure.
struct FakeStarter : platform::ProgramStarter {
    FakeStarter() { platform::SetStarter(this); }
    ~FakeStarter() override { platform::SetStarter(nullptr); }
    bool start(const QString& program, const QStringList&, const QString&) override
    {
        started << program;
        return true;
    }
    bool openDocument(const QString&) override { return false; }
    QStringList started;
};

// The fixture. runtime is built first and cycle last, because the cycle takes references to
// runtime, window, page, link and records. Members are destroyed in reverse order, so the cycle
// goes before the fakes it refers to. speech is built before cycle, so the cycle can already use
// the registered output.
class CycleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Run mode 1 with nobody logged in (UserLevel -1) and password management on is the
        // baseline that the permission cases vary.
        runtime.state.RunMode = 1;
        runtime.state.UserLevel = -1;
        runtime.state.PasswordManagement = true;
        runtime.state.SpeechAvailable = true;
        runtime.state.CurrentPage = 1;
        // Volume 5 is spoken at 50, as the first test checks; 10 shows as 100 in the system word.
        runtime.settings.Volume = 5;
        runtime.state.RunDirectory = "/run/tarvo/Run1";
        // A fixed clock makes stamps, alarm times and clock words predictable.
        cycle.SetClock([] { return QDateTime(QDate(2026, 3, 8), QTime(14, 5, 9)); });
        // Renames the window form so its focus entry reads "focus window".
        page.windowForm.name = "window";
        // The main window's post box: each message the cycle posts lands in the window's calls by its number.
        runtime.mainMessages.Open(&postTarget, [this](MainMessage message, qintptr, qintptr) {
            // The number is cast to quint32 and printed in upper-case hex, which gives entries in
            // the "0xDADA" form that tests search for after DeliverPosts.
            window.calls << QStringLiteral("0x") + QString::number(static_cast<quint32>(message), 16).toUpper();
        });
    }
    // Delivers what the cycle posted to the main window.
    static void DeliverPosts() { QCoreApplication::sendPostedEvents(); }
    // Reads one word of the context's register store; Sys fixes the area to the system area.
    std::uint16_t Word(int area, int address) const { return runtime.registers.get(area, address); }
    std::uint16_t Sys(int address) const { return Word(SystemArea::Area, address); }
    void SetSys(int address, int value)
    {
        runtime.registers.set(SystemArea::Area, address, static_cast<std::uint16_t>(value));
    }

    // Alarm.bin with B texts per language for a project without extra languages.
    void SetAlarmTextsPerLanguage(int b)
    {
        QStringList lines;
        // 2 * b - 1 lines go in with no extra languages; the ASSERT checks that this yields a
        // block length of b rather than assuming it. For b = 40, 79 lines are set.
        for (int i = 0; i < 2 * b - 1; ++i)
            lines << QString("alarm %1").arg(i);
        runtime.texts.setAlarmLines(lines, 0);
        ASSERT_EQ(runtime.texts.alarmBlockLength(), b);
    }

    void SetHeader(std::initializer_list<std::pair<int, int>> bytes)
    {
        // Bytes not listed stay zero. Each pair sets one byte of the 128-byte header, with the
        // value truncated to 8 bits.
        std::array<std::uint8_t, 128> raw{};
        for (auto [index, value] : bytes)
            raw[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(value);
        runtime.header = ProjectHeader(raw);
    }

    // A kind-8 button.
    static ScreenObject Button(int word3, int areaCode, int address, int high2, int low2, int level = 0)
    {
        // Packs a button's target the way the cycle reads it: the area code goes in AreaFormat's
        // high nibble, the address in Param1's high half with low half 1, the value in Param2's
        // high half and the page in its low half. For example, Button(0x16, 0, 100, 77, 0, 3)
        // gives Param1 = 6553601 and Param2 = 5046272. In the cases, Word3 0x16 asks for the
        // permission checks that 0x14 skips, and 0x24 logs out and switches page.
        ScreenObject b;
        b.Kind = skFunKey;
        b.Text1.Assign("Start");
        b.Word2 = static_cast<std::uint16_t>(level);
        b.Word3 = static_cast<std::uint16_t>(word3);
        b.AreaFormat = static_cast<std::uint8_t>(areaCode << 4);
        b.Param1 = address * 65536 + 1;
        // A negative high2 such as -3 yields a negative Param2, and the test below expects its
        // high half as 0xFFFD.
        b.Param2 = high2 * 65536 + low2;
        return b;
    }
    // Word3 0x08 with the function number in Word4 is the system key form that the system-function
    // tests press.
    static ScreenObject SystemKey(int function)
    {
        ScreenObject b;
        b.Kind = skFunKey;
        b.Text1.Assign("Key");
        b.Word3 = 0x08;
        b.Word4 = static_cast<std::uint16_t>(function);
        return b;
    }

    // Empty when no box has been shown.
    QString lastBox() const { return notifier.shown.isEmpty() ? QString() : notifier.shown.back().text; }

    RuntimeContext runtime;
    QObject postTarget;
    ScriptedNotifier notifier;
    FakeSpeech speech;
    FakeSound sound;
    FakeWindow window{runtime.pageModel};
    FakeHost page{runtime.pageSerial};
    FakeLink link;
    FakeRecords records;
    // Declared last so it is built after every fake it is handed.
    RuntimeCycle cycle{runtime, window, &page, &link, &records};
};

} // namespace

// --- buttons -------------------------------------------------------------------------------------------------

TEST_F(CycleTest, PermissionChecksRefuseWithTheirMessages)
{
    struct Case {
        const char* what;
        int runMode;
        int word3;
        int level;
        int userLevel;
        int nextWord;   // word 101, right after the written word 100
        const char* refusal;
    };
    // Level 2 is refused a level-3 button in run mode 2, while level 3 passes in run mode 1. A
    // level-6 button is decided by the controller's word 101 instead of the user: 0 refuses even a
    // level-5 user, and 1 permits with nobody logged in. Word3 0x14 and run mode 0 skip the
    // checks.
    const Case cases[] = {
        {"level 3, nobody logged in", 1, 0x16, 3, -1, 0, "操作权限不够,不能操作 ！"},
        {"level 0, nobody logged in", 1, 0x16, 0, -1, 0, "操作权限不够,不能操作 ！"},
        {"level 3, level 2", 2, 0x16, 3, 2, 0, "操作权限不够,不能操作 ！"},
        {"level 3, level 3", 1, 0x16, 3, 3, 0, nullptr},
        {"controller refuses", 1, 0x16, 6, 5, 0, "控制器状态不允许,不能操作 ！"},
        {"controller permits", 1, 0x16, 6, -1, 1, nullptr},
        {"no check flag", 1, 0x14, 5, -1, 0, nullptr},
        {"simulation checks nothing", 0, 0x16, 5, -1, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from cleared registers, boxes and messages, so a write in one case
        // cannot satisfy the next.
        runtime.registers.clear();
        notifier.shown.clear();
        link.sent.clear();
        runtime.state.RunMode = c.runMode;
        runtime.state.UserLevel = static_cast<std::int8_t>(c.userLevel);
        runtime.registers.set(0, 101, static_cast<std::uint16_t>(c.nextWord));
        cycle.FunKeyManage(1, Button(c.word3, 0, 100, 77, 0, c.level));
        // A refusal leaves word 100 at 0 and sends nothing; an allowed press writes 77 locally and
        // sends exactly one word block for it.
        if (c.refusal) {
            ASSERT_EQ(notifier.shown.size(), 1);
            EXPECT_EQ(notifier.shown[0].text, QString::fromUtf8(c.refusal));
            EXPECT_EQ(notifier.shown[0].caption, "提示");
            EXPECT_EQ(notifier.shown[0].icon, platform::BoxIcon::Error);
            EXPECT_EQ(Word(0, 100), 0);
            EXPECT_TRUE(link.sent.empty());
        } else {
            EXPECT_TRUE(notifier.shown.isEmpty());
            EXPECT_EQ(Word(0, 100), 77);
            ASSERT_EQ(link.All<wire::WordBlock>().size(), 1u);
            EXPECT_EQ(link.All<wire::WordBlock>()[0], (wire::WordBlock{0, 100, {77}}));
        }
    }
    // The caption is spoken at each press, at the slider's volume.
    ASSERT_FALSE(speech.said.empty());
    // The 50 is the fixture's volume 5 scaled by ten.
    EXPECT_EQ(speech.said[0], std::make_pair(QString("Start"), 50));
}

TEST_F(CycleTest, BitModesSetResetToggleOrLeaveTheBit)
{
    runtime.plcTypes.link1 = 9;   // relay area 0 of this type is bit-addressed, 16 bits a word
    // Button address 3 in a bit area with 16 bits a word gives bit 48.
    const int index = 3 * 16;
    struct Case {
        int mode;
        bool before;
        bool after;
    };
    // Mode 0 sets, 1 resets, 2 toggles and 3 leaves the bit. Mode 7, tried only from a cleared
    // bit, ends cleared.
    const Case cases[] = {{0, false, true}, {0, true, true},   {1, true, false}, {1, false, false},
                          {2, false, true}, {2, true, false},  {3, true, true},  {7, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        link.sent.clear();
        runtime.relays.set(0, index, c.before);
        // Area code 2 comes back as bit block area 0 at address 48.
        cycle.FunKeyManage(1, Button(0x14, 2, 3, c.mode, 0));
        EXPECT_EQ(runtime.relays.get(0, index) != 0, c.after);
        ASSERT_EQ(link.All<wire::BitBlock>().size(), 1u);
        const wire::BitBlock block = link.All<wire::BitBlock>()[0];
        EXPECT_EQ(block.area, 0);
        EXPECT_EQ(block.address, index);
        // One word a bit, holding the bit's new value; a block is sent even when the bit did not
        // change, as in mode 3.
        EXPECT_EQ(block.words, std::vector<std::uint16_t>{static_cast<std::uint16_t>(c.after)});
    }

    // Offline (the simulation included) nothing is written.
    link.connected = false;
    link.sent.clear();
    runtime.state.RunMode = 0;
    runtime.relays.set(0, index, false);
    // A toggle offline would set the bit, so the cleared bit and empty log show nothing ran.
    cycle.FunKeyManage(1, Button(0x14, 2, 3, 2, 0));
    EXPECT_EQ(runtime.relays.get(0, index), 0);
    EXPECT_TRUE(link.sent.empty());
}

TEST_F(CycleTest, ButtonAddressIsTheUnsignedHighWordAndOutOfRangeTargetsWriteNothing)
{
    // The write takes the address by the rule the read scheme polls it by (ButtonAddress): unsigned.
    struct Case {
        std::uint32_t param1;
        int address;
        bool written;
    };
    // 0x80000000 and 0xFE4C0000 are negative as int32, yet their high halves read as 32768 and
    // 65100. 0xFFFDFFFF gives 65533, which is out of range, so nothing is sent for it.
    for (const Case& c : {Case{0x00010001u, 1, true}, Case{0x7FFF0000u, 32767, true}, Case{0x80000000u, 32768, true},
                          Case{0xFE4C0000u, 65100, true}, Case{0xFFFDFFFFu, 65533, false}}) {
        SCOPED_TRACE(c.address);
        link.sent.clear();
        ScreenObject button = Button(0x14, 0, 0, 9, 0);
        // Param1 is signed, so the cast keeps the bit pattern and the sign bit lands in the high
        // half.
        button.Param1 = static_cast<std::int32_t>(c.param1);
        EXPECT_EQ(ButtonAddress(button), c.address);
        cycle.FunKeyManage(1, button);
        const auto blocks = link.All<wire::WordBlock>();
        if (!c.written) {
            EXPECT_TRUE(blocks.empty());
            continue;
        }
        // The value 9 comes from Param2's high half, as Button set it.
        EXPECT_EQ(Word(0, c.address), 9);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].address, c.address);
    }
    link.sent.clear();

    // A word of area 8 (link 2's first area) is a word target; value and page come from Param2's halves.
    cycle.FunKeyManage(1, Button(0x14, 8, 30000, -3, 0));
    EXPECT_EQ(Word(8, 30000), 0xFFFD);
    ASSERT_EQ(link.All<wire::WordBlock>().size(), 1u);
    EXPECT_EQ(link.All<wire::WordBlock>()[0].area, 8);
}

TEST_F(CycleTest, LogoutFlagAndPageSwitch)
{
    runtime.state.UserLevel = 4;
    // Page 7 rides in Param2's low half; 0x24 also logs the user out.
    cycle.FunKeyManage(1, Button(0x24, 0, 0, 0, 7));
    EXPECT_EQ(runtime.state.UserLevel, -1);
    EXPECT_TRUE(window.calls.contains("logged out"));
    EXPECT_EQ(runtime.state.CurrentPage, 7);
    // The page left, 1, becomes PreviousPage for a later back key.
    EXPECT_EQ(cycle.PreviousPage(), 1);
    // The switch announces the new page with one page notice.
    EXPECT_EQ(link.All<wire::PageNotice>(), (std::vector<wire::PageNotice>{{7}}));

    // With password management off the level of the last login stays.
    runtime.state.PasswordManagement = false;
    runtime.state.UserLevel = 4;
    // Low half 0 asks for no page, so only the logout path is exercised.
    cycle.FunKeyManage(1, Button(0x24, 0, 0, 0, 0));
    EXPECT_EQ(runtime.state.UserLevel, 4);
}

TEST_F(CycleTest, SystemFunctionZeroGoesBackOrSendsTheKeyAfterTheQuestion)
{
    // For system function 0, key 65530 goes back to PreviousPage, 65531 to 65535 do nothing, and
    // any other key, such as -4, asks before sending.
    runtime.state.CurrentPage = 5;
    cycle.SetPreviousPage(2);
    cycle.FunKeyManage(65530, SystemKey(0));
    EXPECT_EQ(runtime.state.CurrentPage, 2);
    EXPECT_TRUE(notifier.shown.isEmpty());

    link.sent.clear();
    for (int key = 65531; key <= 65535; ++key)
        cycle.FunKeyManage(key, SystemKey(0));
    EXPECT_TRUE(notifier.shown.isEmpty());
    EXPECT_TRUE(link.sent.empty());

    notifier.answerNext(false);
    cycle.FunKeyManage(-4, SystemKey(0));
    // The question names the key number and the button's text in angle brackets.
    EXPECT_EQ(lastBox(), "发送消息 ID:-4\r系统会执行 <Key> 操作！\r您确定吗 ？");
    EXPECT_TRUE(link.sent.empty());

    // Yes: the alarm history is cleared only when the page's history list acknowledges this key.
    runtime.pageLists.alarmHistory = 0;
    runtime.pageModel.Objects[kFirstListSlot].Word3 = 12;
    notifier.answerNext(true);
    cycle.FunKeyManage(-4, SystemKey(0));
    EXPECT_EQ(records.clears, 0);
    // The 2 is the current page, which the back key above set; -4 is the key.
    EXPECT_EQ(link.All<wire::InformationId>(), (std::vector<wire::InformationId>{{2, -4}}));
    notifier.answerNext(true);
    cycle.FunKeyManage(12, SystemKey(0));
    EXPECT_EQ(records.clears, 1);

    // A yes that comes after the key's page went away under the question sends nothing and clears nothing: the
    // message would name the next page, and its list is not the one asked about.
    cycle.PageRefresh();
    link.sent.clear();
    // The callback runs while the box is up, moving to page 3 before the answer comes back.
    notifier.whileNextBoxIsUp([this] {
        runtime.state.CurrentPage = 3;
        cycle.PageRefresh();
    });
    notifier.answerNext(true);
    cycle.FunKeyManage(12, SystemKey(0));
    EXPECT_EQ(records.clears, 1);
    EXPECT_TRUE(link.All<wire::InformationId>().empty());
}

TEST_F(CycleTest, InformationSystemFunctions)
{
    // Each of these functions only shows an information box; function 38 shows none.
    const std::pair<int, const char*> cases[] = {
        {1, "在PC机上不用此操作"}, {4, "在PC机上不用此操作"}, {5, "普通密码登录"},  {6, "管理密码登录"},
        {7, "系统密码登录"},       {8, "中级密码登录"},       {9, "高级密码登录"},  {10, "超级密码登录"},
        {11, "注销登录"},          {15, "输入法转换"},        {16, "按键音开/关"}, {36, "在PC机上不用此操作"},
        {37, "在PC机上不用此操作"},
    };
    for (auto [function, text] : cases) {
        cycle.FunKeyManage(1, SystemKey(function));
        EXPECT_EQ(lastBox(), QString::fromUtf8(text)) << function;
        EXPECT_EQ(notifier.shown.back().caption, "TARVO");
    }
    notifier.shown.clear();
    cycle.FunKeyManage(1, SystemKey(38));
    EXPECT_TRUE(notifier.shown.isEmpty());
}

TEST_F(CycleTest, VolumeLanguageBufferClearAndShutdownFunctions)
{
    runtime.settings.Volume = 9;
    cycle.FunKeyManage(1, SystemKey(12));
    // Two steps up from 9 stop at 10: the top is shown as 100%, stored as 100 in the system word
    // and spoken at 100.
    cycle.FunKeyManage(1, SystemKey(12));
    EXPECT_EQ(runtime.settings.Volume, 10);
    EXPECT_EQ(window.volume, 10);
    EXPECT_EQ(Sys(SystemArea::Volume), 100);
    EXPECT_EQ(window.volumeHint, "设置为 100%");
    EXPECT_EQ(speech.said.back(), std::make_pair(QString("设置为 100%"), 100));
    runtime.settings.Volume = 0;
    // A step down from 0 stays at 0.
    cycle.FunKeyManage(1, SystemKey(13));
    EXPECT_EQ(runtime.settings.Volume, 0);
    EXPECT_EQ(window.volume, 0);
    EXPECT_EQ(window.volumeHint, "设置为 0%");

    // One extra language makes three, so function 14 cycles the language word from 0 as 1, 2, 0, 1
    // and refreshes the menu each time.
    SetHeader({{HeaderOffset::ExtraLanguages, 1}});
    std::vector<int> languages;
    for (int i = 0; i < 4; ++i) {
        cycle.FunKeyManage(1, SystemKey(14));
        languages.push_back(Sys(SystemArea::Language));
    }
    EXPECT_EQ(languages, (std::vector<int>{1, 2, 0, 1}));
    EXPECT_EQ(window.calls.count("language menu"), 4);

    notifier.answerNext(false);
    cycle.FunKeyManage(1, SystemKey(18));
    // Function 18 asks first; the no leaves the buffer alone.
    EXPECT_EQ(lastBox(), "记录缓冲区#1清除\r删除的内容不能被恢复,您确定吗 ？");
    notifier.answerNext(true);
    cycle.FunKeyManage(1, SystemKey(29));
    // Function 29, answered yes, appends code 140 (12 + 128) to the annals buffer.
    EXPECT_EQ(records.buffers, std::vector<int>{12 + 128});

    notifier.answerNext(false);
    cycle.FunKeyManage(1, SystemKey(30));
    // Shutdown needs a yes; the first no does not close.
    EXPECT_FALSE(window.calls.contains("close"));
    notifier.answerNext(true);
    cycle.FunKeyManage(1, SystemKey(30));
    EXPECT_EQ(lastBox(), "关机\r您确定吗 ？");
    EXPECT_TRUE(window.calls.contains("close"));
}

TEST_F(CycleTest, CalculatorGoesThroughTheStarterOrIntoTheEvents)
{
    FakeStarter starter;
    const QByteArray path = qgetenv("PATH");
    // With PATH pointing nowhere the program cannot be found. The starter is then not called, and
    // the attempt ends up as one event whose text starts with the program name. PATH is restored
    // right after so later tests see the real one.
    qputenv("PATH", "/nonexistent");
    cycle.FunKeyManage(1, SystemKey(17));
    qputenv("PATH", path);
    EXPECT_TRUE(starter.started.isEmpty());
    ASSERT_EQ(runtime.events.Count(), 1);
    EXPECT_TRUE(runtime.events.Items()[0].text.startsWith("calc.exe"));
}

TEST_F(CycleTest, RecipeFunctionsFollowTheSettings)
{
    project::RecipeSettings settings;
    // Writing is allowed and reading is not; recipes run from 0 to 3.
    settings.enabled = 1;
    settings.recordLength = 3;
    settings.recordCount = 4;
    settings.writeAllowed = 1;
    runtime.recipeSettings = settings;

    cycle.FunKeyManage(1, SystemKey(31));
    cycle.FunKeyManage(1, SystemKey(32));
    // Only the write request bit 0x01 was set by the two presses.
    EXPECT_EQ(Sys(SystemArea::RequestFlags), 0x01);   // reading is not allowed

    // Function 35 steps up and stops at the last recipe, 3; function 34 steps down and stops at 0.
    for (int i = 0; i < 5; ++i)
        cycle.FunKeyManage(1, SystemKey(35));
    EXPECT_EQ(Sys(SystemArea::RecipeNumber), 3);
    for (int i = 0; i < 5; ++i)
        cycle.FunKeyManage(1, SystemKey(34));
    EXPECT_EQ(Sys(SystemArea::RecipeNumber), 0);

    // Save recipe 2: the record into area 7, the clock as its stamp, name and stamp into area 15.
    SetSys(SystemArea::RecipeNumber, 2);
    for (int i = 0; i < 3; ++i)
        SetSys(SystemArea::RecipeRecord + i, 100 + i);
    SetSys(SystemArea::RecipeName, 0x4241);
    SetSys(SystemArea::Clock, 14);
    SetSys(SystemArea::Clock + 5, 8);
    // Recipe 2 with record length 3 goes to area 7 words 6 to 8. The name goes to area 15 word 62
    // (2 × 31), and the clock words fill offsets 25 to 30 of that 31-word slot: the hour, 14, at
    // 25 and clock word 5, 8, at 30.
    cycle.FunKeyManage(1, SystemKey(33));
    EXPECT_EQ(Word(7, 6), 100);
    EXPECT_EQ(Word(7, 8), 102);
    EXPECT_EQ(Sys(SystemArea::RecipeStamp), 14);
    EXPECT_EQ(Word(15, 62), 0x4241);
    EXPECT_EQ(Word(15, 62 + 25), 14);      // 8027 is word 25 of the 31
    EXPECT_EQ(Word(15, 62 + 30), 8);
    EXPECT_TRUE(window.calls.contains("RECIPE.bin"));

    // A record length of 0 still saves the stamp and the name.
    settings.recordLength = 0;
    runtime.recipeSettings = settings;
    window.calls.clear();
    SetSys(SystemArea::RecipeName, 0x4443);
    cycle.FunKeyManage(1, SystemKey(33));
    EXPECT_EQ(Word(15, 62), 0x4443);
    EXPECT_TRUE(window.calls.contains("RECIPE.bin"));
}

// --- page switch ---------------------------------------------------------------------------------------------

TEST_F(CycleTest, PageRefreshChoosesTheHostAndAnnouncesThePage)
{
    SetHeader({{HeaderOffset::PageNumberOn, 1}, {HeaderOffset::PageNumberAddress, 0x34}, {35, 0x12}});
    SetAlarmTextsPerLanguage(40);
    SetSys(SystemArea::Language, 2);
    runtime.state.CurrentPage = 3;
    cycle.PageRefresh();
    EXPECT_EQ(page.calls, QStringList({"create"}));
    ASSERT_NE(cycle.FullScreenForm(), nullptr);
    EXPECT_EQ(cycle.FullScreenForm()->Tag(), 3);
    EXPECT_EQ(cycle.AlarmTextOffset(), 80);
    EXPECT_EQ(Word(0, 0x1234), 3);
    EXPECT_EQ(link.All<wire::PageNotice>(), (std::vector<wire::PageNotice>{{3}}));
    EXPECT_EQ(link.All<wire::WordBlock>(), (std::vector<wire::WordBlock>{{0, 0x1234, {3}}}));

    // The next full-screen page replaces the form.
    page.calls.clear();
    runtime.state.CurrentPage = 5;
    cycle.PageRefresh();
    EXPECT_EQ(page.calls, QStringList({"focus page", "release 3", "create"}));

    // A window page over it, then another window page: the host closes and is shown again by message.
    page.calls.clear();
    runtime.state.CurrentPage = 9;
    cycle.PageRefresh();
    EXPECT_EQ(page.calls, QStringList({"focus page", "stop refresh", "show window"}));
    EXPECT_FALSE(window.panelEnabled);
    page.calls.clear();
    cycle.PageRefresh();
    EXPECT_EQ(page.calls, QStringList({"focus window", "stop refresh", "close window"}));
    DeliverPosts();
    EXPECT_TRUE(window.calls.contains("0xDADA"));
    cycle.ShowWindowPageAgain();
    EXPECT_TRUE(page.windowOpen);

    // Back to a full-screen page: the window host closes, the panel is in use again.
    page.calls.clear();
    runtime.state.CurrentPage = 2;
    cycle.PageRefresh();
    EXPECT_EQ(page.calls, QStringList({"focus window", "close window", "release 5", "create"}));
    EXPECT_TRUE(window.panelEnabled);

    // A page that does not exist: the previous number comes back and nothing is shown or sent.
    page.calls.clear();
    link.sent.clear();
    cycle.SetPreviousPage(2);
    runtime.state.CurrentPage = 44;
    cycle.PageRefresh();
    EXPECT_EQ(runtime.state.CurrentPage, 2);
    EXPECT_TRUE(link.sent.empty());
    EXPECT_FALSE(page.calls.contains("create"));
}

TEST_F(CycleTest, ClosingAWindowPageByItsTitleBarShowsTheFullScreenPageAgain)
{
    runtime.state.CurrentPage = 5;
    cycle.PageRefresh();
    runtime.state.CurrentPage = 9;   // a window page over page 5, which stops refreshing
    cycle.PageRefresh();
    ASSERT_TRUE(page.windowOpen);
    EXPECT_FALSE(window.panelEnabled);

    page.calls.clear();
    link.sent.clear();
    page.windowOpen = false;   // the window-page host closed itself
    cycle.WindowPageClosed();
    EXPECT_EQ(runtime.state.CurrentPage, 5);
    EXPECT_EQ(page.calls, QStringList({"release 5", "create"}));
    ASSERT_NE(cycle.FullScreenForm(), nullptr);
    EXPECT_EQ(cycle.FullScreenForm()->Tag(), 5);
    EXPECT_TRUE(window.panelEnabled);
    EXPECT_EQ(link.All<wire::PageNotice>(), (std::vector<wire::PageNotice>{{5}}));

    // Without a full-screen form there is nothing to come back to.
    cycle.FreePageForm();
    page.calls.clear();
    cycle.WindowPageClosed();
    EXPECT_TRUE(page.calls.isEmpty());
}

TEST_F(CycleTest, KeyMessageActsOnTheCurrentObject)
{
    PageModel& model = runtime.pageModel;
    model.CurrentObject = 12;
    model.Objects[12] = Button(0x14, 0, 40, 9, 0);
    cycle.FunKeyManage(1);
    EXPECT_EQ(Word(0, 40), 9);
    model.CurrentObject = 999;   // a cursor outside the slots does nothing
    cycle.FunKeyManage(1);
    EXPECT_EQ(link.All<wire::WordBlock>().size(), 1u);
}

TEST_F(CycleTest, PageChangeRegisterTakesTheLowByte)
{
    // The page-change register is word 50 of area 0.
    SetHeader({{HeaderOffset::PageChangeOn, 1}, {HeaderOffset::PageChangeAddress, 50}});
    runtime.state.CurrentPage = 1;
    runtime.registers.set(0, 50, 0x0305);   // only the low byte, 5, counts
    cycle.Timer100msTimer();
    EXPECT_EQ(runtime.state.CurrentPage, 5);
    EXPECT_EQ(cycle.PreviousPage(), 1);
    // The handled request is written back as 0 both locally and on the link.
    EXPECT_EQ(Word(0, 50), 0);
    EXPECT_EQ(link.All<wire::WordBlock>(), (std::vector<wire::WordBlock>{{0, 50, {0}}}));

    // 250 keeps the page and shows it again, but still moves PreviousPage.
    link.sent.clear();
    window.decoded.clear();
    // 250 is handled without a page change: the page is decoded again, the register goes back to
    // 0, and PreviousPage becomes 5.
    runtime.registers.set(0, 50, 250);
    cycle.Timer100msTimer();
    EXPECT_EQ(runtime.state.CurrentPage, 5);
    EXPECT_EQ(cycle.PreviousPage(), 5);
    EXPECT_EQ(Word(0, 50), 0);
    EXPECT_EQ(window.decoded, std::vector<int>{5});

    // The current page's own number is left standing.
    window.decoded.clear();
    // A register equal to the current page is not treated as a request.
    runtime.registers.set(0, 50, 5);
    cycle.Timer100msTimer();
    EXPECT_EQ(Word(0, 50), 5);
    EXPECT_TRUE(window.decoded.empty());
}

// --- recipes -------------------------------------------------------------------------------------------------

TEST_F(CycleTest, RecipeViewCopiesTheChosenRecordAndName)
{
    project::RecipeSettings settings;
    settings.enabled = 1;
    settings.recordLength = 2;
    settings.wordSize = 2;   // 32-bit items: four words a record
    runtime.recipeSettings = settings;
    for (int i = 0; i < 4; ++i)
        runtime.registers.set(7, 4 * 3 + i, static_cast<std::uint16_t>(30 + i));
    // The name slot of recipe 3 starts at area 15 word 93 (3 × 31).
    runtime.registers.set(15, 3 * 31, 0x4241);
    SetSys(SystemArea::RecipeNumber, 3);
    cycle.Timer100msTimer();
    EXPECT_EQ(Sys(SystemArea::RecipeRecord), 30);
    EXPECT_EQ(Sys(SystemArea::RecipeRecord + 3), 33);
    EXPECT_EQ(Sys(SystemArea::RecipeName), 0x4241);

    // The same number is not copied again, so edits of the shown record stay.
    SetSys(SystemArea::RecipeRecord, 999);
    cycle.Timer100msTimer();
    EXPECT_EQ(Sys(SystemArea::RecipeRecord), 999);

    // Until the recipe tables are read again: then the record of the same number comes from the new table.
    runtime.registers.set(7, 4 * 3, 77);
    // RecipeTablesReloaded forgets the last shown number, so the next tick copies recipe 3 again
    // and picks up the 77.
    cycle.RecipeTablesReloaded();
    cycle.Timer100msTimer();
    EXPECT_EQ(Sys(SystemArea::RecipeRecord), 77);
}

TEST_F(CycleTest, RecipeWriteSendsOneChunkATickThenClearsItsBit)
{
    project::RecipeSettings settings;
    settings.enabled = 1;
    // 25 single-word items are written from address 400 in chunks of at most 20 words: 20 words at
    // 400, then 5 at 420.
    settings.recordLength = 25;
    settings.writeAddress = 400;
    runtime.recipeSettings = settings;
    SetSys(SystemArea::RecipeNumber, 0);
    cycle.Timer100msTimer();   // the view has shown recipe 0
    for (int i = 0; i < 25; ++i)
        SetSys(SystemArea::RecipeRecord + i, 1000 + i);
    // Bit 0x01 of the request word starts the write.
    SetSys(SystemArea::RequestFlags, 0x01);

    std::vector<int> chunkTicks;
    int clearedAt = -1;
    // Bounded at 20 ticks; stops at the tick where the bit is seen clear.
    for (int tick = 0; tick < 20 && clearedAt < 0; ++tick) {
        const std::size_t before = link.sent.size();
        cycle.Timer100msTimer();
        if (link.sent.size() > before)
            chunkTicks.push_back(tick);
        if ((Sys(SystemArea::RequestFlags) & 0x01) == 0)
            clearedAt = tick;
    }
    const auto blocks = link.All<wire::WordBlock>();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].address, 400);
    EXPECT_EQ(blocks[0].words.size(), 20u);
    EXPECT_EQ(blocks[0].words.front(), 1000);
    EXPECT_EQ(blocks[1].address, 420);
    EXPECT_EQ(blocks[1].words, (std::vector<std::uint16_t>{1020, 1021, 1022, 1023, 1024}));
    // 100 ms between the chunks; the bit falls 1,100 ms after the last one.
    EXPECT_EQ(chunkTicks, (std::vector<int>{0, 1}));
    // The last chunk goes on tick 1 and the bit clears on tick 12, eleven ticks later.
    EXPECT_EQ(clearedAt, 1 + 11);
    EXPECT_FALSE(cycle.RecipeWriteRunning());

    // Record length 20 of 32-bit items: two full chunks. Not in run mode 2.
    settings.recordLength = 20;
    settings.wordSize = 2;
    runtime.recipeSettings = settings;
    runtime.state.RunMode = 2;
    link.sent.clear();
    SetSys(SystemArea::RequestFlags, 0x01);
    // In run mode 2 the set bit does not start a write.
    cycle.Timer100msTimer();
    EXPECT_TRUE(link.sent.empty());
    runtime.state.RunMode = 1;
    // 13 ticks cover the two chunks and the eleven-tick wait that follows.
    for (int tick = 0; tick < 13; ++tick)
        cycle.Timer100msTimer();
    const auto full = link.All<wire::WordBlock>();
    ASSERT_EQ(full.size(), 2u);
    EXPECT_EQ(full[1].words.size(), 20u);
    EXPECT_EQ(Sys(SystemArea::RequestFlags) & 0x01, 0);
}

TEST_F(CycleTest, RecipeReadWaitsForItsAnswerOrGivesUp)
{
    project::RecipeSettings settings;
    settings.enabled = 1;
    settings.recordLength = 45;
    // 45 words from address 1000 are polled as three scheme entries: 20 at 1000, 20 at 1020 and 5
    // at 1040.
    settings.readAddress = 1000;
    runtime.recipeSettings = settings;
    cycle.Timer100msTimer();
    for (int i = 0; i < 45; ++i)
        runtime.registers.set(0, 1000 + i, static_cast<std::uint16_t>(7 + i));

    runtime.state.CurrentPage = 3;
    // A page form has to exist, since the read goes out through that form's read scheme.
    cycle.PageRefresh();
    SetSys(SystemArea::RequestFlags, 0x02);
    cycle.Timer100msTimer();
    EXPECT_TRUE(cycle.RecipeReadRunning());
    EXPECT_EQ(page.current()->schemeSent, (std::vector<wire::ReadSchemeEntry>{
                                     {0, 0, 1000, 20}, {0, 0, 1020, 20}, {0, 0, 1040, 5}}));
    // The link's last header is set to the bitwise complement of the last chunk's address and
    // count. That value differs from {1040, 5}, so the read keeps waiting until a matching header
    // is stored.
    EXPECT_EQ(link.last, (BlockHeader{static_cast<std::uint16_t>(~1040), static_cast<std::uint16_t>(~5)}));
    cycle.Timer100msTimer();
    EXPECT_TRUE(cycle.RecipeReadRunning());

    // The receive thread stores the last chunk: the record is copied and the page's scheme wanted again.
    link.last = {1040, 5};
    cycle.Timer100msTimer();
    EXPECT_FALSE(cycle.RecipeReadRunning());
    EXPECT_EQ(Sys(SystemArea::RecipeRecord), 7);
    EXPECT_EQ(Sys(SystemArea::RecipeRecord + 44), 51);
    EXPECT_EQ(Sys(SystemArea::RequestFlags), 0);
    // After the copy the page's own scheme is asked for again, and the request word is 0.
    EXPECT_TRUE(page.calls.contains("scheme wanted"));

    // No answer: the request ends after 150 ticks without copying.
    for (int i = 0; i < 45; ++i)
        SetSys(SystemArea::RecipeRecord + i, 0);
    SetSys(SystemArea::RequestFlags, 0x02);
    cycle.Timer100msTimer();
    int ticks = 0;
    // The ticks are counted after the starting one; the read stops after 151 of them without
    // copying anything.
    while (cycle.RecipeReadRunning() && ticks < 200) {
        cycle.Timer100msTimer();
        ++ticks;
    }
    EXPECT_EQ(ticks, 151);
    EXPECT_EQ(Sys(SystemArea::RecipeRecord), 0);
    EXPECT_EQ(Sys(SystemArea::RequestFlags), 0);
}

// --- alarms --------------------------------------------------------------------------------------------------

TEST_F(CycleTest, BitAlarmsArriveOneATickAndSoundFromTheNextTick)
{
    // Alarm address 2 in this bit-addressed area starts at bit 32. Bits 1 and 6 past it are alarms
    // 2 and 7.
    runtime.plcTypes.link1 = 9;
    SetHeader({{HeaderOffset::AlarmMode, 2}, {HeaderOffset::AlarmAddress, 2}, {HeaderOffset::AlarmBitMode, 1},
               {HeaderOffset::AlarmCount, 10}, {HeaderOffset::SoundPeriod, 3}});
    SetAlarmTextsPerLanguage(4);
    runtime.pageLists.standingAlarm = 2;
    const int first = 2 * 16;
    runtime.relays.set(0, first + 1, true);
    runtime.relays.set(0, first + 6, true);

    cycle.Timer100msTimer();
    // One new alarm is appended per tick, lowest first.
    EXPECT_EQ(records.alarms, std::vector<int>{2});
    // The entry holds the alarm number and the fixed clock's hour, minute and second.
    EXPECT_EQ(cycle.ActiveAlarmList(), (std::vector<ActiveAlarm>{{2, 14, 5, 9}}));
    EXPECT_EQ(cycle.CurrentAlarmNumber(), 2);
    // List 2, the standing-alarm list, now has one row.
    EXPECT_EQ(window.listRows, (std::vector<std::pair<int, int>>{{2, 1}}));
    // Nothing sounds on the tick an alarm arrives.
    EXPECT_TRUE(sound.played.isEmpty());

    cycle.Timer100msTimer();
    EXPECT_EQ(records.alarms, (std::vector<int>{2, 7}));
    EXPECT_EQ(cycle.ActiveAlarmList().size(), 2u);
    EXPECT_EQ(window.listRows.back(), std::make_pair(2, 2));
    EXPECT_TRUE(sound.played.isEmpty());

    // Alarm 7 sounds on the next tick as A(7 mod 5).wav, then every 3 x 10 + 1 ticks.
    std::vector<int> soundTicks;
    for (int tick = 0; tick < 70; ++tick) {
        const qsizetype before = sound.played.size();
        cycle.Timer100msTimer();
        if (sound.played.size() > before)
            soundTicks.push_back(tick);
    }
    EXPECT_EQ(soundTicks, (std::vector<int>{0, 31, 62}));
    // The file is looked up in the run directory.
    EXPECT_EQ(sound.played.front(), "/run/tarvo/Run1/A2.wav");
    // Alarms still standing are not appended again.
    EXPECT_EQ(records.alarms.size(), 2u);

    // Alarm 2 clears: the last entry takes its place. All clear: no current alarm, no sound.
    runtime.relays.set(0, first + 1, false);
    cycle.Timer100msTimer();
    EXPECT_EQ(cycle.ActiveAlarmList(), (std::vector<ActiveAlarm>{{7, 14, 5, 9}}));
    runtime.relays.set(0, first + 6, false);
    cycle.Timer100msTimer();
    EXPECT_TRUE(cycle.ActiveAlarmList().empty());
    EXPECT_EQ(cycle.CurrentAlarmNumber(), 0);
    // With no alarm left the list shows 0 rows and no sound follows.
    EXPECT_EQ(window.listRows.back(), std::make_pair(2, 0));
    const qsizetype played = sound.played.size();
    for (int tick = 0; tick < 40; ++tick)
        cycle.Timer100msTimer();
    EXPECT_EQ(sound.played.size(), played);

    // An alarm that comes back is reported again.
    runtime.relays.set(0, first + 1, true);
    cycle.Timer100msTimer();
    // An alarm that went away and came back is appended a second time.
    EXPECT_EQ(records.alarms, (std::vector<int>{2, 7, 2}));
}

TEST_F(CycleTest, AlarmCountIsBoundedByTheLatch)
{
    SetHeader({{HeaderOffset::AlarmMode, 1}, {HeaderOffset::AlarmAddress, 0}, {HeaderOffset::AlarmBitMode, 1},
               {HeaderOffset::AlarmCount, 255}});
    for (int i = 0; i < 255; ++i)
        runtime.relays.set(0, i, true);
    for (int tick = 0; tick < 300; ++tick)
        cycle.Timer100msTimer();
    EXPECT_EQ(records.alarms.size(), static_cast<std::size_t>(RuntimeCycle::kAlarmLatchSize));
    // With all 255 bits set, the appended count stops at the latch size.
    EXPECT_EQ(records.alarms.back(), 101);

    // Alarm bits that would run past the relay area are not read.
    cycle.ResetForProject();
    records.alarms.clear();
    // The address bytes 0x97 and 0x3A give start address 14,999, and 100 alarms from there would
    // pass the relay area.
    SetHeader({{HeaderOffset::AlarmMode, 1}, {HeaderOffset::AlarmAddress, 0x97}, {97, 0x3A},
               {HeaderOffset::AlarmBitMode, 1}, {HeaderOffset::AlarmCount, 100}});   // address 14,999
    // Bit 15000, one past the start address, is in range and is reported as alarm 2.
    runtime.relays.set(0, 15000, true);
    for (int tick = 0; tick < 5; ++tick)
        cycle.Timer100msTimer();
    EXPECT_EQ(records.alarms, std::vector<int>{2});
}

TEST_F(CycleTest, WordModeAlarmsNeverClearTheHistory)
{
    // In alarm mode 2 without the bit-mode byte, the whole word at address 30 is the alarm number.
    SetHeader({{HeaderOffset::AlarmMode, 2}, {HeaderOffset::AlarmAddress, 30}});
    runtime.registers.set(0, 30, 0x8000);
    cycle.Timer100msTimer();
    runtime.registers.set(0, 30, 0);
    cycle.Timer100msTimer();
    runtime.registers.set(0, 30, 3);
    cycle.Timer100msTimer();
    cycle.Timer100msTimer();
    // A zero word appends nothing, and the value repeated on the last tick is not appended again.
    EXPECT_EQ(records.alarms, (std::vector<int>{0x8000, 3}));
    EXPECT_EQ(records.clears, 0);
    EXPECT_EQ(cycle.CurrentAlarmNumber(), 3);
    // Only one sound plays over these four ticks.
    EXPECT_EQ(sound.played.size(), 1);
}

// --- remote exit, Clock macro, 1 s -----------------------------------------------------------------------------

TEST_F(CycleTest, RemoteExitNeedsTheSwitchAndTheValue)
{
    // The Clock macro moves 1 into word 1; TickCounter counts macro runs, so the difference below
    // is the number of ticks that ran it.
    const fixtures::MacroBuilder clock = fixtures::MacroBuilder().Move(fixtures::Word(0, 1), fixtures::Const(1));
    ASSERT_EQ(runtime.macros.LoadMacro(kClockMacroSlot, clock.Data()), clock.Count());
    const auto clockRuns = runtime.macros.TickCounter();
    // Without the InjStop switch, even a nonzero value in the remote-exit word is left standing
    // and nothing is posted.
    SetSys(SystemArea::RemoteExit, 5555);
    cycle.Timer100msTimer();
    DeliverPosts();
    EXPECT_FALSE(window.calls.contains("0xDCDC"));
    EXPECT_EQ(Sys(SystemArea::RemoteExit), 5555);

    // With the switch on, only a value equal to InjStopDV posts the close.
    runtime.settings.InjStop = 1;
    runtime.settings.InjStopDV = 1234;
    cycle.Timer100msTimer();
    DeliverPosts();
    EXPECT_FALSE(window.calls.contains("0xDCDC"));
    SetSys(SystemArea::RemoteExit, 1234);
    cycle.Timer100msTimer();
    DeliverPosts();
    EXPECT_EQ(window.calls.count("0xDCDC"), 1);
    // The word is reset to 0 after the close is posted, and only one close post was seen.
    EXPECT_EQ(Sys(SystemArea::RemoteExit), 0);
    EXPECT_TRUE(notifier.shown.isEmpty());   // closing without the question
    EXPECT_EQ(runtime.macros.TickCounter() - clockRuns, 3u);   // the Clock macro ran on each tick
}

TEST_F(CycleTest, OneSecondTimerWritesTheClockWords)
{
    const QDateTime sunday(QDate(2026, 3, 8), QTime(14, 5, 9));
    cycle.Timer1sec(sunday);
    // Hour, minute, second, year, month, day and weekday, with 1 for Sunday.
    const std::vector<int> expected{14, 5, 9, 2026, 3, 8, 1};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Sys(SystemArea::Clock + i), expected[static_cast<std::size_t>(i)]) << i;
    // The two random words stay below 10000.
    EXPECT_LT(Sys(SystemArea::Random), 10000);
    EXPECT_LT(Sys(SystemArea::Random + 1), 10000);
    EXPECT_EQ(window.toolbarClock, sunday);

    cycle.Timer1sec(QDateTime(QDate(2026, 3, 14), QTime(0, 0, 0)));
    EXPECT_EQ(Sys(SystemArea::Clock + 6), 7);   // Saturday

    // In run mode 0 the tick also fills the marquee with the formatted time and blinks the panel
    // lamps.
    runtime.state.RunMode = 0;
    cycle.Timer1sec(sunday);
    EXPECT_EQ(window.marquee, "TARVO For NET V5.60  今天:2026-03-08 14:05:09");
    EXPECT_TRUE(window.calls.contains("lamps"));
}
