// A page that goes away while one of its boxes or dialogs is up: a box runs an event loop of its own, in which a
// page switch from the controller, or the closing of the page form, frees the form and every object on it. Whatever
// the box was opened for must then neither crash nor write.
#include "runtime/engine/project_header.h"
#include "runtime/engine/runtime_context.h"
#include "protocol/screen_object.h"
#include "runtime/screens/clock_input_form.h"
#include "runtime/screens/data_lists.h"
#include "runtime/screens/down_list_form.h"
#include "runtime/screens/memo_object.h"
#include "runtime/screens/numeric_key_form.h"
#include "runtime/screens/object_image.h"
#include "runtime/screens/page_form.h"
#include "runtime/screens/page_input.h"
#include "runtime/screens/screen_context.h"
#include "runtime/screens/text_key_form.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/recording_screen_environment.h"
#include "tests/fixtures/scripted_notifier.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace tarvo;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The memo object is looked up by "NewMemo" plus its slot. The list view is looked up by "MyList"
// plus its offset from kFirstListSlot.
constexpr int kMemoSlot = 140;
constexpr int kListSlot = 138;

// The table's rows reach the fixture through a reference to it, so its members are public.
class PageTeardownTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // The run directory is created inside temporary locations, so that the memo file BW_4.Txt
        // can be written and checked there.
        runtime_.state.RunDirectory = locations_.path(QStringLiteral("run"));
        QDir().mkpath(runtime_.state.RunDirectory);
        runtime_.state.RunMode = 1;
        runtime_.state.UserLevel = 1;
        screens_.environment.link = &link_;
        screens_.dialogs.numericKey = &keypad_;
        screens_.dialogs.textKey = &textKey_;
        screens_.dialogs.downList = &downList_;
        screens_.dialogs.clockInput = &clockInput_;
    }
    void TearDown() override
    {
        // The next page is freed first. After PageGoesAway, form_ no longer owns the first page,
        // so resetting it then frees nothing.
        next_.reset();
        form_.reset();
    }

    // A fresh page model with nothing on it, and the register and bit images cleared.
    void NewPage()
    {
        // Registers and relays are cleared here too, and PageGoesAway calls this for a page
        // switch.
        runtime_.registers.clear();
        runtime_.relays.clear();
        runtime_.header = ProjectHeader();
        PageModel& m = runtime_.pageModel;
        // Every form shares runtime_.pageModel, so resetting it in place also changes what a page
        // that is still alive sees in its slots.
        m = PageModel();
        m.Header.WindowFlag.Assign("N");
        m.Header.PageColor.Assign("16777215");
    }
    ScreenObject& Add(int slot, int kind)
    {
        ScreenObject& o = runtime_.pageModel.Objects[static_cast<std::size_t>(slot)];
        o = ScreenObject();
        o.Kind = static_cast<std::uint8_t>(kind);
        o.Left = 10;
        o.Top = 10;
        o.Width = 150;
        o.Height = 60;
        o.Address = 100;
        o.Color1 = 0xFFFFFF;
        return o;
    }
    void Show()
    {
        form_ = std::make_unique<TOPDisplay>(screens_, runtime_.pageModel, nullptr);
        form_->SetRefreshEnabled(false);
        form_->Timer1Timer();   // a memo loads its file on the first tick
        // shown_ becomes null once Qt frees the form, which is how the test knows the page was
        // really freed.
        shown_ = form_.get();
    }
    // The page goes away as the runtime cycle and the window-page host let it go: released, freed once an event
    // loop turns. A page switch then builds the next page, with another object in the slots of this one.
    void PageGoesAway(bool nextPage)
    {
        awayRan_ = true;
        // The form is released and ownership is dropped, so only the event loop frees it. This is
        // why the test later flushes DeferredDelete.
        form_->Release();
        (void)form_.release();
        if (!nextPage)
            return;
        NewPage();
        // Every slot the cases use now holds a text object, so anything still addressing the old
        // slots finds a different kind of object there.
        for (int slot : {3, 4, 5, 6, 7, kMemoSlot})
            Add(slot, skText);
        next_ = std::make_unique<TOPDisplay>(screens_, runtime_.pageModel, nullptr);
        next_->SetRefreshEnabled(false);
    }

    // This must be called while form_ still owns the page, because after PageGoesAway form_ is
    // null.
    TMemoBox* Memo() const { return form_->findChild<TMemoBox*>("NewMemo" + QString::number(kMemoSlot)); }
    QString RunFile(const QString& name) const { return runtime_.state.RunDirectory + '/' + name; }
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        // A file that is missing or can't be read gives an empty byte array.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        // ASSERT can be used here because the helper returns void; if the open fails, the helper
        // stops the current test without writing.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    static void Focus(QWidget* w)
    {
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        // The focus event is delivered at once with sendEvent, before the next step of the case
        // runs.
        QCoreApplication::sendEvent(w, &in);
    }
    void Press(int slot) { QTest::mousePress(form_->Image(slot), Qt::LeftButton, {}, QPoint(5, 5)); }
    // Runs first while the dialog shown next is up, then closes it the way that would write, one event-loop turn
    // later.
    static void WhileDialogUp(std::function<void()> away, std::function<void()> close)
    {
        // away runs at the first turn of the dialog's loop. close is queued one more turn later,
        // so it acts on a dialog that is still up with its page already gone.
        QTimer::singleShot(0, [away, close] {
            away();
            QTimer::singleShot(0, close);
        });
    }
    // Types the digits afresh and presses "确定".
    void ConfirmOnKeypad(const char* digits)
    {
        // Button11Click comes first, so that the digits replace whatever an earlier attempt left
        // in the keypad.
        keypad_.Button11Click();
        for (const char* c = digits; *c; ++c)
            keypad_.Button7Click(QChar::fromLatin1(*c));
        keypad_.Button8Click();
    }
    void CloseKeypad()
    {
        if (keypad_.isVisible())
            keypad_.Button14Click();
    }
    void ClickKey(const char* name) { textKey_.findChild<QPushButton*>(QString::fromLatin1(name))->click(); }

    RuntimeContext runtime_;
    ScreenContext screens_{runtime_};
    fixtures::TemporaryLocations locations_;
    fixtures::ScriptedNotifier boxes_;
    TNumericKeyFrm keypad_{runtime_};
    TTextKeyFrm textKey_{runtime_};
    TDownListFrm downList_;
    TClockInputFrm clockInput_;
    std::unique_ptr<TOPDisplay> form_;
    std::unique_ptr<TOPDisplay> next_;
    QPointer<TOPDisplay> shown_;
    std::vector<Bytes> sent_;
    fixtures::RecordingPageLink link_{&sent_};
    fixtures::RecordingListHandOver lists_;
    // This is set inside away, to prove that the box or dialog was really up when the page went.
    bool awayRan_ = false;
};

