// TARVO ended from outside (SIGTERM, as a session or service manager does) while one of its other windows is open:
// a window beside the main window, a modal dialog, a message box, a file dialog or the keypad of a page object.
// The real runtime runs in run mode 2 as a client of the real Relmont, so its record buffers live in its run
// directory: it must end within the close's own bounds, close every window, stop recording before the run
// directory is emptied, leave that directory empty and save its settings.
#include "tests/fixtures/end_to_end_rig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <iostream>

namespace tarvo {
namespace {

using fixtures::EndToEndRig;

// How a window is opened: through the program's own command or key, or by pressing a page object; and the name
// of the top-level window that must show.
struct OpenWindow {
    const char* name;
    const char* request;   // a probe request; "%1" stands for the slot of the set point entry on page 1
    const char* window;
};

// The close itself takes under a second (the windows, the settle after emptying the run directory, the
// receive thread); the rest is room for a loaded machine. A runtime that hangs takes minutes.
constexpr int kEndLimitMs = 5000;

class TarvoSignal : public ::testing::TestWithParam<OpenWindow> {};

TEST_P(TarvoSignal, EndsInOrderWithTheWindowOpenAndLeavesTheRunDirectoryEmpty)
{
    const OpenWindow& open = GetParam();
    EndToEndRig rig;
    QString error;
    ASSERT_TRUE(rig.writeProject(&error)) << error.toStdString();
    ASSERT_TRUE(rig.startFileServer(&error)) << error.toStdString();
    ASSERT_TRUE(rig.startTarvo(&error)) << error.toStdString();
    ASSERT_TRUE(rig.waitForAnswer("page", "page 1", 30000)) << rig.tarvoLog().toStdString();
    const QString run = rig.location("system/OPNVXr/Run1");
    // The project has arrived there; the record buffers write there too, as run mode 2 keeps its data with it.
    ASSERT_TRUE(QFileInfo::exists(run + "/Scenbox.qz6"));

    QString request = QString::fromLatin1(open.request);
    if (request.contains(QLatin1String("%1"))) {
        const int entry = rig.slotOf(2, 0, 10);
        ASSERT_GE(entry, 0);
        request = request.arg(entry);
    }
    ASSERT_EQ(rig.ask(request).toStdString(), "ok");
    ASSERT_TRUE(fixtures::WaitFor(
        [&] { return rig.ask("windows").split(' ').contains(QLatin1String(open.window)); }, 10000))
        << rig.ask("windows").toStdString();

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(rig.stopTarvo(kEndLimitMs)) << "still running after " << clock.elapsed() << " ms\n"
                                            << rig.tarvoLog().toStdString();
    const qint64 took = clock.elapsed();
    RecordProperty("end_ms", static_cast<int>(took));
    std::cout << open.name << ": ended " << took << " ms after SIGTERM\n";

    EXPECT_TRUE(QDir(run).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        << QDir(run).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ').toStdString();
    EXPECT_TRUE(QFileInfo::exists(rig.location("program/TARVO.ini")));
}

INSTANTIATE_TEST_SUITE_P(
    EachKindOfWindow, TarvoSignal,
    ::testing::Values(OpenWindow{"RecordBufferWindow", "key F8", "AnnalBufferFrm"},
                      OpenWindow{"RecentEventsWindow", "key F6", "OccurrenceFrm"},
                      OpenWindow{"LabelWindow", "command TscItem", "TSCCtrlFrm"},
                      OpenWindow{"LookupWindow", "command XlsMdbItem", "XlsMdbFrm"},
                      OpenWindow{"RunMemo", "key F4", "BWLFrm"},
                      OpenWindow{"RunOptions", "key F3", "IPaddListFrm"},
                      OpenWindow{"UserTable", "command UserManage", "UserTabFrm"},
                      OpenWindow{"About", "key F2", "VRNDebugAboutFrm"},
                      OpenWindow{"SourceExtraction", "command ExtractItem", "ExOP6Frm"},
                      OpenWindow{"ExitQuestion", "command FileExitItem", "QMessageBox"},
                      OpenWindow{"SaveFileDialog", "key Ctrl+E", "QFileDialog"},
                      OpenWindow{"Keypad", "press %1", "NumericKeyFrm"}),
    [](const ::testing::TestParamInfo<OpenWindow>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tarvo
