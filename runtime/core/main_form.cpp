/*
 * The runtime's main window. Construction builds widgets, menus and tool bars, ties controls to
 * settings and opens the main message channel. FormCreate reads the registry, the first show
 * (FormShow) prepares directories and reads settings, and single-shot Timer1 then starts the run
 * mode. ApplySettingsToControls draws settings into controls and TakeSettingsFromControls writes
 * every control change back. Closing is a state machine in ContinueClose, stepped by closeTimer_:
 * close other windows, release and save, let the run directory settle, wait for the receive
 * thread, optionally power off, finish.
 */
#include "runtime/core/main_form.h"

#include "platform/core/autorun.h"
#include "platform/media/fonts.h"
#include "platform/core/locations.h"
#include "platform/media/notifier.h"
#include "platform/media/power_off.h"
#include "platform/media/program_starter.h"
#include "platform/core/registry.h"
#include "platform/media/speech.h"
#include "platform/window/window_placement.h"
#include "runtime/core/lcd_display.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/shared_routines.h"
#include "runtime/core/ui_texts.h"
#include "runtime/engine/use_data.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QStatusBar>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QScopedValueRollback>
#include <QWindow>

namespace tarvo {
namespace {

Q_LOGGING_CATEGORY(lcMain, "tarvo.main")

const QString kCaption = QStringLiteral("TARVO");
// kLogIn also labels SpeedButton5 and N31 before any language is applied.
const QString kLogIn = QStringLiteral("管理员登录");
const QString kLogOut = QStringLiteral("管理员注销");
// The texts the window sets itself while it runs, in the language its windows show.
const QString kLogInEnglish = QStringLiteral("Log in");
const QString kLogOutEnglish = QStringLiteral("Log out");
const QString kLanguageNamesEnglish[4] = {QStringLiteral("Language 1"), QStringLiteral("Language 2"),
                                          QStringLiteral("Language 3"), QStringLiteral("Language 4")};
const QString kLanguageNames[4] = {QStringLiteral("语言一"), QStringLiteral("语言二"), QStringLiteral("语言三"),
                                   QStringLiteral("语言四")};

// Panel1 starts at this size, and FormCreate sizes the window from it.
constexpr int kPanelWidth = 1030;    // the page panel at design: client area 1037 x 472
constexpr int kPanelHeight = 465;
// Minimum time from emptying the run directory to the next close step; ReleaseAndSave starts the
// measurement.
constexpr int kClearSettleMs = 368;
// Poll interval while the close waits for the receive thread; five polls make one 500 ms blink of
// the caption.
constexpr int kThreadPollMs = 100;
// Closing first closes every other window and dialog and waits, a few milliseconds at a time, until the handlers
// that ran them have returned; a window that outlasts the limit does not hold the end up.
constexpr int kWindowPollMs = 10;
constexpr int kWindowsCloseLimitMs = 1000;
// Delay between entering PoweringOff and the power-off call.
constexpr int kPowerOffDelayMs = 2000;

// The lamp pictures 2..7 of the simulation window's buttons: green, yellow and red, each lit or dim.
QIcon LampIcon(int picture)
{
    static const QColor lit[3] = {QColor(0, 230, 0), QColor(255, 220, 0), QColor(255, 40, 40)};
    // Pictures 2 and 3 are green, 4 and 5 yellow, 6 and 7 red; 2, 5 and 6 are lit. Each pair thus
    // has one lit and one dim picture, which BlinkPanelLamps swaps. Pictures 0 and 1 give dim
    // green.
    const int colour = picture <= 3 ? 0 : picture <= 5 ? 1 : 2;
    const bool on = picture == 2 || picture == 5 || picture == 6;
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::black);
    p.setBrush(on ? lit[colour] : lit[colour].darker(300));
    p.drawEllipse(1, 1, 14, 14);
    return QIcon(pixmap);
}

} // namespace

// The int holds red in the low byte and blue in the high byte. Example: 14215660 = 0xD8E9EC gives
// red 236, green 233, blue 216.
QColor FromBgr(int bgr) { return QColor(bgr & 0xff, (bgr >> 8) & 0xff, (bgr >> 16) & 0xff); }

// Inverse of FromBgr; alpha is dropped.
int ToBgr(const QColor& colour) { return colour.red() | colour.green() << 8 | colour.blue() << 16; }

void SetBackground(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    // Without autoFillBackground a plain widget does not paint the Window role, and the colour
    // would not show.
    w->setAutoFillBackground(true);
}

TMainForm::TMainForm(RuntimeContext& context, QWidget* parent) : QMainWindow(parent), context_(context)
{
    setObjectName(QStringLiteral("MainForm"));
    BuildComponents();
    BuildMenus();
    BuildToolBar();
    BuildPopupMenu();
    ConnectCommands();
    EditSettingsByControls();

    // Timer1 fires once, 50 ms after FormShow starts it, and starts the run mode. Timer2 repaints
    // the tool bar once, 1.5 s after construction. The other timers only get their intervals here;
    // FormClose stops them all.
    Timer1.setInterval(50);
    Timer1.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
    Timer2.setInterval(1500);
    connect(&Timer2, &QTimer::timeout, this, &TMainForm::Timer2Timer);
    Timer3.setInterval(1000);
    Timer500ms.setInterval(500);
    Timer100ms.setInterval(100);
    ExtendSendDly.setInterval(2000);
    closeTimer_.setSingleShot(true);
    connect(&closeTimer_, &QTimer::timeout, this, &TMainForm::ContinueClose);

    // Messages posted to the window arrive at MainFormMessage. The destructor closes the channel,
    // so none reaches a destroyed window.
    context_.mainMessages.Open(this, [this](MainMessage message, qintptr wParam, qintptr lParam) {
        MainFormMessage(message, wParam, lParam);
    });
    // FormCreate needs the built widgets (Panel1's size and N11), so it runs after the Build
    // calls.
    FormCreate();
    Timer2.start();
}

TMainForm::~TMainForm()
{
    context_.mainMessages.Close(this);
    // FormDestroy: the library pictures go with the window that loaded them.
    context_.pictures.clear();
}

