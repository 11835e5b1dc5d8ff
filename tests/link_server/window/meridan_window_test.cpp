// Meridan's window, offscreen: tabs, menu, the 600-line log rule, the close rules with and without a notification
// area, and what the core shows.
#include "link_server/window/meridan_window.h"
#include "tests/link_server/meridan_test_support.h"
#include "platform/core/registry.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::meridan;
using namespace tarvo::meridan::testing;
using ::testing::ElementsAre;

namespace {

class MeridanWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core.FormCreate();
        auto meters = std::make_unique<FakeInstruments>(calls);
        channels = meters.get();
        core.SetInstruments(std::move(meters));
        // The window as it lives with a notification area; a test without one makes its own.
        window = std::make_unique<MeridanWindow>(core, WindowPlace{true, true, true});
    }

    TempLocations loc;
    MeridanCore core;
    std::vector<std::string> calls;
    FakeInstruments* channels = nullptr;
    std::unique_ptr<MeridanWindow> window;
};

TEST_F(MeridanWindowTest, TabsAndPopupMenuInTheirOrder)
{
    EXPECT_EQ(window->windowTitle(), "Meridan");
    QStringList tabs;
    for (int i = 0; i < window->Tabs()->count(); ++i)
        tabs << window->Tabs()->tabText(i);
    EXPECT_EQ(tabs, QStringList({"Link Configure", "Link Log", "Assistant Fun"}));
    QStringList items;
    for (QAction* a : window->PopupMenu()->actions())
        items << (a->isSeparator() ? QString("-") : a->text());
    EXPECT_EQ(items, QStringList({"连接配置(&C)", "-", "日志查看(&L)", "保存日志(&S)", "清除日志(&W)", "-",
                                  "辅助设备(&A)", "-", "退出 (&E)"}));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(MeridanWindowTest, MenuItemsShowTheWindowOnTheirTab)
{
    const std::vector<std::pair<int, int>> itemToTab{{0, 0}, {2, 1}, {6, 2}};
    for (const auto& [item, tab] : itemToTab) {
        window->hide();
        window->PopupMenu()->actions()[item]->trigger();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->Tabs()->currentIndex(), tab);
    }
    core.HideWindow();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MeridanWindowTest, ALogIsEmptiedWholeOnceItPasses600Lines)
{
    // The memos' own bound is under test here, not the log's lines a second.
    core.Logger().total = {platform::kMaxLogLinesPerSecond, qint64(platform::kMaxLogKBPerSecond) * 1024};
    for (int i = 1; i <= 600; ++i)
        core.LinkLog(QString::number(i));
    EXPECT_EQ(window->Memo1()->Lines().size(), 600);
    EXPECT_EQ(window->Memo1()->Lines().first(), "1");
    core.LinkLog("601");
    EXPECT_TRUE(window->Memo1()->Lines().isEmpty());
    core.LinkLog("next");
    EXPECT_EQ(window->Memo1()->Lines(), QStringList{"next"});

    for (int i = 0; i < 601; ++i)
        core.AuxLog("aux");
    EXPECT_TRUE(window->Memo2()->Lines().isEmpty());
}

TEST_F(MeridanWindowTest, SaveAndClearLog)
{
    core.LinkLog("first");
    core.LinkLog("");
    core.LinkLog("时间脉冲");
    const QString file = loc.Path("documents") + "/log.txt";
    ASSERT_TRUE(window->SaveLogTo(file));
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), "first\n\n时间脉冲\n");
    window->BitBtn2Click();
    EXPECT_TRUE(window->Memo1()->Lines().isEmpty());
}

TEST_F(MeridanWindowTest, ClosingOnlyHidesUntilExitAndNothingHoldsTheWindow)
{
    window->ShowOnTab(0);
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(window->isVisible());

    // Exit while link 1 runs: hidden only.
    core.SetLinkOpen(1, true);
    window->ShowOnTab(0);
    window->ExitMenuitemClick();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(core.HideOnClose());

    // AUX5 and AUX6 do not hold it; with the link closed the registry is saved and the window closes.
    core.SetLinkOpen(1, false);
    channels->open[5] = true;
    core.SetAuxSettings(5, AuxPortSettings{0, 0});
    window->ShowOnTab(0);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(platform::OpnvxrKey().readInt("A5_COM"), 0);
}

