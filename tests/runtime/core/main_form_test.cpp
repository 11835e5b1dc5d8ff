/*
 * Tests the main window TMainForm by itself. They cover where it reads its run mode and language
 * at start (the registry key) and how it reads and writes TARVO.ini. They also cover the order of
 * its closing steps, how posted messages reach its page cycle, record lists and project, and the
 * picture library and instance slots it relies on. The fixture gives every test fresh locations
 * and fakes for the notifier, speech, the starter and power control, so message boxes, opened
 * files and power-offs are recorded rather than carried out. StartForm builds a window, calls
 * FormShow and, unless told otherwise, Timer1Timer; RunCloseSteps then drives ContinueClose until
 * closing ends or waits. The cycle, link and project sides are swapped for recording fixtures
 * through the window's setters.
 */
#include "platform/core/autorun.h"
#include "platform/core/ini_file.h"
#include "platform/core/instance_slots.h"
#include "platform/core/locations.h"
#include "platform/core/registry.h"
#include "platform/media/sql_database.h"
#include "runtime/core/main_form.h"
#include "runtime/engine/picture_library.h"
#include "runtime/engine/program_entry.h"
#include "runtime/engine/runtime_context.h"
#include "protocol/screen_object.h"
#include "runtime/engine/use_data.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/recording_cycle.h"
#include "tests/fixtures/recording_project.h"
#include "tests/fixtures/recording_windows.h"
#include "tests/fixtures/scripted_notifier.h"

#include <QBuffer>
#include <QComboBox>
#include <QCoreApplication>
#include <QTimer>
#include <QDialog>
#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QAction>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace tarvo {
namespace {

using fixtures::FakePower;
using fixtures::FakeSpeech;
using fixtures::FakeStarter;
using fixtures::RecordingPageCycle;
using fixtures::RecordingRecordLists;
using fixtures::RecordingWindowProject;
using fixtures::RecordingWindowLink;
using fixtures::ScriptedNotifier;
using fixtures::TemporaryLocations;

// Creates the parent folders first, so tests can place files in folders that do not exist yet. A
// failed open ends this helper through ASSERT_TRUE, which returns only from the helper; the test
// itself goes on.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class MainFormTest : public ::testing::Test {
protected:

    // A started main window: created, shown (run directory, settings, pictures) and its run mode started.
    std::unique_ptr<TMainForm> StartForm(bool runMode = true)
    {
        // FormShow reads the run directory, the settings and the pictures. Timer1Timer is what
        // starts the run mode, so runMode false leaves the window shown but not started.
        auto form = std::make_unique<TMainForm>(runtime);
        form->FormShow();
        if (runMode)
            form->Timer1Timer();
        return form;
    }

    // Drives the closing steps to their end (or until they wait for the receive thread).
    static void RunCloseSteps(TMainForm& form)
    {
        // The loop takes at most ten steps and stops early at Done, or at Open when closing was
        // refused. A close waiting for the receive thread does not move on ContinueClose, so in
        // that case the loop runs all ten steps and leaves the window waiting.
        for (int i = 0; i < 10 && form.closeState() != TMainForm::CloseState::Done &&
                        form.closeState() != TMainForm::CloseState::Open;
             ++i)
            form.ContinueClose();
    }

    // The settings file lies in the program directory, beside Link1.Dat and Link2.Dat.
    QString iniPath() const { return platform::ProgramDirectory() + "TARVO.ini"; }

    RuntimeContext runtime;
    TemporaryLocations locations;
    ScriptedNotifier notifier;
    FakeSpeech speech;
    FakeStarter starter;
    FakePower power;
};

// On a fresh machine the first start creates the key, but ApplicationPath is written only at the
// second start. The first start runs in run mode 1 with Chinese off, and the user level stays -1
// until Timer1Timer.
TEST_F(MainFormTest, FreshMachineCreatesTheKeyAndStartsInRunModeOneWithChineseOff)
{
    const platform::RegistryKey key = platform::OpnvxrKey();
    ASSERT_FALSE(key.exists());
    {
        auto form = StartForm(false);
        EXPECT_TRUE(key.exists());
        EXPECT_FALSE(key.hasValue("ApplicationPath"));   // first written at the second start
        EXPECT_EQ(runtime.state.RunMode, 1);
        EXPECT_FALSE(runtime.state.Chinese);
        EXPECT_EQ(runtime.state.UserLevel, -1);
        // The run directory carries the instance number: Run1 here, as instance 3 gives Run3 in
        // NinthInstanceIsRefused.
        EXPECT_EQ(runtime.state.RunDirectory, platform::SystemDirectory() + "/OPNVXr/Run1");
        // Run mode 1 keeps its data in RunDat under the program directory; run mode 2 in the next
        // test uses the run directory itself.
        EXPECT_EQ(runtime.state.DataDirectory, platform::ProgramDirectory() + "RunDat/");
        // Chinese off asks for NvxEng.ini; there is none, so the built-in Chinese texts stay and stay ticked.
        EXPECT_TRUE(form->Chinese1->isChecked());
        EXPECT_FALSE(form->English1->isChecked());
        EXPECT_TRUE(notifier.shown.isEmpty());
        // Password management off in run mode 1: no login needed.
        form->Timer1Timer();
        // Timer1Timer is called here because StartForm(false) skipped it; starting run mode 1
        // raises the level from -1 to 0.
        EXPECT_EQ(runtime.state.UserLevel, 0);
    }
    {
        auto form = StartForm(false);
        // The second start writes ApplicationPath as the program directory.
        EXPECT_EQ(key.readString("ApplicationPath").value_or(""), platform::ProgramDirectory());
    }
}

