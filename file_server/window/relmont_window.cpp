/*
 * Builds Relmont's main window over a RelmontCore and carries the core's signals into it: log
 * lines, status text, progress, client and file list changes, transfer requests and emulation
 * refreshes. The tab "总传" stacks the file list, the client list and the received-messages view
 * behind three radio buttons. EmulationTabs adds tabs 1 to 7, and the empty tab "退出" ends the
 * program when it is chosen. Log lines wait in pending buffers and are appended together at most
 * once per flush interval, bounded in lines and characters both before and after layout. Closing
 * the window only hides it until ExitProgram clears keepRunning_.
 */
#include "file_server/window/relmont_window.h"

#include "file_server/window/emulation_tabs.h"
#include "file_server/core/relmont_core.h"
#include "platform/media/notifier.h"
#include "platform/core/locations.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarvo::relmont {
namespace {

// "总传" is tab 0 and the single-transfer tabs are 1 to 7, so the tab "退出", added last, is 8.
constexpr int kExitTab = 8;

QComboBox* Combo(QWidget* parent, const char* name, const QStringList& items)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->addItems(items);
    return box;
}

} // namespace

TMainFrm::TMainFrm(RelmontCore& core, QWidget* parent) : QMainWindow(parent), core_(core)
{
    setObjectName(QStringLiteral("MainFrm"));
    setWindowTitle(QString::fromUtf8(kCaption));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont face(QStringLiteral("宋体"));
    setFont(face);
    resize(560, 400);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    PageControl1 = new QTabWidget(central);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(PageControl1, 1);

    // "总传": three overlapping views and what chooses among them.
    auto* whole = new QWidget(PageControl1);
    auto* wholeLayout = new QVBoxLayout(whole);
    // The stack indices follow the addWidget order below: 0 is the file list, 1 the client list
    // and 2 the received messages. ShowView and FrontView use the same numbers.
    views_ = new QStackedWidget(whole);
    ListBox1 = new QListWidget(views_);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    online_ListView = new QTreeWidget(views_);
    online_ListView->setObjectName(QStringLiteral("online_ListView"));
    online_ListView->setRootIsDecorated(false);
    online_ListView->setHeaderLabels({QStringLiteral("用 户"), QStringLiteral("IP 地址"), QStringLiteral("最后联机时间"),
                                      QStringLiteral("端口")});
    Memo1 = new QPlainTextEdit(views_);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    // Bounds the list to kMemoLines blocks; characters are bounded separately in FlushLog.
    Memo1->setMaximumBlockCount(kMemoLines);
    views_->addWidget(ListBox1);
    views_->addWidget(online_ListView);
    views_->addWidget(Memo1);
    wholeLayout->addWidget(views_, 1);
    auto* row = new QHBoxLayout;
    RadioButton1 = new QRadioButton(QStringLiteral("文件列表"), whole);
    RadioButton2 = new QRadioButton(QStringLiteral("客户列表"), whole);
    RadioButton3 = new QRadioButton(QStringLiteral("接收列表"), whole);
    RadioButton1->setChecked(true);
    ChoiceButton = new QPushButton(QStringLiteral("添加文件"), whole);
    ChoiceButton->setObjectName(QStringLiteral("ChoiceButton"));
    BitBtn1 = new QPushButton(QStringLiteral("清除文件"), whole);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // Starts at index 0 ("不可更新"); FormShow later selects 1.
    ComboBox9 = Combo(whole, "ComboBox9", {QStringLiteral("不可更新"), QStringLiteral("允许更新")});
    for (QWidget* w : std::initializer_list<QWidget*>{RadioButton1, RadioButton2, RadioButton3, ChoiceButton, BitBtn1,
                                                      ComboBox9})
        row->addWidget(w);
    wholeLayout->addLayout(row);
    PageControl1->addTab(whole, QStringLiteral("总传"));

    // This must come after "总传" and before "退出" so that the tab indices match kExitTab. The
    // findChild calls that follow locate combos by the object names TabBuilder gave them, and
    // those combos exist only once EmulationTabs has built its tabs.
    emulationTabs_ = new EmulationTabs(PageControl1, core_.Emulation());
    ComboBox5 = PageControl1->findChild<QComboBox*>(QStringLiteral("ComboBox5"));
    ComboBox6 = PageControl1->findChild<QComboBox*>(QStringLiteral("ComboBox6"));
    ComboBox7 = PageControl1->findChild<QComboBox*>(QStringLiteral("ComboBox7"));
    ComboBox8 = PageControl1->findChild<QComboBox*>(QStringLiteral("ComboBox8"));
    PageControl1->addTab(new QWidget(PageControl1), QStringLiteral("退出"));

    ProgressBar1 = new QProgressBar(central);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    layout->addWidget(ProgressBar1);
    setCentralWidget(central);
    StatusText = new QLabel(this);
    statusBar()->addWidget(StatusText, 1);
    statusBar()->setSizeGripEnabled(false);

    // The notification-area icon and its menu.
    PopupMenu = new QMenu(this);
    B1 = PopupMenu->addAction(QStringLiteral("显示(&S)"));
    PopupMenu->addSeparator();
    ExitMenuitem = PopupMenu->addAction(QStringLiteral("退出 (&E)"));
    connect(B1, &QAction::triggered, this, &TMainFrm::ShowFromTray);
    connect(ExitMenuitem, &QAction::triggered, this, &TMainFrm::ExitProgram);
    // Without a window icon, the style's network-drive icon is used so the notification-area icon
    // is never empty.
    const QIcon icon = windowIcon().isNull() ? QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon)
                                             : windowIcon();
    TrayIcon = new QSystemTrayIcon(icon, this);
    TrayIcon->setToolTip(QString::fromUtf8(kTrayTip));
    TrayIcon->setContextMenu(PopupMenu);
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            ShowFromTray();
    });
    // Without a notification area the icon is not shown, and Timer2Timer then leaves the window
    // visible.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        TrayIcon->show();

    // Centred across, 100 pixels above the middle.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Example: an available area of 1920 by 1040 at the origin and the 560 by 400 window give
        // x = 680 and y = (1040 - 400) / 2 - 100 = 220.
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2 - 100);
    }

    connect(RadioButton1, &QRadioButton::toggled, this, [this](bool on) { if (on) ShowView(0); });
    connect(RadioButton2, &QRadioButton::toggled, this, [this](bool on) { if (on) ShowView(1); });
    connect(RadioButton3, &QRadioButton::toggled, this, [this](bool on) { if (on) ShowView(2); });
    connect(ChoiceButton, &QPushButton::clicked, this, &TMainFrm::ChoiceButtonClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TMainFrm::BitBtn1Click);
    // Every tab change is written to the emulation's values.tab; choosing tab 8 ends the program.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int tab) {
        core_.Emulation().values.tab = tab;
        if (tab == kExitTab)
            ExitProgram();
    });
    connect(&core_, &RelmontCore::emulationChanged, emulationTabs_, &EmulationTabs::Refresh);
    connect(&core_, &RelmontCore::emulationError, this, [](const QString& message) {
        platform::Notify().message(QStringLiteral("Relmont"), message, platform::BoxIcon::Error);
    });

    // Appending line by line lays the list out again for each line; a busy client would hold the window.
    logFlush_.setSingleShot(true);
    logFlush_.setInterval(kLogFlushMs);
    connect(&logFlush_, &QTimer::timeout, this, &TMainFrm::FlushLog);
    connect(&core_, &RelmontCore::logLine, this, &TMainFrm::QueueLogLine);
    connect(&core_, &RelmontCore::statusText, StatusText, &QLabel::setText);
    connect(&core_, &RelmontCore::progress, this, [this](qint64 value, qint64 maximum) {
        // The bar counts in per cent, whatever the size of the file.
        ProgressBar1->setValue(maximum > 0 ? int(std::min<qint64>(value, maximum) * 100 / maximum) : 0);
    });
    connect(&core_, &RelmontCore::clientsChanged, this, &TMainFrm::ShowClients);
    connect(&core_, &RelmontCore::downloadListChanged, this, &TMainFrm::ShowFileList);
    connect(ComboBox9, &QComboBox::currentIndexChanged, &core_, &RelmontCore::SetPanelUpdateIndex);
    // The combo reached index 0 before this connection existed, so that starting index is passed
    // to the core by hand. The core maps any index other than 0 to 1.
    core_.SetPanelUpdateIndex(ComboBox9->currentIndex());
    connect(&core_, &RelmontCore::transferRequested, this, [this] { PageControl1->setCurrentIndex(0); });

    // The default open dialog starts on drive C; a test may replace it before clicking "添加文件".
    chooseFiles = [this] {
        return QFileDialog::getOpenFileNames(this, QStringLiteral("打开文件"), platform::DriveC(),
                                             QStringLiteral("所有文件(*.*)"));
    };

    // FormShow starts it; 10 ms later Timer2Timer sends the window to the tray.
    Timer2.setInterval(10);
    Timer2.setSingleShot(true);
    connect(&Timer2, &QTimer::timeout, this, &TMainFrm::Timer2Timer);
    ShowFileList();
    ShowClients();
}

