/*
 * Tests the main window's menu actions, tool buttons and clicks by finding them by object name and
 * checking what they set off. The service windows, selected list, page cycle, link and login
 * windows are replaced by recorders that append to one shared calls list. The scripted notifier,
 * starter and clipboard fixtures hold the boxes shown, the programs started or opened, and the
 * images or texts copied. A page is simulated by a green frame on Panel1 registered as the cycle's
 * page form, which the copy, export and print tests picture. Printed output goes to a PDF read
 * back with pdftotext, and the screen-copy test reruns this binary under xvfb-run.
 */
#include "platform/core/gbk_text.h"
#include "platform/core/locations.h"
#include "runtime/core/lcd_display.h"
#include "runtime/core/main_form.h"
#include "runtime/core/main_form_cycle.h"
#include "runtime/engine/report_hand_over.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/use_data.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/recording_cycle.h"
#include "tests/fixtures/recording_windows.h"
#include "tests/fixtures/scripted_notifier.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPrinter>
#include <QScrollArea>
#include <QProcess>
#include <QSlider>
#include <QStandardPaths>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace tarvo {
namespace {

using fixtures::FakeClipboard;
using fixtures::FakeSpeech;
using fixtures::FakeStarter;
using fixtures::RecordingLoginWindows;
using fixtures::RecordingPageCycle;
using fixtures::RecordingWindowLink;
using fixtures::ScriptedNotifier;
using fixtures::TemporaryLocations;

// The box text expected whenever a command that needs a login is used while UserLevel is -1.
const QString kRefused = QStringLiteral("管理员未成功登录,不能操作 ！");

// The service windows and the selected page list, recording what they were asked to do in calls; the list's hint is
// whatever hint holds.
class RecordingServiceWindows : public ServiceWindows, public SelectedPageList {
public:
    // Both members are references: calls and the hint string belong to the fixture and must
    // outlive this object. Hint reads the string live, so a test selects a list just by assigning
    // selectedList.
    RecordingServiceWindows(QStringList& calls, const QString& hint) : calls_(calls), hint_(hint) {}
    void ShowRecentEvents() override { calls_ << QStringLiteral("recentEvents"); }
    void ShowRecordBuffer() override { calls_ << QStringLiteral("recordBuffer"); }
    void ShowLookup() override { calls_ << QStringLiteral("lookup"); }
    void ShowLabels() override { calls_ << QStringLiteral("labels"); }
    void ShowRunOptions() override { calls_ << QStringLiteral("runOptions"); }
    void ShowRunMemo() override { calls_ << QStringLiteral("runMemo"); }
    void ShowExtraction() override { calls_ << QStringLiteral("extraction"); }
    void ShowAbout() override { calls_ << QStringLiteral("about"); }
    void AboutContact() override { calls_ << QStringLiteral("contact"); }
    void AboutHomePage() override { calls_ << QStringLiteral("homePage"); }
    // Records the on or off choice, so the view's function-key item can be checked through the
    // last call.
    void SetFunctionKeysShown(bool shown) override
    {
        calls_ << (shown ? QStringLiteral("functionKeys on") : QStringLiteral("functionKeys off"));
    }
    QString Hint() const override { return hint_; }
    void Print() override { calls_ << QStringLiteral("printList"); }
    void Export() override { calls_ << QStringLiteral("exportList"); }

private:
    QStringList& calls_;
    const QString& hint_;
};

// A started main window in run mode 1 whose hooks and service windows record what they were asked to do, with a
// page form stand-in: a dark green panel with a text on it.
class MainFormCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The form gets one Timer1Timer tick right after FormShow, before any recorder is
        // attached.
        form = std::make_unique<TMainForm>(runtime);
        form->FormShow();
        form->Timer1Timer();
        form->SetPageCycle(&cycle);
        form->SetLink(&link);
        form->SetLoginWindows(&login);
        form->SetServiceWindows(&windows);
        // The same recorder serves as both service windows and selected list.
        form->SetSelectedList(&windows);
        // toolExists reports only gnome-disks as installed. UpdateToolItems must come after it, so
        // the outside-tool items are shown or hidden by that answer.
        form->toolExists = [](const QString& path) { return path == QStringLiteral("/usr/bin/gnome-disks"); };
        form->UpdateToolItems();
    }
    // Shows a page: the page panel visible with a page form on it.
    void ShowPage(const QString& caption = QStringLiteral("Tank seven level"))
    {
        form->Panel1->show();
        // The frame is owned by Panel1. Assigning it through page sets cycle.pageForm. Its 320 ×
        // 200 area is green except for the label at 20,20 of size 200 × 30, so a pixel such as
        // (300, 180) is background.
        page = new QFrame(form->Panel1);
        page->setGeometry(0, 0, 320, 200);
        page->setAutoFillBackground(true);
        QPalette p = page->palette();
        p.setColor(QPalette::Window, QColor(0, 100, 0));
        page->setPalette(p);
        auto* text = new QLabel(caption, page);
        text->setGeometry(20, 20, 200, 30);
        // Page number 3 is what the bitmap dialog's suggested name carries.
        runtime.state.CurrentPage = 3;
    }

    // Triggers an action or clicks a tool button by its object name.
    void Use(const QString& name)
    {
        // Actions are looked up before tool buttons. ASSERT_NE leaves only this helper, so the
        // test is marked failed and the caller goes on.
        if (auto* action = form->findChild<QAction*>(name)) {
            action->trigger();
            return;
        }
        auto* button = form->findChild<QToolButton*>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        button->click();
    }

    RuntimeContext runtime;
    TemporaryLocations locations;
    ScriptedNotifier notifier;
    FakeSpeech speech;
    FakeStarter starter;
    FakeClipboard clipboard;
    std::unique_ptr<TMainForm> form;
    // The hint RecordingServiceWindows returns; empty means no list is chosen.
    QString selectedList;
    QStringList calls;
    // The recorders are declared after calls, so the list they take by reference already exists
    // when they are built.
    RecordingPageCycle cycle{calls};
    // A reference to the cycle's page-form pointer, so assigning page changes what the cycle
    // reports without any setter.
    QWidget*& page = cycle.pageForm;   // the page form the cycle shows full screen
    RecordingServiceWindows windows{calls, selectedList};
    RecordingWindowLink link{calls};
    RecordingLoginWindows login{calls};
};

