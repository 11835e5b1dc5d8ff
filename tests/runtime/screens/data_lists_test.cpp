// The page's data lists over files written by the record buffers: cell texts, row order,
// colours, the list description, recipe rows, standing alarms and the pop-up's hand-overs.
#include "runtime/engine/annal_buffer.h"
#include "runtime/engine/page_lists.h"
#include "runtime/engine/project_header.h"
#include "runtime/engine/project_language_texts.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/shared_routines.h"
#include "runtime/screens/data_lists.h"
#include "runtime/screens/page_form.h"
#include "runtime/screens/screen_context.h"
#include "runtime/screens/system_colors.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/recording_screen_environment.h"
#include "tests/fixtures/scripted_notifier.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFocusEvent>
#include <QMenu>
#include <gtest/gtest.h>
#include <memory>

using namespace tarvo;

namespace {

// The arguments are hour, minute, second, year, month and day; codes 0..7 widen from time alone to
// full date and time, odd codes adding seconds, and code 8 gives an empty text.
TEST(DataListCells, RecipeStampsByFormatCode)
{
    const char* expected[] = {"08:05", "08:05:09", "31 08:05", "31 08:05:09", "12-31 08:05", "12-31 08:05:09",
                              "2024-12-31 08:05", "2024-12-31 08:05:09", ""};
    for (int code = 0; code <= 8; ++code)
        EXPECT_EQ(RecipeStampText(code, 8, 5, 9, 2024, 12, 31), QString::fromLatin1(expected[code])) << code;
}

// Each test builds its own runtime and screens over temporary run and data folders, with a fixed
// clock so every record is stamped 2024-01-05 08:00:00. Row counts from the record buffers are
// queued in posted_ and handed to the lists by Deliver, so a test controls when they arrive.
class DataListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime_.state.RunDirectory = locations_.path(QStringLiteral("run"));
        // The trailing slash matters: list descriptions and hand-overs append file names such as
        // Buffer1.db directly to this folder.
        runtime_.state.DataDirectory = locations_.path(QStringLiteral("data")) + '/';
        QDir().mkpath(runtime_.state.DataDirectory);
        runtime_.pageModel.Header.WindowFlag.Assign("N");
        runtime_.pageModel.Header.PageColor.Assign("16777215");
        screens_.environment.recordBuffers = &buffers_;
        buffers_.now = [] { return QDateTime(QDate(2024, 1, 5), QTime(8, 0, 0)); };
        // Posted counts reach the lists later, as the main window's messages do.
        buffers_.post = [this](MainMessage m, qintptr w, qintptr l) { posted_.push_back({m, w, l}); };
    }
    void TearDown() override { form_.reset(); }

    // Overwrites the slot with a fresh object of the kind at 5,5, 300 by 200, white; callers then
    // fill in the list's texts.
    ScreenObject& AddList(int slot, int kind)
    {
        ScreenObject& o = runtime_.pageModel.Objects[std::size_t(slot)];
        o = ScreenObject();
        o.Kind = std::uint8_t(kind);
        o.Left = 5;
        o.Top = 5;
        o.Width = 300;
        o.Height = 200;
        o.Color1 = 0xFFFFFF;
        return o;
    }
    void SetText(int slot, int k, const char* text)
    {
        runtime_.pageModel.ShortTexts[ListTextBase(slot) + k].Assign(text);
    }
    // Each call builds a new page form, dropping the previous one, with its refresh timer stopped,
    // then delivers queued counts to it. The list is found by name, MyList plus the slot's offset
    // from kFirstListSlot; slot 138 is MyList3.
    TDataListView* Show(int slot)
    {
        form_ = std::make_unique<TOPDisplay>(screens_, runtime_.pageModel, nullptr);
        form_->SetRefreshEnabled(false);
        Deliver();
        return form_->findChild<TDataListView*>(QStringLiteral("MyList") + QString::number(slot - kFirstListSlot));
    }
    // Buffer 1 keeps up to 100 records of words 10..19.
    void DefineBuffer()
    {
        std::array<records::RecordBufferDef, records::kBufferCount> defs{};
        defs[0].enabled = true;
        defs[0].start = 10;
        defs[0].maxRecords = 100;
        defs[0].period = 1;
        buffers_.SetDefinitions(defs, true);
    }
    // Writes the two record words of area 0, appends one record to buffer 1 and delivers the
    // resulting row count at once.
    void AppendRecord(std::uint16_t first, std::uint16_t second)
    {
        runtime_.registers.set(0, 10, first);
        runtime_.registers.set(0, 11, second);
        buffers_.AnnalsBuffer_Append(1);
        Deliver();
    }
    // A BufferRecords message carries the row count in wParam and, in lParam, the list argument
    // that the alarm case fills with the page's alarm history list. The queue is emptied so
    // nothing is delivered twice.
    void Deliver()
    {
        for (const Posted& p : posted_) {
            if (p.message == MainMessage::BufferRecords)
                SetDataListRows(form_.get(), int(p.lParam), int(p.wParam));
            else if (p.message == MainMessage::AlarmRecords)
                SetDataListRows(form_.get(), runtime_.pageLists.alarmHistory, int(p.wParam));
        }
        posted_.clear();
    }

    struct Posted {
        MainMessage message;
        qintptr wParam;
        qintptr lParam;
    };
    // runtime_ is declared first because screens_ and buffers_ are built over it; form_ comes last
    // and is reset in TearDown, so the form goes before the state it was built over.
    RuntimeContext runtime_;
    ScreenContext screens_{runtime_};
    fixtures::TemporaryLocations locations_;
    std::vector<Posted> posted_;
    AnnalBuffer buffers_{runtime_};
    std::unique_ptr<TOPDisplay> form_;
};

