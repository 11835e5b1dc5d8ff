/*
 * Tests that a compiled project archive is loaded into the main window: over the link in run mode
 * 1 when the transfer-done message arrives, and from drive C in simulation (run mode 0) when the
 * start timer fires. Project() builds a small archive that each test writes where the loader
 * looks. RecordingSides stands in for the link, the start side and the other windows, and records
 * what reaches them. Each test installs the loader with InstallProjectLoader before triggering the
 * load. The macro test also creates a MainFormCycle, so that a 100 ms tick runs the Clock macro.
 */
#include "platform/core/locations.h"
#include "runtime/engine/macro_engine.h"
#include "runtime/core/main_form.h"
#include "runtime/core/main_form_cycle.h"
#include "runtime/core/main_form_project_host.h"
#include "runtime/engine/runtime_context.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/scripted_notifier.h"
#include "tools/kit/macro_builder.h"
#include "tools/kit/project_builder.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QProgressBar>
#include <gtest/gtest.h>

using namespace tarvo;

namespace {

// Builds the shared project: screen model 15 with a 400 by 300 custom size, first page 3, three
// alarm texts and one page of raw bytes. The tests check these values back: the panel size, page 3
// shown and the alarm list.
fixtures::ProjectBuilder Project()
{
    fixtures::ProjectBuilder b;
    b.screenModel(15).customScreenSize(400, 300).firstPage(3).alarmTexts({"a", "b", "c"})
        .addPage(QByteArray::fromHex("EC00"));
    return b;
}

// Each test gets a fresh runtime, temporary locations and a scripted notifier that records message
// boxes instead of showing them.
class MainFormProjectTest : public ::testing::Test {
protected:
    RuntimeContext runtime;
    fixtures::TemporaryLocations locations;
    fixtures::ScriptedNotifier notifier;
};

// The link, the cycle and the other windows a loaded project reaches, recording what reaches them.
struct RecordingSides : ProjectLink, ProjectStart, ProjectWindows {
    // Every project message the loader sends over the link, in order; the transfer test expects
    // exactly one.
    QList<QByteArray> sent;
    // The page ShowFirstPage was asked for; it stays empty until a load reaches the start side.
    std::optional<int> shown;
    // Counts calls to RefreshServiceWindows, so a test can tell a load over the link from a
    // simulation load.
    int serviceRefreshes = 0;
    void SendProjectMessage(const QByteArray& message) override { sent << message; }
    void ProjectLoaded() override {}
    void ShowFirstPage(int page) override { shown = page; }
    void RecipeTablesReloaded() override {}
    void LoadRecordBufferDefinitions() override {}
    void RefreshServiceWindows() override { ++serviceRefreshes; }
    void ShowFunctionKeys() override {}
};

} // namespace

// Run mode 1 with Scenbox.qz6 in the run directory. The transfer-done message alone unpacks the
// archive, shows page 3, starts the 100 ms and extended-send timers and sends one message carrying
// ComPort1's index.
TEST_F(MainFormProjectTest, TransferDoneLoadsTheProjectIntoTheWindow)
{
    TMainForm form(runtime);
    form.FormShow();
    runtime.state.RunMode = 1;
    // InstallProjectLoader returns the host the window now uses. The sides are set on it before
    // the message, because the expectations read the load's effects right after MainFormMessage
    // returns, with no event processing in between.
    auto& host = InstallProjectLoader(form);
    RecordingSides sides;
    host.SetLink(&sides);
    host.SetStart(&sides);
    host.SetWindows(&sides);
    // These are references into sides, so the expectations below read the values recorded during
    // the load.
    const QList<QByteArray>& sent = sides.sent;
    const std::optional<int>& shown = sides.shown;
    const int& serviceRefreshes = sides.serviceRefreshes;
    // Index 3 is expected back at byte 2 + 126 of the sent message.
    form.ComPort1->setCurrentIndex(3);
    // The archive goes into the run directory, where the run-mode-1 load reads it.
    ASSERT_TRUE(Project().writeArchive(runtime.state.RunDirectory + "/Scenbox.qz6"));

    form.MainFormMessage(MainMessage::TransferDone, 0, 0);
    EXPECT_TRUE(notifier.shown.isEmpty());
    EXPECT_TRUE(form.ProjectShowing());
    // The panel is 7 pixels wider and 7 pixels taller than the project's 400 by 300 screen.
    EXPECT_EQ(form.Panel1->size(), QSize(407, 307));
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(serviceRefreshes, 1);   // the lookup and label windows' automatic modes start unseen
    EXPECT_TRUE(form.Timer100ms.isActive());
    EXPECT_TRUE(form.ExtendSendDly.isActive());
    // After unpacking the gauge is empty but keeps its range: an empty range would be an animated busy bar.
    EXPECT_EQ(form.Gauge1->value(), 0);
    EXPECT_EQ(form.Gauge1->minimum(), 0);
    EXPECT_EQ(form.Gauge1->maximum(), 100);
    EXPECT_EQ(form.AlarmString, QStringList({"a", "b", "c"}));
    ASSERT_EQ(sent.size(), 1);
    // The message is 134 bytes long; the byte at offset 128 holds the port index chosen above.
    ASSERT_EQ(sent[0].size(), 134);
    EXPECT_EQ(static_cast<std::uint8_t>(sent[0][2 + 126]), 3);   // ComPort1's index

    // Closing with a project showing saves the register data files beside the program.
    const QString dir = platform::ProgramDirectory();
    // Both files are written into the program directory, and each must come out at the same fixed
    // size.
    ASSERT_TRUE(host.SaveRegisterDat(dir + "Link1.Dat", dir + "Link2.Dat"));
    EXPECT_EQ(QFileInfo(dir + "Link1.Dat").size(), 189862);
    EXPECT_EQ(QFileInfo(dir + "Link2.Dat").size(), 189862);
}