// Flag is read before Chinese. A Flag that is not a number falls back to run mode 1 and Chinese is
// then not read, so Chinese stays off although the key still holds true.
TEST_F(MainFormTest, RegistryValuesAreReadInOrderAndStopAtABadFlag)
{
    const platform::RegistryKey key = platform::OpnvxrKey();
    ASSERT_TRUE(key.writeInt("Flag", 2));
    ASSERT_TRUE(key.writeBool("Chinese", true));
    {
        auto form = StartForm(false);
        EXPECT_EQ(runtime.state.RunMode, 2);
        EXPECT_TRUE(runtime.state.Chinese);
        EXPECT_TRUE(form->Chinese1->isChecked());
        // Run mode 2 keeps its data in the run directory itself.
        EXPECT_EQ(runtime.state.DataDirectory, runtime.state.RunDirectory + "/");
    }
    ASSERT_TRUE(key.writeString("Flag", "two"));
    {
        auto form = StartForm(false);
        EXPECT_EQ(runtime.state.RunMode, 1);
        EXPECT_FALSE(runtime.state.Chinese);
    }
}

TEST_F(MainFormTest, FontInstallerOpensOnlyWhenChineseAndTheScriptExists)
{
    // Flag is a valid number, so the read goes on to Chinese.
    ASSERT_TRUE(platform::OpnvxrKey().writeInt("Flag", 1));
    ASSERT_TRUE(platform::OpnvxrKey().writeBool("Chinese", true));
    { TMainForm form(runtime); }
    EXPECT_TRUE(starter.opened.isEmpty());   // no script: ignored

    const QString script = platform::ProgramDirectory() + "library/font_add.vbs";
    WriteFile(script, "' installs the display fonts\n");
    { TMainForm form(runtime); }
    ASSERT_EQ(starter.opened.size(), 1);   // the two display faces are not installed here
    EXPECT_EQ(starter.opened[0], script);

    ASSERT_TRUE(platform::OpnvxrKey().writeBool("Chinese", false));
    { TMainForm form(runtime); }
    // The count is still one: with Chinese off, the existing script is not opened again.
    EXPECT_EQ(starter.opened.size(), 1);
}

// With no TARVO.ini the window takes built-in values. Closing then writes the file with the
// Configure and AnnalCap_CH sections.
TEST_F(MainFormTest, SettingsFileMissingGivesFreshValuesAndIsCreatedAtClose)
{
    auto form = StartForm();
    EXPECT_FALSE(form->settingsFileExisted());
    EXPECT_EQ(form->ComPort1->currentIndex(), 0);
    EXPECT_EQ(form->ComPort2->currentIndex(), 1);
    EXPECT_EQ(form->TCPPort->text(), "0");
    EXPECT_EQ(form->VolumeAdj->value(), 10);
    EXPECT_EQ(form->context().settings.AuxFun1, 100);
    EXPECT_EQ(form->context().settings.InjStopDV, 5555);
    EXPECT_EQ(form->context().settings.TCPStartPort, 65535);
    EXPECT_EQ(form->context().settings.XLS_C2, QString::fromUtf8("扫描序列号"));
    EXPECT_EQ(form->context().settings.ColumnCH[0], QString::fromUtf8("日 期"));
    EXPECT_EQ(form->context().settings.ColumnCH[11], QString::fromUtf8("资料10"));
    EXPECT_EQ(form->context().settings.ColumnEN[2], "Data1");
    // FullShow is checked by design, but without a settings file the window is not made full-screen.
    EXPECT_TRUE(form->FullShow->isChecked());
    EXPECT_FALSE(form->fullScreenDisplay());

    // close() starts closing; the steps are run to the end before the file is read.
    form->close();
    RunCloseSteps(*form);
    platform::IniFile ini;
    ASSERT_TRUE(ini.load(iniPath()));
    EXPECT_EQ(ini.readInteger("Configure", "ComPort2", -1), 1);
    EXPECT_EQ(ini.readString("Configure", "TCPPort", ""), "0");
    EXPECT_EQ(ini.readString("AnnalCap_CH", "Column_3", ""), QString::fromUtf8("资料1"));
    // AppInfo and LanguageFont are not created when the file did not have them.
    EXPECT_FALSE(ini.sectionExists("AppInfo"));
    EXPECT_FALSE(ini.sectionExists("LanguageFont"));
}

// A file that exists but lacks the keys gives other values than no file at all. Missing keys read
// as the reader's defaults (0, 1 or empty) rather than the built-in values, and the window does go
// full-screen.
TEST_F(MainFormTest, SettingsFileWithoutKeysTakesTheDefaults)
{
    WriteFile(iniPath(), "[AppInfo]\nAuxMark=line\n");
    auto form = StartForm();
    const TarvoSettings& s = form->context().settings;
    EXPECT_TRUE(form->settingsFileExisted());
    EXPECT_EQ(s.AuxMark, "line");
    EXPECT_EQ(s.Email, QString::fromLatin1(kMakerEmail));
    EXPECT_EQ(form->ComPort2->currentIndex(), 0);   // current index
    EXPECT_EQ(form->TCPPort->text(), "50000");      // current text
    EXPECT_EQ(form->VolumeAdj->value(), 0);
    EXPECT_EQ(s.InjStopDV, 1);
    EXPECT_EQ(s.TCPStartPort, 1);
    EXPECT_EQ(s.SQLsourceID, 1);
    EXPECT_EQ(s.SQLoutLn, 1);
    EXPECT_EQ(s.XLS_C1, "");
    EXPECT_EQ(s.AuxFun1, 0);
    EXPECT_EQ(s.ColumnCH[0], "");   // the built-in captions apply only without a file
    EXPECT_TRUE(form->FullShow->isChecked());
    EXPECT_TRUE(form->fullScreenDisplay());
}