TEST_F(MainFormCommandsTest, EveryServiceCommandOpensItsWindowAndTheAdministrativeOnesNeedALogin)
{
    struct Case {
        const char* object;
        const char* call;
        bool needsLogin;
    };
    const Case cases[] = {
        {"ConnectItem", "connect", false},          {"N2", "recentEvents", false},
        {"AnnalBufferItem", "recordBuffer", false}, {"SpeedButton2", "recordBuffer", false},
        {"N4", "recordBuffer", false},              {"XlsMdbItem", "lookup", true},
        {"SpeedButton3", "lookup", true},           {"TscItem", "labels", true},
        {"SpeedButton4", "labels", true},           {"UserManage", "userWindow", true},
        {"UserButton", "userWindow", true},         {"RunOptionsItem", "runOptions", true},
        {"SpeedButton6", "runOptions", true},       {"RunMemoItem", "runMemo", false},
        {"SpeedButton7", "runMemo", false},         {"ExtractItem", "extraction", false},
        {"AboutItem", "about", false},              {"AboutItemA", "about", false},
        {"ContactItem", "contact", false},          {"HomePageItem", "homePage", false},
        {"N31", "login", false},                    {"SpeedButton5", "login", false},
    };
    for (const bool loggedIn : {false, true}) {
        // UserLevel -1 means nobody is logged in and 0 means a user is logged in; every case runs
        // under both.
        runtime.state.UserLevel = loggedIn ? 0 : -1;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.object) + (loggedIn ? " logged in" : " nobody logged in"));
            calls.clear();
            notifier.shown.clear();
            Use(QString::fromLatin1(c.object));
            // A refused command records no call and shows the refusal box. Any other command
            // records exactly its own call and shows no refusal.
            const bool refused = c.needsLogin && !loggedIn;
            EXPECT_EQ(calls, refused ? QStringList() : QStringList{QString::fromLatin1(c.call)});
            EXPECT_EQ(notifier.sawText(kRefused), refused);
        }
    }
}

