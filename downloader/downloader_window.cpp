/*
 * Gathers the panel address, link mode, ports, project file and initialise choice, reads the file
 * and hands it to DownloadClient::Start, then shows what the client and the adapter search report
 * in the status bar, progress bar and adapter window. Timer1 fires every second to refresh the
 * clock and drive the client's watchdog through Tick. Timer2 presses download automatically half a
 * second after it is armed, and Timer3 closes the window half a second after the client asks for
 * it. Settings are read once in FormCreate and written back at close only when the settings key
 * could be used.
 */
#include "downloader/downloader_window.h"

#include "downloader/adapter_search.h"
#include "downloader/adapter_windows.h"
#include "platform/media/notifier.h"
#include "platform/core/plain_file.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

namespace tarvo::flashor {
namespace {

// Shown when the start port plus the forwarding port does not fit in 16 bits.
constexpr Text kPortCaption{"端口号设置错误", "Port number setting error"};
constexpr Text kPortText{"远程路由器转发起始端口号 + 转发端口号大于 65535 ！",
                         "Remote router port number + forwarding port number is greater than 65535!"};
constexpr Text kNoFile{"无法读取文件: ", "Cannot read the file: "};
constexpr Text kNoPort{"端口号为空 ！", "A port number is empty!"};

// The label belongs to its parent widget and carries an object name so it can be looked up by that
// name.
QLabel* NamedLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// Passed as the client's showBox: the warning flag picks the warning icon, otherwise the
// information icon.
void ShowBox(const QString& caption, const QString& text, bool warning)
{
    platform::Notify().message(caption, text, warning ? platform::BoxIcon::Warning : platform::BoxIcon::Information);
}

// Returns the same pointer with its own type, so a widget can be created, named and stored in one
// expression.
template <class W>
W* Named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

// A dialog-style window with title, system menu, minimise and close buttons that stays above other
// windows; the connector goes to the download client.
TMainForm::TMainForm(std::unique_ptr<PanelConnector> connector, std::unique_ptr<AdapterSource> adapters,
                     std::unique_ptr<AddressRunner> runner, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      client_(std::move(connector))
{
    setObjectName(QStringLiteral("MainForm"));
    setFont(QFont(QStringLiteral("宋体"), 16));
    // The adapter search is given the download client along with the adapter source and the
    // address runner.
    search_ = std::make_unique<AdapterSearch>(client_, std::move(adapters), std::move(runner));

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // Grid rows: 0 holds the address and forwarding port, 1 the link mode, 2 the start port, and 3
    // the initialise choice, the auto-download box and the download button.
    Panel4 = NamedLabel(this, "Panel4");
    ComboBox1 = Named(new QComboBox(this), "ComboBox1");
    ComboBox1->setEditable(true);
    ComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    TCPPort0 = Named(new QLineEdit(this), "TCPPort0");
    TCPPort0->setToolTip(QStringLiteral("转发端口号"));
    Label2 = NamedLabel(this, "Label2");
    LinkMode = Named(new QComboBox(this), "LinkMode");
    Label1 = NamedLabel(this, "Label1");
    TCPPort1 = Named(new QLineEdit(this), "TCPPort1");
    Label4 = NamedLabel(this, "Label4");
    ComboBox2 = Named(new QComboBox(this), "ComboBox2");
    CheckBox1 = Named(new QCheckBox(this), "CheckBox1");
    // Checked only until FormCreate replaces it with the saved auto-download setting.
    CheckBox1->setChecked(true);
    BitBtn1 = Named(new QPushButton(this), "BitBtn1");
    // The extra commands are in PopupMenu1, which opens from contextMenuEvent.
    BitBtn1->setToolTip(QStringLiteral("右键扩展..."));
    // Only digits (and backspace) go into the port fields, at most five of them.
    for (QLineEdit* port : {TCPPort0, TCPPort1}) {
        port->setMaxLength(5);
        port->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), port));
    }
    grid->addWidget(Panel4, 0, 0);
    grid->addWidget(ComboBox1, 0, 1);
    grid->addWidget(TCPPort0, 0, 2);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(LinkMode, 1, 1);
    grid->addWidget(Label1, 2, 0, 1, 2);
    grid->addWidget(TCPPort1, 2, 2);
    grid->addWidget(Label4, 3, 0);
    grid->addWidget(ComboBox2, 3, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(CheckBox1);
    row->addWidget(BitBtn1);
    grid->addLayout(row, 3, 2);
    layout->addLayout(grid);

    // The file row stays hidden until the F2 action N1 shows it.
    Panel2 = Named(new QWidget(this), "Panel2");
    auto* fileRow = new QHBoxLayout(Panel2);
    fileRow->setContentsMargins(0, 0, 0, 0);
    Label3 = NamedLabel(Panel2, "Label3");
    Edit2 = Named(new QLineEdit(Panel2), "Edit2");
    Edit2->setReadOnly(true);
    BitBtn2 = Named(new QPushButton(QStringLiteral("..."), Panel2), "BitBtn2");
    BitBtn2->setToolTip(QStringLiteral("装入目标文件"));
    fileRow->addWidget(Label3);
    fileRow->addWidget(Edit2, 1);
    fileRow->addWidget(BitBtn2);
    Panel2->hide();
    layout->addWidget(Panel2);

    ProgressBar1 = Named(new QProgressBar(this), "ProgressBar1");
    ProgressBar1->setTextVisible(false);
    // The range is 0 to 100 because SetProgress always converts values to per cent.
    ProgressBar1->setRange(0, 100);
    layout->addWidget(ProgressBar1);
    StatusBar1 = Named(new QStatusBar(this), "StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel0 = NamedLabel(StatusBar1, "StatusPanel0");
    StatusPanel0->setMinimumWidth(268);
    StatusPanel1 = NamedLabel(StatusBar1, "StatusPanel1");
    StatusPanel1->setMinimumWidth(100);
    StatusBar1->addWidget(StatusPanel0, 1);
    StatusBar1->addPermanentWidget(StatusPanel1);
    layout->addWidget(StatusBar1);

    PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
    // Menu texts start empty and are filled in by ApplyLanguage in the chosen language.
    N1 = Named(PopupMenu1->addAction(QString()), "N1");
    N1->setShortcut(Qt::Key_F2);
    N3 = Named(PopupMenu1->addAction(QString()), "N3");
    N3->setShortcut(Qt::Key_F1);
    IP1 = Named(PopupMenu1->addAction(QString()), "IP1");
    N5 = Named(PopupMenu1->addAction(QString()), "N5");
    WIN101 = Named(PopupMenu1->addAction(QStringLiteral("WIN10 驱动安装帮助 (&W)")), "WIN101");
    N7 = Named(PopupMenu1->addAction(QString()), "N7");
    N7->setCheckable(true);
    L1 = Named(PopupMenu1->addMenu(QString()), "L1");
    C1 = Named(L1->addAction(QString()), "C1");
    C1->setCheckable(true);
    EnglishE1 = Named(L1->addAction(QStringLiteral("English(&E)")), "EnglishE1");
    EnglishE1->setCheckable(true);
    // Adding N1 and N3 to the window itself lets F2 and F1 work while the menu is closed.
    addActions({N1, N3});

    adapterWindow_ = new TTCP_set(this);
    driverHelp_ = new TWin10DrHELP(this);

    // Timer1 is the one-second clock and watchdog tick; Timer2 and Timer3 each fire once, 500 ms
    // after start.
    Timer1.setInterval(1000);
    Timer2.setInterval(500);
    Timer2.setSingleShot(true);
    Timer3.setInterval(500);
    Timer3.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
    connect(&Timer2, &QTimer::timeout, this, &TMainForm::Timer2Timer);
    connect(&Timer3, &QTimer::timeout, this, &TMainForm::Timer3Timer);

    connect(BitBtn1, &QPushButton::clicked, this, &TMainForm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TMainForm::BitBtn2Click);
    connect(LinkMode, &QComboBox::currentIndexChanged, this, &TMainForm::LinkModeChange);
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, &TMainForm::LinkModeChange);
    connect(CheckBox1, &QCheckBox::clicked, this, &TMainForm::CheckBox1Click);
    // F2 or the menu reveals the file name row.
    connect(N1, &QAction::triggered, Panel2, &QWidget::show);
    connect(N3, &QAction::triggered, this, &TMainForm::ShowAdapterWindow);
    // Setting the card's IP restarts the adapter search and opens the adapter window to show its
    // output.
    connect(IP1, &QAction::triggered, this, [this] {
        search_->StartSearch();
        adapterWindow_->show();
    });
    connect(N5, &QAction::triggered, this, [] {
        // The desktop's network connection editor, when there is one.
        if (!UnderTest())
            QProcess::startDetached(QStringLiteral("nm-connection-editor"), {});
    });
    // The driver help runs as a modal dialog.
    connect(WIN101, &QAction::triggered, driverHelp_, &QDialog::exec);
    connect(N7, &QAction::triggered, this, &TMainForm::N7Click);
    connect(C1, &QAction::triggered, this, &TMainForm::C1Click);
    connect(EnglishE1, &QAction::triggered, this, &TMainForm::EnglishE1Click);

    connect(&client_, &DownloadClient::statusText, this, &TMainForm::SetStatus);
    connect(&client_, &DownloadClient::progress, this, &TMainForm::SetProgress);
    connect(&client_, &DownloadClient::buttonEnabledChanged, BitBtn1, &QWidget::setEnabled);
    // The first successful connect of a press stops the search's Timer5.
    connect(&client_, &DownloadClient::connected, this, [this] { search_->Timer5.stop(); });
    connect(&client_, &DownloadClient::adapterSearchWanted, this, [this] { search_->StartSearch(); });
    // closeWanted already comes 2 s after the finish; Timer3 closes the window 500 ms later.
    connect(&client_, &DownloadClient::closeWanted, this, [this] { Timer3.start(); });
    connect(search_.get(), &AdapterSearch::memoText, adapterWindow_, &TTCP_set::SetText);
    connect(search_.get(), &AdapterSearch::memoLine, adapterWindow_, &TTCP_set::AddLine);
    connect(search_.get(), &AdapterSearch::statusText, this, &TMainForm::SetStatus);
    connect(search_.get(), &AdapterSearch::progress, this, &TMainForm::SetProgress);
    // Once the search reports the panel ready, the address is fixed and locked, and a download is
    // armed when auto-download is saved as YES or a connect has already failed.
    connect(search_.get(), &AdapterSearch::panelReady, this, [this] {
        ComboBox1->setEditText(QStringLiteral("222.222.222.222"));
        ComboBox1->setEnabled(false);
        if (settings_.runUpdating == QLatin1String("YES") || client_.FailedConnects() > 0)
            Timer2.start();
    });

    // Opens in the folder of the current file; a cancelled dialog gives an empty string.
    chooseProjectFile = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QFileInfo(Edit2->text()).path(),
                                            QStringLiteral("qz6 (*.qz6);;All (*)"));
    };
    // A cancelled dialog gives an empty path, which becomes nullopt so the client sees that no
    // image was chosen.
    chooseRuntimeImage = [this]() -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(this, QString::fromLatin1(kRuntimeImageName), QString(),
                                                          QStringLiteral("Kestor.BIN (*.BIN *.bin);;All (*)"));
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
    client_.showBox = ShowBox;
    client_.askLowVersion = [](const QString& c, const QString& t) { return platform::Notify().askYesNo(c, t); };
    // The client calls through the member, so replacing chooseRuntimeImage later still takes
    // effect.
    client_.chooseRuntimeImage = [this] { return chooseRuntimeImage(); };
    client_.autoDownload = [this] { return CheckBox1->isChecked(); };

    // FormCreate runs last because it needs every widget, timer and connection set up above.
    FormCreate();
}