// Every Configure key given is read into its widget or setting. Closing writes the keys back,
// keeps AppInfo and LanguageFont, and keeps the order of the keys already in the file.
TEST_F(MainFormTest, SettingsFileValuesAreReadAndWrittenBackKeepingOtherSections)
{
    WriteFile(iniPath(), QString::fromUtf8(
                             "[AppInfo]\nEmail=ops@plant\n"
                             "[Configure]\nComPort1=3\nComPort2=5\nLinkHost=192.168.1.9\nRunModel=1\nInjStop=1\n"
                             "InjStopDV=77\nTCPStartPort=2000\nFullShow=0\nTCPPort=4000\nFontOptimize=false\n"
                             "Volume=4\nAuxFun1=9\nStandard=0\nAddress=1\nExitWindows=true\nBackdrop=255\n"
                             "[configure]\nBeautify=0\n"
                             "[AnnalCap_CH]\nColumn_1=日期\n[LanguageFont]\nMatching_0=宋体\n")
                             .toUtf8());
    auto form = StartForm(false);
    EXPECT_EQ(form->context().settings.Email, "ops@plant");
    EXPECT_EQ(form->ComPort1->currentIndex(), 3);
    EXPECT_EQ(form->ComPort2->currentIndex(), 5);
    EXPECT_EQ(form->ComboBox1->currentText(), "192.168.1.9");
    EXPECT_EQ(form->context().settings.InjStopDV, 77);
    EXPECT_FALSE(form->FullShow->isChecked());
    EXPECT_EQ(form->TCPPort->text(), "4000");
    EXPECT_FALSE(form->F6->isChecked());
    EXPECT_FALSE(form->W2->isChecked());
    EXPECT_EQ(form->VolumeAdj->value(), 4);
    EXPECT_FALSE(form->T1->isChecked());
    EXPECT_TRUE(form->S1->isChecked());
    EXPECT_FALSE(form->context().settings.Beautify);
    EXPECT_EQ(form->context().settings.ColumnCH[0], QString::fromUtf8("日期"));
    EXPECT_EQ(form->context().settings.Matching[0], QString::fromUtf8("宋体"));
    // Link mode "远程": only the forwarding port box is enabled.
    EXPECT_TRUE(form->TCPPort->isEnabled());
    EXPECT_FALSE(form->ComPort1->isEnabled());

    form->ComboBox1->setEditText("10.0.0.2");
    form->VolumeAdj->setValue(7);
    // S1 carries ExitWindows: the file's true ticks it, and unticking it here makes closing write
    // 0 and leaves power untouched.
    form->S1->setChecked(false);
    form->close();
    RunCloseSteps(*form);

    platform::IniFile ini;
    ASSERT_TRUE(ini.load(iniPath()));
    EXPECT_EQ(ini.readString("AppInfo", "Email", ""), "ops@plant");
    EXPECT_EQ(ini.readString("LanguageFont", "Matching_0", ""), QString::fromUtf8("宋体"));
    EXPECT_EQ(ini.readString("Configure", "LinkHost", ""), "10.0.0.2");
    // value() gives the raw stored text, so booleans are checked as written, with 0 for false.
    EXPECT_EQ(ini.value("Configure", "Volume").value_or(""), "7");
    EXPECT_EQ(ini.value("Configure", "ExitWindows").value_or(""), "0");
    EXPECT_EQ(ini.value("Configure", "FontOptimize").value_or(""), "0");
    EXPECT_EQ(ini.value("Configure", "InjStopDV").value_or(""), "77");
    EXPECT_EQ(ini.value("Configure", "Beautify").value_or(""), "0");
    // The first keys keep their place; the new ones follow.
    const QStringList keys = ini.keys("Configure");
    EXPECT_EQ(keys.mid(0, 3), (QStringList{"ComPort1", "ComPort2", "LinkHost"}));
    // SimulateKer is one of the keys closing appends after the existing ones.
    EXPECT_TRUE(keys.contains("SimulateKer"));
    EXPECT_EQ(power.powerOffs, 0);
}

// The recording link, project and cycle all append to one calls list, so a test can check the
// order in which closing reaches them.
class CloseOrderTest : public MainFormTest {
protected:
    // The project whose register data files closing saves: where they went, and whether the settings were already
    // written then.
    struct SavingProject final : RecordingWindowProject {
        // Keeps a reference to the test so that the save can record into its lists.
        explicit SavingProject(CloseOrderTest& test) : test(test) {}
        bool SaveRegisterDat(const QString& link1, const QString& link2) override
        {
            // The settings are already written when the data files are saved.
            test.calls << (QFile::exists(test.iniPath()) ? "save after settings" : "save before settings");
            test.savedTo = {link1, link2};
            return true;
        }
        CloseOrderTest& test;
    };

    // Replaces the window's cycle, link and project with the recorders. Tests hook after
    // StartForm, so only what happens from then on is recorded.
    void Hook(TMainForm& form)
    {
        form.SetPageCycle(&cycle);
        form.SetLink(&link);
        form.SetProject(&project);
    }
    // Declared before the recorders, which keep a reference to it; members are built in
    // declaration order.
    QStringList calls;
    QStringList savedTo;
    RecordingWindowLink link{calls, true};
    SavingProject project{*this};
    RecordingPageCycle cycle{calls};
};

// Answering No to the exit question keeps the window open, reaches none of the sides and writes no
// settings.
TEST_F(CloseOrderTest, NoKeepsTheWindowOpen)
{
    auto form = StartForm();
    Hook(*form);
    // answerNext scripts the reply to the next question box.
    notifier.answerNext(false);
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(notifier.sawText(QString::fromUtf8("是否退出程序 ？")));
    EXPECT_EQ(form->closeState(), TMainForm::CloseState::Open);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(QFile::exists(iniPath()));
}

TEST_F(CloseOrderTest, YesWritesSettingsEmptiesTheRunDirectoryAndSavesDataOnlyWithAProject)
{
    auto form = StartForm();
    Hook(*form);
    // A file and a nested file in the run directory; closing must remove both.
    WriteFile(runtime.state.RunDirectory + "/GUI.bin", "x");
    WriteFile(runtime.state.RunDirectory + "/sub/A1.wav", "x");
    // A visible Panel1 stands for a showing project, which is the condition for saving the data
    // files.
    form->Panel1->show();   // a project is showing
    notifier.answerNext(true);
    // close() runs the first steps synchronously and stops in ClearingRunDirectory.
    form->close();
    // The settings and the data files are written while the run directory settles.
    EXPECT_EQ(calls, (QStringList{"freePageForm", "disconnect", "save after settings"}));
    EXPECT_TRUE(QFile::exists(iniPath()));
    EXPECT_TRUE(QDir(runtime.state.RunDirectory).isEmpty());
    EXPECT_EQ(form->closeState(), TMainForm::CloseState::ClearingRunDirectory);
    // The remaining steps add no calls. They end in Done, close the speech once and do not power
    // off.
    RunCloseSteps(*form);
    EXPECT_EQ(calls, (QStringList{"freePageForm", "disconnect", "save after settings"}));
    EXPECT_EQ(savedTo, (QStringList{platform::ProgramDirectory() + "Link1.Dat", platform::ProgramDirectory() + "Link2.Dat"}));
    EXPECT_EQ(form->closeState(), TMainForm::CloseState::Done);
    EXPECT_EQ(speech.closed, 1);
    EXPECT_EQ(power.powerOffs, 0);
}