TEST_F(MainFormCommandsTest, RunOptionsRefillTheHostListKeepingItsText)
{
    runtime.state.UserLevel = 0;
    // The edit text matches no list entry, so keeping it after the refill is visible.
    form->ComboBox1->setEditText(QStringLiteral("10.0.0.7"));
    // The run-options window adds a server.
    struct AddingServer final : RecordingServiceWindows {
        using RecordingServiceWindows::RecordingServiceWindows;
        // Stands in for the run-options window and adds a server to the server list while the
        // command runs.
        void ShowRunOptions() override { ASSERT_TRUE(UseDataDb().addServerIfUnknown(QStringLiteral("Line 2"))); }
    } runOptions(calls, selectedList);
    form->SetServiceWindows(&runOptions);
    Use(QStringLiteral("RunOptionsItem"));
    // After the command the host list holds the new entry and the edit text is kept.
    EXPECT_EQ(form->ComboBox1->currentText(), QStringLiteral("10.0.0.7"));
    EXPECT_GE(form->ComboBox1->findText(QStringLiteral("Line 2")), 0);
}

TEST_F(MainFormCommandsTest, ViewTogglesAndSwitches)
{
    // The window is shown so that isVisible reflects the toolbars' own visibility.
    form->show();
    Use(QStringLiteral("T1"));
    EXPECT_FALSE(form->ToolBar0->isVisible());
    Use(QStringLiteral("T1"));
    EXPECT_TRUE(form->ToolBar0->isVisible());
    // N8 hides ToolBar1. N23 turns the function keys off, which is recorded as the last call.
    Use(QStringLiteral("N8"));
    EXPECT_FALSE(form->ToolBar1->isVisible());
    Use(QStringLiteral("N23"));
    EXPECT_EQ(calls.takeLast(), QStringLiteral("functionKeys off"));

    // Font optimisation: the view item and the pop-up item move together; a shown page is refreshed.
    form->Panel1->show();
    // F6 unticks and W2 follows it. A refresh is asked of the page cycle because Panel1 is shown.
    Use(QStringLiteral("F6"));
    EXPECT_FALSE(form->W2->isChecked());
    EXPECT_EQ(calls.takeLast(), QStringLiteral("pageRefresh"));
    Use(QStringLiteral("W2"));
    EXPECT_TRUE(form->F6->isChecked());

    // Power-off after exit and full screen: refused without a login (the tick stays), else toggled.
    runtime.state.UserLevel = -1;
    Use(QStringLiteral("S1"));
    EXPECT_FALSE(form->S1->isChecked());
    const bool full = form->FullShow->isChecked();
    Use(QStringLiteral("FullShow"));
    EXPECT_EQ(form->FullShow->isChecked(), full);
    runtime.state.UserLevel = 0;
    // The refusal boxes of the two refused uses are cleared, so only boxes from the logged-in uses
    // count. Of those there is exactly one, the takes-effect-after-restart notice.
    notifier.shown.clear();
    Use(QStringLiteral("S1"));
    EXPECT_TRUE(form->S1->isChecked());
    Use(QStringLiteral("FullShow"));
    EXPECT_EQ(form->FullShow->isChecked(), !full);
    ASSERT_EQ(notifier.shown.size(), 1);
    EXPECT_EQ(notifier.shown[0].text, QStringLiteral("软件重启后生效 ！"));

    // The plain switches only tick.
    Use(QStringLiteral("SoftKey"));
    Use(QStringLiteral("PrintManage"));
    EXPECT_TRUE(form->SoftKey->isChecked());
    EXPECT_TRUE(form->PrintManage->isChecked());
}

