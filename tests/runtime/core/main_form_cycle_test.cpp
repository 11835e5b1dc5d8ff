#include "runtime/core/main_form.h"
#include "runtime/core/main_form_cycle.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/screen_file_image.h"
#include "protocol/screen_object.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/recording_cycle.h"
#include "tests/fixtures/scripted_notifier.h"
#include "tools/kit/page_builder.h"

#include <QCoreApplication>
#include <QLabel>
#include <QSlider>
#include <gtest/gtest.h>

namespace tarvo {
namespace {

class MainFormCycleTest : public ::testing::Test {
protected:
    RuntimeContext runtime;
    fixtures::TemporaryLocations locations;
    fixtures::ScriptedNotifier notifier;
    fixtures::FakeSpeech speech;
    fixtures::FakeStarter starter;
    fixtures::FakePower power;
};

TEST_F(MainFormCycleTest, KeysTimersAndRemoteExitReachTheCycleThroughTheWindow)
{
    TMainForm form(runtime);
    form.FormShow();
    MainFormCycle cycle(form);
    EXPECT_TRUE(form.Timer3.isActive());

    // A function key posted as message 0x405 runs the button under the object cursor.
    ScreenObject& button = runtime.pageModel.Objects[4];
    button.Kind = skFunKey;
    button.Word2 = 3;
    button.Word3 = 0x16;
    runtime.pageModel.CurrentObject = 4;
    runtime.mainMessages.Post(MainMessage::FunctionKey, 1);
    QCoreApplication::processEvents();
    ASSERT_FALSE(notifier.shown.isEmpty());
    EXPECT_EQ(notifier.shown.back().text, QString::fromUtf8("操作权限不够,不能操作 ！"));

    // Volume keys move the window's slider and write word 8260.
    form.VolumeAdj->setValue(4);
    cycle.Cycle().FunKeyManage(1, [] {
        ScreenObject key;
        key.Word3 = 0x08;
        key.Word4 = 12;
        return key;
    }());
    EXPECT_EQ(form.VolumeAdj->value(), 5);
    EXPECT_EQ(runtime.registers.get(SystemArea::Area, SystemArea::Volume), 50);

    // Remote exit with the run options' switch and value: the window closes without its question.
    form.context().settings.InjStop = 1;
    form.context().settings.InjStopDV = 4321;
    runtime.registers.set(SystemArea::Area, SystemArea::RemoteExit, 4321);
    const qsizetype boxes = notifier.shown.size();
    cycle.Cycle().Timer100msTimer();
    QCoreApplication::processEvents();
    EXPECT_EQ(runtime.state.RemoteExitRequested, 1);
    EXPECT_EQ(runtime.registers.get(SystemArea::Area, SystemArea::RemoteExit), 0);
    EXPECT_EQ(notifier.shown.size(), boxes);
}

// A project whose every page exists; it records the pages decoded.
struct RecordingProject : CycleProject {
    std::vector<int> decoded;
    bool DecodePage(int page) override
    {
        decoded.push_back(page);
        return true;
    }
    void SaveRecipeFile() override {}
};

TEST_F(MainFormCycleTest, StartingTheCycleShowsTheFirstPageAndRunsTheTimer)
{
    TMainForm form(runtime);
    MainFormCycle cycle(form);
    RecordingProject project;
    cycle.SetProject(&project);
    cycle.StartCycle(4);
    EXPECT_EQ(project.decoded, std::vector<int>{4});
    EXPECT_EQ(runtime.state.CurrentPage, 4);
    EXPECT_EQ(cycle.Cycle().PreviousPage(), 4);
    EXPECT_TRUE(form.Timer100ms.isActive());
}

// The entry windows and the function-key panel reach the cycle as their ScreenCycle.
TEST_F(MainFormCycleTest, TheScreensWindowsSpeakAtTheSlidersVolumeAndSwitchPagesKeepingThePreviousOne)
{
    TMainForm form(runtime);
    MainFormCycle cycle(form);
    RecordingProject project;
    cycle.SetProject(&project);
    cycle.StartCycle(4);
    ScreenCycle& screen = cycle;

    runtime.state.SpeechAvailable = true;
    form.VolumeAdj->setValue(3);
    screen.Speak(QStringLiteral("F1"));
    ASSERT_EQ(speech.spoken.size(), 1u);
    EXPECT_EQ(speech.spoken[0], std::make_pair(QStringLiteral("F1"), 30));

    screen.SwitchPage(7);
    EXPECT_EQ(project.decoded, (std::vector<int>{4, 7}));
    EXPECT_EQ(runtime.state.CurrentPage, 7);
    EXPECT_EQ(cycle.Cycle().PreviousPage(), 4);
}

TEST_F(MainFormCycleTest, PagesComeFromTheLoadedScreenFile)
{
    // GUI.bin as the designer writes it; loading it adds the marker's 2 back.
    const std::vector<std::uint8_t> header(128, 0);
    const auto gui = fixtures::ScreenFile(
        header, {PageWriter(3).Bytes(), PageWriter(6).Window(0, 200, 100, 10, 10, 0).Bytes()});
    const QByteArray bytes(reinterpret_cast<const char*>(gui.data()), static_cast<qsizetype>(gui.size()));
    ASSERT_TRUE(runtime.screenFile.assign(bytes, QByteArray()));
    TMainForm form(runtime);
    MainFormCycle cycle(form);
    cycle.StartCycle(3);
    EXPECT_EQ(runtime.state.CurrentPage, 3);
    EXPECT_TRUE(runtime.pageModel.Header.WindowFlag == "N");
    runtime.state.CurrentPage = 6;
    cycle.Cycle().PageRefresh();
    EXPECT_TRUE(runtime.pageModel.Header.WindowFlag == "Y");
    // A page the screen file does not hold: the page shown before comes back.
    runtime.state.CurrentPage = 8;
    cycle.Cycle().PageRefresh();
    EXPECT_EQ(runtime.state.CurrentPage, 3);
}

TEST_F(MainFormCycleTest, HooksAreUnpluggedWhenTheCycleGoes)
{
    TMainForm form(runtime);
    {
        MainFormCycle cycle(form);
        EXPECT_TRUE(form.Cycle());
    }
    EXPECT_FALSE(form.Cycle());
}

// The cycle's alarm scan sets the rows of the page's lists through the record lists the window holds; without
// them no list takes rows.
TEST_F(MainFormCycleTest, ListRowsGoThroughTheWindowsRecordLists)
{
    TMainForm form(runtime);
    MainFormCycle cycle(form);
    cycle.SetListRows(1, 30);

    QStringList calls;
    fixtures::RecordingRecordLists lists(calls);
    form.SetRecordLists(&lists);
    cycle.SetListRows(1, 30);
    EXPECT_EQ(calls, QStringList{"list 1 rows 30"});
}

} // namespace
} // namespace tarvo