// Each row builds its page, then opens its box or dialog by the operator's action and arranges for away() to run
// while it is up; a dialog is then closed the way that writes. The page goes away by a switch to another page and
// by its form closing.
TEST_F(PageTeardownTest, PageGoingAwayUnderABoxOrDialogNeitherCrashesNorWrites)
{
    struct Case {
        const char* name;
        std::function<void(PageTeardownTest&)> build;
        std::function<void(PageTeardownTest&, std::function<void()> away)> act;
    };
    auto memo = [](PageTeardownTest& t) {
        ScreenObject& o = t.Add(kMemoSlot, skMemo);
        o.Word1 = 4;
        o.Flag1 = 1;
        // Word1 = 4 makes the memo use BW_4.Txt. The file starts as "old", and after every run it
        // must still decode to "old".
        Write(t.RunFile("BW_4.Txt"), EncodeMemoUtf16(QStringLiteral("old")));
    };
    auto numeric = [](PageTeardownTest& t) {
        ScreenObject& o = t.Add(3, skRegister);
        o.Flag1 = 1;
        o.Param1 = 9999;
    };
    auto menuCommand = [](PageTeardownTest& t, const char* item) {
        // The memo has focus before its context menu's action is triggered.
        Focus(t.Memo());
        t.form_->findChild<QMenu*>("PopupMenu2")->findChild<QAction*>(QString::fromLatin1(item))->trigger();
    };
    const Case cases[] = {
        {"memo refusal box", memo,
         [](PageTeardownTest& t, std::function<void()> away) {
             // A user level of -1 makes the keypress on the memo meet the administrator refusal
             // box, and away runs under that box.
             t.runtime_.state.UserLevel = -1;
             TMemoBox* box = t.Memo();
             Focus(box);
             t.boxes_.whileNextBoxIsUp(away);
             QTest::keyClick(box, Qt::Key_X);
             // Posted events are flushed so that the refusal, and away under its box, have run
             // before the text is checked.
             QCoreApplication::sendPostedEvents();
             ASSERT_TRUE(t.boxes_.sawText(QStringLiteral("管理员未成功登录,不能修改 ！")));
         }},
        {"memo load-file dialog", memo,
         [menuCommand](PageTeardownTest& t, std::function<void()> away) {
             const QString file = t.locations_.path(QStringLiteral("in.txt"));
             Write(file, "loaded");
             // The file dialog is replaced by a hook that runs away in a modal loop and then
             // returns a path, as if one had been chosen. The memo must not take "loaded" in.
             t.screens_.memoFileDialog = [away, file](bool) {
                 fixtures::RunAsModal(away);
                 return file;
             };
             menuCommand(t, "L1");
         }},
        {"memo export-file dialog", memo,
         [menuCommand](PageTeardownTest& t, std::function<void()> away) {
             const QString file = t.locations_.path(QStringLiteral("out.txt"));
             t.screens_.memoFileDialog = [away, file](bool) {
                 fixtures::RunAsModal(away);
                 return file;
             };
             menuCommand(t, "N4");
             // Exporting after the page has gone must not create the chosen file.
             EXPECT_FALSE(QFile::exists(file));
         }},
        {"refusal box of a numeric object",
         [](PageTeardownTest& t) {
             ScreenObject& o = t.Add(3, skRegister);
             o.Flag1 = 1;
             o.Word3 = 0x2;
             o.Word2 = 3;   // level 3 required
         },
         [](PageTeardownTest& t, std::function<void()> away) {
             t.boxes_.whileNextBoxIsUp(away);
             t.Press(3);
             ASSERT_TRUE(t.boxes_.sawText(QStringLiteral("操作权限不够,不能修改 ！")));
         }},
        {"numeric keypad", numeric,
         [](PageTeardownTest& t, std::function<void()> away) {
             WhileDialogUp(away, [&t] {
                 t.ConfirmOnKeypad("42");
                 t.CloseKeypad();
             });
             t.Press(3);
         }},
        {"range box over the keypad", numeric,
         [](PageTeardownTest& t, std::function<void()> away) {
             QTimer::singleShot(0, [&t, away] {
                 // The box watcher is armed inside the keypad's loop. 70000 is refused with a
                 // range box and the page goes away under it, then "42" is confirmed and the
                 // keypad is closed.
                 t.boxes_.whileNextBoxIsUp(away);
                 t.ConfirmOnKeypad("70000");   // out of range: the box, and the page goes away under it
                 t.ConfirmOnKeypad("42");
                 t.CloseKeypad();
             });
             t.Press(3);
             ASSERT_TRUE(t.boxes_.sawText(QStringLiteral("输入不在范围内 ！")));
         }},
        {"drop-down list",
         [](PageTeardownTest& t) {
             ScreenObject& o = t.Add(7, skDropDownBox);
             o.AreaFormat = 3;
             o.Word3 = 2;
             o.Param2 = 60;
         },
         [](PageTeardownTest& t, std::function<void()> away) {
             // Picking entry 1 closes the list. By then the drop-down object is gone or replaced.
             WhileDialogUp(away, [&t] { t.downList_.ListBox1Click(1); });
             t.Press(7);
         }},
        {"text keyboard",
         [](PageTeardownTest& t) {
             ScreenObject& o = t.Add(4, skChText);
             o.Flag1 = 1;
             o.AreaFormat = 4;
             o.Word3 = 3 << 2;
         },
         [](PageTeardownTest& t, std::function<void()> away) {
             WhileDialogUp(away, [&t] {
                 t.ClickKey("Button15");
                 t.ClickKey("BitBtnOK");
                 // If OK leaves the keyboard up, it is cancelled so that its loop ends.
                 if (t.textKey_.isVisible())
                     t.ClickKey("BitBtnNO");
             });
             t.Press(4);
         }},
        {"date dialog",
         [](PageTeardownTest& t) { t.Add(5, skDate).Flag1 = 1; },
         [](PageTeardownTest& t, std::function<void()> away) {
             WhileDialogUp(away, [&t] { t.clockInput_.BitBtnNOClick(); });
             t.Press(5);
         }},
        {"database window of a list",
         [](PageTeardownTest& t) { t.Add(kListSlot, skAlarmHistoryList); },
         [](PageTeardownTest& t, std::function<void()> away) {
             // The database window hook runs away in a modal loop. Lists reach the page only for
             // this case, through screens_.environment.lists.
             t.lists_.whileDatabaseWindowUp = [away] { fixtures::RunAsModal(away); };
             t.screens_.environment.lists = &t.lists_;
             // A missing list view fails the case before the menu is used.
             auto* list = t.form_->findChild<TDataListView*>("MyList" + QString::number(kListSlot - kFirstListSlot));
             ASSERT_NE(list, nullptr);
             Focus(list);
             t.form_->findChild<QMenu*>("PopupMenu1")->findChild<QAction*>("W2")->trigger();
         }},
        {"refusal box of a list's export",
         [](PageTeardownTest& t) { t.Add(kListSlot, skRecipeList); },
         [](PageTeardownTest& t, std::function<void()> away) {
             auto* list = t.form_->findChild<TDataListView*>("MyList" + QString::number(kListSlot - kFirstListSlot));
             ASSERT_NE(list, nullptr);
             Focus(list);
             t.boxes_.whileNextBoxIsUp(away);
             t.form_->findChild<QMenu*>("PopupMenu1")->findChild<QAction*>("OutExcel")->trigger();
             // The recipe list's export is refused with this box, and the page goes away while the
             // box is up.
             ASSERT_TRUE(t.boxes_.sawText(QStringLiteral("配方列表的数据不在记录文件中,不能输出 ！")));
         }},
    };
    for (const Case& c : cases) {
        // Each case runs twice: once with a switch to a new page whose slots hold text objects,
        // and once with the form just closed.
        for (const bool nextPage : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (nextPage ? ", page switch" : ", page form closed"));
            NewPage();
            // The level is set back to 1 here, because the memo refusal case lowers it to -1.
            runtime_.state.UserLevel = 1;
            c.build(*this);
            Show();
            // Boxes and frames are cleared after Show, so the checks below see only what the
            // case's action produced.
            boxes_.shown.clear();
            sent_.clear();
            awayRan_ = false;
            c.act(*this, [this, nextPage] { PageGoesAway(nextPage); });
            // Deferred deletes are flushed, which frees the released form and makes shown_ null.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(awayRan_);
            EXPECT_TRUE(shown_.isNull()) << "the page was not freed while its box was up";
            EXPECT_TRUE(sent_.empty());
            // Areas 0 to 3, addresses 100 to 102, cover every word that the cases' objects could
            // write.
            for (int area = 0; area < 4; ++area)
                for (int address = 100; address < 103; ++address)
                    EXPECT_EQ(runtime_.registers.get(area, address), 0) << area << "/" << address;
            // Only the memo cases create BW_4.Txt; for them its contents must be unchanged.
            if (QFile::exists(RunFile("BW_4.Txt"))) {
                EXPECT_EQ(DecodeMemoFile(Read(RunFile("BW_4.Txt"))), QStringLiteral("old"));
            }
            // The switched-to page is freed before the next run resets the shared model.
            next_.reset();
        }
    }
}

} // namespace