TEST_F(MainFormCommandsTest, OutsideToolsStartTheirLinuxCounterpartOrAreHidden)
{
    // By SetUp's toolExists only gnome-disks exists, so only the disk manager item is visible.
    EXPECT_TRUE(form->DiskManagerItem->isVisible());
    for (QAction* hidden : {form->VideoItem, form->DxDiagItem, form->TaskManagerItem, form->DeviceManagerItem,
                            form->ControlPanelItem})
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    // The disk manager item starts that program with no arguments.
    Use(QStringLiteral("DiskManagerItem"));
    ASSERT_EQ(starter.started.size(), 1u);
    EXPECT_EQ(starter.started[0].first, QStringLiteral("/usr/bin/gnome-disks"));
    EXPECT_TRUE(starter.started[0].second.isEmpty());

    // The link icons start the remote desktop client, which is not there.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(form->LAN_i0, &press);
    EXPECT_EQ(starter.started.size(), 1u);
    // The event counter, its label or the panel around it, shows the recent events.
    QCoreApplication::sendEvent(form->Label2, &press);
    EXPECT_EQ(calls, QStringList{"recentEvents"});
    // Both the counter's label and the panel around it lead to the recent-events window, one call
    // each.
    QCoreApplication::sendEvent(form->pStatus2, &press);
    EXPECT_EQ(calls, (QStringList{"recentEvents", "recentEvents"}));
}

