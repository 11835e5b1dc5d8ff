// Each companion program's window opens and closes cleanly (Relmont's only hides: its own test).
#include "downloader/downloader_window.h"
#include "report/excel_out_form.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/scripted_notifier.h"

#include <QCoreApplication>
#include <QPointer>
#include <gtest/gtest.h>

namespace tarvo {
namespace {

template <typename Window>
void OpensAndCloses()
{
    fixtures::TemporaryLocations locations;
    fixtures::ScriptedNotifier notifier;
    // QPointer turns null once the window is deleted, which is what the final check relies on.
    QPointer<Window> window = new Window;
    // With this attribute, a successful close() schedules the window's deletion instead of only
    // hiding it.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->windowTitle().isEmpty());
    EXPECT_TRUE(window->close());
    // Runs the deletion that close() posted now, so the window is gone before the null check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST(CompanionWindows, TabrixOpensAndCloses) { OpensAndCloses<TExcelOutFrm>(); }
TEST(CompanionWindows, FlashorOpensAndCloses) { OpensAndCloses<flashor::TMainForm>(); }

} // namespace
} // namespace tarvo