void TMainForm::BuildComponents()
{
    // The same colour the tool bar clock uses for its background and unlit segments.
    SetBackground(this, FromBgr(14215660));
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(14);
    setFont(f);

    ToolBar0 = new QToolBar(this);
    ToolBar0->setObjectName(QStringLiteral("ToolBar0"));
    ToolBar0->setFixedHeight(35);
    ToolBar0->setMovable(false);
    ToolBar0->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    addToolBar(Qt::TopToolBarArea, ToolBar0);
    // Both tool bars, the status bar and the menus stay hidden until Timer1Timer starts run mode 1
    // or 2.
    ToolBar0->hide();

    addToolBarBreak();
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setFixedHeight(25);
    ToolBar1->setMovable(false);
    auto* hostLabel = new QLabel(QStringLiteral(" IP地址(&D)"), ToolBar1);
    ToolBar1->addWidget(hostLabel);
    ComboBox1 = new QComboBox(ToolBar1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    // FormShow replaces this with the host from the settings file.
    ComboBox1->setEditText(QStringLiteral("Localhost"));
    ComboBox1->setMinimumWidth(160);
    hostLabel->setBuddy(ComboBox1);
    ToolBar1->addWidget(ComboBox1);
    // COM1 to COM8: the combo index is what the settings store, so index 0 means COM1.
    QStringList ports;
    for (int i = 1; i <= 8; ++i)
        ports << QStringLiteral("COM%1").arg(i);
    ComPort1 = new QComboBox(ToolBar1);
    ComPort1->setObjectName(QStringLiteral("ComPort1"));
    ComPort1->addItems(ports);
    ComPort1->setToolTip(QStringLiteral("设置Link1通信端口"));
    ToolBar1->addWidget(ComPort1);
    ComPort2 = new QComboBox(ToolBar1);
    ComPort2->setObjectName(QStringLiteral("ComPort2"));
    ComPort2->addItems(ports);
    ComPort2->setToolTip(QStringLiteral("设置Link2通信端口"));
    ToolBar1->addWidget(ComPort2);
    TCPPort = new QLineEdit(QStringLiteral("50000"), ToolBar1);
    TCPPort->setObjectName(QStringLiteral("TCPPort"));
    TCPPort->setToolTip(QStringLiteral("转发端口号"));
    TCPPort->setMaxLength(5);
    TCPPort->setFixedWidth(60);
    // Enabled only in remote link mode, by ShowLinkMode.
    TCPPort->setEnabled(false);
    ToolBar1->addWidget(TCPPort);
    GoToNew = new QPushButton(QStringLiteral("连接"), ToolBar1);
    GoToNew->setObjectName(QStringLiteral("GoToNew"));
    connect(GoToNew, &QPushButton::clicked, this, &TMainForm::GoToNewClick);
    ToolBar1->addWidget(GoToNew);
    addToolBar(Qt::TopToolBarArea, ToolBar1);
    ToolBar1->hide();

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    // The scrolled area fills the room it is given and grows to the page panel's extent (PageAreaFollowsPage), so
    // scroll bars show exactly when the page does not fit. Its background is the page area's: it takes
    // ScrollBox1's palette.
    auto* pageArea = new QWidget;
    pageArea->setObjectName(QStringLiteral("ScrollBox1Area"));
    ScrollBox1->setWidget(pageArea);
    ScrollBox1->setWidgetResizable(true);
    SetBackground(ScrollBox1, FromBgr(9079434));
    // The filter catches double clicks and, in simulation, drags on the page area.
    pageArea->installEventFilter(this);
    setCentralWidget(ScrollBox1);

    Panel1 = new QFrame(pageArea);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, kPanelWidth, kPanelHeight);
    SetBackground(Panel1, QColor(0, 128, 128));
    auto* wait = new QLabel(QStringLiteral(" Please Wait..."), Panel1);
    wait->setAlignment(Qt::AlignCenter);
    wait->setGeometry(0, 0, kPanelWidth, kPanelHeight);
    // The filter keeps the page area's minimum size in step with Panel1's geometry and visibility.
    Panel1->installEventFilter(this);

    // The simulation window's lamp buttons and marquee, shown only in run mode 0.
    for (int i = 0; i < 3; ++i) {
        RzMenuButton[i] = new QToolButton(pageArea);
        RzMenuButton[i]->setObjectName(QStringLiteral("RzMenuButton%1").arg(i + 1));
        RzMenuButton[i]->setAutoRaise(true);
        RzMenuButton[i]->setIconSize(QSize(16, 16));
        RzMenuButton[i]->setFixedSize(22, 22);
        RzMenuButton[i]->setIcon(LampIcon(lampPictures_[i]));
        RzMenuButton[i]->hide();
    }
    RzMarqueeStatus1 = new QLabel(pageArea);
    RzMarqueeStatus1->setObjectName(QStringLiteral("RzMarqueeStatus1"));
    RzMarqueeStatus1->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    RzMarqueeStatus1->hide();

    // ScrollBox2 is the forced-exit screen, laid over ScrollBox1 while closing waits for the
    // receive thread. A press on it or on Label3 offers a forced exit.
    ScrollBox2 = new QWidget(ScrollBox1);
    ScrollBox2->setObjectName(QStringLiteral("ScrollBox2"));
    ScrollBox2->setToolTip(QStringLiteral("双击强制退出程序"));
    ScrollBox2->setAttribute(Qt::WA_StyledBackground, true);
    ScrollBox2->setStyleSheet(QStringLiteral(
        "#ScrollBox2 { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #0000ff, stop:1 #000000); }"));
    ScrollBox2->installEventFilter(this);
    Label3 = new QLabel(QStringLiteral(" Please Wait..."), ScrollBox2);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setToolTip(QStringLiteral("双击强制退出程序"));
    QFont big = Label3->font();
    big.setPixelSize(32);
    Label3->setFont(big);
    Label3->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    Label3->installEventFilter(this);
    ScrollBox2->hide();

    PStatus0 = new QStatusBar(this);
    PStatus0->setObjectName(QStringLiteral("PStatus0"));
    pStatus1 = new QLabel(QStringLiteral("  就绪"), PStatus0);
    pStatus1->setObjectName(QStringLiteral("pStatus1"));
    PStatus0->addWidget(pStatus1, 1);
    Gauge1 = new QProgressBar(PStatus0);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setRange(0, 100);
    Gauge1->setValue(0);
    Gauge1->setFixedWidth(160);
    PStatus0->addPermanentWidget(Gauge1);
    // The event counter: the panel takes the alarm colours, the label on it the text; a click on either shows the
    // recent events.
    pStatus2 = new QFrame(PStatus0);
    pStatus2->setObjectName(QStringLiteral("pStatus2"));
    pStatus2->setAutoFillBackground(true);
    auto* counterLayout = new QHBoxLayout(pStatus2);
    counterLayout->setContentsMargins(4, 0, 4, 0);
    Label2 = new QLabel(QStringLiteral("0"), pStatus2);
    Label2->setObjectName(QStringLiteral("Label2"));
    counterLayout->addWidget(Label2);
    PStatus0->addPermanentWidget(pStatus2);
    LAN_i0 = new QLabel(PStatus0);
    LAN_i1 = new QLabel(PStatus0);
    LAN_i0->setObjectName(QStringLiteral("LAN_i0"));
    LAN_i1->setObjectName(QStringLiteral("LAN_i1"));
    // Fixed sizes: the link icon blinks by changing its picture, which must not lay out the status bar.
    LAN_i0->setFixedSize(16, 16);
    LAN_i1->setFixedSize(16, 16);
    PStatus0->addPermanentWidget(LAN_i0);
    PStatus0->addPermanentWidget(LAN_i1);
    setStatusBar(PStatus0);
    PStatus0->hide();

    Panel8 = new QFrame(ScrollBox1);
    Panel8->setObjectName(QStringLiteral("Panel8"));
    Panel8->setFrameShape(QFrame::Panel);
    // Panel8 takes the window colour as it is at build time, not later changes.
    SetBackground(Panel8, palette().color(QPalette::Window));
    auto* volumeLabel = new QLabel(QStringLiteral("语音音量设置"), Panel8);
    volumeLabel->setGeometry(8, 4, 120, 20);
    VolumeAdj = new QSlider(Qt::Horizontal, Panel8);
    VolumeAdj->setObjectName(QStringLiteral("VolumeAdj"));
    VolumeAdj->setRange(0, 10);
    VolumeAdj->setGeometry(8, 26, 180, 24);
    Panel8->setGeometry(0, 0, 200, 56);
    Panel8->hide();
}

