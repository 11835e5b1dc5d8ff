// The link client inside TARVO's main window: the connect button and Enter in the address bar connect, the
// receive thread's transfer-done message reaches the window's message table, the window's close disconnects.
#include "runtime/core/main_form.h"
#include "runtime/core/main_form_link.h"
#include "runtime/engine/runtime_context.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/scripted_link_server.h"
#include "tests/fixtures/scripted_notifier.h"
#include "tests/runtime/engine/link_test_support.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(MainFormLinkTest, WindowDrivesTheLinkClient)
{
    fixtures::TemporaryLocations locations;
    fixtures::ScriptedNotifier notifier;
    fixtures::FakeSpeech speech;
    fixtures::FakeStarter starter;
    fixtures::FakePower power;
    fixtures::ScriptedLinkServer server;
    ASSERT_TRUE(server.Listening());
    RuntimeContext runtime;
    runtime.state.RunMode = 2;

    TMainForm form(runtime);
    MainFormLink link(form);
    form.context().settings.RunModel = 1;          // through a router: the forwarding port plus the start port
    form.context().settings.TCPStartPort = server.Port();
    form.TCPPort->setText(QStringLiteral("0"));
    form.ComboBox1->setEditText(QStringLiteral("127.0.0.1"));

    // Only digits into the forwarding-port box.
    form.TCPPort->setEnabled(true);
    QTest::keyClicks(form.TCPPort, QStringLiteral("a1"));
    EXPECT_EQ(form.TCPPort->text(), QStringLiteral("01"));
    form.TCPPort->setText(QStringLiteral("0"));

    // A double click in the host box edits its text on the on-screen keyboard.
    form.ComboBox1->setEditText(QStringLiteral("host"));
    struct TypingKeyboard final : ScreenKeyboard {
        std::optional<QString> EditTextOnScreen(const QString& text, bool secret) override
        {
            EXPECT_EQ(text, QStringLiteral("host"));
            EXPECT_FALSE(secret);
            return QStringLiteral("127.0.0.1");
        }
    } keyboard;
    form.SetScreenKeyboard(&keyboard);
    QTest::mouseDClick(form.ComboBox1->lineEdit(), Qt::LeftButton);
    EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(link.Client().Connected());

    QTest::keyClick(form.ComboBox1->lineEdit(), Qt::Key_Return);
    testing::WaitUntil([&] { return link.Client().Connected(); });
    ASSERT_TRUE(link.Client().Connected());
    EXPECT_FALSE(form.GoToNew->isEnabled());
    EXPECT_EQ(form.pStatus1->text(), QStringLiteral(" 开始总传。。。"));
    ASSERT_TRUE(server.Accept());
    ASSERT_EQ(server.Read(), std::optional<wire::ServerBound>(wire::TransferRequest{}));

    ASSERT_TRUE(server.Write(wire::BuildTransferEnd()));
    ASSERT_TRUE(testing::WaitUntil([&] { return form.GoToNew->isEnabled(); }));
    EXPECT_EQ(form.pStatus1->text(), QStringLiteral(" 总传完成..."));

    link.Client().Timer500msTimer();
    EXPECT_EQ(form.pStatus1->text(), QStringLiteral(" 连接中。。。"));

    // The window's link closes the link and the server sees it.
    ASSERT_TRUE(form.Link() && form.Link()->IsConnected());
    form.Link()->Disconnect();
    EXPECT_FALSE(link.Client().Connected());
    EXPECT_TRUE(server.WaitClientClosed());
}

} // namespace
} // namespace tarvo