// Without a notification area the window is the only way to the tabs. The start-up's hide keeps it out of the
// runtime's way without taking the focus: iconified where a window manager runs, shown (below the other windows:
// the X server test checks that) where none does; started by hand it shows. A close while the program must stay
// leaves it as it is, and the menu brings it to a tab. What the X server makes of this is tested under Xvfb.
TEST_F(MeridanWindowTest, WithoutATrayTheWindowStaysReachable)
{
    const struct {
        const char* what;
        WindowPlace place;
        bool minimised;
        bool withoutFocus;
    } cases[] = {
        {"started by a runtime, with a window manager", {false, true, true}, true, true},
        {"started by a runtime, on a bare X server", {false, false, true}, false, true},
        {"started by hand", {false, true, false}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window = std::make_unique<MeridanWindow>(core, c.place);
        EXPECT_EQ(window->TrayIcon(), nullptr);
        EXPECT_EQ(window->windowType(), Qt::Window) << "listed by the desktop, not a tool window";
        EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint);
        core.HideWindow();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->isMinimized(), c.minimised);
        EXPECT_EQ(window->testAttribute(Qt::WA_ShowWithoutActivating), c.withoutFocus);
        // A second start-up message leaves the window as the operator left it.
        window->PopupMenu()->actions()[0]->trigger();
        ASSERT_FALSE(window->isMinimized());
        core.HideWindow();
        EXPECT_FALSE(window->isMinimized());

        // Held by a link, neither the close box nor "退出" takes the window away.
        core.SetLinkOpen(1, true);
        EXPECT_FALSE(window->close());
        window->ExitMenuitemClick();
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->isMinimized());
        window->PopupMenu()->actions()[2]->trigger();
        EXPECT_EQ(window->Tabs()->currentIndex(), 1);

        core.SetLinkOpen(1, false);
        window->ExitMenuitemClick();
        EXPECT_FALSE(window->isVisible()) << "nothing holds it: the program ends";
        core.SetHideOnClose(true);
    }
}

TEST_F(MeridanWindowTest, ControlsFollowTheCoreAndEditsGoBack)
{
    LinkSettings s = core.Settings(1);
    s.protocol = 13;
    s.fId = 20000;
    core.SetSettings(1, s);
    auto* protocol = window->findChild<QComboBox*>("L1_Protocol");
    ASSERT_NE(protocol, nullptr);
    EXPECT_EQ(protocol->currentText(), "ModBus RTU Master");
    EXPECT_EQ(window->findChild<QSpinBox*>("L1_F_ID")->value(), 20000);
    EXPECT_EQ(window->findChild<QComboBox*>("L2_COM")->currentText(), "COM2");
    EXPECT_EQ(window->findChild<QComboBox*>("A6_COM")->currentText(), "COM8");
    EXPECT_EQ(window->findChild<QComboBox*>("A6_Baud")->currentText(), "9600");
    EXPECT_EQ(window->findChild<QLabel*>("A1Re_State")->text(), "0");
    protocol->setCurrentIndex(22);
    EXPECT_EQ(core.Settings(1).protocol, 22);
    window->findChild<QComboBox*>("A2_Baud")->setCurrentIndex(7);
    EXPECT_EQ(core.AuxSettings(2).baud, 7);
    core.SetLinkCounter(1, "F3");
    window->Refresh().Apply();
    EXPECT_EQ(window->findChild<QLabel*>("L1Re_State")->text(), "F3");

    core.SetLinkLamp(2, LampColour::Lime);
    window->Refresh().Apply();
    EXPECT_EQ(window->LinkLamp(2)->Colour(), LampColour::Lime);
    core.ToggleLinkLamp(2);
    window->Refresh().Apply();
    EXPECT_EQ(window->LinkLamp(2)->Colour(), LampColour::Inverted);
    core.ToggleLinkLamp(2);
    window->Refresh().Apply();
    EXPECT_EQ(window->LinkLamp(2)->Colour(), LampColour::Lime);
}