void TMainForm::BuildMenus()
{
    // The default empty key sequence leaves an item without a shortcut.
    const auto item = [](QMenu* menu, const QString& name, const QString& text, const QKeySequence& key = {}) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        a->setShortcut(key);
        return a;
    };
    const auto checkable = [&item](QMenu* menu, const QString& name, const QString& text, bool checked) {
        QAction* a = item(menu, name, text);
        a->setCheckable(true);
        a->setChecked(checked);
        return a;
    };
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    FileMenu = bar->addMenu(QStringLiteral("文件(&F)"));
    EditMenu = bar->addMenu(QStringLiteral("编辑(&E)"));
    ManageMenu = bar->addMenu(QStringLiteral("管理(&M)"));
    ViewMenu = bar->addMenu(QStringLiteral("查看(&V)"));
    ToolsMenu = bar->addMenu(QStringLiteral("工具(&T)"));
    HelpMenu = bar->addMenu(QStringLiteral("帮助(&H)"));
    FileMenu->setObjectName(QStringLiteral("FileMenu"));
    EditMenu->setObjectName(QStringLiteral("EditMenu"));
    ManageMenu->setObjectName(QStringLiteral("ManageMenu"));
    ViewMenu->setObjectName(QStringLiteral("ViewMenu"));
    ToolsMenu->setObjectName(QStringLiteral("ToolsMenu"));
    HelpMenu->setObjectName(QStringLiteral("HelpMenu"));

    ConnectItem = item(FileMenu, QStringLiteral("ConnectItem"), QStringLiteral("连接(&L)"), Qt::Key_F5);
    N2 = item(FileMenu, QStringLiteral("N2"), QStringLiteral("最近发生事件(&R)"), Qt::Key_F6);
    FileMenu->addSeparator();
    N5 = item(FileMenu, QStringLiteral("N5"), QStringLiteral("页面设置(&U)"), Qt::Key_F9);
    N6 = item(FileMenu, QStringLiteral("N6"), QStringLiteral("打印(&P)"), Qt::Key_F10);
    FileMenu->addSeparator();
    ExportA = item(FileMenu, QStringLiteral("ExportA"), QStringLiteral("导出画面方案A(&E)"), Qt::CTRL | Qt::Key_E);
    ExportB = item(FileMenu, QStringLiteral("ExportB"), QStringLiteral("导出画面方案B(&O)"), Qt::CTRL | Qt::Key_O);
    FileMenu->addSeparator();
    CloseItem = item(FileMenu, QStringLiteral("CloseItem"), QStringLiteral("关闭(&C)"));
    // "退出(&X)" belongs to the simulation window's pop-up menu (BuildPopupMenu).
    FileExitItem = new QAction(QStringLiteral("退出(&X)"), this);
    FileExitItem->setObjectName(QStringLiteral("FileExitItem"));

    CopyA = item(EditMenu, QStringLiteral("CopyA"), QStringLiteral("复制方案A(&C)"), Qt::CTRL | Qt::Key_C);
    CopyB = item(EditMenu, QStringLiteral("CopyB"), QStringLiteral("复制方案B(&P)"), Qt::ALT | Qt::Key_C);

    // N31's text follows the login state and the window language through ShowLoggedIn and
    // ShowLoggedOut.
    N31 = item(ManageMenu, QStringLiteral("N31"), kLogIn + QStringLiteral("(&E)"));
    UserManage = item(ManageMenu, QStringLiteral("UserManage"), QStringLiteral("用户管理(&U)"));
    ManageMenu->addSeparator();
    AnnalBufferItem = item(ManageMenu, QStringLiteral("AnnalBufferItem"), QStringLiteral("记录缓冲区(&A)"), Qt::Key_F8);
    XlsMdbItem = item(ManageMenu, QStringLiteral("XlsMdbItem"), QStringLiteral("用户SQL数据处理(&S)"));
    TscItem = item(ManageMenu, QStringLiteral("TscItem"), QStringLiteral("条形码打印设置(&B)"));
    ManageMenu->addSeparator();
    N11 = checkable(ManageMenu, QStringLiteral("N11"), QStringLiteral("开机自动运行(&S)"), false);
    S1 = checkable(ManageMenu, QStringLiteral("S1"), QStringLiteral("退出自动关机(&E)"), false);
    // FullShow's default tick is replaced by the settings value in FormShow.
    FullShow = checkable(ManageMenu, QStringLiteral("FullShow"), QStringLiteral("满屏显示(&F)"), true);

    T1 = checkable(ViewMenu, QStringLiteral("T1"), QStringLiteral("标准按钮(&C)"), true);
    N8 = checkable(ViewMenu, QStringLiteral("N8"), QStringLiteral("地址栏(&A)"), true);
    N23 = checkable(ViewMenu, QStringLiteral("N23"), QStringLiteral("辅助按键(&K)"), true);
    F6 = checkable(ViewMenu, QStringLiteral("F6"), QStringLiteral("字体优化(&F)"), true);
    QMenu* language = ViewMenu->addMenu(QStringLiteral("语言选择(&L)"));
    language->setObjectName(QStringLiteral("LanguageMenu"));
    // The built-in window texts are Chinese: that item is ticked until English texts have been loaded.
    Chinese1 = checkable(language, QStringLiteral("Chinese1"), QStringLiteral("Chinese"), true);
    English1 = checkable(language, QStringLiteral("English1"), QStringLiteral("English"), false);

    RunOptionsItem = item(ToolsMenu, QStringLiteral("RunOptionsItem"), QStringLiteral("系统运行选项(&O)"), Qt::Key_F3);
    RunMemoItem = item(ToolsMenu, QStringLiteral("RunMemoItem"), QStringLiteral("运行备忘录(&M)"), Qt::Key_F4);
    VideoItem = item(ToolsMenu, QStringLiteral("VideoItem"), QStringLiteral("视频捕获(&V)"), Qt::Key_F7);
    ToolsMenu->addSeparator();
    SoftKey = checkable(ToolsMenu, QStringLiteral("SoftKey"), QStringLiteral("软键盘(&K)"), false);
    PrintManage = checkable(ToolsMenu, QStringLiteral("PrintManage"), QStringLiteral("画面打印处理(&P)"), false);
    ToolsMenu->addSeparator();
    DxDiagItem = item(ToolsMenu, QStringLiteral("DxDiagItem"), QStringLiteral("DirectX 诊断工具(&T)"));
    TaskManagerItem = item(ToolsMenu, QStringLiteral("TaskManagerItem"), QStringLiteral("任务管理器(&R)"));
    DeviceManagerItem = item(ToolsMenu, QStringLiteral("DeviceManagerItem"), QStringLiteral("设备管理器(&M)"));
    DiskManagerItem = item(ToolsMenu, QStringLiteral("DiskManagerItem"), QStringLiteral("磁盘管理(&D)"));
    ControlPanelItem = item(ToolsMenu, QStringLiteral("ControlPanelItem"), QStringLiteral("控制面板(&C)"));
    ToolsMenu->addSeparator();
    ExtractItem = item(ToolsMenu, QStringLiteral("ExtractItem"), QStringLiteral("源文件提取(&S)..."));

    HelpItem = item(HelpMenu, QStringLiteral("HelpItem"), QStringLiteral("帮助主题(&H)"), Qt::Key_F1);
    HelpMenu->addSeparator();
    ContactItem = item(HelpMenu, QStringLiteral("ContactItem"), QStringLiteral("联络我们(&L)"));
    HomePageItem = item(HelpMenu, QStringLiteral("HomePageItem"), QStringLiteral("公司主页(&I)"));
    HelpMenu->addSeparator();
    AboutItem = item(HelpMenu, QStringLiteral("AboutItem"), QStringLiteral("关于TARVO (&A)..."), Qt::Key_F2);

    // Every menu stays hidden until the run mode starts.
    for (QMenu* m : {FileMenu, EditMenu, ViewMenu, ToolsMenu, HelpMenu, ManageMenu})
        m->menuAction()->setVisible(false);
    bar->hide();
}

