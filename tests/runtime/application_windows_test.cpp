#include "platform/core/locations.h"
#include "runtime/application_windows.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/scripted_notifier.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <gtest/gtest.h>

namespace tarvo {
namespace {

// The settings of TARVO.ini that the other windows show reach them when the main window starts, and what the
// operator changes there is in the settings the main window writes; the record buffer window's columns take the
// file's captions.
TEST(ApplicationWindowsTest, TheOtherWindowsShowTheSettingsReadAndTheirEditsReachTheSettings)
{
    fixtures::TemporaryLocations locations;
    fixtures::ScriptedNotifier notifier;
    fixtures::FakeSpeech speech;
    RuntimeContext runtime;
    ScreenContext screens{runtime};
    ApplicationWindows windows{runtime, screens};

    QDir().mkpath(platform::ProgramDirectory());
    QFile ini(TarvoIniPath());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[AppInfo]\nCompany=Acme Plastics\n"
              "[Configure]\nXLS_C1=Batch\nRunModel=1\nInjStopDV=77\nSimulateKer=1\n"
              "[AnnalCap_CH]\nColumn_1=Pressure\nColumn_2=Speed\n");
    ini.close();

    TMainForm& form = windows.mainForm;
    form.SetServiceSettings(&windows);
    form.FormShow();
    EXPECT_EQ(windows.xlsMdb.Edit1->text(), QStringLiteral("Batch"));
    EXPECT_EQ(windows.ipAddList.LinkMode->currentIndex(), 1);
    EXPECT_EQ(windows.about.Label8->text(), QStringLiteral("Acme Plastics"));
    EXPECT_EQ(windows.simulateKer.layout(), 1);
    const QAbstractItemModel* records = windows.annalBuffer.TntListView1->model();
    EXPECT_EQ(records->headerData(0, Qt::Horizontal).toString(), QStringLiteral("序号"));
    EXPECT_EQ(records->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Pressure"));
    EXPECT_EQ(records->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Speed"));

    windows.xlsMdb.Edit1->setText(QStringLiteral("Lot"));
    windows.ipAddList.LinkMode->setCurrentIndex(0);
    windows.simulateKer.SetLayout(0);
    EXPECT_EQ(form.context().settings.XLS_C1, QStringLiteral("Lot"));
    EXPECT_EQ(form.context().settings.RunModel, 0);
    EXPECT_EQ(form.context().settings.InjStopDV, 77);
    EXPECT_EQ(form.context().settings.SimulateKer, 0);
}

// The record lists as the application windows answer them: a list's row count reaches the list of that number on
// the full-screen page and on the window page alike, and no other; the alarm history list is the decoded page's;
// closing stops the record buffers' timer.
TEST(ApplicationWindowsTest, RecordListsReachBothPagesAndTheRecordBuffers)
{
    fixtures::TemporaryLocations locations;
    fixtures::ScriptedNotifier notifier;
    fixtures::FakeSpeech speech;
    RuntimeContext runtime;
    ScreenContext screens(runtime);
    ApplicationWindows windows(runtime, screens);

    const auto list = [&screens](int number, QWidget* page) {
        DataListDefinition definition;
        definition.list = number;
        return new TDataListView(screens, definition, page);
    };
    TDataListView* fullScreen = list(3, windows.mainForm.Panel1);
    TDataListView* windowPage = list(3, &windows.windowCh);
    TDataListView* other = list(4, windows.mainForm.Panel1);

    windows.SetListRows(3, 12);
    EXPECT_EQ(fullScreen->Model().rowCount(), 12);
    EXPECT_EQ(windowPage->Model().rowCount(), 12);
    EXPECT_EQ(other->Model().rowCount(), 0);

    EXPECT_EQ(windows.AlarmHistoryListIndex(), runtime.pageLists.alarmHistory);
    runtime.pageLists.alarmHistory = 5;
    EXPECT_EQ(windows.AlarmHistoryListIndex(), 5);

    windows.annalBuffer.Timer1.start();
    windows.StopRecording();
    EXPECT_FALSE(windows.annalBuffer.Timer1.isActive());
}

// Closing the run-options window sets the main window's port boxes for the link mode it left in the settings: the
// forwarding port box is for the remote link mode, the serial port boxes exactly when it is off.
TEST(ApplicationWindowsTest, ClosingTheRunOptionsSetsThePortBoxesForTheLinkMode)
{
    fixtures::TemporaryLocations locations;
    fixtures::ScriptedNotifier notifier;
    RuntimeContext runtime;
    ScreenContext screens{runtime};
    ApplicationWindows windows{runtime, screens};
    windows.ipAddList.SetOwner(&windows);
    TMainForm& form = windows.mainForm;
    for (const int mode : {1, 0}) {
        windows.ipAddList.LinkMode->setCurrentIndex(mode);
        windows.ipAddList.reject();
        EXPECT_EQ(form.context().settings.RunModel, mode);
        EXPECT_EQ(form.TCPPort->isEnabled(), mode == 1) << mode;
        EXPECT_EQ(form.ComPort1->isEnabled(), mode != 1) << mode;
        EXPECT_EQ(form.ComPort2->isEnabled(), mode != 1) << mode;
    }
}

} // namespace
} // namespace tarvo
