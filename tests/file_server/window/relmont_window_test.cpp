// Relmont's window: its tabs and views, the file list buttons, the client list that follows the connections, and
// closing, which only hides it until the program is told to end.
#include "file_server/core/relmont_core.h"
#include "file_server/window/relmont_window.h"
#include "tests/link_server/meridan_test_support.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QTreeWidget>

using namespace tarvo::relmont;
using tarvo::meridan::testing::ScriptedClient;
using tarvo::meridan::testing::TempLocations;
using tarvo::meridan::testing::WaitUntil;

namespace {

TEST(RelmontWindow, TabsViewsAndFileList)
{
    TempLocations loc;
    RelmontCore core;
    TMainFrm window(core);
    core.FormCreate();
    EXPECT_EQ(window.windowTitle(), "NVX Server V1.20");
    QStringList tabs;
    for (int i = 0; i < window.PageControl1->count(); ++i)
        tabs << window.PageControl1->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"总传", "单传1", "单传2", "单传3", "单传4", "单传5", "单传6", "单传7", "退出"}));
    EXPECT_EQ(window.ListBox1->count(), 5);
    EXPECT_EQ(window.FrontView(), 0);
    window.RadioButton3->setChecked(true);
    EXPECT_EQ(window.FrontView(), 2);

    window.chooseFiles = [] { return QStringList{"/data/a.bin", "/data/b.bin"}; };
    window.ChoiceButtonClick();
    EXPECT_EQ(window.FrontView(), 0);
    EXPECT_EQ(window.ListBox1->count(), 7);
    EXPECT_EQ(core.DownloadList().last(), "/data/b.bin");
    window.BitBtn1Click();
    EXPECT_EQ(window.ListBox1->count(), 0);
}

TEST(RelmontWindow, ClientListAndReceivedMessagesFollowTheService)
{
    TempLocations loc;
    RelmontCore core;
    TMainFrm window(core);
    core.FormCreate();
    core.ClearFiles();
    ASSERT_TRUE(core.Listen(0));
    window.PageControl1->setCurrentIndex(4);
    {
        ScriptedClient client(core.Port());
        EXPECT_TRUE(client.Transfer().empty());
        EXPECT_EQ(window.PageControl1->currentIndex(), 0) << "a transfer brings the tab 总传 to the front";
        ASSERT_EQ(window.online_ListView->topLevelItemCount(), 1);
        EXPECT_EQ(window.online_ListView->topLevelItem(0)->text(0), "客户0");
        EXPECT_EQ(window.online_ListView->topLevelItem(0)->text(1), "127.0.0.1");
        client.Send(tarvo::wire::BuildPageNotice(9));
        EXPECT_TRUE(WaitUntil([&] { return window.Memo1->toPlainText().contains("页面号:9"); }, 3000));
    }
    EXPECT_TRUE(WaitUntil([&] { return window.online_ListView->topLevelItemCount() == 0; }, 3000));
}

// However the lines come (entries of thousands of line ends, long lines, a flood of short ones), the received list
// and the lines waiting for it hold at most their lines and characters, and the newest line is always shown.
TEST(RelmontWindow, TheReceivedListIsBoundedByTheLinesAndTextItHolds)
{
    const struct {
        const char* what;
        QString entry;
        int entries;
    } cases[] = {
        {"entries of line ends", QString(9000, QLatin1Char('\n')), 300},
        {"entries of CR LF", QString(4500, QLatin1Char('\r')).replace(QLatin1String("\r"), QLatin1String("\r\n")), 300},
        {"long lines", QString(10000, QLatin1Char('x')), 300},
        {"short lines", QStringLiteral("页面号:1"), 20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempLocations loc;
        RelmontCore core;
        TMainFrm window(core);
        for (int round = 0; round < 2; ++round) {
            // Straight to the list: its own bound is under test here, not the log's lines a second.
            for (int i = 0; i < c.entries; ++i)
                emit core.logLine(c.entry);
            emit core.logLine(QStringLiteral("最后 %1").arg(round));
            ASSERT_TRUE(WaitUntil([&] { return window.Memo1->toPlainText().endsWith(QStringLiteral("最后 %1").arg(round)); },
                                  3000));
            EXPECT_LE(window.Memo1->blockCount(), TMainFrm::kMemoLines);
            EXPECT_LE(window.Memo1->document()->characterCount(), TMainFrm::kMemoChars + 1);
        }
        EXPECT_GT(window.Memo1->blockCount(), 1) << "the list keeps the lines before the newest";
    }
}

TEST(RelmontWindow, ClosingHidesUntilTheProgramIsToldToEnd)
{
    TempLocations loc;
    RelmontCore core;
    TMainFrm window(core);
    QSignalSpy exits(&window, &TMainFrm::exitRequested);
    window.show();
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.KeepRunning());
    EXPECT_EQ(exits.count(), 0);

    window.show();
    window.PageControl1->setCurrentIndex(8);   // the tab "退出"
    EXPECT_FALSE(window.KeepRunning());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(exits.count(), 1);
}

// The 100 ms tick runs between the operator's keys: a spin box being typed into keeps what the operator typed,
// one that is not shows the values the tick changed.
TEST(RelmontWindow, SpinBoxesCanBeTypedIntoSlowlyWhileTheTickRuns)
{
    TempLocations loc;
    RelmontCore core;
    TMainFrm window(core);
    core.FormCreate();
    core.Timer1.stop(); // the test runs the ticks itself, between the keys
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto tick = [&] {
        core.Timer1Timer();
        QCoreApplication::processEvents();
    };

    struct Case {
        int tab;
        const char* spin;
        QList<int> keys; // Qt key codes, with a tick after each
        int expected;
    };
    const Case cases[] = {
        // "单传间隔(ms)" 100..9999, default 1000: "5" and "50" are below the range while being typed.
        {TabRowAdd, "SpinEdit3", {Qt::Key_5, Qt::Key_0, Qt::Key_0}, 500},
        // The page "17", two backspaces and "5".
        {TabRowAdd, "SpinEdit20", {Qt::Key_End, Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_5}, 5},
        // D1 counts up on every tick while "数据自动增量" is checked, under the operator's typing too.
        {TabWords, "SpinEditD1", {Qt::Key_4, Qt::Key_2}, 42},
    };
    window.findChild<QCheckBox*>("CheckBox1")->setChecked(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spin);
        window.PageControl1->setCurrentIndex(c.tab);
        auto* spin = window.findChild<QSpinBox*>(c.spin);
        ASSERT_NE(spin, nullptr);
        spin->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return spin->hasFocus(); }));
        if (c.keys.front() != Qt::Key_End)
            spin->findChild<QLineEdit*>()->selectAll();
        for (int key : c.keys) {
            QTest::keyClick(spin, Qt::Key(key));
            tick();
            tick();
        }
        QTest::keyClick(spin, Qt::Key_Return);
        EXPECT_EQ(spin->value(), c.expected);
        EXPECT_EQ(spin->text(), QString::number(c.expected));
        // Leaving the box hands it back to the tick.
        window.PageControl1->setFocus();
        tick();
    }
    // D2 was not being edited: it shows the counted value.
    auto* d2 = window.findChild<QSpinBox*>("SpinEditD2");
    EXPECT_EQ(d2->value(), core.Emulation().values.words[1]);
    EXPECT_GT(d2->value(), 0);
    EXPECT_EQ(core.Emulation().values.addInterval, 500);
    EXPECT_EQ(core.Emulation().values.addPage, 5);
}

} // namespace