void TMainForm::BuildPopupMenu()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addAction(FileExitItem);
    PopupMenu1->addSeparator();
    QAction* history = PopupMenu1->addAction(QStringLiteral("历史数据管理(&H)"));   // no action
    history->setObjectName(QStringLiteral("N3"));
    const auto item = [this](const QString& name, const QString& text) {
        QAction* a = PopupMenu1->addAction(text);
        a->setObjectName(name);
        return a;
    };
    QAction* records = item(QStringLiteral("N4"), QStringLiteral("记录缓冲区(&A)"));
    connect(records, &QAction::triggered, this, [this] {
        if (serviceWindows_)
            serviceWindows_->ShowRecordBuffer();
    });
    PopupMenu1->addSeparator();
    // E1Click and E2Click take 0 for the export items and 1 for the copy items.
    connect(item(QStringLiteral("E3"), QStringLiteral("导出方案A(&E)")), &QAction::triggered, this, [this] { E1Click(0); });
    connect(item(QStringLiteral("E4"), QStringLiteral("导出方案B(&O)")), &QAction::triggered, this, [this] { E2Click(0); });
    connect(item(QStringLiteral("C1"), QStringLiteral("复制方案A(&C)")), &QAction::triggered, this, [this] { E1Click(1); });
    connect(item(QStringLiteral("C2"), QStringLiteral("复制方案B(&P)")), &QAction::triggered, this, [this] { E2Click(1); });
    PopupMenu1->addSeparator();
    W2 = item(QStringLiteral("W2"), QStringLiteral("字体优化(&F)"));
    W2->setCheckable(true);
    W2->setChecked(true);
    QMenu* language = PopupMenu1->addMenu(QStringLiteral("语言选择"));
    language->setObjectName(QStringLiteral("LanguageMenuA"));
    for (int i = 0; i < 4; ++i) {
        LangA[i] = language->addAction(kLanguageNames[i] + QStringLiteral("(&%1)").arg(i + 1));
        LangA[i]->setObjectName(QStringLiteral("LangA%1").arg(i + 1));
        LangA[i]->setCheckable(true);
        // LangA mirrors the tool bar's Lang items; UpdateLanguageMenu keeps the ticks of both sets
        // equal.
        LangA[i]->setChecked(i == 0);
        connect(LangA[i], &QAction::triggered, this, [this, i] { Lang1Click(i); });
    }
    PopupMenu1->addSeparator();
    connect(item(QStringLiteral("HelpItemA"), QStringLiteral("帮助主题(&M)")), &QAction::triggered, this,
            &TMainForm::HelpClick);
    connect(item(QStringLiteral("AboutItemA"), QStringLiteral("关于 (&A)...")), &QAction::triggered, this, [this] {
        if (serviceWindows_)
            serviceWindows_->ShowAbout();
    });
    for (QToolButton* lamp : RzMenuButton) {
        lamp->setMenu(PopupMenu1);
        // Each lamp button opens the pop-up menu at once on press.
        lamp->setPopupMode(QToolButton::InstantPopup);
    }
}

void TMainForm::BuildToolBar()
{
    const auto button = [this](const QString& name, const QString& text) {
        auto* b = new QToolButton(ToolBar0);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(text);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        ToolBar0->addWidget(b);
        return b;
    };
    LangBut = button(QStringLiteral("LangBut"), kLanguageNames[0]);
    auto* popupMenu2 = new QMenu(LangBut);
    popupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    for (int i = 0; i < 4; ++i) {
        Lang[i] = popupMenu2->addAction(kLanguageNames[i] + QStringLiteral("(&%1)").arg(i + 1));
        Lang[i]->setObjectName(QStringLiteral("Lang%1").arg(i + 1));
        Lang[i]->setCheckable(true);
        Lang[i]->setChecked(i == 0);
        connect(Lang[i], &QAction::triggered, this, [this, i] { Lang1Click(i); });
    }
    LangBut->setMenu(popupMenu2);
    // MenuButtonPopup splits the button: its main part steps through the languages (LangButClick),
    // its arrow opens the list.
    LangBut->setPopupMode(QToolButton::MenuButtonPopup);
    connect(LangBut, &QToolButton::clicked, this, &TMainForm::LangButClick);
    ToolBar0->addSeparator();
    SpeedButton1 = button(QStringLiteral("SpeedButton1"), QStringLiteral("导出画面图像"));
    SpeedButton2 = button(QStringLiteral("SpeedButton2"), QStringLiteral("记录缓冲区"));
    SpeedButton3 = button(QStringLiteral("SpeedButton3"), QStringLiteral("用户SQL数据处理"));
    SpeedButton4 = button(QStringLiteral("SpeedButton4"), QStringLiteral("条形码打印设置"));
    ToolBar0->addSeparator();
    UserButton = button(QStringLiteral("UserButton"), QStringLiteral("用户管理"));
    SpeedButton5 = button(QStringLiteral("SpeedButton5"), kLogIn);
    SpeedButton6 = button(QStringLiteral("SpeedButton6"), QStringLiteral("系统运行选项"));
    SpeedButton7 = button(QStringLiteral("SpeedButton7"), QStringLiteral("运行备忘录"));
    ToolBar0->addSeparator();
    SpeedButton8 = button(QStringLiteral("SpeedButton8"), QStringLiteral("打印"));
    SpeedButton10 = button(QStringLiteral("SpeedButton10"), QStringLiteral("输出Excel文件"));
    SpeedButton9 = button(QStringLiteral("SpeedButton9"), QStringLiteral("语音音量设置"));
    ToolBar0->addSeparator();
    ExitButton = button(QStringLiteral("ExitButton"), QStringLiteral("退出"));
    ToolBar0->addSeparator();

    // The clock: red digits on the tool bar's own colour, so unlit segments do not show.
    const QColor toolBarColour = FromBgr(14215660);
    const auto display = [&](const QString& name, int digits) {
        auto* lcd = new TLcdDisplay(ToolBar0);
        lcd->setObjectName(name);
        lcd->SetDigitHeight(25);
        lcd->SetDigitWidth(15);
        lcd->SetBackgroundColor(toolBarColour);
        lcd->SetLightOffColor(toolBarColour);
        lcd->SetLightOnColor(Qt::red);
        lcd->SetNumDigits(digits);
        // Example: 4 digits give a 76 x 29 widget and 2 digits 40 x 29; each digit cell is the
        // width divided by the digit count.
        lcd->setFixedSize(digits * 18 + 4, 29);
        ToolBar0->addWidget(lcd);
        return lcd;
    };
    LcdDisplay4 = display(QStringLiteral("LcdDisplay4"), 4);
    LcdDisplay5 = display(QStringLiteral("LcdDisplay5"), 2);
    LcdDisplay6 = display(QStringLiteral("LcdDisplay6"), 2);
    ToolBar0->addSeparator();
    LcdDisplay1 = display(QStringLiteral("LcdDisplay1"), 2);
    LcdDisplay2 = display(QStringLiteral("LcdDisplay2"), 2);
    LcdDisplay3 = display(QStringLiteral("LcdDisplay3"), 2);
}

