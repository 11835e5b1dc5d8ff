// TARVO on an 800 x 480 X server, as on an operator panel, without a window manager and with one (openbox), judged
// by what the X server shows: the whole page is reachable by scrolling while the menu, tool and status bars take
// their room; the Meridan that TARVO starts keeps off the page and leaves the focus with the runtime; a Meridan
// started by hand shows on the screen.
#include "tests/fixtures/end_to_end_rig.h"
#include "tests/fixtures/virtual_display.h"

#include <QImage>
#include <QStringList>
#include <gtest/gtest.h>

namespace tarvo {
namespace {

using fixtures::EndToEndRig;
using fixtures::VirtualDisplay;
using fixtures::WaitFor;

const QSize kScreen(800, 480);
const QString kTarvoTitle = QStringLiteral("TARVO For NET V5.60");
const QString kMeridanTitle = QStringLiteral("Meridan");

struct Desktop {
    const char* name;
    bool windowManager;
};
const Desktop kDesktops[] = {{"a bare X server", false}, {"openbox", true}};

bool StartDisplay(VirtualDisplay& display, const Desktop& desktop)
{
    return display.Start(kScreen) && (!desktop.windowManager || display.StartWindowManager());
}

// The page object whose place on the page holds that point.
int ObjectAt(EndToEndRig& rig, int x, int y)
{
    const QStringList w = rig.ask(QStringLiteral("at %1 %2").arg(x).arg(y)).split(' ');
    return w.size() == 2 && w[0] == "slot" ? w[1].toInt() : -1;
}

// Whether the screen shows the page object whole, as it draws itself, where TARVO says it lies.
bool ScreenShowsObject(EndToEndRig& rig, const VirtualDisplay& display, int slot)
{
    const QStringList r = rig.ask(QStringLiteral("rect %1").arg(slot)).split(' ');
    if (r.size() != 5 || r[0] != "rect")
        return false;
    const QRect rect(r[1].toInt(), r[2].toInt(), r[3].toInt(), r[4].toInt());
    const QString file = rig.location(QStringLiteral("object%1.png").arg(slot));
    if (rig.ask(QStringLiteral("snap %1 %2").arg(slot).arg(file)) != "ok")
        return false;
    return QRect(QPoint(0, 0), kScreen).contains(rect) && fixtures::ShowsPicture(display.Grab(rect), QImage(file));
}

// TARVO and the Meridan it starts. With the bars shown the page does not fit the screen: its last row (the page
// keys, the language key at its right end) and the alarm footer under it lie beyond the page area until it is
// scrolled. Meridan is mapped before the page shows: iconified and never active where a window manager runs,
// below the runtime's window where none does; either way the page's top, where a window at 0,0 would lie, shows.
TEST(PanelDisplay, ThePageScrollsIntoViewAndMeridanKeepsOffIt)
{
    for (const Desktop& desktop : kDesktops) {
        SCOPED_TRACE(desktop.name);
        VirtualDisplay display;
        ASSERT_TRUE(StartDisplay(display, desktop)) << "no Xvfb, or openbox did not take the display";
        EndToEndRig rig;
        QString error;
        ASSERT_TRUE(rig.startSimulator(&error)) << error.toStdString();
        ASSERT_TRUE(rig.writeProject(&error)) << error.toStdString();
        ASSERT_TRUE(rig.startTarvo(&error, display.Name())) << error.toStdString();
        ASSERT_TRUE(rig.waitForAnswer("page", "page 1", 30000)) << rig.tarvoLog().toStdString();

        const std::uint32_t tarvo = display.FindWindow(kTarvoTitle);
        ASSERT_NE(tarvo, 0u);
        std::uint32_t meridan = 0;
        ASSERT_TRUE(WaitFor([&] { return (meridan = display.FindWindow(kMeridanTitle)) != 0; }, 10000))
            << "Meridan made no window";
        if (desktop.windowManager) {
            EXPECT_TRUE(WaitFor([&] { return display.WmState(meridan) == VirtualDisplay::kIconicState; }, 5000))
                << "Meridan's state: " << display.WmState(meridan).value_or(-1);
            EXPECT_FALSE(display.Viewable(meridan));
            EXPECT_EQ(display.ActiveWindow(), tarvo) << "the runtime is the active window";
        } else {
            ASSERT_TRUE(WaitFor([&] { return display.Viewable(meridan); }, 5000));
            EXPECT_LT(display.StackingIndex(meridan), display.StackingIndex(tarvo)) << "Meridan is above the page";
        }
        EXPECT_NE(display.FocusWindow(), meridan);
        const int title = ObjectAt(rig, 10, 10);
        ASSERT_GE(title, 0);
        if (!desktop.windowManager) {
            // Where Meridan's mapped window lies, over the page's top: the pixels below tell which is in front.
            const QStringList r = rig.ask(QStringLiteral("rect %1").arg(title)).split(' ');
            ASSERT_EQ(r.size(), 5);
            EXPECT_TRUE(display.Geometry(meridan).intersects(QRect(r[1].toInt(), r[2].toInt(), r[3].toInt(), r[4].toInt())));
        }
        EXPECT_TRUE(ScreenShowsObject(rig, display, title)) << "the page's top is covered";

        const int languageKey = ObjectAt(rig, 780, 410);
        const int footerEnd = ObjectAt(rig, 780, 460);
        ASSERT_GE(languageKey, 0);
        ASSERT_GE(footerEnd, 0);
        EXPECT_FALSE(ScreenShowsObject(rig, display, footerEnd)) << "the whole page fits: nothing to test";
        const QStringList scrolled = rig.ask("scroll").split(' ');
        ASSERT_EQ(scrolled.size(), 3) << scrolled.join(' ').toStdString();
        EXPECT_GT(scrolled[2].toInt(), 0) << "the page area does not scroll down";
        for (const int slot : {languageKey, footerEnd})
            EXPECT_TRUE(WaitFor([&] { return ScreenShowsObject(rig, display, slot); }, 3000))
                << "object " << slot << " is not reachable";
        EXPECT_NE(display.FocusWindow(), meridan);
    }
}

// Started by hand, Meridan's window is the operator's: it shows whole on the screen, above the other windows,
// in the normal state where a window manager runs.
TEST(PanelDisplay, MeridanStartedByHandShowsOnTheScreen)
{
    for (const Desktop& desktop : kDesktops) {
        SCOPED_TRACE(desktop.name);
        VirtualDisplay display;
        ASSERT_TRUE(StartDisplay(display, desktop)) << "no Xvfb, or openbox did not take the display";
        EndToEndRig rig;
        QString error;
        ASSERT_TRUE(rig.startMeridan(&error, display.Name())) << error.toStdString();
        std::uint32_t meridan = 0;
        ASSERT_TRUE(WaitFor(
            [&] { return (meridan = display.FindWindow(kMeridanTitle)) != 0 && display.Viewable(meridan); }, 10000))
            << "Meridan's window is not shown";
        if (desktop.windowManager) {
            EXPECT_TRUE(WaitFor([&] { return display.WmState(meridan) == VirtualDisplay::kNormalState; }, 5000));
        }
        EXPECT_TRUE(QRect(QPoint(0, 0), kScreen).contains(display.Geometry(meridan)))
            << "partly off the screen";
        EXPECT_TRUE(display.Uncovered(meridan));
    }
}

} // namespace
} // namespace tarvo