TMainForm::~TMainForm() = default;

void TMainForm::FormCreate()
{
    // The minor version is padded to two digits, so major 3 and minor 5 give "Flashor V3.05".
    setWindowTitle(QStringLiteral("Flashor V%1.%2").arg(kVersionMajor).arg(kVersionMinor, 2, 10, QLatin1Char('0')));
    keyUsable_ = ReadFlashorSettings(settings_);
    ComboBox1->clear();
    ComboBox1->addItem(settings_.ip);
    // Each combo gets two empty items whose texts ApplyLanguage fills; the saved link mode is
    // selected once the items exist.
    LinkMode->addItems({QString(), QString()});
    LinkMode->setCurrentIndex(settings_.linkMode);
    ComboBox2->addItems({QString(), QString()});
    Edit2->setText(settings_.fileName);
    TCPPort0->setText(settings_.tcpPort0);
    TCPPort1->setText(settings_.tcpPort1);
    // Without a settings key the window lacks the extra addresses and saves nothing at close; its clock, watchdog
    // and adapter search run all the same, or a download could hang with its button disabled.
    if (!keyUsable_)
        ShowBox(QStringLiteral("Registry"), QStringLiteral("CreateKey Fail!"), true);
    C1->setChecked(!settings_.english);
    EnglishE1->setChecked(settings_.english);
    if (keyUsable_)
        ComboBox1->addItems(
            {QStringLiteral("222.222.222.222"), QStringLiteral("192.168.1.231"), QStringLiteral("Localhost")});
    // Index 0 is the saved address, added before the fixed ones.
    ComboBox1->setCurrentIndex(0);
    // The layout may not squeeze the address box below its longest address.
    ComboBox1->setMinimumWidth(ComboBox1->sizeHint().width());
    LinkModeChange();
    // Called once right away so the clock is filled before the first second passes; this also
    // gives the client one Tick.
    Timer1Timer();
    N7->setChecked(settings_.updateIgnore);
    client_.SetUpdateIgnore(settings_.updateIgnore);
    CheckBox1->setChecked(settings_.runUpdating == QLatin1String("YES"));
    ApplyLanguage();
    // Placed once its texts are in: centred horizontally, 150 from the top.
    adjustSize();
    // Centred in the available area, for example left 0, width 1920 and window width 600 give x =
    // 660.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().left() + (screen->availableGeometry().width() - width()) / 2, 150);
    Timer1.start();
    search_->StartSearch();
}

void TMainForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // FormShow runs on the first showing only, not when the window is shown again.
    if (!shownOnce_) {
        shownOnce_ = true;
        FormShow();
    }
}

void TMainForm::FormShow()
{
    ApplyLanguage();
    // Only the window's own showing arms the automatic download, never a language switch.
    if (ComboBox1->currentText().contains(QStringLiteral("192.168.")) && CheckBox1->isChecked())
        Timer2.start();
}

void TMainForm::ApplyLanguage()
{
    // English only when EnglishE1 is checked and C1 is not; the client's texts follow the same
    // choice.
    const bool en = EnglishE1->isChecked() && !C1->isChecked();
    client_.SetEnglish(en);
    auto say = [&](Text t) { return client_.Say(t); };
    // Every language switch puts the status back to Ready.
    SetStatus(say({" 就绪", " Ready "}));
    Label1->setText(say({"远程路由器转发起始端口号:", "Remote router start port:"}));
    CheckBox1->setText(say({"下次起动自动下载", "Auto download"}));
    BitBtn1->setText(say({"下载", "Down."}));
    Label3->setText(say({"文件名:", "Filename:"}));
    Panel4->setText(say({"OP人机地址:", "OP HMI IP:"}));
    Label2->setText(say({"OP人机位置:", "OP HMI LR:"}));
    Label4->setText(say({"初始化数据:", "Initialize:"}));
    LinkMode->setItemText(0, say({"本地", "Local "}));
    LinkMode->setItemText(1, say({"远程", "Remote "}));
    ComboBox2->setItemText(0, say({"否", "No"}));
    ComboBox2->setItemText(1, say({"是", "Yes "}));
    N1->setText(say({"选择目标文件(&H)", "Select target file (&H)"}));
    N3->setText(say({"查看网卡信息(&P)", "Network card information(&P)"}));
    IP1->setText(say({"自动设置网卡IP(&S)", "Set network card IP (&S)"}));
    N5->setText(say({"打开网络连接(&O)", "Open network connection(&O)"}));
    N7->setText(say({"低版本强制下载(&L)", "Low version forced Download(&L)"}));
    L1->setTitle(say({"语言选择(&L)", "Language selection(&L)"}));
    C1->setText(say({"中文(&C)", "Chinese(&C)"}));
}