TEST_F(MainFormCommandsTest, HelpOpensTheLocalPagesOrSaysWhyNot)
{
    // The help pages are looked for at Help/index.html under the program directory, and each box's
    // text ends with this path.
    const QString help = platform::ProgramDirectory() + QStringLiteral("Help/index.html");
    // Trace: without the pages, nothing is opened and the box says the file cannot be read. With
    // the pages and the open failing, the open is tried and the box says no program can show help.
    // With both in place, the page opens and no box shows.
    const struct {
        const char* item;
        bool pagesThere;
        bool noProgram;
        const char* says;   // the start of the box's text; none when the pages open
    } cases[] = {
        {"HelpItem", false, false, "无法读取文件 "},
        {"HelpItemA", true, true, "没有可以显示帮助页的程序 ！"},
        {"HelpItemA", true, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.item << (c.pagesThere ? " with" : " without") << " the pages"
                                        << (c.noProgram ? ", no program" : ""));
        notifier.shown.clear();
        starter.opened.clear();
        // openFails makes the fake starter's open fail, so the no-program box can be reached.
        starter.openFails = c.noProgram;
        if (c.pagesThere) {
            // The file is created empty, since only its existence matters. Being written again in
            // the third case, it is there for both later cases.
            QDir().mkpath(QFileInfo(help).absolutePath());
            QFile f(help);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        Use(QString::fromLatin1(c.item));
        // With the pages present, the open is tried even when it fails.
        EXPECT_EQ(starter.opened, c.pagesThere ? QStringList{help} : QStringList{});
        if (!c.says) {
            EXPECT_TRUE(notifier.shown.empty());
            continue;
        }
        ASSERT_EQ(notifier.shown.size(), 1);
        EXPECT_TRUE(notifier.shown[0].text.startsWith(QString::fromUtf8(c.says))) << notifier.shown[0].text.toStdString();
        EXPECT_TRUE(notifier.shown[0].text.endsWith(help)) << notifier.shown[0].text.toStdString();
    }
}

TEST_F(MainFormCommandsTest, VolumePanelSpeaksEachPositionAndHidesOnRelease)
{
    form->show();
    Use(QStringLiteral("SpeedButton9"));
    EXPECT_TRUE(form->Panel8->isVisible());
    // Position 7 gives 70%. The text becomes the tooltip and is spoken once, recorded as a single
    // call.
    form->VolumeAdj->setValue(7);
    EXPECT_EQ(form->VolumeAdj->toolTip(), QStringLiteral("设置为 70%"));
    EXPECT_EQ(calls, QStringList{"speak 设置为 70%"});
    // Releasing the slider hides the panel again.
    emit form->VolumeAdj->sliderReleased();
    EXPECT_FALSE(form->Panel8->isVisible());
}

TEST_F(MainFormCommandsTest, DoubleClickOnThePageAreaChoosesTheBackdrop)
{
    form->chooseColour = [](const QColor&) { return QColor(255, 0, 0); };
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The double click goes to the scroll area's inner widget, where the page area lies.
    QCoreApplication::sendEvent(form->ScrollBox1->widget(), &click);
    // The chosen colour is stored with red in the low byte, so QColor(255, 0, 0) gives 0x0000FF,
    // and the area is repainted red.
    EXPECT_EQ(form->context().settings.Backdrop, 0x0000FF);
    EXPECT_EQ(form->ScrollBox1->palette().color(QPalette::Window), QColor(255, 0, 0));
    // An invalid colour, as returned here, leaves the stored backdrop unchanged.
    form->chooseColour = [](const QColor&) { return QColor(); };
    form->ScrollBox1DblClick();
    EXPECT_EQ(form->context().settings.Backdrop, 0x0000FF);
}

TEST_F(MainFormCommandsTest, ClockShowsTheDateAndTimeEverySecond)
{
    // MainFormCycle is handed the time explicitly, so the result does not depend on the clock.
    MainFormCycle cycle(*form);
    cycle.Cycle().Timer1sec(QDateTime(QDate(2026, 12, 6), QTime(21, 5, 9)));
    // Year, month and day go to displays 4 to 6, and hours, minutes and seconds to 1 to 3, each as
    // a plain number. 2026-12-06 21:05:09 gives 2026, 12, 6, 21, 5 and 9.
    EXPECT_EQ(form->LcdDisplay4->Value(), 2026);
    EXPECT_EQ(form->LcdDisplay5->Value(), 12);
    EXPECT_EQ(form->LcdDisplay6->Value(), 6);
    EXPECT_EQ(form->LcdDisplay1->Value(), 21);
    EXPECT_EQ(form->LcdDisplay2->Value(), 5);
    EXPECT_EQ(form->LcdDisplay3->Value(), 9);
    // The year uses four digits and the other displays two.
    EXPECT_EQ(form->LcdDisplay4->NumDigits(), 4);
    EXPECT_EQ(form->LcdDisplay3->NumDigits(), 2);
    EXPECT_EQ(form->LcdDisplay3->LightOnColor(), QColor(Qt::red));
    // Lit segments are red and unlit ones use the background colour.
    EXPECT_EQ(form->LcdDisplay3->LightOffColor(), form->LcdDisplay3->BackgroundColor());
}

TEST_F(MainFormCommandsTest, PagePicturesGoToTheClipboardOrABitmapFile)
{
    int dialogs = 0;
    QString saveTo;
    form->chooseSaveFile = [&](const QString& title, const QString& filter, const QString& suffix,
                               const QString& name) {
        ++dialogs;
        EXPECT_EQ(title, QStringLiteral("输出图形为BMP格式"));
        EXPECT_TRUE(filter.startsWith(QStringLiteral("位图文件(*.bmp)")));
        EXPECT_EQ(suffix, QStringLiteral("bmp"));
        // The suggested name comes from CurrentPage 3 set by ShowPage.
        EXPECT_EQ(name, QStringLiteral("3号画面"));
        return saveTo;
    };
    // Without a page nothing happens.
    for (const char* name : {"ExportA", "ExportB", "CopyA", "CopyB", "SpeedButton1", "N6", "SpeedButton10"})
        Use(QString::fromLatin1(name));
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(clipboard.images.empty());
    EXPECT_TRUE(notifier.shown.isEmpty());

    ShowPage();
    Use(QStringLiteral("CopyB"));
    ASSERT_EQ(clipboard.images.size(), 1u);
    // The copy has the page form's own size, and (300, 180) lies outside the label, so it shows
    // the green background.
    EXPECT_EQ(clipboard.images[0].size(), QSize(320, 200));
    EXPECT_EQ(clipboard.images[0].pixelColor(300, 180), QColor(0, 100, 0));
    EXPECT_EQ(notifier.shown.back().text, QStringLiteral("本画面已被复制到剪贴板"));

    Use(QStringLiteral("ExportB"));   // Cancel
    // The dialog was shown once, but nothing was saved.
    EXPECT_EQ(dialogs, 1);
    saveTo = locations.path(QStringLiteral("page.bmp"));
    Use(QStringLiteral("ExportB"));
    // The saved file reads back as a BMP at page size with the same background.
    QImage saved(saveTo, "BMP");
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), QSize(320, 200));
    EXPECT_EQ(saved.pixelColor(300, 180), QColor(0, 100, 0));
}