// In simulation the start timer loads the archive from drive C. It makes the window frameless,
// places the panel at 30,30 with the enlarged size, and gives the window a mask that leaves out
// the point 1,1.
TEST_F(MainFormProjectTest, SimulationShapesThePanelWindow)
{
    TMainForm form(runtime);
    form.FormShow();
    runtime.state.RunMode = 0;   // the window read Flag from the registry
    RecordingSides sides;
    // Only the windows side is replaced here; the refresh count below must stay 0 for a simulation
    // load.
    InstallProjectLoader(form).SetWindows(&sides);
    const int& serviceRefreshes = sides.serviceRefreshes;
    // The drive C folder is created so that the archive can be written into it.
    QDir().mkpath(platform::DriveC());
    ASSERT_TRUE(Project().writeArchive(platform::DriveC() + "Scenbox.qz6"));
    form.Timer1Timer();
    EXPECT_TRUE(notifier.shown.isEmpty());
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(form.Panel1->geometry(), QRect(30, 30, 407, 307));
    EXPECT_TRUE(form.ProjectShowing());
    EXPECT_FALSE(form.mask().isEmpty());
    EXPECT_FALSE(form.mask().contains(QPoint(1, 1)));   // the round corner is cut away
    // A simulation load leaves the user level at 5.
    EXPECT_EQ(runtime.state.UserLevel, 5);
    EXPECT_EQ(serviceRefreshes, 0);   // only after a load over the link
}

// Without an archive on drive C, the simulation start shows the not-compiled message and the
// window begins to close.
TEST_F(MainFormProjectTest, SimulationWithoutCompiledProjectClosesTheWindow)
{
    TMainForm form(runtime);
    form.FormShow();
    runtime.state.RunMode = 0;   // the window read Flag from the registry
    InstallProjectLoader(form);
    form.Timer1Timer();
    EXPECT_TRUE(notifier.sawText(QStringLiteral("找不到 C:\\Scenbox.qz6 您还没有编译工程 ！")));
    EXPECT_NE(form.closeState(), TMainForm::CloseState::Open);   // the window is closing
}

// The initial macro moves 7 into word (2,1) during the load. The Clock macro is not run by the
// load; as the expectations show, each 100 ms tick raises word (2,2) by one and stores the macro
// tick counter in word (2,10).
TEST_F(MainFormProjectTest, InitialMacroRunsAfterTheLoadAndClockOnEveryTick)
{
    using namespace fixtures;
    TMainForm form(runtime);
    form.FormShow();
    runtime.state.RunMode = 0;
    InstallProjectLoader(form);
    // The cycle is created so that its 100 ms handler is there to drive the Clock macro.
    MainFormCycle cycle(form);
    auto project = Project();
    project.macro(kInitialMacroSlot, MacroBuilder().Move(Word(2, 1), Const(7)).Bytes())
        .macro(kClockMacroSlot, MacroBuilder().Three(1, Word(2, 2), Word(2, 2), Const(1)).One(33, Word(2, 10)).Bytes());
    QDir().mkpath(platform::DriveC());
    ASSERT_TRUE(project.writeArchive(platform::DriveC() + "Scenbox.qz6"));
    form.Timer1Timer();
    ASSERT_TRUE(form.ProjectShowing());
    EXPECT_EQ(runtime.registers.get(2, 1), 7);
    EXPECT_EQ(runtime.registers.get(2, 2), 0);   // the Clock macro waits for the timer

    // The counter is read after the load, so the two ticks below must advance it by exactly 2.
    const std::uint32_t ticks = runtime.macros.TickCounter();
    cycle.Cycle().Timer100msTimer();
    cycle.Cycle().Timer100msTimer();
    EXPECT_EQ(runtime.registers.get(2, 2), 2);
    EXPECT_EQ(runtime.macros.TickCounter(), ticks + 2);
    // Word (2,10) is a 16-bit register, so it holds the counter truncated to its low 16 bits.
    EXPECT_EQ(runtime.registers.get(2, 10), static_cast<std::uint16_t>(ticks + 2));
}