// Lamps and red labels reach the screen at the refresh, not at each reply; every reply between two refreshes
// still shows as a blink, and the refresh after the last change shows what the core holds.
TEST_F(MeridanWindowTest, LampsAndLabelsFollowAtTheRefreshAndEveryReplyBlinks)
{
    struct Case {
        const char* name;
        int toggles;               // replies between two refreshes, the lamp lime before
        bool closeAfter;           // the channel closes after them
        LampColour atRefresh;      // shown at the refresh
        LampColour atNextRefresh;  // shown at the one after
    };
    const Case cases[] = {
        {"one reply", 1, false, LampColour::Inverted, LampColour::Inverted},
        {"two replies: back to lime, still blinks", 2, false, LampColour::Inverted, LampColour::Lime},
        {"three replies", 3, false, LampColour::Inverted, LampColour::Inverted},
        {"four replies", 4, false, LampColour::Inverted, LampColour::Lime},
        {"replies, then closed", 2, true, LampColour::Grey, LampColour::Grey},
        {"no reply", 0, false, LampColour::Lime, LampColour::Lime},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core.SetAuxLamp(5, LampColour::Lime);
        window->Refresh().Apply();
        window->Refresh().Apply();
        ASSERT_EQ(window->AuxLamp(5)->Colour(), LampColour::Lime);
        for (int i = 0; i < c.toggles; ++i)
            core.ToggleAuxLamp(5);
        if (c.closeAfter)
            core.SetAuxLamp(5, LampColour::Grey);
        EXPECT_EQ(window->AuxLamp(5)->Colour(), LampColour::Lime) << "nothing drawn before the refresh";
        window->Refresh().Apply();
        EXPECT_EQ(window->AuxLamp(5)->Colour(), c.atRefresh);
        window->Refresh().Apply();
        EXPECT_EQ(window->AuxLamp(5)->Colour(), c.atNextRefresh);
    }

    // The labels show the last text set; the refresh runs by itself and stops once everything is shown.
    // A blink owed for a lamp that went back brings its own refresh.
    core.SetAuxLamp(2, LampColour::Lime);
    window->Refresh().Apply();
    auto* label = window->findChild<QLabel*>("A2Re_State");
    for (const char* text : {"3", "4", "16", "17"})
        core.SetAuxCounter(2, text);
    core.ToggleAuxLamp(2);
    core.ToggleAuxLamp(2);
    EXPECT_EQ(label->text(), "0");
    EXPECT_TRUE(WaitUntil([&] { return label->text() == "17"; }, 2000));
    EXPECT_EQ(window->AuxLamp(2)->Colour(), LampColour::Inverted);
    EXPECT_TRUE(WaitUntil([&] { return !window->Refresh().Pending(); }, 2000));
    EXPECT_EQ(window->AuxLamp(2)->Colour(), LampColour::Lime);
}

// The menu is in sight at the end of the tab bar, with or without a notification area.
TEST_F(MeridanWindowTest, TheMenuHasAButtonBesideTheTabs)
{
    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "with a notification area" : "without one");
        window = std::make_unique<MeridanWindow>(core, WindowPlace{tray, true, true});
        auto* button = qobject_cast<QToolButton*>(window->Tabs()->cornerWidget(Qt::TopRightCorner));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->menu(), window->PopupMenu());
        EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
        window->ShowOnTab(0);
        EXPECT_TRUE(button->isVisible());
        window->hide();
    }
}

TEST_F(MeridanWindowTest, RightClickOnAChannelLampTogglesTheChannel)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), window->AuxLamp(3)->mapToGlobal(QPoint(4, 4)));
    QCoreApplication::sendEvent(window->AuxLamp(3), &event);
    EXPECT_THAT(calls, ElementsAre("ToggleChannel 3"));
}

} // namespace
