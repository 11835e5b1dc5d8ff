// TARVO's main window: start-up (registry key, speech, fonts, settings file, picture library), the start of the
// run mode, the window-message table through which the receive thread and the page form reach the main thread,
// and closing in its fixed order. The runtime cycle meets it through PageCycle; the record buffers and the page's
// data lists through RecordLists; the project loader through WindowProject; the link through WindowLink; the login
// and user windows and the text keyboard through LoginWindows and ScreenKeyboard; the service windows through
// ServiceWindows and SelectedPageList, and their settings through ServiceSettings. The window texts it loads itself.
#pragma once

#include "runtime/core/login_windows.h"
#include "runtime/core/page_cycle.h"
#include "runtime/core/record_lists.h"
#include "runtime/core/service_settings.h"
#include "runtime/core/service_windows.h"
#include "runtime/core/window_link.h"
#include "runtime/core/window_project.h"
#include "runtime/engine/login_state.h"
#include "runtime/engine/main_message.h"
#include "runtime/engine/screen_keyboard.h"
#include "runtime/engine/tarvo_settings.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>
#include <memory>

class QAction;
class QDateTime;
class QComboBox;
class QFrame;
class QLabel;
class QPrinter;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSlider;
class QStatusBar;
class QToolBar;
class QToolButton;
class QWidget;

namespace tarvo {

class RuntimeContext;
class TLcdDisplay;

// Colours of the window design and of TARVO.ini are 0x00BBGGRR values.
QColor FromBgr(int bgr);
int ToBgr(const QColor& colour);
// Fills the widget's background with the colour.
void SetBackground(QWidget* widget, const QColor& colour);

class TMainForm : public QMainWindow, public LoginStateView {
    Q_OBJECT
public:
    // The window of the runtime whose state is in context: it opens the context's post box for its messages while
    // it exists.
    explicit TMainForm(RuntimeContext& context, QWidget* parent = nullptr);
    ~TMainForm() override;

    RuntimeContext& context() { return context_; }
    // The runtime cycle its function keys, page refreshes, closing, volume slider and printing reach; nullptr for
    // none.
    void SetPageCycle(PageCycle* cycle) { cycle_ = cycle; }
    PageCycle* Cycle() const { return cycle_; }
    // The record buffers its closing stops and the data lists its record messages fill; nullptr for none. Its cycle
    // reaches the lists through it too.
    void SetRecordLists(RecordLists* lists) { recordLists_ = lists; }
    RecordLists* Lists() const { return recordLists_; }
    // The server link its connect button and its closing drive; nullptr for none.
    void SetLink(WindowLink* link) { link_ = link; }
    WindowLink* Link() const { return link_; }
    // The project its start, the transfer-done word and its closing load and save; nullptr for none.
    void SetProject(WindowProject* project) { project_ = project; }
    // The login and user windows its login commands open; the text keyboard its text boxes take; nullptr for none.
    void SetLoginWindows(LoginWindows* windows) { loginWindows_ = windows; }
    void SetScreenKeyboard(ScreenKeyboard* keyboard) { keyboard_ = keyboard; }
    ScreenKeyboard* Keyboard() const { return keyboard_; }
    // The service windows its commands open and the page list they print or export; nullptr for none.
    void SetServiceWindows(ServiceWindows* windows) { serviceWindows_ = windows; }
    void SetSelectedList(SelectedPageList* list) { selectedList_ = list; }
    // The other windows that show settings of TARVO.ini; nullptr for none.
    void SetServiceSettings(ServiceSettings* settings) { serviceSettings_ = settings; }

    // Handlers (plain methods, so tests drive them without waiting).
    void FormCreate();
    void FormShow();
    void Timer1Timer();
    void Timer2Timer();
    void GoToNewClick();
    void N11Click();
    void RegRunKey();
    void FileExitItemClick() { close(); }
    // The login button and menu item: log in while the button's hint is "管理员登录", else log out.
    void SpeedButton5Click();
    // "用户管理": refused while nobody is logged in, else the user window.
    void UserManageClick();
    // "语言选择" -> "Chinese" / "English": the language of the program's own windows.
    void Chinese1Click() { ApplyUiLanguage(true, true); }
    void English1Click() { ApplyUiLanguage(false, true); }
    void ApplyUiLanguage(bool chinese, bool chosen);
    // The project language (system word 8200): the tool bar's language button steps it, its drop-down items
    // 语言一..语言四 choose it; both refused while nobody is logged in.
    void LangButClick();
    void Lang1Click(int language);
    // The language menu and button follow word 8200.
    void UpdateLanguageMenu();
    // The login rule of the administrative commands: true (after its message) while nobody is logged in.
    bool RefusedWithoutLogin() const;