void TMainForm::BlinkPanelLamps()
{
    // Each lit or dim picture maps to its partner in the pair. Pictures 0 and 1 map to themselves
    // and do not blink.
    static constexpr int kOther[8] = {0, 1, 3, 2, 5, 4, 7, 6};   // 2 <-> 3, 4 <-> 5, 6 <-> 7
    for (int i = 0; i < 3; ++i) {
        lampPictures_[i] = kOther[lampPictures_[i]];
        RzMenuButton[i]->setIcon(LampIcon(lampPictures_[i]));
    }
}

bool TMainForm::RefusedWithoutLogin() const
{
    // UserLevel -1 means nobody is logged in; any other level passes and no box shows.
    if (context_.state.UserLevel != -1)
        return false;
    platform::Notify().message(QStringLiteral("提示"), QStringLiteral("管理员未成功登录,不能操作 ！"),
                               platform::BoxIcon::Error);
    return true;
}

void TMainForm::SpeedButton5Click()
{
    // The decision follows loggedInShown_, the state the button shows, not UserLevel.
    if (!loggedInShown_) {
        if (loginWindows_)
            loginWindows_->ShowLogin();
        return;
    }
    LogOut(context_.state, this);
}

void TMainForm::ShowLoggedIn()
{
    loggedInShown_ = true;
    // The menu item's accelerator differs between the two states: "(&L)" for log out, "(&E)" for
    // log in.
    const QString text = uiChinese_ ? kLogOut : kLogOutEnglish;
    SpeedButton5->setToolTip(text);
    SpeedButton5->setText(text);
    N31->setText(text + QStringLiteral("(&L)"));
    if (loginWindows_)
        SpeedButton5->setIcon(QIcon(loginWindows_->LoginGlyph(true)));
}

void TMainForm::ShowLoggedOut()
{
    loggedInShown_ = false;
    const QString text = uiChinese_ ? kLogIn : kLogInEnglish;
    SpeedButton5->setToolTip(text);
    SpeedButton5->setText(text);
    N31->setText(text + QStringLiteral("(&E)"));
    if (loginWindows_)
        SpeedButton5->setIcon(QIcon(loginWindows_->LoginGlyph(false)));
}

void TMainForm::UserManageClick()
{
    if (RefusedWithoutLogin())
        return;
    if (loginWindows_)
        loginWindows_->ShowUserWindow();
}

void TMainForm::ApplyUiLanguage(bool chinese, bool chosen)
{
    // At start the built-in Chinese texts need no file; a chosen language is loaded from its file.
    bool applied = true;
    // Built-in Chinese needs no file at start; everything else loads a file. Example: start with
    // Chinese off loads NvxEng.ini; choosing Chinese loads NvxChs.ini.
    if (!chinese || chosen) {
        const QString file = platform::ProgramDirectory() + (chinese ? QStringLiteral("NvxChs.ini")
                                                                     : QStringLiteral("NvxEng.ini"));
        applied = LoadUiTexts(file);
        // On failure uiChinese_ stays as it was. A chosen language shows a box; at start there is
        // only a log line.
        if (!applied) {
            if (chosen)
                platform::Notify().message(kCaption, QStringLiteral("无法读取文件 ") + file,
                                           platform::BoxIcon::Error);
            else
                qCWarning(lcMain) << "the window texts" << file << "cannot be read; the built-in texts stay";
        }
    }
    if (applied) {
        uiChinese_ = chinese;
        // The texts the window sets itself follow the language too.
        if (loggedInShown_)
            ShowLoggedIn();
        else
            ShowLoggedOut();
        UpdateLanguageMenu();
    }
    // The ticked item names the language the windows show.
    Chinese1->setChecked(uiChinese_);
    English1->setChecked(!uiChinese_);
    // Only a successful choice goes into the runtime state and the registry.
    if (!chosen || !applied)
        return;
    context_.state.Chinese = chinese;
    const platform::RegistryKey key = platform::OpnvxrKey();
    // A missing key is created first. If that fails, the language stays applied but is not stored.
    if (!key.exists() && !key.create()) {
        platform::Notify().message(kCaption,
                                   chinese ? QStringLiteral("未知的原因，创建注册信息失败！")
                                           : QStringLiteral("For unknown reasons, failed to create login information!"),
                                   platform::BoxIcon::Warning);
        return;
    }
    key.writeBool(QStringLiteral("Chinese"), chinese);
}

void TMainForm::LangButClick()
{
    if (RefusedWithoutLogin())
        return;
    // Steps the language register through 0 to extraLanguages + 1 and wraps. Example: with one
    // extra language it runs 0, 1, 2, 0.
    int language = context_.registers.get(SystemArea::Area, SystemArea::Language) + 1;
    if (language > context_.header.extraLanguages() + 1)
        language = 0;
    context_.registers.set(SystemArea::Area, SystemArea::Language, static_cast<std::uint16_t>(language));
    UpdateLanguageMenu();
    // The page is redrawn only while Panel1 is visible (ProjectShowing).
    if (ProjectShowing() && cycle_)
        cycle_->RefreshPage();
}

void TMainForm::Lang1Click(int language)
{
    if (RefusedWithoutLogin()) {
        UpdateLanguageMenu();   // undo the item's own tick
        return;
    }
    context_.registers.set(SystemArea::Area, SystemArea::Language, static_cast<std::uint16_t>(language));
    UpdateLanguageMenu();
    if (ProjectShowing() && cycle_)
        cycle_->RefreshPage();
}

QString TMainForm::LanguageName(int language) const
{
    return uiChinese_ ? kLanguageNames[language] : kLanguageNamesEnglish[language];
}

void TMainForm::UpdateLanguageMenu()
{
    const int language = context_.registers.get(SystemArea::Area, SystemArea::Language);
    if (language < 0 || language > 3) {
        // Another value changes nothing here; the items only lose a tick the operator's click put there.
        for (int i = 0; i < 4; ++i) {
            // shownLanguage_ is the last valid language shown, so the ticks fall back to it.
            Lang[i]->setChecked(i == shownLanguage_);
            LangA[i]->setChecked(i == shownLanguage_);
        }
        return;
    }
    shownLanguage_ = language;
    for (int i = 0; i < 4; ++i) {
        Lang[i]->setChecked(i == language);
        LangA[i]->setChecked(i == language);
    }
    // The button shows the language's name in the window's language.
    LangBut->setText(LanguageName(language));
    LangBut->setToolTip(LanguageName(language));
}