TEST_F(MainFormCommandsTest, ExcelExportAndReportPrintingGoToTheSelectedListOrThePagePicture)
{
    ShowPage();
    // With no list selected, Excel export shows the choose-a-list box and records no call.
    Use(QStringLiteral("SpeedButton10"));
    EXPECT_EQ(notifier.shown.back().text, QStringLiteral("请选择一个数据列表 ！"));
    EXPECT_TRUE(calls.isEmpty());
    // Any non-empty hint counts as a selected list.
    selectedList = QStringLiteral("FileName:x;");
    Use(QStringLiteral("SpeedButton10"));
    EXPECT_EQ(calls, QStringList{"exportList"});

    // With PrintManage ticked and a list selected, printing goes to the list rather than to the
    // page.
    form->PrintManage->setChecked(true);
    calls.clear();
    Use(QStringLiteral("N6"));
    EXPECT_EQ(calls, QStringList{"printList"});

    // Without a selected list the page's own picture goes to Tabrix: the picture in the user's private folder, the
    // request on the clipboard.
    selectedList.clear();
    // The first caption is stored as GBK bytes and comes back decoded in the request text.
    runtime.pageModel.Header.Caption1.Assign(platform::ToGbk(QStringLiteral("主画面")).toStdString());
    Use(QStringLiteral("SpeedButton8"));
    ASSERT_EQ(clipboard.texts.size(), 1u);
    // The request is the OPExport#B0 line, then the caption, then 320 and 240, each ended by CR
    // LF.
    EXPECT_EQ(clipboard.texts[0], QStringLiteral("OPExport#B0\r\n主画面\r\n320\r\n240"));
    const QString picture = platform::PictureExchangeFile();
    // The mask 0x7077 keeps the owner, group and other bits of the folder's permissions and drops
    // Qt's separate user bits. The expected value is owner read, write and execute only, so group
    // and others get nothing.
    EXPECT_EQ(QFile::permissions(QFileInfo(picture).absolutePath()) & 0x7077,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The picture file holds the page form at 320 × 200.
    EXPECT_EQ(QImage(picture, "BMP").size(), QSize(320, 200));
    ASSERT_EQ(starter.started.size(), 1u);
    EXPECT_EQ(starter.started[0].first, platform::CompanionProgram(QStringLiteral("Tabrix")));
    EXPECT_TRUE(notifier.shown.size() == 1) << "only the earlier Excel message";
}

TEST(PagePictureTitleTest, NameOrTitleCutWithoutSplittingACharacter)
{
    PageHeader header;
    header.Caption1.Assign(platform::ToGbk(QStringLiteral("Page one")).toStdString());
    // Twenty bytes of title: nine characters of two bytes and two of one.
    header.Caption2.Assign(platform::ToGbk(QStringLiteral("ab一二三四五六七八九")).toStdString());
    // Index 0 selects the first caption and 2 selects the second, which is returned whole here.
    EXPECT_EQ(PagePictureTitle(0, header), QStringLiteral("Page one"));
    EXPECT_EQ(PagePictureTitle(2, header), QStringLiteral("ab一二三四五六七八九"));

    // The cut never ends inside a character.
    const QByteArray gbk = platform::ToGbk(QStringLiteral("a一二三"));   // 1 + 2 + 2 + 2 bytes
    // Trace with "a一二三", 7 bytes at offsets 0, 1–2, 3–4 and 5–6. A cut at 7 keeps all of it. A cut
    // at 6 would end inside 三, so it stops at 5. A cut at 4 would end inside 二, so it stops at 3.
    // A cut at 1 keeps just "a". Plain ASCII is cut at exactly the byte count.
    EXPECT_EQ(CutGbk(gbk, 7), gbk);
    EXPECT_EQ(CutGbk(gbk, 6), platform::ToGbk(QStringLiteral("a一二")));
    EXPECT_EQ(CutGbk(gbk, 4), platform::ToGbk(QStringLiteral("a一")));
    EXPECT_EQ(CutGbk(gbk, 1), QByteArray("a"));
    EXPECT_EQ(CutGbk(QByteArray("abcdef"), 4), QByteArray("abcd"));
}

TEST_F(MainFormCommandsTest, PrintingDrawsThePageLandscapeWithItsTexts)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    // The test is skipped where pdftotext is missing, since the printed text is read back with it.
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    ShowPage();
    const QString pdf = locations.path(QStringLiteral("page.pdf"));
    bool cancel = true;
    form->choosePrinter = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return !cancel;
    };
    Use(QStringLiteral("N6"));
    EXPECT_FALSE(QFileInfo::exists(pdf));
    cancel = false;
    Use(QStringLiteral("N6"));
    ASSERT_TRUE(QFileInfo::exists(pdf));
    // Printer() gives the printer the form used, which was set to landscape.
    EXPECT_EQ(form->Printer().pageLayout().orientation(), QPageLayout::Landscape);
    QProcess text;
    text.start(pdftotext, {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(20000));
    // The page's label text must appear in the PDF's text, and no box is shown.
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(QStringLiteral("Tank seven level"))) << printed.toStdString();
    EXPECT_TRUE(notifier.shown.isEmpty());
}

