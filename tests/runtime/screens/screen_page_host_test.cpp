#include "runtime/engine/link_send_path.h"
#include "runtime/core/main_form.h"
#include "runtime/engine/project_header.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/tarvo_settings.h"
#include "runtime/screens/font_faces.h"
#include "runtime/screens/screen_context.h"
#include "runtime/screens/screen_page_host.h"
#include "runtime/screens/window_ch.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/scripted_notifier.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <array>

namespace tarvo {
namespace {

// A link that is never connected: these pages send nothing.
struct IdleLink : LinkSendPath {
    bool Connected() const override { return false; }
    void SendLinkMessage(const wire::Bytes&) override {}
    BlockHeader LastReceivedBlock() const override { return {}; }
    void SetLastReceivedBlock(BlockHeader) override {}
};

// The pages draw with what the main window's run options say: the faces TARVO.ini names for the project's
// language fonts, and the font optimisation switch.
TEST(ScreenPageHostTest, PagesTakeTheLanguageFontsAndFontOptimisationOfTheRunOptions)
{
    fixtures::TemporaryLocations locations;
    fixtures::ScriptedNotifier notifier;
    fixtures::FakeSpeech speech;
    fixtures::FakeStarter starter;
    fixtures::FakePower power;
    QDir().mkpath(QFileInfo(TarvoIniPath()).absolutePath());
    QFile ini(TarvoIniPath());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[LanguageFont]\r\nMatching_3=DejaVu Sans\r\n");
    ini.close();

    RuntimeContext runtime;
    ScreenContext screens(runtime);
    TMainForm mainForm(runtime);
    mainForm.FormShow();
    TWindowCh window(screens);
    IdleLink link;
    ScreenPageHost host(screens, window, link);
    host.FollowMainForm(mainForm);

    // Language 1 keeps the objects' own face, language 2 takes font number 3, language 3 a number TARVO.ini
    // names no face for.
    std::array<std::uint8_t, ProjectHeader::Size> header{};
    header[HeaderOffset::FontNumbers + 1] = 3;
    header[HeaderOffset::FontNumbers + 2] = 4;
    runtime.header = ProjectHeader(header);
    const QString ownFace = DefaultFaceForAttribute(0);
    const struct {
        int language;
        QString face;
    } cases[] = {{0, ownFace}, {1, QStringLiteral("DejaVu Sans")}, {2, ownFace}};
    for (const auto& c : cases) {
        runtime.registers.set(SystemArea::Area, SystemArea::Language, static_cast<std::uint16_t>(c.language));
        EXPECT_EQ(PageObjectFont(screens, 0).family(), c.face) << "language " << c.language;
    }

    ASSERT_TRUE(mainForm.F6->isChecked());
    EXPECT_TRUE(screens.core.settings.FontOptimize);
    mainForm.F6->trigger();
    EXPECT_FALSE(screens.core.settings.FontOptimize);
    mainForm.W2->trigger();
    EXPECT_TRUE(screens.core.settings.FontOptimize);
}

// The page host hands the pages its link and the main window it follows, and takes both back when it goes, so a
// page freed after it (at the program's end) finds no link rather than one already destroyed.
TEST(ScreenPageHostTest, TheLinkAndTheMainWindowLeaveTheEnvironmentWithTheHost)
{
    fixtures::TemporaryLocations locations;
    fixtures::ScriptedNotifier notifier;
    fixtures::FakeSpeech speech;
    RuntimeContext runtime;
    ScreenContext screens(runtime);
    TMainForm mainForm(runtime);
    TWindowCh window(screens);
    IdleLink link;
    {
        ScreenPageHost host(screens, window, link);
        host.FollowMainForm(mainForm);
        EXPECT_EQ(screens.environment.link, &link);
        EXPECT_EQ(screens.environment.mainWindow, &host);
    }
    EXPECT_EQ(screens.environment.link, nullptr);
    EXPECT_EQ(screens.environment.mainWindow, nullptr);
    EXPECT_FALSE(screens.environment.LinkConnected());
}

} // namespace
} // namespace tarvo
