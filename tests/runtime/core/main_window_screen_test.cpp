// The main window over its whole screen: the window manager check of the X server, and on a bare X server (a
// kiosk panel) the main window taking the screen's geometry, since nobody answers a request to maximise it.
#include "platform/window/window_placement.h"
#include "runtime/core/main_form.h"
#include "runtime/engine/runtime_context.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/scripted_notifier.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <xcb/xcb.h>

namespace tarvo {
namespace {

using namespace tarvo::fixtures;

TEST(WindowManagerCheck, HoldsOnlyWhenTheRootNamesAWindowThatNamesItself)
{
    constexpr std::uint32_t root = 0x100;
    const struct {
        const char* what;
        std::map<std::uint32_t, std::uint32_t> properties;
        bool holds;
    } cases[] = {
        {"a manager runs", {{root, 0x400001}, {0x400001, 0x400001}}, true},
        {"no manager ever ran", {}, false},
        {"the manager's window is gone", {{root, 0x400001}}, false},
        {"the window names another", {{root, 0x400001}, {0x400001, 0x400002}, {0x400002, 0x400002}}, false},
        {"the root names no window", {{root, 0}, {0, 0}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto read = [&c](std::uint32_t window) -> std::optional<std::uint32_t> {
            const auto it = c.properties.find(window);
            return it == c.properties.end() ? std::nullopt : std::optional(it->second);
        };
        EXPECT_EQ(platform::SupportingWmCheckHolds(root, read), c.holds);
    }
}

// The checks on a real X server: the test runs itself again under Xvfb, which starts without a window manager.
TEST(MainWindowScreenTest, RunsUnderXvfb)
{
    if (qEnvironmentVariableIsSet("TARVO_XVFB_CHILD"))
        GTEST_SKIP() << "this is the run under Xvfb";
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfbRun.isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("TARVO_XVFB_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(xvfbRun, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 800x480x24"),
                          QCoreApplication::applicationFilePath(),
                          QStringLiteral("--gtest_filter=BareXServerTest.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 2 tests"))) << output.toStdString();
}

class BareXServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("TARVO_XVFB_CHILD"))
            GTEST_SKIP() << "runs only under Xvfb, started by MainWindowScreenTest.RunsUnderXvfb";
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        ASSERT_TRUE(x11 && x11->connection());
        connection_ = x11->connection();
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const char* name = "_NET_SUPPORTING_WM_CHECK";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        ASSERT_TRUE(atom);
        check_ = atom->atom;
        std::free(atom);
    }
    // What a window manager does when it starts: a window of its own names itself, and the root names it.
    xcb_window_t PlantManagerWindow()
    {
        const xcb_window_t w = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, w, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        for (const xcb_window_t on : {w, root_})
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, on, check_, XCB_ATOM_WINDOW, 32, 1, &w);
        xcb_flush(connection_);
        return w;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t check_ = 0;
};

TEST_F(BareXServerTest, ManagerIsSeenWhileItsWindowNamesItself)
{
    EXPECT_FALSE(platform::WindowManagerRuns());
    const xcb_window_t manager = PlantManagerWindow();
    EXPECT_TRUE(platform::WindowManagerRuns());
    // The manager ended without cleaning up: the root still names its window, which is gone.
    xcb_destroy_window(connection_, manager);
    xcb_flush(connection_);
    EXPECT_FALSE(platform::WindowManagerRuns());
    xcb_delete_property(connection_, root_, check_);
    xcb_flush(connection_);
}

TEST_F(BareXServerTest, MainWindowTakesTheWholeScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_EQ(screen.size(), QSize(800, 480));
    {
        TemporaryLocations locations;
        ScriptedNotifier notifier;
        FakeSpeech speech;
        RuntimeContext runtime;
        TMainForm form(runtime);
        form.FormShow();
        form.Timer1Timer();   // run mode 1 starts: the window is to be maximised
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_EQ(form.frameGeometry(), screen);
        EXPECT_EQ(form.geometry(), screen);
    }
    // Full-screen display asks the same of the window manager.
    QWidget window;
    window.resize(1037, 472);
    platform::ShowFillingScreen(&window, true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.frameGeometry(), screen);
}

} // namespace
} // namespace tarvo