// Two cases: run mode 1 with no project showing, then run mode 2 even with the panel shown.
// Neither saves the data files.
TEST_F(CloseOrderTest, DataFilesAreNotSavedWithoutAProjectOrInRunModeTwo)
{
    {
        auto form = StartForm();   // run mode 1 hides the page panel until a project loads
        Hook(*form);
        form->close();
        RunCloseSteps(*form);
        EXPECT_EQ(form->closeState(), TMainForm::CloseState::Done);
        EXPECT_FALSE(calls.contains("save after settings"));
    }
    calls.clear();
    // Flag 2 in the registry makes the next start run in mode 2.
    ASSERT_TRUE(platform::OpnvxrKey().writeInt("Flag", 2));
    auto form = StartForm();
    Hook(*form);
    form->Panel1->show();
    form->close();
    RunCloseSteps(*form);
    EXPECT_EQ(form->closeState(), TMainForm::CloseState::Done);
    EXPECT_FALSE(calls.contains("save after settings"));
}

// With ThreadIdle at 0, closing stops in WaitingForThread and shows ScrollBox2. Further steps do
// not move it; only a Yes to the forced-exit question on Label3 ends the wait and finishes
// closing.
TEST_F(CloseOrderTest, ForcedExitWaitEndsOnlyOnYes)
{
    auto form = StartForm();
    Hook(*form);
    runtime.state.ThreadIdle.store(0);   // the receive thread is inside a file transfer
    form->close();
    RunCloseSteps(*form);
    EXPECT_EQ(form->closeState(), TMainForm::CloseState::WaitingForThread);
    EXPECT_FALSE(form->ScrollBox2->isHidden());
    // ContinueClose alone keeps waiting while the thread is busy.
    form->ContinueClose();
    EXPECT_EQ(form->closeState(), TMainForm::CloseState::WaitingForThread);

    notifier.answerNext(false);
    // Label3Click asks the question; answering No keeps the wait.
    form->Label3Click();
    EXPECT_TRUE(notifier.sawText(QString::fromUtf8("是否强制退出程序 ？")));
    EXPECT_EQ(form->closeState(), TMainForm::CloseState::WaitingForThread);

    // A single click on the caption asks again; Yes ends the wait.
    notifier.answerNext(true);
    // A real mouse press on Label3 must reach the same question as Label3Click.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(form->Label3, &press);
    // Yes marks the thread idle itself and runs the remaining steps to Done.
    EXPECT_EQ(runtime.state.ThreadIdle.load(), 1);
    EXPECT_EQ(form->closeState(), TMainForm::CloseState::Done);
}

// Once the thread is idle, the next step leaves the wait and hides ScrollBox2. With S1 ticked that
// step reaches PoweringOff, and only the step after it powers off, once.
TEST_F(CloseOrderTest, ThreadFinishingEndsTheWaitAndPowerOffFollowsWhenChosen)
{
    auto form = StartForm();
    Hook(*form);
    form->S1->setChecked(true);
    runtime.state.ThreadIdle.store(0);
    form->close();
    RunCloseSteps(*form);
    ASSERT_EQ(form->closeState(), TMainForm::CloseState::WaitingForThread);
    runtime.state.ThreadIdle.store(1);   // the thread finished its message
    form->ContinueClose();
    EXPECT_EQ(form->closeState(), TMainForm::CloseState::PoweringOff);
    EXPECT_TRUE(form->ScrollBox2->isHidden());
    EXPECT_EQ(power.powerOffs, 0);
    form->ContinueClose();
    EXPECT_EQ(power.powerOffs, 1);
    EXPECT_EQ(form->closeState(), TMainForm::CloseState::Done);
}

// Flag 0 gives run mode 0. The remote-exit message closes without asking, and even with S1 ticked
// the simulation does not power off.
TEST_F(CloseOrderTest, RemoteExitClosesWithoutTheQuestionAndSimulationNeverPowersOff)
{
    ASSERT_TRUE(platform::OpnvxrKey().writeInt("Flag", 0));
    auto form = StartForm();
    Hook(*form);
    form->S1->setChecked(true);
    form->MainFormMessage(MainMessage::RemoteExit, 0, 0);
    EXPECT_TRUE(notifier.shown.isEmpty());
    RunCloseSteps(*form);
    EXPECT_EQ(form->closeState(), TMainForm::CloseState::Done);
    EXPECT_EQ(power.powerOffs, 0);
}