// The icon is hidden before the window and its children, the icon included, are destroyed.
TMainFrm::~TMainFrm() { TrayIcon->hide(); }

void TMainFrm::FormShow()
{
    // Moving from index 0 to 1 emits currentIndexChanged, so the core switches to "允许更新" when the
    // window is first shown.
    ComboBox9->setCurrentIndex(1);
    Timer2.start();
}

// The program runs in the notification area; without one the window stays, so it can still be reached.
void TMainFrm::Timer2Timer()
{
    Timer2.stop();
    if (QSystemTrayIcon::isSystemTrayAvailable())
        hide();
}

void TMainFrm::ShowFromTray()
{
    showNormal();
    raise();
    activateWindow();
}

namespace {

// Lines of an entry as the list shows them: CR LF, CR and LF each end one.
qsizetype LineCount(QStringView entry)
{
    // Example: "a\r\nb\rc\n" counts 4. The CR LF pair is skipped to its LF and counted once, the
    // lone CR counts, and the final LF counts an empty last line.
    qsizetype lines = 1;
    for (qsizetype i = 0; i < entry.size(); ++i) {
        if (entry[i] == u'\r' && i + 1 < entry.size() && entry[i + 1] == u'\n')
            ++i;
        if (entry[i] == u'\n' || entry[i] == u'\r')
            ++lines;
    }
    return lines;
}

// The end of an entry: its last lines and characters within the bounds.
QString Tail(const QString& entry, qsizetype maxLines, qsizetype maxChars)
{
    // Only the last maxChars characters are scanned. Scanning backwards, a CR counts only when no
    // LF follows it, so a CR LF pair counts once. Example: "a\nb\nc" with maxLines 2 keeps "b\nc".
    qsizetype start = std::max<qsizetype>(0, entry.size() - maxChars);
    qsizetype lines = 1;
    for (qsizetype i = entry.size() - 1; i >= start; --i) {
        if (entry[i] == u'\n' || (entry[i] == u'\r' && (i + 1 == entry.size() || entry[i + 1] != u'\n'))) {
            if (++lines > maxLines) {
                start = i + 1;
                break;
            }
        }
    }
    return entry.sliced(start);
}

} // namespace