void TMainForm::SetStatus(const QString& text) { StatusPanel0->setText(text); }

// Example: 300 of 1200 gives 25, a value above the maximum counts as 100, and a maximum of 0 or
// less gives 0.
void TMainForm::SetProgress(qint64 value, qint64 maximum)
{
    // The bar counts in per cent of the maximum, whatever its size.
    ProgressBar1->setValue(maximum > 0 ? int(std::min(value, maximum) * 100 / maximum) : 0);
}

// C1 and EnglishE1 act as a pair: choosing one clears the other, and settings_ keeps the choice to
// be saved at close.
void TMainForm::C1Click()
{
    C1->setChecked(true);
    EnglishE1->setChecked(false);
    settings_.english = false;
    ApplyLanguage();
}

void TMainForm::EnglishE1Click()
{
    C1->setChecked(false);
    EnglishE1->setChecked(true);
    settings_.english = true;
    ApplyLanguage();
}

// The client holds the flag; the menu check only mirrors it, and closeEvent saves it.
void TMainForm::N7Click()
{
    client_.SetUpdateIgnore(!client_.UpdateIgnore());
    N7->setChecked(client_.UpdateIgnore());
}

// Saved as the text YES or NO, which FormCreate and the panelReady handler compare against "YES".
void TMainForm::CheckBox1Click()
{
    settings_.runUpdating = CheckBox1->isChecked() ? QStringLiteral("YES") : QStringLiteral("NO");
}

