// The function-key panel: its two layouts, keys that switch pages by the current page's key table, and its place
// beside the main window.
#include "runtime/core/main_form.h"
#include "runtime/engine/runtime_context.h"
#include "protocol/screen_object.h"
#include "runtime/screens/simulate_ker_form.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/recording_entry_windows.h"

#include <QAction>
#include <QFrame>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace tarvo;

namespace {

class FunctionKeyPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime.state.CurrentPage = 2;
        runtime.state.RunMode = 1;
        panel.SetCycle(&cycle);
    }
    RuntimeContext runtime;
    TSimulateKerFrm panel{runtime};
    fixtures::RecordingScreenCycle cycle;
    QStringList& spoken = cycle.spoken;
    std::vector<int>& switched = cycle.switched;
};

TEST_F(FunctionKeyPanelTest, DoubleClickSwitchesBetweenTheTwoStrips)
{
    EXPECT_EQ(panel.layout(), 0);
    EXPECT_FALSE(panel.Panel1->isHidden());
    EXPECT_TRUE(panel.Panel2->isHidden());
    EXPECT_EQ(panel.size(), QSize(366, 91));
    EXPECT_EQ(panel.Panel1->toolTip(), "双击改变布局");

    panel.show();
    QTest::mouseDClick(panel.Panel1, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(panel.layout(), 1);
    EXPECT_TRUE(panel.Panel1->isHidden());
    EXPECT_FALSE(panel.Panel2->isHidden());
    EXPECT_EQ(panel.size(), QSize(125, 298));
    QTest::mouseDClick(panel.Panel2, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(panel.layout(), 0);

    panel.SetLayout(1); // from TARVO.ini
    EXPECT_EQ(panel.size(), QSize(125, 298));
}

TEST_F(FunctionKeyPanelTest, KeysSwitchToThePageTheCurrentPageAssigns)
{
    auto& targets = runtime.pageModel.Header.PageKeyTargets;
    targets[0] = 5;   // F1
    targets[16] = 2;  // "∧": the current page
    targets[30] = 7;  // "快设"
    struct Case { const char* button; const char* spoken; int switchedTo; };
    const Case cases[] = {
        {"BitBtn1", "F1", 5},
        {"BitBtn17", "向上", 0},     // names the current page: nothing but speech
        {"BitBtn18", "向下", 0},     // no target
        {"BitBtn19", "向左", 0},
        {"BitBtn31", "快设", 7},
        {"BitBtn62", "快设", 7},     // the same key on the vertical strip
        {"BitBtn32", "F1", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        spoken.clear();
        switched.clear();
        panel.findChild<QPushButton*>(c.button)->click();
        EXPECT_EQ(spoken, QStringList{QString::fromUtf8(c.spoken)});
        EXPECT_EQ(switched, c.switchedTo ? std::vector<int>{c.switchedTo} : std::vector<int>{});
    }
}

TEST_F(FunctionKeyPanelTest, PlacedBesideTheMainWindowAndFollowedInSimulation)
{
    fixtures::TemporaryLocations locations;
    fixtures::FakeSpeech speech;
    TMainForm form(runtime);
    // The panel of this main window, in place of the fixture's, which has none.
    TSimulateKerFrm panel(runtime, &form);
    form.setGeometry(100, 50, 500, 300);
    form.Panel1->setGeometry(0, 40, 400, 200);
    form.T1->setChecked(true);
    form.N8->setChecked(false);
    const QRect window = form.frameGeometry();

    // Run mode 1, horizontal: below the page panel and the tool bars.
    EXPECT_EQ(panel.PlaceBesideMainWindow(), QPoint(window.left() + 8, window.top() + 200 + 105));
    form.N8->setChecked(true);
    EXPECT_EQ(panel.PlaceBesideMainWindow().y(), window.top() + 200 + 128);
    // Vertical: right of the page panel.
    panel.SetLayout(1);
    EXPECT_EQ(panel.PlaceBesideMainWindow(), QPoint(window.left() + 400 + 12, 128 + 40 - 10));

    // Simulation: right of the window; dragging the panel takes the window along.
    runtime.state.RunMode = 0;
    EXPECT_EQ(panel.PlaceBesideMainWindow(), QPoint(window.left() + window.width() + 6, window.top() + 30));
    panel.show();
    panel.move(700, 200);
    EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(700 - window.width() - 6, 200 - 30));
}

} // namespace