void TMainForm::FormCreate()
{
    RuntimeState& rt = context_.state;
    // ThreadIdle starts at 1, so a close before any link was made does not wait for the receive
    // thread.
    rt.ThreadIdle.store(1);
    rt.RemoteExitRequested = 0;
    // Defaults that stand until the registry says otherwise.
    rt.RunMode = 1;
    rt.Chinese = false;
    rt.UserLevel = -1;
    rt.SpeechAvailable = false;
    rt.CurrentPage = 0;

    setWindowTitle(QStringLiteral("TARVO For NET V5.60"));
    setWindowFlag(Qt::FramelessWindowHint, true);   // no border at design

    // The window is Panel1 plus 7 each way, centred on the primary screen and lifted 100 pixels
    // above the middle.
    const int width = Panel1->width() + 7;
    const int height = Panel1->height() + 7;
    resize(width, height);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        move(s.x() + (s.width() - width) / 2, s.y() + (s.height() - height) / 2 - 100);
    }

    Image2 = QImage(166, 24, QImage::Format_RGB32);
    Image2.fill(Qt::white);
    {
        QPainter p(&Image2);
        p.setPen(Qt::black);
        p.drawRect(0, 0, 165, 23);
        QFont small = font();
        small.setPixelSize(12);
        p.setFont(small);
        p.drawText(QRect(5, 5, 160, 18), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("图形库中已经不存在该图片 ！"));
    }

    rt.SpeechAvailable = platform::Speech().voiceDeviceCount() != 0;

    // RegRunKey runs before the registry is read, so N11 shows the autorun state from the start.
    RegRunKey();

    const platform::RegistryKey key = platform::OpnvxrKey();
    // On an existing key the program directory is written back. A missing key is only created, and
    // the defaults above stay.
    if (key.exists()) {
        key.writeString(QStringLiteral("ApplicationPath"), platform::ProgramDirectory());
        // Read in order; a missing or malformed Flag ends the reading with run mode 1 and Chinese off.
        if (const auto flag = key.readInt(QStringLiteral("Flag"))) {
            rt.RunMode = static_cast<int>(*flag);
            key.readString(QStringLiteral("FilePath"));
            rt.Chinese = key.readBool(QStringLiteral("Chinese")).value_or(false);
        }
    } else if (!key.create()) {
        platform::Notify().message(kCaption, QStringLiteral("未知的原因，创建注册信息失败！"), platform::BoxIcon::Warning);
    }

    // With Chinese on and a required font face missing, the font script in the library folder is
    // opened, if it exists.
    if (rt.Chinese) {
        const QStringList faces{QStringLiteral("方正大黑简体"), QStringLiteral("方正水柱简体")};
        if (!platform::MissingFonts(faces).isEmpty()) {
            const QString script = platform::ProgramDirectory() + QStringLiteral("library/font_add.vbs");
            if (QFileInfo::exists(script))
                platform::Starter().openDocument(script);
        }
    }
}

void TMainForm::RegRunKey()
{
    autorunOn_ = platform::Autorun(QStringLiteral("TARVO")).isOn();
    N11->setChecked(autorunOn_);
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // FormShow runs on the first show only; later shows just go through the base class.
    if (!shownOnce_) {
        shownOnce_ = true;
        FormShow();
    }
}

void TMainForm::FormShow()
{
    shownOnce_ = true;
    RuntimeState& rt = context_.state;
    const QString system = platform::SystemDirectory();
    // Each instance gets its own run directory, Run<InstanceNumber>, which is emptied on every
    // start.
    rt.RunDirectory = system + QStringLiteral("/OPNVXr/Run%1").arg(rt.InstanceNumber);
    QDir().mkpath(system + QStringLiteral("/OPNVXr"));
    QDir().mkpath(rt.RunDirectory);
    ClearFolder(rt.RunDirectory, true);

    // Run mode 2 keeps its data in the run directory, so the data goes when that directory is
    // emptied; the other modes keep it in RunDat under the program directory.
    rt.DataDirectory = rt.RunMode == 2 ? rt.RunDirectory + '/' : platform::ProgramDirectory() + QStringLiteral("RunDat/");
    QDir().mkpath(rt.DataDirectory);

    // The keys the file lacks keep what the settings hold now.
    settingsFileExisted_ = ReadTarvoIni(TarvoIniPath(), context_.settings);
    ApplySettingsToControls();
    if (settingsFileExisted_) {
        taskBarHidden_ = context_.settings.FullShow;
        if (serviceSettings_) {
            // The first caption is the serial-number column, followed by the ColumnCH captions.
            QStringList captions{QStringLiteral("序号")};
            for (const QString& c : context_.settings.ColumnCH)
                captions << c;
            serviceSettings_->SetRecordColumnCaptions(captions);
        }
    }

    VolumeSpeaks = true;

    ShowLinkMode();
    W2->setChecked(F6->isChecked());

    context_.pictures.load();

    // At start (not chosen) Chinese keeps the built-in texts and English loads its file.
    ApplyUiLanguage(rt.Chinese, false);

    // Timer1 starts last, so the run mode starts after the show event has been handled.
    Timer1.start();
}

void TMainForm::ApplySettingsToControls()
{
    const TarvoSettings& s = context_.settings;
    {
        // While drawingSettings_ is true, the changed signals these setters raise do not write
        // half-drawn settings back. The rollback restores the flag at the end of the block.
        const QScopedValueRollback drawing(drawingSettings_, true);
        ComPort1->setCurrentIndex(s.ComPort1);
        ComPort2->setCurrentIndex(s.ComPort2);
        ComboBox1->setEditText(s.LinkHost);
        FullShow->setChecked(s.FullShow);
        TCPPort->setText(s.TCPPort);
        F6->setChecked(s.FontOptimize);
        W2->setChecked(s.FontOptimize);
        VolumeAdj->setValue(s.Volume);
        T1->setChecked(s.Standard);
        N8->setChecked(s.Address);
        N23->setChecked(s.Assistant);
        S1->setChecked(s.ExitWindows);
        SoftKey->setChecked(s.SoftKey);
        PrintManage->setChecked(s.PrintManage);
        SetBackground(ScrollBox1, FromBgr(s.Backdrop));
    }
    // A value a control cannot show (a port index past its items, a volume past the slider's end, a forwarding port
    // longer than its box) becomes the one it shows.
    TakeSettingsFromControls();
    if (serviceSettings_)
        serviceSettings_->ShowServiceSettings(s);
}

void TMainForm::TakeSettingsFromControls()
{
    // Skips the write while ApplySettingsToControls is still drawing the controls.
    if (drawingSettings_)
        return;
    TarvoSettings& s = context_.settings;
    s.ComPort1 = ComPort1->currentIndex();
    s.ComPort2 = ComPort2->currentIndex();
    s.LinkHost = ComboBox1->currentText();
    s.FullShow = FullShow->isChecked();
    s.TCPPort = TCPPort->text();
    s.FontOptimize = F6->isChecked();
    s.Volume = VolumeAdj->value();
    s.Standard = T1->isChecked();
    s.Address = N8->isChecked();
    s.Assistant = N23->isChecked();
    s.ExitWindows = S1->isChecked();
    s.SoftKey = SoftKey->isChecked();
    s.PrintManage = PrintManage->isChecked();
}

void TMainForm::EditSettingsByControls()
{
    // The controls that show a setting edit it as they change: by the operator, by a refusal that puts one back,
    // or by the runtime cycle's volume keys.
    const auto edited = [this] { TakeSettingsFromControls(); };
    connect(ComPort1, &QComboBox::currentIndexChanged, this, edited);
    connect(ComPort2, &QComboBox::currentIndexChanged, this, edited);
    connect(ComboBox1, &QComboBox::editTextChanged, this, edited);
    connect(TCPPort, &QLineEdit::textChanged, this, edited);
    connect(VolumeAdj, &QSlider::valueChanged, this, edited);
    for (QAction* action : {FullShow, F6, T1, N8, N23, S1, SoftKey, PrintManage})
        connect(action, &QAction::toggled, this, edited);
}