void TMainFrm::QueueLogLine(const QString& line)
{
    const qsizetype lines = LineCount(line);
    pendingLog_ << line;
    pendingLines_.push_back(lines);
    pendingLineCount_ += lines;
    pendingChars_ += line.size();
    // What would scroll out of the list at once is dropped before it is laid out.
    while (pendingLog_.size() > 1 && (pendingLineCount_ > kMemoLines || pendingChars_ > kMemoChars)) {
        pendingLineCount_ -= pendingLines_.front();
        pendingChars_ -= pendingLog_.front().size();
        pendingLines_.pop_front();
        pendingLog_.removeFirst();
    }
    // Only the single remaining entry can still exceed a bound here. It is cut to its tail, and
    // the counters become that entry's own counts.
    if (pendingLineCount_ > kMemoLines || pendingChars_ > kMemoChars) {
        pendingLog_.front() = Tail(pendingLog_.front(), kMemoLines, kMemoChars);
        pendingLines_.front() = pendingLineCount_ = LineCount(pendingLog_.front());
        pendingChars_ = pendingLog_.front().size();
    }
    // The single-shot timer is not restarted by later lines, so under a steady stream a batch
    // still goes out at most kLogFlushMs after its first line.
    if (!logFlush_.isActive())
        logFlush_.start();
}

void TMainFrm::FlushLog()
{
    if (pendingLog_.isEmpty())
        return;
    // One append for the whole batch, each entry starting a new line. The block limit then
    // discards the oldest blocks.
    Memo1->appendPlainText(pendingLog_.join(QLatin1Char('\n')));
    pendingLog_.clear();
    pendingLines_.clear();
    pendingLineCount_ = 0;
    pendingChars_ = 0;
    // The list holds at most kMemoLines lines by itself; its characters are bounded here, oldest lines first.
    QTextDocument* document = Memo1->document();
    const qsizetype excess = qsizetype(document->characterCount()) - kMemoChars;
    if (excess <= 0)
        return;
    // Whole lines are removed up to the start of the block after the one holding position excess.
    // Example: with excess 10 and blocks starting at 0, 8 and 20, the range 0 to 20 goes, which is
    // two lines. When that block is the last one, only excess characters are cut from the start.
    const QTextBlock cut = document->findBlock(int(excess));
    QTextCursor cursor(document);
    cursor.setPosition(0);
    const int end = cut.next().isValid() ? cut.next().position() : int(excess);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void TMainFrm::ShowView(int view) { views_->setCurrentIndex(view); }

int TMainFrm::FrontView() const { return views_->currentIndex(); }

void TMainFrm::ShowFileList()
{
    ListBox1->clear();
    ListBox1->addItems(core_.DownloadList());
}

void TMainFrm::ShowClients()
{
    online_ListView->clear();
    // The columns follow the header labels: name, address, time as yyyy-MM-dd hh:mm:ss, and port.
    for (const ClientRecord& c : core_.ClientList())
        online_ListView->addTopLevelItem(new QTreeWidgetItem(
            {c.name, c.address, c.connectTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), QString::number(c.port)}));
}

void TMainFrm::ChoiceButtonClick()
{
    // The file list is brought to the front first so the additions are seen. A cancelled dialog's
    // empty list is passed on as well.
    RadioButton1->setChecked(true);
    ShowView(0);
    if (chooseFiles)
        core_.AddFiles(chooseFiles());
}

void TMainFrm::BitBtn1Click() { core_.ClearFiles(); }

void TMainFrm::ExitProgram()
{
    // Cleared before close so that closeEvent accepts instead of hiding; exitRequested is emitted
    // once the window has closed.
    keepRunning_ = false;
    close();
    emit exitRequested();
}

void TMainFrm::closeEvent(QCloseEvent* event)
{
    // While the program keeps running, the close button only hides the window. It comes back
    // through "显示(&S)" or a double click on the icon.
    if (keepRunning_) {
        hide();
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace tarvo::relmont