// A record list with the time column and two data columns: a signed one with two decimals in red, a hexadecimal
// one in blue.
TEST_F(DataListTest, RecordListShowsTheNewestRecordFirst)
{
    // Twenty-five records with first word i and second 0xFF00+i: the newest (i = 24) shows "0.24"
    // with two decimals and "FF18" in hex, the oldest "0.00" and "FF00". The hidden Code column
    // leaves three columns, and the count 25 is also written to system word 0x1F4.
    DefineBuffer();
    for (std::uint16_t i = 0; i < 25; ++i)
        AppendRecord(i, std::uint16_t(0xFF00 + i));
    ScreenObject& o = AddList(136, skBufferList);
    o.AreaFormat = 0;   // buffer 1
    SetText(136, 1, "000001F4000001");   // count at system word 0x1F4, font code 1
    SetText(136, 3, "Time");
    SetText(136, 4, "Zeit");
    SetText(136, 5, "0" "000000" "0050" "0" "1");   // time column: black, 80 px, left, shown
    SetText(136, 6, "Level");
    SetText(136, 8, "0000" "0152" "0000FF" "0040" "2" "1");   // 16-bit signed, 5 digits, 2 decimals, red, 64 px, right
    SetText(136, 9, "Code");
    SetText(136, 11, "0000" "0152" "00FF00" "0040" "2" "0");  // not shown
    SetText(136, 12, "Hex");
    SetText(136, 14, "0001" "0240" "FF0000" "0030" "0" "1");  // hexadecimal, 4 digits, blue, 48 px, left
    TDataListView* view = Show(136);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(runtime_.pageLists.buffer[0], 1);
    EXPECT_EQ(runtime_.registers.get(SystemArea::Area, 0x1F4), 25);
    const DataListModel& m = view->Model();
    ASSERT_EQ(m.rowCount(), 25);
    ASSERT_EQ(m.columnCount(), 3);
    EXPECT_EQ(view->Tag(), 136 * 65536 + 3);
    EXPECT_EQ(m.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Level");
    EXPECT_EQ(m.Row(0), (QStringList{"2024-01-05/08:00:00", "0.24", "FF18"}));
    EXPECT_EQ(m.Row(24), (QStringList{"2024-01-05/08:00:00", "0.00", "FF00"}));
    // The caption column in the list's font colour (black moved by one), each sub-item in its column's colour.
    EXPECT_EQ(m.data(m.index(0, 0), Qt::ForegroundRole).value<QColor>(), ProjectColor(1));
    EXPECT_EQ(m.data(m.index(0, 1), Qt::ForegroundRole).value<QColor>(), ProjectColor(0x0000FF));
    EXPECT_EQ(m.data(m.index(0, 2), Qt::ForegroundRole).value<QColor>(), ProjectColor(0xFF0000));
    // Each width is one less than its text: 0x50 = 80 px gives 79, 0x40 = 64 gives 63.
    EXPECT_EQ(view->columnWidth(0), 79);
    EXPECT_EQ(view->columnWidth(1), 63);
    EXPECT_EQ(m.data(m.index(0, 1), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    // The description is the file line, the time column's colour and width fields, then the
    // captions of the shown columns; Code is missing because it is hidden.
    EXPECT_EQ(view->Hint(), "FileName:" + runtime_.state.DataDirectory +
                                "Buffer1.db;\r\n000000\r\n0050\r\nTime\r\nLevel\r\nHex\r\n");

    // A new record goes to the top.
    AppendRecord(0xFFFF, 0xABCD);
    ASSERT_EQ(m.rowCount(), 26);
    // 0xFFFF read as signed 16-bit is -1, shown with two decimals as -0.01.
    EXPECT_EQ(m.Row(0).mid(1), (QStringList{"-0.01", "ABCD"}));
    EXPECT_EQ(m.Row(25).mid(1), (QStringList{"0.00", "FF00"}));
}

TEST_F(DataListTest, RecipeListNamesBlankRecipesAndStampsEachRow)
{
    ScreenObject& o = AddList(137, skRecipeList);
    // 0x04B0 = 1,200 rows; the object's Word1 ends up holding this count.
    SetText(137, 1, "04B0");            // 1,200 rows
    SetText(137, 5, "00000" "0000FF" "0064" "1");   // column 1: red, 100 px, centre
    SetText(137, 11, "70000FF00800302");   // stamp format 7; column 3
    // Each recipe takes 31 words of area 15: a 26-character name from its first word, and the
    // stamp's hour, minute, second, year, month and day in words 25 to 30.
    auto recipe = [this](int r, const char* name, int year) {
        const int at = r * 31;
        WriteTextToRegisters(runtime_.registers, 15, QString::fromLatin1(name), at, 26);
        const std::uint16_t stamp[] = {8, 5, 9, std::uint16_t(year), 12, 31};
        for (int k = 0; k < 6; ++k)
            runtime_.registers.set(15, at + 25 + k, stamp[k]);
    };
    // Years 1999 and 3000 make rows 0 and 3 show Blank_ plus the row number instead of the name,
    // while 2000 and 2999 keep the name; row 1000 shows its stamp but an empty name.
    recipe(0, "Bread", 1999);
    recipe(1, "Cake", 2000);
    recipe(2, "Pie", 2999);
    recipe(3, "Tart", 3000);
    recipe(1000, "Late", 2024);
    TDataListView* view = Show(137);
    ASSERT_NE(view, nullptr);
    const DataListModel& m = view->Model();
    EXPECT_EQ(o.Word1, 1200);
    ASSERT_EQ(m.rowCount(), 1200);
    EXPECT_EQ(m.Row(0), (QStringList{"0", "Blank_0", "1999-12-31 08:05:09"}));
    EXPECT_EQ(m.Row(1).value(1), "Cake");
    EXPECT_EQ(m.Row(2).value(1), "Pie");
    EXPECT_EQ(m.Row(3).value(1), "Blank_3");
    EXPECT_EQ(m.Row(1000), (QStringList{"1000", "", "2024-12-31 08:05:09"}));
    EXPECT_EQ(m.data(m.index(0, 0), Qt::ForegroundRole).value<QColor>(), ProjectColor(0xFE));
    // No file line: the description starts with the column lines.
    EXPECT_TRUE(view->Hint().startsWith("0000FF\r\n0064\r\n"));
}

TEST_F(DataListTest, AlarmListsShowTheHistoryAndTheStandingAlarmsNewestFirst)
{
    runtime_.texts.setAlarmLines({"none", "Pump failed", "Door open"}, 0);
    buffers_.Alarm_Append(1);
    buffers_.Alarm_Append(2);
    AddList(138, skAlarmHistoryList);
    SetText(138, 1, "0000" "01F5" "00000" "0" "00000" "01A0");   // count word 0x1F5, acknowledge key 0x1A0
    AddList(139, skAlarmList);
    // Each entry gives the alarm number, then hour, minute and second, and the list shows the last
    // entry first. scan is built over current and standing, so setting current later changes what
    // the list sees.
    std::vector<ActiveAlarm> standing{{2, 7, 8, 9}, {1, 10, 11, 12}};
    int current = 1;
    fixtures::StandingAlarms scan(current, standing);
    screens_.environment.alarms = &scan;
    Show(138);
    auto* history = form_->findChild<TDataListView*>("MyList3");
    auto* now = form_->findChild<TDataListView*>("MyList4");
    ASSERT_TRUE(history && now);
    // The page records its alarm history list as 3 and its standing alarm list as 4, the numbers
    // in their MyList names.
    EXPECT_EQ(runtime_.pageLists.alarmHistory, 3);
    EXPECT_EQ(runtime_.pageLists.standingAlarm, 4);
    EXPECT_EQ(AlarmHistoryAcknowledgeKey(runtime_.pageLists, runtime_.pageModel), 0x1A0);
    ASSERT_EQ(history->Model().rowCount(), 2);
    EXPECT_EQ(history->Model().Row(0), (QStringList{"2024-01-05/08:00:00", "2", "Door open"}));
    EXPECT_EQ(history->Model().Row(1).value(2), "Pump failed");
    EXPECT_TRUE(history->Hint().startsWith("FileName:" + runtime_.state.DataDirectory + "Alarm.db;\r\n"));
    ASSERT_EQ(now->Model().rowCount(), 2);
    EXPECT_EQ(now->Model().Row(0), (QStringList{"10:11:12", "1", "Pump failed"}));
    EXPECT_EQ(now->Model().Row(1), (QStringList{"07:08:09", "2", "Door open"}));
    // Without a current alarm the rows are left empty.
    current = 0;
    // SetRows refills the rows, now with current at 0.
    now->Model().SetRows(2);
    EXPECT_EQ(now->Model().Row(0), (QStringList{"", "", ""}));
}

TEST_F(DataListTest, PopupHandsTheEnteredListToTheReportProgramAndTheDatabaseWindow)
{
    runtime_.pageModel.Header.Caption1.Assign("Alarms");
    runtime_.pageModel.Header.Caption2.Assign("Alarm page");
    AddList(138, skAlarmHistoryList);
    std::vector<PageListExport> handed;
    QStringList databaseWindows;
    fixtures::RecordingListHandOver lists(&handed, &databaseWindows);
    screens_.environment.lists = &lists;
    TDataListView* view = Show(138);
    ASSERT_NE(view, nullptr);
    QMenu* menu = form_->findChild<QMenu*>("PopupMenu1");
    ASSERT_NE(menu, nullptr);
    auto action = [&](const char* name) { return menu->findChild<QAction*>(QString::fromLatin1(name)); };
    ASSERT_TRUE(action("W2") && action("OutExcel") && action("P1"));
    EXPECT_EQ(action("OutExcel")->text(), "输出Excel ...(&E)");

    // Nothing entered yet: nothing is handed over, and the operator is told why.
    fixtures::ScriptedNotifier notifier;
    // Without a selected list, P1 and OutExcel each show one notice through the scripted notifier
    // and hand nothing over.
    action("P1")->trigger();
    action("OutExcel")->trigger();
    EXPECT_TRUE(handed.empty());
    ASSERT_EQ(notifier.shown.size(), 2);
    EXPECT_EQ(notifier.shown[0].caption, "提示");
    EXPECT_EQ(notifier.shown[0].text, "没有选中数据列表,请先点击要打印的列表 ！");
    EXPECT_EQ(notifier.shown[1].text, "没有选中数据列表,请先点击要输出的列表 ！");

    // Focusing the list selects it: its description becomes the screens' selected list hint, which
    // the actions hand over.
    QFocusEvent focus(QEvent::FocusIn);
    QCoreApplication::sendEvent(view, &focus);
    ASSERT_EQ(screens_.selectedListHint, view->Hint());
    // With language word 1 the export carries language digit 1 and the second caption as its
    // title. OutExcel hands over one export in mode 'E'; W2 hands only the description to the
    // database windows.
    runtime_.registers.set(SystemArea::Area, SystemArea::Language, 1);
    action("OutExcel")->trigger();
    action("W2")->trigger();
    ASSERT_EQ(handed.size(), 1u);
    // No further notice once a list is selected.
    EXPECT_EQ(notifier.shown.size(), 2);
    EXPECT_EQ(handed[0].mode, 'E');
    EXPECT_EQ(handed[0].languageDigit, 1);
    EXPECT_EQ(handed[0].title, "Alarm page");
    EXPECT_EQ(handed[0].description, view->Hint());
    EXPECT_EQ(handed[0].listKind, skAlarmHistoryList);
    EXPECT_EQ(handed[0].dataFile, runtime_.state.DataDirectory + "Alarm.db");
    EXPECT_EQ(handed[0].columns.size(), 3u);
    EXPECT_EQ(handed[0].parameters.size(), 66);
    EXPECT_EQ(databaseWindows, QStringList{view->Hint()});
    // A click on the page outside every control forgets the list, and so does a new page.
    form_->FormClick();
    EXPECT_TRUE(screens_.selectedListHint.isEmpty());
    QCoreApplication::sendEvent(view, &focus);
    ASSERT_FALSE(screens_.selectedListHint.isEmpty());
    Show(138);
    EXPECT_TRUE(screens_.selectedListHint.isEmpty());
}

TEST_F(DataListTest, RecipeListIsNotHandedOverAndTheOperatorIsTold)
{
    AddList(137, skRecipeList);
    SetText(137, 1, "0004");
    std::vector<PageListExport> handed;
    fixtures::RecordingListHandOver lists(&handed);
    screens_.environment.lists = &lists;
    TDataListView* view = Show(137);
    ASSERT_NE(view, nullptr);
    QFocusEvent focus(QEvent::FocusIn);
    QCoreApplication::sendEvent(view, &focus);
    ASSERT_FALSE(screens_.selectedListHint.isEmpty());

    fixtures::ScriptedNotifier notifier;
    // The click handlers are called directly; the recipe list is selected, yet both refuse with
    // their own notice and hand nothing over.
    P1Click(screens_);
    OutExcelClick(screens_);
    EXPECT_TRUE(handed.empty());
    ASSERT_EQ(notifier.shown.size(), 2);
    EXPECT_EQ(notifier.shown[0].text, "配方列表的数据不在记录文件中,不能打印 ！");
    EXPECT_EQ(notifier.shown[1].text, "配方列表的数据不在记录文件中,不能输出 ！");
    EXPECT_EQ(notifier.shown[1].caption, "提示");
}

} // namespace