void TMainForm::ShowLinkMode()
{
    // The forwarding port box is for link mode "远程", the serial port boxes exactly when it is off.
    const bool remote = context_.settings.RunModel == 1;
    TCPPort->setEnabled(remote);
    ComPort1->setEnabled(!remote);
    ComPort2->setEnabled(!remote);
}

void TMainForm::Timer1Timer()
{
    Timer1.stop();
    RuntimeState& rt = context_.state;
    // Run mode 0 is the simulation. Panel1 stays in place and no menus, tool bars or link are
    // shown.
    if (rt.RunMode == 0) {
        if (project_)
            project_->SimulateFileOpen();
        return;
    }
    if (rt.RunMode != 1 && rt.RunMode != 2) {
        qCWarning(lcMain) << "run mode" << rt.RunMode << "is not known; nothing started";
        return;
    }

    Panel1->hide();
    const TarvoSettings& settings = context_.settings;
    // Run mode 2 and a window that is not full-screen get a frame; otherwise the window stays
    // borderless.
    const bool sizeable = rt.RunMode == 2 || !settings.FullShow;
    setWindowFlag(Qt::FramelessWindowHint, !sizeable);
    if (rt.RunMode == 2)
        ComboBox1->setFixedWidth(490);
    menuBar()->show();
    for (QMenu* m : {FileMenu, EditMenu, ViewMenu, ToolsMenu, HelpMenu, ManageMenu})
        m->menuAction()->setVisible(true);
    ToolBar0->setVisible(settings.Standard);
    ToolBar1->setVisible(settings.Address);
    PStatus0->show();
    platform::ShowFillingScreen(this, taskBarHidden_);

    const QString host = settings.LinkHost;
    // The user database is opened just for this start and created if missing.
    const UseDataDb useData;
    if (!useData.ensureCreated()) {
        // The rest of the start, the automatic connect included, does not run without the user database.
        platform::Notify().message(kCaption, QStringLiteral("无法打开数据库 ") + useData.path(), platform::BoxIcon::Error);
        return;
    }
    ComboBox1->clear();
    ComboBox1->addItems(useData.serverNames());
    ComboBox1->setEditText(host);

    // A missing value counts as 0. Password management is then off and UserLevel 0 lets every
    // command through RefusedWithoutLogin.
    const int management = useData.passwordManagement().value_or(0);
    rt.PasswordManagement = management != 0;
    if (loginWindows_)
        loginWindows_->SetPasswordManagementSwitch(management);
    if (management == 0)
        rt.UserLevel = 0;

    // Connects at once when the program starts with the system or shows full-screen.
    if (autorunOn_ || settings.FullShow)
        GoToNewClick();
}

void TMainForm::Timer2Timer()
{
    Timer2.stop();
    ToolBar0->update();
}

void TMainForm::GoToNewClick()
{
    if (link_)
        link_->Connect();
}

void TMainForm::N11Click()
{
    if (RefusedWithoutLogin()) {
        N11->setChecked(autorunOn_);   // undo the menu's own toggle
        return;
    }
    // The new state flips the stored autorunOn_, not the action's own tick, so both stay equal.
    autorunOn_ = !autorunOn_;
    N11->setChecked(autorunOn_);
    const platform::Autorun autorun(QStringLiteral("TARVO"));
    // Autorun is enabled with the executable's absolute path.
    const bool ok = autorunOn_ ? autorun.enable(QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath())
                               : autorun.disable();
    if (!ok)
        qCWarning(lcMain) << "autorun setting could not be written";
}

bool TMainForm::ProjectShowing() const { return !Panel1->isHidden(); }

QWidget* TMainForm::PagePanel() const { return Panel1; }

void TMainForm::MainFormMessage(MainMessage message, qintptr wParam, qintptr lParam)
{
    // Once closing has begun, nothing more is acted on: a transfer done, a page change or a key press handled now
    // would load, draw or record into the run directory that closing empties, or open a box that holds it up.
    if (closeState_ != CloseState::Open)
        return;
    RuntimeState& rt = context_.state;
    switch (message) {
    case MainMessage::AlarmRecords: {
        // -1 means there is no alarm history list, and the message is dropped.
        const int list = recordLists_ ? recordLists_->AlarmHistoryListIndex() : -1;
        if (list >= 0)
            recordLists_->SetListRows(list, static_cast<int>(wParam));
        break;
    }
    case MainMessage::FunctionKey:
        // The button acted on is the current object. A page refresh that ran between the press and this
        // message has moved the current object through the page, so the pressed slot is taken again.
        if (lParam >= 1 && lParam <= kScreenObjectSlots)
            context_.pageModel.CurrentObject = static_cast<int>(lParam - 1);
        if (cycle_)
            cycle_->FunctionKey(static_cast<int>(wParam));
        break;
    case MainMessage::TransferDone:
        // The link client shows the transfer's end and enables the connect button around this.
        if (project_)
            project_->NewConnectInitialize();
        break;
    case MainMessage::PageChange:
        // Pages run from 0 to 239. The page already shown is not refreshed again.
        if (wParam < 0 || wParam >= 240 || wParam == rt.CurrentPage)
            break;
        rt.CurrentPage = static_cast<int>(wParam);
        if (cycle_)
            cycle_->RefreshPage();
        break;
    case MainMessage::BufferRecords:
        if (lParam >= 0 && recordLists_)
            recordLists_->SetListRows(static_cast<int>(lParam), static_cast<int>(wParam));
        break;
    case MainMessage::MemoTooLong:
        platform::Notify().message(QStringLiteral("提示"), QStringLiteral("编辑内容过多 ！"), platform::BoxIcon::Error);
        break;
    case MainMessage::ShowWindowPage:
        if (cycle_)
            cycle_->ShowWindowPageAgain();
        break;
    case MainMessage::PortError:
        // wParam is the serial port number shown in the box title.
        platform::Notify().message(QStringLiteral("打开串口( %1 )失败").arg(wParam),
                                   QStringLiteral("当前串口号已经被占用，或其它错误 ！\r请选择其它串口，或检查串口设置是否正确。"),
                                   platform::BoxIcon::Information);
        break;
    case MainMessage::RemoteExit:
        rt.RemoteExitRequested = 1;
        // Straight to the close, not through close(): while the exit question shows, the window is already inside
        // its close, which Qt does not enter twice; this one closes the question (as No) and goes on.
        FormClose();
        break;
    default:
        break;
    }
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // Only the Done state accepts; any earlier close is ignored, and FormClose is started only
    // from Open, so a second close while closing does nothing.
    if (closeState_ == CloseState::Done) {
        event->accept();
        return;
    }
    event->ignore();
    if (closeState_ == CloseState::Open)
        FormClose();
}

void TMainForm::FormClose()
{
    RuntimeState& rt = context_.state;
    // A remote exit skips the exit question.
    if (rt.RemoteExitRequested == 0 && !platform::Notify().askYesNo(kCaption, QStringLiteral("是否退出程序 ？")))
        return;
    // A remote exit or a termination signal that came while the question showed has closed the window already.
    if (closeState_ != CloseState::Open)
        return;

    // From here on nothing is recorded or scanned: the cycle, the clock, the link timer and the record buffers
    // stop, so no file appears in the run directory after it has been emptied.
    for (QTimer* timer : {&Timer1, &Timer2, &Timer3, &Timer500ms, &Timer100ms, &ExtendSendDly})
        timer->stop();
    if (recordLists_)
        recordLists_->StopRecording();
    // closeWatch_ times the one-second limit for closing the other windows.
    closeState_ = CloseState::ClosingWindows;
    closeWatch_.start();
    ContinueClose();
}