    // Printing and page pictures; each does nothing while no page form is shown.
    void N5Click();                  // 页面设置: the printer set-up dialog
    void N6Click();                  // 打印
    void E1Click(int tag);           // the screen under the page form: saved (tag 0) or to the clipboard (tag 1)
    void E2Click(int tag);           // the page form's own picture: saved or to the clipboard
    void SpeedButton10Click();       // 输出Excel文件
    // Administrative switches, refused while nobody is logged in.
    void S1Click();                  // 退出自动关机
    void FullShowClick();            // 满屏显示
    // The view toggles.
    void T1Click();                  // the tool bar
    void N8Click();                  // the address bar
    void N23Click();                 // the function-key panel
    void F6Click(bool fromPopupMenu);   // font optimisation, F6 and W2 together
    void RunOptionsClick();          // 系统运行选项
    // Starts the counterpart of a Windows tool ("taskmgr.exe", ...); false when there is none.
    bool StartTool(const QString& windowsName);
    void HelpClick();                // the help pages: local HTML in the program's directory
    // The volume panel: the button shows it, the slider's changes are spoken, releasing the slider hides it.
    void VolumeButtonClick();
    void VolumeAdjChange();
    void VolumeAdjMouseUp();
    // A double-click on the page area: the backdrop colour.
    void ScrollBox1DblClick();
    // Every second in run modes 1 and 2: the tool bar's date and time displays.
    void ShowToolbarClock(const QDateTime& now);

    // Dialogs, replaceable by tests. The printer set-up dialog works on Printer(); false on Cancel.
    std::function<bool(QPrinter& printer)> choosePrinter;
    // A save dialog (title, filter as "name (*.ext);;...", default suffix, proposed name); empty on Cancel.
    std::function<QString(const QString& title, const QString& filter, const QString& suffix, const QString& name)>
        chooseSaveFile;
    // The colour dialog; an invalid colour on Cancel.
    std::function<QColor(const QColor& initial)> chooseColour;
    // Whether a tool's Linux counterpart is there (an executable file); tests replace it, then call
    // UpdateToolItems.
    std::function<bool(const QString& path)> toolExists;
    void UpdateToolItems();
    QPrinter& Printer();

    // LoginStateView.
    void ShowLoggedIn() override;
    void ShowLoggedOut() override;

    // Run mode 0, every second: the three lamp buttons change picture (2 <-> 3, 5 <-> 4, 6 <-> 7).
    void BlinkPanelLamps();
    // The picture number each lamp button shows.
    int LampPicture(int button) const { return lampPictures_[button]; }
    // A click on the forced-exit screen's caption or background.
    void Label3Click();
    void MainFormMessage(MainMessage message, qintptr wParam, qintptr lParam);

    // Closing runs as a short state machine on a timer: the question; the timers and the recording stop; every
    // other window and dialog closes and the handlers that ran them return; then the settings, the run directory,
    // the data files, the wait for the receive thread and the optional power-off.
    enum class CloseState { Open, ClosingWindows, ClearingRunDirectory, WaitingForThread, PoweringOff, Done };
    CloseState closeState() const { return closeState_; }
    // Runs the next pending step at once (the timer calls it too).
    void ContinueClose();

    // A project is showing when the page panel is visible.
    bool ProjectShowing() const;
    // The page panel the full-screen page forms fill and a window page is placed over.
    QWidget* PagePanel() const;
    // The controls show the settings of the runtime context and edit them as they change.
    void ApplySettingsToControls();
    // The port boxes follow the link mode of the run options.
    void ShowLinkMode();
    // True when TARVO.ini was there to read at the start.
    bool settingsFileExisted() const { return settingsFileExisted_; }
    // True when the settings ask for the full-screen window (the original hid the task bar).
    bool fullScreenDisplay() const { return taskBarHidden_; }