namespace tarvo {
namespace {

TEST_F(MainFormCycleTest, InSimulationTheClockBlinksTheLampsAndWritesTheMarquee)
{
    TMainForm form(runtime);
    MainFormCycle cycle(form);
    runtime.state.RunMode = 0;
    const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7));
    cycle.Cycle().Timer1sec(now);
    EXPECT_EQ(form.RzMarqueeStatus1->text(), QString::fromUtf8("TARVO For NET V5.60  今天:2026-03-04 05:06:07"));
    EXPECT_EQ(form.LampPicture(0), 3);
    EXPECT_EQ(form.LampPicture(1), 4);
    EXPECT_EQ(form.LampPicture(2), 7);
    cycle.Cycle().Timer1sec(now.addSecs(1));
    EXPECT_EQ(form.LampPicture(0), 2);
    EXPECT_EQ(form.LampPicture(1), 5);
    EXPECT_EQ(form.LampPicture(2), 6);

    // Run modes 1 and 2 leave them alone.
    runtime.state.RunMode = 1;
    cycle.Cycle().Timer1sec(now.addSecs(2));
    EXPECT_EQ(form.LampPicture(0), 2);
    EXPECT_TRUE(form.RzMarqueeStatus1->text().endsWith("05:06:08"));
}

} // namespace
} // namespace tarvo
