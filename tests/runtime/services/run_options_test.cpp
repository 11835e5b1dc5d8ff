// The run-options window: the host list edited through its buttons against a real UseData.mdb (rows with equal
// names included), the run options and their reactions; and the recent-events window.
#include "runtime/core/main_form.h"
#include "runtime/engine/recent_events.h"
#include "runtime/engine/tarvo_settings.h"
#include "runtime/engine/use_data.h"
#include "runtime/services/ip_add_list_form.h"
#include "runtime/services/occurrence_form.h"
#include "runtime/services/run_options_owner.h"
#include "tests/fixtures/scripted_notifier.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace tarvo;

namespace {

using Rows = std::vector<std::pair<QString, QString>>;

class ServerListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = std::make_unique<UseDataDb>(dir.path() + "/UseData.mdb");
        ASSERT_TRUE(db->ensureCreated());
        for (const auto& [ip, name] : Rows{{"10.0.0.1", "line"}, {"10.0.0.2", "line"}, {"10.0.0.3", "lab"}})
            ASSERT_TRUE(db->insertServer(ip, name));
        window = std::make_unique<TIPaddListFrm>(settings, nullptr, *db);
        window->show();
    }
    Rows Stored() const
    {
        Rows rows;
        const auto stored = db->serverRows();
        EXPECT_TRUE(stored.has_value());
        if (stored)
            for (const auto& r : *stored)
                rows.emplace_back(r.ip, r.name);
        return rows;
    }
    Rows Shown() const
    {
        Rows rows;
        for (int r = 0; r < window->DBGrid1->rowCount(); ++r)
            rows.emplace_back(window->DBGrid1->item(r, 0)->text(), window->DBGrid1->item(r, 1)->text());
        return rows;
    }
    void Select(int row) { window->DBGrid1->setCurrentCell(row, 1); }
    void Type(QLineEdit* edit, const QString& text)
    {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    void Click(const char* name) { window->findChild<QPushButton*>(name)->click(); }
    bool EditsEnabled() const { return window->DBEdit1->isEnabled() && window->DBEdit2->isEnabled(); }

    QTemporaryDir dir;
    fixtures::ScriptedNotifier boxes;
    TarvoSettings settings;
    std::unique_ptr<UseDataDb> db;
    std::unique_ptr<TIPaddListFrm> window;
};

TEST_F(ServerListTest, ModifyAndDeleteTouchOnlyTheChosenRowOfTwoWithTheSameName)
{
    EXPECT_EQ(Shown(), Stored());
    EXPECT_FALSE(EditsEnabled());
    EXPECT_FALSE(window->SpeedButton4->isEnabled());

    Select(1);
    EXPECT_EQ(window->DBEdit1->text(), "10.0.0.2");
    Click("SpeedButton3"); // 修改
    EXPECT_TRUE(EditsEnabled());
    EXPECT_FALSE(window->SpeedButton1->isEnabled());
    EXPECT_FALSE(window->SpeedButton2->isEnabled());
    Type(window->DBEdit1, "10.0.0.9");
    EXPECT_EQ(Shown()[1].first, "10.0.0.9"); // the grid follows the edit
    EXPECT_EQ(Stored()[1].first, "10.0.0.2"); // nothing stored before "提交数据"
    Click("SpeedButton4");
    EXPECT_FALSE(window->editing());
    EXPECT_EQ(Stored(), (Rows{{"10.0.0.1", "line"}, {"10.0.0.9", "line"}, {"10.0.0.3", "lab"}}));
    // Outside editing the edits take the design's light blue again.
    EXPECT_EQ(window->DBEdit1->palette().color(QPalette::Base), FromBgr(16773340));

    Select(0);
    boxes.answerNext(false);
    Click("SpeedButton1"); // 删除, answered No
    EXPECT_EQ(Stored().size(), 3u);
    Click("SpeedButton1"); // answered Yes
    ASSERT_EQ(boxes.shown.size(), 2);
    EXPECT_EQ(boxes.shown[0].caption, "确认删除");
    EXPECT_EQ(boxes.shown[0].text, "删除的IP不能被恢复，是否删除？");
    EXPECT_EQ(Stored(), (Rows{{"10.0.0.9", "line"}, {"10.0.0.3", "lab"}}));
    EXPECT_EQ(Shown(), Stored());
}