// Cancelling keeps the old file name.
void TMainForm::BitBtn2Click()
{
    const QString file = chooseProjectFile ? chooseProjectFile() : QString();
    if (!file.isEmpty())
        Edit2->setText(file);
}

// Only remote mode (index 1) needs the router ports, so the port fields are enabled only then.
void TMainForm::LinkModeChange()
{
    const bool remote = LinkMode->currentIndex() == 1;
    for (QWidget* w : std::initializer_list<QWidget*>{Label1, TCPPort0, TCPPort1})
        w->setEnabled(remote);
}

void TMainForm::ShowAdapterWindow()
{
    // Placed just below this window's frame, with the same x and width and its own height.
    adapterWindow_->setGeometry(x(), frameGeometry().bottom() + 2, width(), adapterWindow_->height());
    adapterWindow_->show();
}

void TMainForm::BitBtn1Click()
{
    // A FIFO or a device under the chosen name is refused rather than waited on.
    QFile file;
    // A missing file reads as size 0 and is then turned away by the open.
    const qint64 size = QFileInfo(Edit2->text()).size();
    if (size > kMaxProjectBytes || !platform::OpenPlainFile(file, Edit2->text(), QIODevice::ReadOnly)) {
        ShowBox(QStringLiteral("Flashor"), client_.Say(kNoFile) + Edit2->text(), true);
        return;
    }
    // The whole project, at most kMaxProjectBytes, is read into memory before connecting.
    QByteArray project = file.readAll();
    qint64 port = wire::panel::kPanelPort;
    if (LinkMode->currentIndex() == 1) {
        if (TCPPort0->text().isEmpty() || TCPPort1->text().isEmpty()) {
            ShowBox(QStringLiteral("Flashor"), client_.Say(kNoPort), true);
            return;
        }
        // Each field holds at most five digits, so the sum fits; for example 10000 + 502 gives
        // port 10502, while 60000 + 6000 gives 66000 and is refused.
        port = TCPPort0->text().toLongLong() + TCPPort1->text().toLongLong();
        if (port >= 65536) {
            ShowBox(client_.Say(kPortCaption), client_.Say(kPortText), true);
            TCPPort0->setFocus();
            return;
        }
    }
    // The port is below 65536 here, so the cast keeps its value; only the file's name without its
    // folder is sent, and "Yes" in ComboBox2 means initialise 1.
    client_.Start(ComboBox1->currentText(), quint16(port), std::move(project), QFileInfo(Edit2->text()).fileName(),
                  std::uint16_t(ComboBox2->currentIndex() == 1 ? 1 : 0));
}

void TMainForm::Timer1Timer()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Shown as, for example, " 2000-01-31  08:05:09".
    StatusPanel1->setText(QLatin1Char(' ') + now.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("  ") +
                          now.toString(QStringLiteral("hh:mm:ss")));
    // Each second advances the client's watchdog.
    client_.Tick();
}

void TMainForm::Timer2Timer()
{
    Timer2.stop();
    // Same as pressing download, including its file and port checks.
    BitBtn1Click();
}

void TMainForm::Timer3Timer()
{
    Timer3.stop();
    // close() goes through closeEvent, so settings are saved before the program ends.
    close();
}

// The menu opens at the mouse position.
void TMainForm::contextMenuEvent(QContextMenuEvent* event) { PopupMenu1->popup(event->globalPos()); }

void TMainForm::closeEvent(QCloseEvent* event)
{
    // The address, link mode, file, ports and update-ignore flag are written back together with
    // the language and auto-download values already held in settings_.
    if (keyUsable_) {
        settings_.ip = ComboBox1->currentText();
        settings_.linkMode = LinkMode->currentIndex();
        settings_.fileName = Edit2->text();
        settings_.tcpPort0 = TCPPort0->text();
        settings_.tcpPort1 = TCPPort1->text();
        settings_.updateIgnore = client_.UpdateIgnore();
        WriteFlashorSettings(settings_);
    }
    // The adapter window is closed along with this window.
    adapterWindow_->close();
    event->accept();
}

} // namespace tarvo::flashor