    // Components that the tests drive as the operator does, and the main window's link, cycle and project sides.
    QMenu* FileMenu = nullptr;
    QAction* N11 = nullptr;              // "开机自动运行(&S)"
    QAction* S1 = nullptr;               // "退出自动关机(&E)"
    QAction* FullShow = nullptr;         // "满屏显示(&F)"
    QAction* T1 = nullptr;               // "标准按钮(&C)"
    QAction* N8 = nullptr;               // "地址栏(&A)"
    QAction* F6 = nullptr;               // "字体优化(&F)" (view menu)
    QAction* W2 = nullptr;               // "字体优化(&F)" (simulation pop-up menu)
    QAction* SoftKey = nullptr;          // "软键盘(&K)"
    QAction* PrintManage = nullptr;      // "画面打印处理(&P)"
    QAction* Chinese1 = nullptr;
    QAction* English1 = nullptr;
    QAction* N31 = nullptr;              // "管理员登录(&E)" / "管理员注销(&L)"
    QAction* UserManage = nullptr;       // "用户管理(&U)"
    QAction* Lang[4] = {};               // "语言一(&1)" .. "语言四(&4)" of the language button's drop-down
    QAction* LangA[4] = {};              // the same in the simulation window's pop-up menu
    QAction* N6 = nullptr;               // "打印(&P)" F10
    QAction* VideoItem = nullptr;        // "视频捕获(&V)" F7
    QAction* DxDiagItem = nullptr;       // "DirectX 诊断工具(&T)"
    QAction* TaskManagerItem = nullptr;  // "任务管理器(&R)"
    QAction* DeviceManagerItem = nullptr;   // "设备管理器(&M)"
    QAction* DiskManagerItem = nullptr;  // "磁盘管理(&D)"
    QAction* ControlPanelItem = nullptr; // "控制面板(&C)"

    QToolBar* ToolBar0 = nullptr;
    QToolButton* LangBut = nullptr;      // "语言一" .. "语言四"
    QToolButton* SpeedButton5 = nullptr; // "管理员登录" / "管理员注销"
    QToolButton* SpeedButton1 = nullptr; // "导出画面图像"
    QToolButton* SpeedButton2 = nullptr; // "记录缓冲区"
    QToolButton* SpeedButton4 = nullptr; // "条形码打印设置"
    QToolButton* SpeedButton6 = nullptr; // "系统运行选项"
    // The clock: year, month, day, hour, minute, second.
    TLcdDisplay* LcdDisplay4 = nullptr;
    TLcdDisplay* LcdDisplay5 = nullptr;
    TLcdDisplay* LcdDisplay6 = nullptr;
    TLcdDisplay* LcdDisplay1 = nullptr;
    TLcdDisplay* LcdDisplay2 = nullptr;
    TLcdDisplay* LcdDisplay3 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QComboBox* ComPort1 = nullptr;
    QComboBox* ComPort2 = nullptr;
    QLineEdit* TCPPort = nullptr;
    QPushButton* GoToNew = nullptr;

    QLabel* RzMarqueeStatus1 = nullptr;  // the simulation window's marquee
    // The page area: it scrolls the page when the page is larger than the room the bars leave it. The page panel,
    // the simulation window's lamp buttons and its marquee lie on its scrolled area (ScrollBox1->widget()); the
    // forced-exit screen and the volume panel lie over it and do not scroll.
    QScrollArea* ScrollBox1 = nullptr;
    QFrame* Panel1 = nullptr;
    QWidget* ScrollBox2 = nullptr;
    QLabel* Label3 = nullptr;

    QStatusBar* PStatus0 = nullptr;
    QLabel* pStatus1 = nullptr;
    QProgressBar* Gauge1 = nullptr;
    QFrame* pStatus2 = nullptr;          // the event counter's panel
    QLabel* Label2 = nullptr;
    QLabel* LAN_i0 = nullptr;

    QFrame* Panel8 = nullptr;
    QSlider* VolumeAdj = nullptr;
    bool VolumeSpeaks = false;           // the slider's Tag: set once the start is over

    // Text stores (alarm texts, language 3 and 4 texts, memo texts).
    QStringList AlarmString;
    QStringList Language3;
    QStringList Language4;
    QStringList Memo1;
    // Placeholder for a missing library picture.
    QImage Image2;