// A remote exit arrives while a modal dialog runs. The first steps stop recording, stop the timers
// and close the dialog and the other window, then wait in ClosingWindows. The page is freed and
// the link disconnected only after exec() has returned.
TEST_F(CloseOrderTest, ClosingEndsEveryOtherWindowAndItsDialogBeforeThePageGoes)
{
    auto form = StartForm();
    Hook(*form);
    // A record buffer in the run directory, so the lists can tell whether the directory was
    // emptied before recording stopped.
    WriteFile(runtime.state.RunDirectory + "/Buffer1.db", "x");
    form->Timer100ms.start();
    form->Timer500ms.start();
    // inExec is true exactly while dialog.exec() runs; the cycle reads it through a reference.
    bool inExec = false;
    // The cycle notes whether the page is freed while the dialog's exec() still runs.
    struct DialogWatchingCycle final : RecordingPageCycle {
        DialogWatchingCycle(QStringList& calls, const bool& inExec) : RecordingPageCycle(calls), inExec_(inExec) {}
        // Tags the free with whether it came inside exec(), so an early free would fail the final
        // call list.
        void FreePageForm() override { calls_ << (inExec_ ? "freePageForm inside the dialog" : "freePageForm"); }
        const bool& inExec_;
    } watchingCycle(calls, inExec);
    form->SetPageCycle(&watchingCycle);
    // The record lists note whether recording stops only once the run directory has been emptied.
    struct DirectoryWatchingLists final : RecordingRecordLists {
        DirectoryWatchingLists(QStringList& calls, const QString& runDirectory)
            : RecordingRecordLists(calls), runDirectory_(runDirectory)
        {
        }
        void StopRecording() override
        {
            // The expected plain stopRecording means recording stops while Buffer1.db is still in
            // the run directory.
            calls_ << (QDir(runDirectory_).isEmpty() ? "stopRecording after emptying" : "stopRecording");
        }
        const QString& runDirectory_;
    } lists(calls, runtime.state.RunDirectory);
    form->SetRecordLists(&lists);
    // Counts project loads; it must stay 0 although TransferDone follows the exit.
    const int& loads = project.loads;

    // A window beside the main window, and a dialog whose exec() is running when the remote exit comes (as a
    // termination signal brings it).
    QWidget beside;
    beside.show();
    QDialog dialog;
    // Queued with a 0 ms timer, so both messages are handled inside dialog.exec()'s event loop.
    QTimer::singleShot(0, form.get(), [&] {
        form->MainFormMessage(MainMessage::RemoteExit, 0, 0);
        // A transfer that ended just before closing began loads nothing any more.
        form->MainFormMessage(MainMessage::TransferDone, 0, 0);
    });
    inExec = true;
    const int result = dialog.exec();   // returns only because closing closed the dialog
    inExec = false;
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(beside.isVisible());
    EXPECT_FALSE(form->Timer100ms.isActive());
    EXPECT_FALSE(form->Timer500ms.isActive());
    // When exec() returns, only recording has stopped; the page and the link are still untouched.
    EXPECT_EQ(calls, QStringList{"stopRecording"});
    EXPECT_EQ(form->closeState(), TMainForm::CloseState::ClosingWindows);

    // The page goes only once the dialog's exec() has returned.
    const QDeadlineTimer deadline(5000);
    // The rest of closing runs from the event loop, bounded by five seconds.
    while (form->closeState() != TMainForm::CloseState::Done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(form->closeState(), TMainForm::CloseState::Done);
    EXPECT_EQ(calls, (QStringList{"stopRecording", "freePageForm", "disconnect"}));
    EXPECT_TRUE(QDir(runtime.state.RunDirectory).isEmpty());
    EXPECT_EQ(loads, 0);
    EXPECT_TRUE(notifier.shown.isEmpty());
}

// Three starts share one link and one project. Run mode 1 with full-screen display connects at
// once. With full-screen off the window waits for the operator. Run mode 0 runs the simulation and
// shows the panel without connecting.
TEST_F(MainFormTest, StartOfRunModes)
{
    QStringList linkCalls;
    RecordingWindowLink link(linkCalls);
    RecordingWindowProject project;
    const int& simulations = project.simulations;
    {
        // Run mode 1 with full-screen display: connects at once.
        auto form = std::make_unique<TMainForm>(runtime);
        form->SetLink(&link);
        form->FormShow();
        form->Timer1Timer();
        EXPECT_EQ(linkCalls.count("connect"), 1);
        EXPECT_TRUE(form->Panel1->isHidden());
        EXPECT_FALSE(form->PStatus0->isHidden());
        EXPECT_FALSE(form->ToolBar1->isHidden());
    }
    {
        // FullShow=0 turns full-screen display off for this start.
        WriteFile(iniPath(), "[Configure]\nFullShow=0\n");
        UseDataDb useData;
        // A server stored in the user database; after the start the host box still holds a single
        // entry, Localhost.
        ASSERT_TRUE(useData.addServerIfUnknown("10.1.1.1"));
        auto form = std::make_unique<TMainForm>(runtime);
        form->SetLink(&link);
        form->FormShow();
        form->Timer1Timer();
        EXPECT_EQ(linkCalls.count("connect"), 1);   // waits for the operator
        EXPECT_EQ(form->ComboBox1->count(), 1);
        EXPECT_EQ(form->ComboBox1->currentText(), "Localhost");
    }
    {
        ASSERT_TRUE(platform::OpnvxrKey().writeInt("Flag", 0));
        auto form = std::make_unique<TMainForm>(runtime);
        form->SetLink(&link);
        form->SetProject(&project);
        form->FormShow();
        form->Timer1Timer();
        EXPECT_EQ(simulations, 1);
        // The count is still one: starting the simulation does not connect.
        EXPECT_EQ(linkCalls.count("connect"), 1);
        EXPECT_FALSE(form->Panel1->isHidden());
    }
}

// The page area scrolls the page when the menu, the tool bars and the status bar leave it less room than the page
// needs, so the page's far corner can be brought into view; with the bars hidden from the View menu and room enough,
// the page shows whole at the area's corner without scroll bars.
TEST_F(MainFormTest, ThePageAreaScrollsOnlyWhileThePageDoesNotFit)
{
    // StartForm is followed by a fixed 800 by 480 page placed at the panel's origin.
    auto form = StartForm();
    const QSize page(800, 480);
    form->Panel1->setGeometry(QRect(QPoint(0, 0), page));
    form->Panel1->show();
    QScrollArea* area = form->ScrollBox1;
    // Activating the layout and three rounds of event processing let the scroll area settle at its
    // new size before it is measured.
    const auto settle = [&] {
        form->layout()->activate();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    // Maps the page's bottom-right pixel into the viewport and checks that it lies inside.
    const auto pageCornerInView = [&] {
        const QPoint corner = form->Panel1->mapTo(area->viewport(), QPoint(page.width() - 1, page.height() - 1));
        return area->viewport()->rect().contains(corner);
    };
    // True when the page's top-left corner sits at the viewport's top-left corner.
    const auto pageAtAreaCorner = [&] { return form->Panel1->mapTo(area->viewport(), QPoint(0, 0)) == QPoint(0, 0); };

    // A window of the screen's size, with the bars shown: the page is cut off until the area is scrolled.
    form->setWindowState(Qt::WindowNoState);
    form->resize(page);
    settle();
    ASSERT_TRUE(form->ToolBar0->isVisible() && form->ToolBar1->isVisible() && form->PStatus0->isVisible());
    EXPECT_FALSE(pageCornerInView());
    ASSERT_GT(area->verticalScrollBar()->maximum(), 0);
    // Scrolling both bars to their ends must bring the far corner into view.
    area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    EXPECT_TRUE(pageCornerInView());

    // The tool bars hidden from the View menu, and a window just high enough for the page beside the menu and the
    // status bar: it fits, in place.
    form->T1->trigger();
    form->N8->trigger();
    ASSERT_FALSE(form->T1->isChecked() || form->N8->isChecked());
    // The room the menu bar and the status bar take; the window gets 40 pixels to spare in each
    // direction on top of that.
    const int bars = form->menuBar()->sizeHint().height() + form->PStatus0->sizeHint().height();
    form->resize(page.width() + 40, page.height() + bars + 40);
    settle();
    EXPECT_FALSE(form->ToolBar0->isVisible() || form->ToolBar1->isVisible());
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(pageAtAreaCorner());
    EXPECT_TRUE(pageCornerInView());

    // A smaller page shows no scroll bar either; a hidden page (between projects) asks for no room.
    form->Panel1->resize(400, 300);
    settle();
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
    // A hidden page, even at twice the size, must not bring the scroll bars back.
    form->Panel1->resize(page * 2);
    form->Panel1->hide();
    settle();
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
}

// A folder where UseData.mdb belongs makes the user database unreadable. The start shows one error
// box, does not connect and leaves the user level at -1.
TEST_F(MainFormTest, UnreadableUserDatabaseStopsTheStartBeforeTheConnect)
{
    QDir().mkpath(platform::ProgramDirectory() + "RunDat/UseData.mdb");   // a folder where the file belongs
    QStringList linkCalls;
    RecordingWindowLink link(linkCalls);
    auto form = std::make_unique<TMainForm>(runtime);
    form->SetLink(&link);
    form->FormShow();
    form->Timer1Timer();
    ASSERT_EQ(notifier.shown.size(), 1);
    EXPECT_EQ(notifier.shown[0].icon, platform::BoxIcon::Error);
    EXPECT_EQ(linkCalls.count("connect"), 0);
    EXPECT_EQ(runtime.state.UserLevel, -1);
}

// The window reads speech availability when it is built. While silent, made with 0, exists, the
// second window finds no voice.
TEST_F(MainFormTest, SpeechIsOfferedOnlyWithAVoiceDevice)
{
    { TMainForm form(runtime); EXPECT_TRUE(runtime.state.SpeechAvailable); }
    FakeSpeech silent(0);
    { TMainForm form(runtime); EXPECT_FALSE(runtime.state.SpeechAvailable); }
}

// The real power control is used; the fixture's starter records the systemctl start instead of
// running it. The test is skipped where systemctl is not on the path.
TEST_F(MainFormTest, SystemPowerOffAsksSystemdByAbsolutePath)
{
    platform::SystemPowerControl real;
    if (QStandardPaths::findExecutable("systemctl").isEmpty())
        GTEST_SKIP() << "no systemctl on this machine";
    EXPECT_TRUE(real.powerOff());   // through the recording starter: nothing is powered off
    ASSERT_EQ(starter.started.size(), 1u);
    EXPECT_TRUE(QDir::isAbsolutePath(starter.started[0].first));
    EXPECT_TRUE(starter.started[0].first.endsWith("/systemctl"));
    EXPECT_EQ(starter.started[0].second, QStringList{"poweroff"});
}

// N11 toggles autorun only for a logged-in user. At level -1 it refuses with a message and stays
// unticked; at level 0 it writes the autorun entry, and a second trigger removes it.
TEST_F(MainFormTest, AutorunIsRefusedWhileNobodyIsLoggedIn)
{
    auto form = StartForm(false);
    const platform::Autorun autorun("TARVO");
    runtime.state.UserLevel = -1;
    form->N11->trigger();
    EXPECT_TRUE(notifier.sawText(QString::fromUtf8("管理员未成功登录,不能操作 ！")));
    EXPECT_EQ(notifier.shown.back().caption, QString::fromUtf8("提示"));
    EXPECT_FALSE(form->N11->isChecked());
    EXPECT_FALSE(autorun.isOn());

    runtime.state.UserLevel = 0;
    form->N11->trigger();
    EXPECT_TRUE(form->N11->isChecked());
    EXPECT_TRUE(autorun.isOn());
    EXPECT_TRUE(QFile::exists(autorun.entryPath()));
    {
        TMainForm second(runtime);   // the menu item follows the value at start
        EXPECT_TRUE(second.N11->isChecked());
    }
    runtime.state.UserLevel = 0;   // the second window's start reset it
    form->N11->trigger();
    EXPECT_FALSE(form->N11->isChecked());
    EXPECT_FALSE(autorun.isOn());
    EXPECT_FALSE(QFile::exists(autorun.entryPath()));
}

TEST_F(MainFormTest, PostedMessagesReachTheirHandlersOnTheMainThread)
{
    auto form = StartForm(false);
    QStringList calls;
    const auto mainThread = std::this_thread::get_id();
    bool allOnMain = true;
    RecordingWindowProject project(calls);
    form->SetProject(&project);
    // The cycle notes the page each refresh shows and whether each key reaches it on the main thread.
    struct ThreadWatchingCycle final : RecordingPageCycle {
        ThreadWatchingCycle(QStringList& calls, const RuntimeState& state, std::thread::id mainThread, bool& allOnMain)
            : RecordingPageCycle(calls), state_(state), mainThread_(mainThread), allOnMain_(allOnMain)
        {
        }
        void RefreshPage() override { calls_ << QString("page %1").arg(state_.CurrentPage); }
        void FunctionKey(int key) override
        {
            allOnMain_ = allOnMain_ && std::this_thread::get_id() == mainThread_;
            RecordingPageCycle::FunctionKey(key);
        }
        const RuntimeState& state_;
        const std::thread::id mainThread_;
        bool& allOnMain_;
    } cycle(calls, runtime.state, mainThread, allOnMain);
    form->SetPageCycle(&cycle);
    RecordingRecordLists lists(calls);
    // alarmHistory names the list that AlarmRecords fills, so AlarmRecords 4 becomes list 2 rows
    // 4.
    lists.alarmHistory = 2;
    form->SetRecordLists(&lists);
    // Page 5 is current, so PageChange 5 is dropped.
    runtime.state.CurrentPage = 5;

    // All posts come from another thread and nothing runs until the main thread processes events.
    // Then each handled message reaches its handler in posting order. The current page, page 240,
    // list -1 and the unknown number leave no call.
    std::thread sender([this] {
        runtime.mainMessages.Post(MainMessage::FunctionKey, 17);
        runtime.mainMessages.Post(MainMessage::PageChange, 5);     // the current page: ignored
        runtime.mainMessages.Post(MainMessage::PageChange, 240);   // not a page
        runtime.mainMessages.Post(MainMessage::PageChange, 9);
        // BufferRecords carries the row count and the list number; list -1 is dropped and list 1
        // gives list 1 rows 30.
        runtime.mainMessages.Post(MainMessage::BufferRecords, 30, -1);   // no list
        runtime.mainMessages.Post(MainMessage::BufferRecords, 30, 1);
        runtime.mainMessages.Post(MainMessage::AlarmRecords, 4);
        // TransferDone reaches the project as init.
        runtime.mainMessages.Post(MainMessage::TransferDone);
        runtime.mainMessages.Post(static_cast<MainMessage>(0x1234));   // a number nobody posts
    });
    // The join comes before processEvents, so every message is queued before any is handled.
    sender.join();
    EXPECT_TRUE(calls.isEmpty());   // nothing runs on the sender's thread
    QCoreApplication::processEvents();
    EXPECT_TRUE(allOnMain);
    EXPECT_EQ(calls, (QStringList{"key 17", "page 9", "list 1 rows 30", "list 2 rows 4", "init"}));

    // PortError and MemoTooLong are handled through a direct call; port number 3 goes into the box
    // caption.
    form->MainFormMessage(MainMessage::PortError, 3, 0);
    EXPECT_EQ(notifier.shown.back().caption, QString::fromUtf8("打开串口( 3 )失败"));
    form->MainFormMessage(MainMessage::MemoTooLong, 0, 0);
    EXPECT_EQ(notifier.shown.back().text, QString::fromUtf8("编辑内容过多 ！"));
}

// The key's second parameter is the pressed slot plus one. A value from 1 to kScreenObjectSlots
// makes slot value minus one the current object, although a refresh has already moved it to 200. A
// value of 0, above the range or negative leaves the current object as the refresh left it.
TEST_F(MainFormTest, FunctionKeyActsOnThePressedButtonAfterARefreshMovedTheCurrentObject)
{
    auto form = StartForm(false);
    std::vector<int> acted;
    // The cycle notes the current object each key acts on.
    struct ObjectWatchingCycle final : fixtures::RecordingPageCycle {
        ObjectWatchingCycle(QStringList& calls, const PageModel& page, std::vector<int>& acted)
            : RecordingPageCycle(calls), page_(page), acted_(acted)
        {
        }
        void FunctionKey(int) override { acted_.push_back(page_.CurrentObject); }
        const PageModel& page_;
        std::vector<int>& acted_;
    };
    QStringList calls;
    ObjectWatchingCycle cycle(calls, runtime.pageModel, acted);
    form->SetPageCycle(&cycle);
    struct Case { qintptr slotPlusOne; int expected; };
    // A refresh tick leaves the current object at the page's last object (200 here) before the key arrives.
    const Case cases[] = {{8, 7}, {1, 0}, {kScreenObjectSlots, kScreenObjectSlots - 1},
                          {0, 200}, {kScreenObjectSlots + 1, 200}, {-3, 200}};
    for (const Case& c : cases) {
        // CurrentObject is set to 200 after the post and before processing, as a refresh tick
        // between them would set it.
        runtime.mainMessages.Post(MainMessage::FunctionKey, 5, c.slotPlusOne);
        runtime.pageModel.CurrentObject = 200;
        QCoreApplication::processEvents();
    }
    std::vector<int> expected;
    for (const Case& c : cases)
        expected.push_back(c.expected);
    EXPECT_EQ(acted, expected);
}

// Destroying the window closes the message queue; a post afterwards is dropped, and processing
// events must not reach the destroyed window.
TEST_F(MainFormTest, MessagesPostedWithoutAMainWindowAreDropped)
{
    { auto form = StartForm(false); }
    EXPECT_FALSE(runtime.mainMessages.IsOpen());
    runtime.mainMessages.Post(MainMessage::FunctionKey, 1);
    QCoreApplication::processEvents();
}

// Encodes an image in the named format into bytes, for storing as a picture blob.
QByteArray Encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Rows are read in ID order: 0 and 1 decode, and 2 is a folder without a picture. Row 3 fails and
// ends the load, so entry 4 is never present although its bitmap is valid; load returns 3 here.
TEST_F(MainFormTest, PictureLibraryStopsAtTheFirstError)
{
    const QString path = PictureLibrary::DefaultPath();
    QImage red(4, 3, QImage::Format_RGB32);
    red.fill(Qt::red);
    {
        platform::SqlConnection db(path);
        ASSERT_TRUE(db.exec("CREATE TABLE PData (ID INTEGER, Folder INTEGER, Ext TEXT, pic BLOB)"));
        ASSERT_TRUE(db.exec("INSERT INTO PData VALUES (?, ?, ?, ?)", {0, 0, ".BMP", Encoded(red, "BMP")}));
        ASSERT_TRUE(db.exec("INSERT INTO PData VALUES (?, ?, ?, ?)", {1, 0, ".jpg", Encoded(red, "JPEG")}));
        ASSERT_TRUE(db.exec("INSERT INTO PData VALUES (?, ?, ?, ?)", {2, 1, ".bmp", QByteArray()}));   // a folder
        ASSERT_TRUE(db.exec("INSERT INTO PData VALUES (?, ?, ?, ?)", {3, 0, ".bmp", QByteArray("broken")}));
        ASSERT_TRUE(db.exec("INSERT INTO PData VALUES (?, ?, ?, ?)", {4, 0, ".bmp", Encoded(red, "BMP")}));
    }
    PictureLibrary library;
    EXPECT_EQ(library.load(path), 3);
    EXPECT_EQ(library.picture(0).size(), QSize(4, 3));
    EXPECT_EQ(library.picture(0).pixel(1, 1), QColor(Qt::red).rgb());
    EXPECT_EQ(library.picture(1).size(), QSize(4, 3));
    EXPECT_TRUE(library.picture(2).isNull());
    EXPECT_TRUE(library.present(3));   // the failing entry stays an empty bitmap
    EXPECT_TRUE(library.picture(3).isNull());
    EXPECT_FALSE(library.present(4));   // never reached
    EXPECT_TRUE(library.picture(4).isNull());
    // An ID beyond the table also gives a null image.
    EXPECT_TRUE(library.picture(21).isNull());

    // A missing library is created empty, as shipped.
    PictureLibrary fresh;
    EXPECT_EQ(fresh.load(locations.path("program/none/Vistrel.Dat")), 0);
    EXPECT_TRUE(QFile::exists(locations.path("program/none/Vistrel.Dat")));
}

// The log lines of a test, collected while it runs.
class PictureLogLines {
public:
    // Clears the shared line list and installs the filtering handler, keeping the previous handler
    // to restore on destruction.
    PictureLogLines()
    {
        Lines().clear();
        previous_ = qInstallMessageHandler(&Handler);
    }
    ~PictureLogLines() { qInstallMessageHandler(previous_); }
    static QStringList& Lines()
    {
        // Static because a Qt message handler is a plain function with no object to hold the
        // lines.
        static QStringList lines;
        return lines;
    }

private:
    static void Handler(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        // Only lines that mention the picture library are kept; other messages are dropped and are
        // not passed to the previous handler.
        if (message.contains(QLatin1String("picture library")))
            Lines() << message;
    }
    QtMessageHandler previous_;
};

// Loading the library logs where it ends only when that tells something: an empty library, the usual one, logs
// nothing; one holding pictures says where they end; a table that cannot be read says why.
TEST_F(MainFormTest, PictureLibraryLogsItsEndOnlyWhenItSaysSomething)
{
    QImage red(2, 2, QImage::Format_RGB32);
    red.fill(Qt::red);
    const struct {
        const char* what;
        QStringList statements;
        int pictures;
        QString line;   // empty: no line at all
    } cases[] = {
        {"empty", {}, 0, QString()},
        {"two pictures", {"CREATE TABLE PData (ID INTEGER, Folder INTEGER, Ext TEXT, pic BLOB)",
                          "INSERT INTO PData VALUES (0, 0, '.bmp', ?)", "INSERT INTO PData VALUES (1, 1, '', NULL)"},
         2, "picture library ends at ID 2"},
        {"a table of other columns", {"CREATE TABLE PData (Name TEXT)"}, 0, "picture library cannot be read at ID 0"},
    };
    // Each case gets its own folder, numbered from 1, so the libraries do not share a file.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = locations.path(QStringLiteral("program/library%1").arg(++n));
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/Vistrel.Dat");
        {
            platform::SqlConnection db(path);
            for (const QString& statement : c.statements)
                ASSERT_TRUE(statement.contains('?') ? db.exec(statement, {Encoded(red, "BMP")}) : db.exec(statement));
        }
        // Log lines are captured only around load, not while the database is built.
        const PictureLogLines log;
        PictureLibrary library;
        EXPECT_EQ(library.load(path), c.pictures);
        if (c.line.isEmpty()) {
            // On failure the captured lines are printed to show what was logged.
            EXPECT_TRUE(log.Lines().isEmpty()) << log.Lines().join('\n').toStdString();
        } else {
            ASSERT_EQ(log.Lines().size(), 1) << log.Lines().join('\n').toStdString();
            EXPECT_TRUE(log.Lines().front().contains(c.line)) << log.Lines().front().toStdString();
        }
    }
}

// Eight instances can hold a slot at once, numbered 1 to 8. A ninth gets 0 and a warning box.
// Freeing slot 3 lets it take 3, and that number then names the run directory Run3.
TEST_F(MainFormTest, NinthInstanceIsRefused)
{
    std::vector<std::unique_ptr<platform::InstanceSlots>> running;
    for (int n = 1; n <= 8; ++n) {
        running.push_back(std::make_unique<platform::InstanceSlots>());
        ASSERT_EQ(AcquireInstanceNumber(*running.back(), runtime.state), n);
        EXPECT_EQ(runtime.state.InstanceNumber, n);
    }
    platform::InstanceSlots ninth;
    EXPECT_EQ(AcquireInstanceNumber(ninth, runtime.state), 0);
    ASSERT_EQ(notifier.shown.size(), 1);
    EXPECT_EQ(notifier.shown[0].text, QString::fromUtf8("你已经同时运行了8个程序 ！"));
    EXPECT_EQ(notifier.shown[0].caption, QString::fromUtf8("运行计数限制"));
    EXPECT_EQ(notifier.shown[0].icon, platform::BoxIcon::Warning);

    // running[2] held instance number 3.
    running[2].reset();
    EXPECT_EQ(AcquireInstanceNumber(ninth, runtime.state), 3);
    runtime.state.InstanceNumber = 3;
    auto form = StartForm(false);
    EXPECT_EQ(runtime.state.RunDirectory, platform::SystemDirectory() + "/OPNVXr/Run3");
    EXPECT_TRUE(QDir(runtime.state.RunDirectory).exists());
}

} // namespace
} // namespace tarvo