bool TMainForm::CloseOtherWindows()
{
    // Guarded pointers tell when closing one window has deleted another.
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible())
            windows.push_back(w);
    // A dialog's close rejects it, which ends its exec(); a window that refuses to close is hidden, which ends a
    // dialog's exec() too. A window that another's close has deleted is passed over.
    for (const QPointer<QWidget>& w : windows) {
        if (!w || w->close() || !w)
            continue;
        w->hide();
    }
    // A dialog's exec() returns only once control is back in its own event loop: until every such loop has been
    // left, the handler that opened the dialog still runs on the page or window it belongs to.
    return windows.isEmpty() && QThread::currentThread()->loopLevel() <= 1;
}

void TMainForm::ReleaseAndSave()
{
    RuntimeState& rt = context_.state;
    if (cycle_)
        cycle_->FreePageForm();
    if (isFullScreen())
        showNormal();
    platform::Speech().close();
    // Also gives up a connect still under way, so no link opens and no box of it shows while closing goes on.
    if (link_)
        link_->Disconnect();

    // The run directory is emptied first, and the settle after it runs while the settings and the register data
    // files go to disk: each of those waits until the disk has them, which on a busy disk (a file system that
    // writes out everything pending with them) takes as long as the settle or longer. One after the other, the
    // two made the end take seconds.
    if (!rt.RunDirectory.isEmpty())
        ClearFolder(rt.RunDirectory, true);
    // settleWatch_ starts after emptying, so ContinueClose waits only for what is left of the 368
    // ms. Example: saving takes 300 ms, so the timer waits 68 ms; 500 ms gives 0.
    settleWatch_.start();

    WriteTarvoIni(TarvoIniPath(), context_.settings);
    // Register data is saved only outside run mode 2 and only while Panel1 shows.
    if (rt.RunMode != 2 && ProjectShowing() && project_) {
        const QString dir = platform::ProgramDirectory();
        project_->SaveRegisterDat(dir + QStringLiteral("Link1.Dat"), dir + QStringLiteral("Link2.Dat"));
    }
}

void TMainForm::ContinueClose()
{
    // Stops a pending tick, so a direct call does not also get a later timer call.
    closeTimer_.stop();
    RuntimeState& rt = context_.state;
    switch (closeState_) {
    case CloseState::Open:
    case CloseState::Done:
        return;
    case CloseState::ClosingWindows:
        if (!CloseOtherWindows()) {
            if (closeWatch_.elapsed() < kWindowsCloseLimitMs) {
                closeTimer_.start(kWindowPollMs);
                return;
            }
            qCWarning(lcMain) << "closing: a window or dialog did not close within" << kWindowsCloseLimitMs
                              << "ms; closing goes on without it";
        }
        ReleaseAndSave();
        closeState_ = CloseState::ClearingRunDirectory;
        closeTimer_.start(static_cast<int>(std::max<qint64>(0, kClearSettleMs - settleWatch_.elapsed())));
        return;
    case CloseState::ClearingRunDirectory:
        // ThreadIdle 0 means the receive thread is inside a message.
        if (rt.ThreadIdle.load() == 0) {
            // The receive thread is inside a message: wait for it over the forced-exit screen.
            ScrollBox2->setGeometry(ScrollBox1->rect());
            Label3->adjustSize();
            // Centres the caption on the forced-exit screen.
            Label3->move((ScrollBox2->width() - Label3->width()) / 2, (ScrollBox2->height() - Label3->height()) / 2);
            ScrollBox2->raise();
            ScrollBox2->show();
            closeState_ = CloseState::WaitingForThread;
            waitTicks_ = 0;
            closeTimer_.start(kThreadPollMs);
            return;
        }
        break;
    case CloseState::WaitingForThread:
        if (rt.ThreadIdle.load() == 0) {
            // The caption blinks red and black every 500 ms while the wait lasts.
            if (++waitTicks_ % 5 == 0)
                Label3->setStyleSheet((waitTicks_ / 5) % 2 ? QStringLiteral("color: red; background: transparent;")
                                                           : QStringLiteral("color: black; background: transparent;"));
            closeTimer_.start(kThreadPollMs);
            return;
        }
        ScrollBox2->hide();
        break;
    case CloseState::PoweringOff:
        platform::PowerOffWindows();
        FinishClose();
        return;
    }

    // Power off only when the setting is on and the run mode is 1 or 2. The delay gives the
    // disconnect and the saved files time before the call.
    if (context_.settings.ExitWindows && rt.RunMode > 0) {
        if (link_ && link_->IsConnected())
            link_->Disconnect();
        closeState_ = CloseState::PoweringOff;
        closeTimer_.start(kPowerOffDelayMs);
        return;
    }
    FinishClose();
}

void TMainForm::FinishClose()
{
    // Done is set before close(), so closeEvent accepts this time.
    closeState_ = CloseState::Done;
    // A window or box that showed while closing went on (a service window's own timer may show one) is closed
    // too: with no other window left, closing the main window ends the program.
    CloseOtherWindows();
    close();
}

void TMainForm::Label3Click()
{
    // Presses count only while closing waits for the receive thread.
    if (closeState_ != CloseState::WaitingForThread)
        return;
    if (platform::Notify().askYesNo(kCaption, QStringLiteral("是否强制退出程序 ？"))) {
        // Setting ThreadIdle lets the next step go on as though the thread had finished.
        context_.state.ThreadIdle.store(1);
        ContinueClose();
    }
}

void TMainForm::PageAreaFollowsPage()
{
    QWidget* area = ScrollBox1->widget();
    const QRect page = Panel1->geometry();
    // Example: Panel1 at (0, 0) with size 1030 x 465 gives a minimum of 1030 x 465. A hidden
    // Panel1 clears the minimum.
    area->setMinimumSize(Panel1->isHidden() ? QSize() : QSize(page.right() + 1, page.bottom() + 1));
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Panel1) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
            PageAreaFollowsPage();
            break;
        default:
            break;
        }
        return QMainWindow::eventFilter(watched, event);
    }
    const bool onPageArea = watched == ScrollBox1->widget();
    if (onPageArea && event->type() == QEvent::MouseButtonDblClick) {
        ScrollBox1DblClick();
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        // A press on the event counter's label or panel opens the recent events.
        if (watched == Label2 || watched == pStatus2) {
            if (serviceWindows_)
                serviceWindows_->ShowRecentEvents();
            return true;
        }
        if (watched == LAN_i0 || watched == LAN_i1) {
            // A press on either link icon starts mstsc.exe.
            StartTool(QStringLiteral("mstsc.exe"));
            return true;
        }
    }
    if ((watched == ScrollBox2 || watched == Label3) && event->type() == QEvent::MouseButtonPress) {
        Label3Click();
        return true;
    }
    if (onPageArea && event->type() == QEvent::MouseMove && context_.state.RunMode == 0) {
        // In simulation the borderless panel-shaped window is dragged by its page area.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The window is moved only while the left button is held and a native window exists.
        if ((mouse->buttons() & Qt::LeftButton) && windowHandle())
            windowHandle()->startSystemMove();
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace tarvo