    // Timers of the window. Timer1 and Timer2 are driven here; the others are created with their intervals and
    // connected and started by the units that own their handlers.
    QTimer Timer1;          // 50 ms, once: start of the run mode
    QTimer Timer2;          // 1,500 ms, once: repaint of the tool bar
    QTimer Timer3;          // 1 s: clock (runtime cycle)
    QTimer Timer500ms;      // 500 ms: send queue and link watchdogs (link client)
    QTimer Timer100ms;      // 100 ms, disabled: runtime cycle
    QTimer ExtendSendDly;   // 2,000 ms, disabled: recipe settings after a load

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The main window's own controls that only it and its link, cycle and project sides use.
    QMenu* EditMenu = nullptr;
    QMenu* ViewMenu = nullptr;
    QMenu* ToolsMenu = nullptr;
    QMenu* HelpMenu = nullptr;
    QMenu* ManageMenu = nullptr;
    QAction* ConnectItem = nullptr;      // "连接(&L)" F5
    QAction* CloseItem = nullptr;        // "关闭(&C)"
    QAction* FileExitItem = nullptr;     // "退出(&X)"
    QAction* N23 = nullptr;              // "辅助按键(&K)"
    QAction* N2 = nullptr;               // "最近发生事件(&R)" F6
    QAction* N5 = nullptr;               // "页面设置(&U)" F9
    QAction* ExportA = nullptr;          // "导出画面方案A(&E)" Ctrl+E
    QAction* ExportB = nullptr;          // "导出画面方案B(&O)" Ctrl+O
    QAction* CopyA = nullptr;            // "复制方案A(&C)" Ctrl+C
    QAction* CopyB = nullptr;            // "复制方案B(&P)" Alt+C
    QAction* AnnalBufferItem = nullptr;  // "记录缓冲区(&A)" F8
    QAction* XlsMdbItem = nullptr;       // "用户SQL数据处理(&S)"
    QAction* TscItem = nullptr;          // "条形码打印设置(&B)"
    QAction* RunOptionsItem = nullptr;   // "系统运行选项(&O)" F3
    QAction* RunMemoItem = nullptr;      // "运行备忘录(&M)" F4
    QAction* ExtractItem = nullptr;      // "源文件提取(&S)..."
    QAction* HelpItem = nullptr;         // "帮助主题(&H)" F1
    QAction* ContactItem = nullptr;      // "联络我们(&L)"
    QAction* HomePageItem = nullptr;     // "公司主页(&I)"
    QAction* AboutItem = nullptr;        // "关于TARVO (&A)..." F2
    QMenu* PopupMenu1 = nullptr;         // the simulation window's menu behind the lamp buttons
    QToolButton* UserButton = nullptr;   // "用户管理"
    QToolButton* ExitButton = nullptr;   // "退出"
    QToolButton* SpeedButton3 = nullptr; // "用户SQL数据处理"
    QToolButton* SpeedButton7 = nullptr; // "运行备忘录"
    QToolButton* SpeedButton8 = nullptr; // "打印"
    QToolButton* SpeedButton9 = nullptr; // "语音音量设置"
    QToolButton* SpeedButton10 = nullptr;   // "输出Excel文件"
    QToolButton* RzMenuButton[3] = {};  // the simulation window's lamp buttons
    QLabel* LAN_i1 = nullptr;
    friend class MainFormLink;
    friend class MainFormCycle;
    friend class MainFormProjectHost;

private:
    void BuildComponents();
    // The scrolled page area reaches at least to the page panel's far corner while the panel shows.
    void PageAreaFollowsPage();
    void BuildMenus();
    void BuildToolBar();
    void BuildPopupMenu();
    void EditSettingsByControls();
    // The settings the main window's controls show take the values they show.
    void TakeSettingsFromControls();
    // The project language's name on the language button ("语言一" .. "语言四", in English "Language 1" ..).
    QString LanguageName(int language) const;
    void ConnectCommands();
    // The page form shown, or nullptr.
    QWidget* PageFormWidget() const;
    // Saves a page picture through the save dialog or puts it on the clipboard.
    void DeliverPicture(const QImage& picture, int tag);
    void FormClose();
    // Closes (or hides) every other visible top-level window; true when none was open and no dialog's event loop
    // is still running.
    bool CloseOtherWindows();
    // The page form freed, the link shut, TARVO.ini written and the run directory emptied.
    void ReleaseAndSave();
    void FinishClose();

    RuntimeContext& context_;
    PageCycle* cycle_ = nullptr;
    RecordLists* recordLists_ = nullptr;
    WindowLink* link_ = nullptr;
    WindowProject* project_ = nullptr;
    LoginWindows* loginWindows_ = nullptr;
    ScreenKeyboard* keyboard_ = nullptr;
    ServiceWindows* serviceWindows_ = nullptr;
    SelectedPageList* selectedList_ = nullptr;
    ServiceSettings* serviceSettings_ = nullptr;
    bool settingsFileExisted_ = false;
    bool drawingSettings_ = false;
    // The project language the language button names.
    int shownLanguage_ = 0;
    bool taskBarHidden_ = false;
    bool shownOnce_ = false;
    bool autorunOn_ = false;
    bool uiChinese_ = true;
    bool loggedInShown_ = false;
    int lampPictures_[3] = {2, 5, 6};   // the language the windows show: the built-in texts are Chinese
    CloseState closeState_ = CloseState::Open;
    std::unique_ptr<QPrinter> printer_;
    QTimer closeTimer_;
    QElapsedTimer closeWatch_;   // since the windows were asked to close
    QElapsedTimer settleWatch_;  // since the run directory was emptied
    int waitTicks_ = 0;
};

} // namespace tarvo