TEST_F(ServerListTest, AddCommitsANewRowAndCancelDropsIt)
{
    Click("SpeedButton2"); // 添加
    EXPECT_TRUE(EditsEnabled());
    EXPECT_EQ(window->DBGrid1->rowCount(), 4);
    EXPECT_TRUE(window->DBEdit1->text().isEmpty());
    Type(window->DBEdit1, "192.168.1.20");
    Type(window->DBEdit2, "line"); // a name that is already there
    Click("SpeedButton4");
    EXPECT_EQ(Stored().back(), (std::pair<QString, QString>("192.168.1.20", "line")));
    EXPECT_EQ(Stored().size(), 4u);

    Click("SpeedButton2");
    Type(window->DBEdit1, "1.2.3.4");
    Type(window->DBEdit2, "gone");
    Click("SpeedButton5"); // 放弃提交
    EXPECT_FALSE(window->editing());
    EXPECT_EQ(Stored().size(), 4u);
    EXPECT_EQ(Shown(), Stored());

    // Choosing another row in the grid while adding cancels the new row.
    Click("SpeedButton2");
    Type(window->DBEdit1, "5.6.7.8");
    Select(0);
    EXPECT_FALSE(window->editing());
    EXPECT_EQ(Shown(), Stored());
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(ServerListTest, AnEmptyFieldAsksWhetherToGiveUp)
{
    Select(2);
    Click("SpeedButton3");
    Type(window->DBEdit2, "");
    boxes.answerNext(false);
    Click("SpeedButton4");
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].caption, "检查输入");
    EXPECT_EQ(boxes.shown[0].text, "您的输入不正确（空值），放弃输入？");
    EXPECT_TRUE(window->editing()); // No: back to editing, nothing changed
    EXPECT_TRUE(EditsEnabled());
    EXPECT_EQ(Stored()[2].second, "lab");

    boxes.answerNext(true);
    Click("SpeedButton4"); // Yes: the edit is given up
    EXPECT_FALSE(window->editing());
    EXPECT_EQ(Shown()[2].second, "lab");
    EXPECT_EQ(window->DBEdit2->text(), "lab");
}

TEST_F(ServerListTest, ClosingDropsAPendingEditAndReportsTheClose)
{
    struct CountingOwner final : RunOptionsOwner {
        void RunOptionsClosed() override { ++closes; }
        int closes = 0;
    } owner;
    int& closes = owner.closes;
    window->SetOwner(&owner);
    Click("SpeedButton2");
    Type(window->DBEdit1, "9.9.9.9");
    Type(window->DBEdit2, "pending");
    Click("SpeedButton6"); // 关闭(&C)
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(Stored().size(), 3u);
    window->show(); // opened again: the table as stored, browsing
    EXPECT_FALSE(window->editing());
    EXPECT_EQ(Shown(), Stored());
}

// The window shows the options of the settings it is given whenever it shows, and edits them there as the operator
// changes them; a value the controls cannot show becomes the one they show.
TEST_F(ServerListTest, RunOptionsShowAndEditTheSettingsWithTheirReactions)
{
    settings.RunModel = 1;
    settings.TCPStartPort = 70000; // out of range: the box keeps 1..65535
    settings.InjStop = 0;
    settings.InjStopDV = 0;
    settings.SQL_Model = 1;
    window->FormShow();
    EXPECT_TRUE(boxes.shown.isEmpty()); // opening with "SQL Server" chosen says nothing
    EXPECT_TRUE(window->TCPStartPort->isEnabled());
    EXPECT_TRUE(window->Label5->isEnabled());
    EXPECT_FALSE(window->InjStopDV->isEnabled());
    EXPECT_FALSE(window->Label7->isEnabled());
    EXPECT_FALSE(window->Label9->isEnabled());
    EXPECT_TRUE(window->Button1->isEnabled());

    EXPECT_EQ(settings.RunModel, 1);
    EXPECT_EQ(settings.TCPStartPort, 65535);
    EXPECT_EQ(settings.InjStopDV, 1);
    EXPECT_EQ(settings.SQL_Model, 1);

    window->LinkMode->setCurrentIndex(0);
    window->InjStop->setCurrentIndex(1);
    window->InjStopDV->setValue(4321);
    window->TCPStartPort->setValue(2000);
    EXPECT_FALSE(window->TCPStartPort->isEnabled());
    EXPECT_TRUE(window->InjStopDV->isEnabled());
    EXPECT_EQ(settings.RunModel, 0);
    EXPECT_EQ(settings.InjStop, 1);
    EXPECT_EQ(settings.InjStopDV, 4321);
    EXPECT_EQ(settings.TCPStartPort, 2000);

    // Attaching database files has no server here: an error, never the success box.
    window->Button1->click();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].icon, platform::BoxIcon::Error);
    EXPECT_FALSE(boxes.sawText("数据库安装成功！"));

    window->SQL_Model->setCurrentIndex(0); // the operator's choice: one reminder
    ASSERT_EQ(boxes.shown.size(), 2);
    EXPECT_EQ(boxes.shown[1].text, "重启软件后生效！");
    EXPECT_EQ(boxes.shown[1].caption, "提醒");
    EXPECT_FALSE(window->Button1->isEnabled());
    EXPECT_EQ(settings.SQL_Model, 0);
}

TEST(RecentEventsWindowTest, FollowsTheListConfirmEmptiesItHideKeepsIt)
{
    RecentEvents events;
    events.SetClock([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); });
    events.Add_OccurrenceItems("before");
    TOccurrenceFrm window(events);
    events.Add_OccurrenceItems("主机[ 127.0.0.1 ]断开！");
    QTreeWidget* view = window.Occurrence_ListView;
    ASSERT_EQ(view->topLevelItemCount(), 2);
    EXPECT_EQ(view->topLevelItem(1)->text(1), "主机[ 127.0.0.1 ]断开！");
    EXPECT_TRUE(view->topLevelItem(1)->text(0).endsWith("05:06:07"));

    window.show();
    window.findChild<QPushButton*>("BitBtnNO")->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(events.Count(), 2);

    window.findChild<QPushButton*>("BitBtnOK")->click();
    EXPECT_EQ(events.Count(), 0);
    EXPECT_EQ(view->topLevelItemCount(), 0);
    events.Add_OccurrenceItems("after");
    EXPECT_EQ(view->topLevelItemCount(), 1);
}

} // namespace