// The printer dialog runs its own event loop, in which a page switch frees the page form: what prints is the page
// shown once the printer is chosen, and nothing when the page form closed meanwhile.
TEST_F(MainFormCommandsTest, PrintingTakesThePageShownWhenThePrinterIsChosen)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    // Runs twice: once putting a new page form in place inside the dialog's loop, and once leaving
    // no page form at all.
    for (const bool nextPage : {true, false}) {
        SCOPED_TRACE(nextPage ? "page switch" : "page form closed");
        ShowPage();
        const QString pdf = locations.path(nextPage ? QStringLiteral("next.pdf") : QStringLiteral("closed.pdf"));
        // QPointer becomes null when the first page form is deleted, which shows that the
        // deleteLater ran while the dialog was open.
        QPointer<QWidget> first = page;
        form->choosePrinter = [&](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            // Inside RunAsModal the first page form is scheduled for deletion and page is cleared.
            // With nextPage, a second form with another text takes its place.
            fixtures::RunAsModal([&] {
                page->deleteLater();
                page = nullptr;
                if (nextPage)
                    ShowPage(QStringLiteral("Pump two running"));
            });
            return true;
        };
        Use(QStringLiteral("N6"));
        EXPECT_TRUE(first.isNull());
        if (!nextPage) {
            EXPECT_FALSE(QFileInfo::exists(pdf));
            continue;
        }
        ASSERT_TRUE(QFileInfo::exists(pdf));
        QProcess text;
        text.start(pdftotext, {pdf, QStringLiteral("-")});
        ASSERT_TRUE(text.waitForFinished(20000));
        const QString printed = QString::fromUtf8(text.readAllStandardOutput());
        EXPECT_TRUE(printed.contains(QStringLiteral("Pump two running"))) << printed.toStdString();
        // The second page form is deleted and page is cleared, so the next round starts with no
        // page form.
        delete page;
        page = nullptr;
    }
}

TEST_F(MainFormCommandsTest, LoginTextsAndTheLanguageButtonFollowTheWindowLanguage)
{
    // Writes a language file for the first language holding one key, N6's caption.
    QDir().mkpath(platform::ProgramDirectory());
    QFile english(platform::ProgramDirectory() + "NvxEng.ini");
    ASSERT_TRUE(english.open(QIODevice::WriteOnly));
    english.write("MainForm.MainMenu1.FileMenu.N6.Caption=Print(&P)\n");
    english.close();
    // English1 switches to the first language. N6 takes its caption from the file, and the login
    // and language buttons show the texts checked below.
    Use(QStringLiteral("English1"));
    EXPECT_EQ(form->N6->text(), QStringLiteral("Print(&P)"));
    EXPECT_EQ(form->SpeedButton5->text(), QStringLiteral("Log in"));
    EXPECT_EQ(form->LangBut->text(), QStringLiteral("Language 1"));
    // The button still knows whether it logs in or out.
    Use(QStringLiteral("SpeedButton5"));
    EXPECT_EQ(calls, QStringList{"login"});
    // ShowLoggedIn switches the login item to its log-out caption.
    form->ShowLoggedIn();
    EXPECT_EQ(form->N31->text(), QStringLiteral("Log out(&L)"));
    runtime.state.UserLevel = 0;
    // Lang and LangA are two parallel menus of four language items. Choosing the third ticks index
    // 2 in both and names it on the button.
    Use(QStringLiteral("Lang3"));
    EXPECT_EQ(form->LangBut->text(), QStringLiteral("Language 3"));
    EXPECT_TRUE(form->LangA[2]->isChecked());

    // A language number past the four changes nothing: the ticks go back to the language the button names, also
    // when the window texts gave the button another caption.
    form->LangBut->setText(QStringLiteral("Lang."));
    form->Lang[0]->setChecked(true);
    form->LangA[0]->setChecked(true);
    // 9 in the system language register is past the four languages.
    runtime.registers.set(SystemArea::Area, SystemArea::Language, 9);
    form->UpdateLanguageMenu();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(form->Lang[i]->isChecked(), i == 2) << i;
        EXPECT_EQ(form->LangA[i]->isChecked(), i == 2) << i;
    }
}

} // namespace
} // namespace tarvo

namespace tarvo {
namespace {

// Method A copies what the screen shows, so it needs a real display: the test runs itself again under Xvfb.
TEST(ScreenCopyTest, RunsUnderXvfb)
{
    // The child run sets TARVO_XVFB_CHILD, so this test skips there and does not start itself
    // again.
    if (qEnvironmentVariableIsSet("TARVO_XVFB_CHILD"))
        GTEST_SKIP() << "this is the run under Xvfb";
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfbRun.isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child uses the xcb platform so it draws on the Xvfb display. The -a option picks a free
    // display number, and -s passes the screen size to the server.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("TARVO_XVFB_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs this same test binary, filtered to the on-display test.
    child.start(xvfbRun, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24"),
                          QCoreApplication::applicationFilePath(),
                          QStringLiteral("--gtest_filter=ScreenCopyOnDisplayTest.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Requiring one passed test also fails a child run in which the filter matched nothing.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

TEST(ScreenCopyOnDisplayTest, MethodAShowsAWindowOverThePageAndMethodBDoesNot)
{
    if (!qEnvironmentVariableIsSet("TARVO_XVFB_CHILD"))
        GTEST_SKIP() << "runs only under Xvfb, started by ScreenCopyTest.RunsUnderXvfb";
    TemporaryLocations locations;
    ScriptedNotifier notifier;
    FakeSpeech speech;
    FakeClipboard clipboard;
    RuntimeContext runtime;
    QStringList calls;
    RecordingPageCycle cycle(calls);
    TMainForm form(runtime);
    form.FormShow();
    form.Timer1Timer();
    form.Panel1->show();
    auto* page = new QFrame(form.Panel1);
    page->setGeometry(0, 0, 320, 200);
    page->setAutoFillBackground(true);
    QPalette green = page->palette();
    green.setColor(QPalette::Window, QColor(0, 100, 0));
    page->setPalette(green);
    page->show();
    // The page is registered as the cycle's page form so that both copy methods find it.
    cycle.pageForm = page;
    form.SetPageCycle(&cycle);
    form.show();
    // The window must be exposed before a screen copy can show it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // Another window over the right half of the page.
    QWidget cover(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    cover.setAutoFillBackground(true);
    QPalette red = cover.palette();
    red.setColor(QPalette::Window, QColor(200, 0, 0));
    cover.setPalette(red);
    // The cover is placed in screen coordinates over the page's right half, from x 160 to 320 of
    // the page.
    const QPoint origin = page->mapToGlobal(QPoint(0, 0));
    cover.setGeometry(origin.x() + 160, origin.y(), 160, 200);
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    // A short wait lets the cover be drawn before the screen is copied.
    QTest::qWait(300);

    // E1Click copies what the screen shows and E2Click copies the page form itself. Each puts one
    // image on the clipboard, in that order.
    form.E1Click(1);
    form.E2Click(1);
    ASSERT_EQ(clipboard.images.size(), 2u);
    const QImage& screen = clipboard.images[0];
    const QImage& own = clipboard.images[1];
    ASSERT_EQ(screen.size(), QSize(320, 200));
    // Method A's copy shows green at x 60 and the red cover at x 260. Method B's copy shows green
    // at 260, since it pictures the page without the window above it.
    EXPECT_EQ(screen.pixelColor(60, 100), QColor(0, 100, 0));
    EXPECT_EQ(screen.pixelColor(260, 100), QColor(200, 0, 0));
    EXPECT_EQ(own.pixelColor(260, 100), QColor(0, 100, 0));
}

} // namespace
} // namespace tarvo
