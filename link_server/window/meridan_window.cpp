/*
 * Builds the main window. It has a tab with the two links' settings, a tab with the link log, and
 * a tab with the instrument log and the six AUX channel boxes, plus one pop-up menu shared by the
 * tray icon, a corner button and a right click. Control changes are written into the core, and the
 * core's signals feed the logs, refill the controls and drive the lamps and counter labels through
 * PanelRefresh, which batches repaints on a single-shot timer. HideToTray and ShowOnTab choose how
 * the window leaves or comes up depending on the tray, the window manager and whether the runtime
 * started the process. closeEvent either keeps the window or saves and quits.
 */
#include "link_server/window/meridan_window.h"

#include "link_server/core/client_service.h"
#include "platform/core/parent_watch.h"
#include "platform/window/window_placement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvo::meridan {
namespace {

// The item index is the protocol number handed to the link library (LinkSettings.protocol); there
// are 23 items, as kLinkProtocols says. For example, index 14 is "Modbus RTU Slave" and index 22
// is "Fatek FB Series".
const QStringList kProtocols{
    "Bexor qz Series",        "Mitsubishi FX Series",       "Mitsubishi FX2N",
    "Dravent PLC(2N)",        "Mitsubishi FX3UC",           "Mitsubishi FX3UC-485ADP/422BD",
    "Mitsubishi MELSEC-Q(CPU)", "Mitsubishi MELSEC-Q00(CPU)", "Free Protocol",
    "Omron C Series",         "Omron CS1 Series",           "Siemens S7-300 Series",
    "Siemens S7-200 Series",  "ModBus RTU Master",          "Modbus RTU Slave",
    "Modbus ASCII Slave",     "Telemecanique TSX Micro",    "LG Master-K80/120 Series",
    "Delta DVP Series",       "Matsushita FP Series",       "MS7120/LV-909",
    "Vigor M/VB/VH Series",   "Fatek FB Series"};
const QStringList kComPorts{"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"};
// Twelve items, as kLinkBaudItems says. The stored setting is the item index, so 3 selects "9600".
const QStringList kLinkBauds{"1200",  "2400",   "4800",   "9600",   "19200",  "38400",
                             "57600", "115200", "187500", "230400", "460800", "921600"};
// The first eight of the link rates, as kAuxBaudItems says. An index up to 7 therefore names the
// same rate in both lists.
const QStringList kAuxBauds{"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};

QComboBox* Combo(const QStringList& items, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->addItems(items);
    return box;
}

QSpinBox* Spin(int max, QWidget* parent)
{
    auto* spin = new QSpinBox(parent);
    spin->setRange(0, max);
    return spin;
}

QLabel* RedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: red;"));
    return label;
}

// Drawn at run time, so no image file is needed. The same icon serves the window, the tray and the
// corner menu button.
QIcon MeridanIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0, 96, 160));
    p.setPen(Qt::NoPen);
    p.drawEllipse(2, 2, 28, 28);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(18);
    p.setFont(font);
    p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("M"));
    return QIcon(pixmap);
}

} // namespace

// ---- LampWidget ------------------------------------------------------------------------------------------------

LampWidget::LampWidget(QWidget* parent) : QWidget(parent) { setFixedSize(16, 16); }

// Grey leaves the switch and takes the common return below.
QColor LampWidget::ColourOf(LampColour colour)
{
    switch (colour) {
    case LampColour::Lime: return QColor(0, 255, 0);
    case LampColour::Inverted: return QColor(255, 0, 255); // the lime lamp's bitwise inverse
    case LampColour::Grey: break;
    }
    return QColor(128, 128, 128);
}

void LampWidget::SetColour(LampColour colour)
{
    // An unchanged colour causes no repaint.
    if (colour_ == colour)
        return;
    colour_ = colour;
    update();
}

void LampWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::black);
    p.setBrush(ColourOf(colour_));
    p.drawEllipse(rect().adjusted(1, 1, -1, -1));
}

void LampWidget::contextMenuEvent(QContextMenuEvent* event)
{
    // Accepting the event stops it from reaching the window, whose own context menu would
    // otherwise pop up over a right click on the lamp.
    event->accept();
    emit contextRequested();
}

// ---- PanelRefresh ----------------------------------------------------------------------------------------------

PanelRefresh::PanelRefresh()
{
    // Single shot: each burst of changes starts it once, and Apply runs kRefreshMs later with
    // everything set in the meantime.
    timer_.setSingleShot(true);
    timer_.setInterval(kRefreshMs);
    timer_.callOnTimeout([this] { Apply(); });
}

void PanelRefresh::AddLamp(LampWidget* lamp) { lamps_.push_back({lamp, lamp->Colour(), false}); }

void PanelRefresh::AddLabel(QLabel* label) { labels_.push_back({label, label->text(), false}); }

void PanelRefresh::SetLamp(std::size_t n, LampColour colour)
{
    // at() throws for an index past the lamps registered so far. Indexes follow the order of
    // AddLamp calls.
    Lamp& lamp = lamps_.at(n);
    // Setting the colour a lamp already wants neither marks it nor starts the timer.
    if (lamp.colour == colour)
        return;
    lamp.colour = colour;
    lamp.changed = true;
    Schedule();
}

void PanelRefresh::SetLabel(std::size_t n, const QString& text)
{
    Label& label = labels_.at(n);
    if (label.text == text)
        return;
    label.text = text;
    label.changed = true;
    Schedule();
}

void PanelRefresh::Schedule()
{
    // Single shot, started by a change: a still panel costs no wake-up.
    if (!timer_.isActive())
        timer_.start();
}

void PanelRefresh::Apply()
{
    timer_.stop();
    bool owed = false;
    for (Lamp& lamp : lamps_) {
        // A lamp is skipped only if nothing was set and the widget already shows the wanted
        // colour. The second test still catches a colour owed from an earlier blink.
        if (!lamp.changed && lamp.widget->Colour() == lamp.colour)
            continue;
        LampColour shown = lamp.colour;
        // Example: a widget shows Lime, and the lamp is toggled to Inverted and back to Lime
        // before the timer fires. Here the widget shows Inverted now and owes a run. On the next
        // run changed is false but the widget differs from Lime, so Lime is shown.
        if (lamp.changed && lamp.widget->Colour() == lamp.colour && lamp.colour != LampColour::Grey) {
            // Toggled and back within one refresh: the blink is shown now, the colour itself at the next.
            shown = lamp.colour == LampColour::Lime ? LampColour::Inverted : LampColour::Lime;
            owed = true;
        }
        lamp.widget->SetColour(shown);
        lamp.changed = false;
    }
    for (Label& label : labels_) {
        if (!label.changed)
            continue;
        label.widget->setText(label.text);
        label.changed = false;
    }
    // A shown blink needs one more run to bring back the real colour.
    if (owed)
        timer_.start();
}

// ---- LogMemo ---------------------------------------------------------------------------------------------------

LogMemo::LogMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: black; color: white; }"));
    setLineWrapMode(QPlainTextEdit::NoWrap);
}

void LogMemo::AddLine(const QString& line)
{
    appendPlainText(line);
    // Emptied whole, not trimmed: the log restarts once it passes the limit.
    if (document()->blockCount() > kMaxLines)
        clear();
}

QStringList LogMemo::Lines() const
{
    QStringList lines;
    // An empty document still holds one empty block; without this check Lines would return one
    // empty line.
    if (document()->isEmpty())
        return lines;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        lines << b.text();
    return lines;
}

// ---- MeridanWindow ---------------------------------------------------------------------------------------------

WindowPlace WindowPlace::OfThisDesktop()
{
    WindowPlace place;
    place.tray = QSystemTrayIcon::isSystemTrayAvailable();
    place.windowManager = platform::WindowManagerRuns();
    // qEnvironmentVariableIntValue gives 0 when the variable is unset or not a number, so only a
    // positive process id counts as started by the runtime.
    place.startedByRuntime = qEnvironmentVariableIntValue(platform::kParentPidVariable) > 0;
    return place;
}

MeridanWindow::MeridanWindow(MeridanCore& core, const WindowPlace& place, QWidget* parent)
    : QWidget(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          // No taskbar button beside the tray icon, on top when called up from it. Without a tray
                          // the window list must show it, and a window that is there all the time must not cover
                          // the runtime's page.
                          (place.tray ? Qt::Tool | Qt::WindowStaysOnTopHint
                                      : Qt::Window | Qt::WindowMinimizeButtonHint)),
      core_(core), place_(place)
{
    setWindowTitle(QStringLiteral("Meridan"));
    setWindowIcon(MeridanIcon());
    // The hint holds CRLF line ends; the tooltip gets plain newlines.
    setToolTip(QString::fromLatin1(kMeridanHint).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

    tabs_ = new QTabWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(tabs_);

    // Link Configure
    auto* configure = new QWidget(tabs_);
    auto* configureLayout = new QHBoxLayout(configure);
    configureLayout->addWidget(BuildLinkPanel(1));
    configureLayout->addWidget(BuildLinkPanel(2));
    tabs_->addTab(configure, QStringLiteral("Link Configure"));

    // Link Log
    auto* logPage = new QWidget(tabs_);
    auto* logLayout = new QVBoxLayout(logPage);
    memo1_ = new LogMemo(logPage);
    logLayout->addWidget(memo1_);
    auto* buttons = new QHBoxLayout;
    auto* save = new QPushButton(QStringLiteral("Save Log"), logPage);
    auto* clear = new QPushButton(QStringLiteral("Clear Log"), logPage);
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(clear);
    logLayout->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, &MeridanWindow::Button1Click);
    connect(clear, &QPushButton::clicked, this, &MeridanWindow::BitBtn2Click);
    tabs_->addTab(logPage, QStringLiteral("Link Log"));

    // Assistant Fun
    auto* assistant = new QWidget(tabs_);
    auto* assistantLayout = new QVBoxLayout(assistant);
    memo2_ = new LogMemo(assistant);
    assistantLayout->addWidget(memo2_, 1);
    auto* auxGrid = new QGridLayout;
    // Three boxes per row: channel 4 goes to row 1, column 0.
    for (int channel = 1; channel <= kAuxChannels; ++channel)
        auxGrid->addWidget(BuildAuxBox(channel), (channel - 1) / 3, (channel - 1) % 3);
    assistantLayout->addLayout(auxGrid);
    tabs_->addTab(assistant, QStringLiteral("Assistant Fun"));

    // The pop-up menu, also the tray icon's menu.
    popup_ = new QMenu(this);
    // The tab indexes follow the order of addTab above: 0 is Link Configure, 1 is Link Log and 2
    // is Assistant Fun.
    connect(popup_->addAction(QStringLiteral("连接配置(&C)")), &QAction::triggered, this, [this] { ShowOnTab(0); });
    popup_->addSeparator();
    connect(popup_->addAction(QStringLiteral("日志查看(&L)")), &QAction::triggered, this, [this] { ShowOnTab(1); });
    connect(popup_->addAction(QStringLiteral("保存日志(&S)")), &QAction::triggered, this, &MeridanWindow::Button1Click);
    connect(popup_->addAction(QStringLiteral("清除日志(&W)")), &QAction::triggered, this, &MeridanWindow::BitBtn2Click);
    popup_->addSeparator();
    connect(popup_->addAction(QStringLiteral("辅助设备(&A)")), &QAction::triggered, this, [this] { ShowOnTab(2); });
    popup_->addSeparator();
    connect(popup_->addAction(QStringLiteral("退出 (&E)")), &QAction::triggered, this,
            &MeridanWindow::ExitMenuitemClick);
    // The same menu in sight, at the end of the tab bar: without a notification area there is no icon to
    // right-click.
    auto* menuButton = new QToolButton(tabs_);
    menuButton->setObjectName(QStringLiteral("MenuButton"));
    menuButton->setIcon(windowIcon());
    menuButton->setToolTip(QStringLiteral("Meridan"));
    menuButton->setMenu(popup_);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setAutoRaise(true);
    tabs_->setCornerWidget(menuButton, Qt::TopRightCorner);
    // A right click anywhere in the window not taken by a child opens the same menu at the cursor.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popup_->popup(mapToGlobal(at)); });

    // Log lines go straight to the memos; the lamps and counters further down go through the
    // refresh instead.
    connect(&core_, &MeridanCore::linkLogLine, memo1_, &LogMemo::AddLine);
    connect(&core_, &MeridanCore::auxLogLine, memo2_, &LogMemo::AddLine);
    connect(&core_, &MeridanCore::hideRequested, this, &MeridanWindow::HideToTray);
    connect(&core_, &MeridanCore::linkSettingsChanged, this, &MeridanWindow::ShowLinkSettings);
    // Lamps and labels in one row for the refresh: links 1 and 2, then AUX1..AUX6.
    for (int link = 1; link <= 2; ++link) {
        refresh_.AddLamp(LinkLamp(link));
        refresh_.AddLabel(links_[std::size_t(link - 1)].counter);
    }
    for (int channel = 1; channel <= kAuxChannels; ++channel) {
        refresh_.AddLamp(AuxLamp(channel));
        refresh_.AddLabel(auxCounters_[std::size_t(channel - 1)]);
    }
    connect(&core_, &MeridanCore::linkLampChanged, this,
            [this](int link, LampColour colour) { refresh_.SetLamp(std::size_t(link - 1), colour); });
    connect(&core_, &MeridanCore::linkCounterChanged, this,
            [this](int link, const QString& text) { refresh_.SetLabel(std::size_t(link - 1), text); });
    connect(&core_, &MeridanCore::auxLampChanged, this,
            [this](int channel, LampColour colour) { refresh_.SetLamp(std::size_t(channel + 1), colour); });
    connect(&core_, &MeridanCore::auxCounterChanged, this,
            [this](int channel, const QString& text) { refresh_.SetLabel(std::size_t(channel + 1), text); });
    connect(&core_, &MeridanCore::auxSettingsChanged, this, [this](int channel) {
        // Core changes to a channel's port or baud are mirrored into that channel's two combos.
        const AuxPortSettings s = core_.AuxSettings(channel);
        auxCom_[std::size_t(channel - 1)]->setCurrentIndex(s.com);
        auxBaud_[std::size_t(channel - 1)]->setCurrentIndex(s.baud);
    });

    // The design's client size, or what the tabs need where that is more. The size is final before the first
    // show: a window that grows while it is mapped iconified is mapped in the normal state instead (the X platform
    // sets the initial state anew with each change of geometry).
    resize(QSize(357, 236).expandedTo(minimumSizeHint()));
    // Filled only once every control exists; updating_ keeps these fills from being written back
    // to the core.
    ShowLinkSettings(1);
    ShowLinkSettings(2);
    // The tray icon exists only when a system tray is available; HideToTray and closeEvent test
    // tray_ for that.
    if (place_.tray)
        AddTrayIcon();
}

MeridanWindow::~MeridanWindow()
{
    if (tray_)
        tray_->hide();
}

QWidget* MeridanWindow::BuildLinkPanel(int link)
{
    auto* box = new QGroupBox(QStringLiteral("Link %1").arg(link), this);
    auto* form = new QFormLayout(box);
    form->setContentsMargins(4, 4, 4, 4);
    form->setVerticalSpacing(1);
    // Link n's controls live in links_[n-1], where ShowLinkSettings and ReadLinkSettings find
    // them.
    LinkControls& c = links_[std::size_t(link - 1)];
    c.protocol = Combo(kProtocols, box);
    c.com = Combo(kComPorts, box);
    c.id = Spin(255, box);
    c.id->setToolTip(QStringLiteral("0 ~ 255"));
    c.baud = Combo(kLinkBauds, box);
    c.parity = Combo({"NONE", "ODD", "EVEN"}, box);
    c.dataBits = Combo({"6 b", "7 b", "8 b"}, box);
    c.stopBits = Combo({"1 b", "2 b"}, box);
    c.fId = Spin(kLinkMaxFId, box);
    c.fLength = Spin(kLinkMaxFLength, box);
    linkLamps_[std::size_t(link - 1)] = new LampWidget(box);
    c.counter = RedLabel(QString(), box);
    // Object names come from the link number, e.g. "L2_Baud" and "L2Re_State" for link 2.
    const QString prefix = QStringLiteral("L%1_").arg(link);
    c.protocol->setObjectName(prefix + "Protocol");
    c.com->setObjectName(prefix + "COM");
    c.id->setObjectName(prefix + "ID");
    c.baud->setObjectName(prefix + "Baud");
    c.parity->setObjectName(prefix + "Odd_Even");
    c.dataBits->setObjectName(prefix + "Data");
    c.stopBits->setObjectName(prefix + "Stop");
    c.fId->setObjectName(prefix + "F_ID");
    c.fLength->setObjectName(prefix + "F_Length");
    linkLamps_[std::size_t(link - 1)]->setObjectName(prefix + "State");
    c.counter->setObjectName(QStringLiteral("L%1Re_State").arg(link));
    auto* state = new QHBoxLayout;
    state->addWidget(linkLamps_[std::size_t(link - 1)]);
    state->addWidget(c.counter);
    state->addStretch();
    form->addRow(state);
    form->addRow(c.protocol);
    form->addRow(c.com, c.id);
    form->addRow(c.baud, c.parity);
    form->addRow(c.dataBits, c.stopBits);
    form->addRow(QStringLiteral("Swiftn. D:"), c.fId);
    form->addRow(QStringLiteral("Length:"), c.fLength);
    // Any change in any of the nine controls stores all nine values of the link together.
    for (QComboBox* combo : {c.protocol, c.com, c.baud, c.parity, c.dataBits, c.stopBits})
        connect(combo, &QComboBox::currentIndexChanged, this, [this, link] { ReadLinkSettings(link); });
    for (QSpinBox* spin : {c.id, c.fId, c.fLength})
        connect(spin, &QSpinBox::valueChanged, this, [this, link] { ReadLinkSettings(link); });
    return box;
}

QWidget* MeridanWindow::BuildAuxBox(int channel)
{
    const std::size_t i = std::size_t(channel - 1);
    auto* box = new QGroupBox(QStringLiteral("AUX%1").arg(channel), this);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(3, 3, 3, 3);
    auxLamps_[i] = new LampWidget(box);
    auxCounters_[i] = RedLabel(QStringLiteral("0"), box);
    auxCom_[i] = Combo(kComPorts, box);
    auxBaud_[i] = Combo(kAuxBauds, box);
    auxLamps_[i]->setObjectName(QStringLiteral("A%1_State").arg(channel));
    auxCounters_[i]->setObjectName(QStringLiteral("A%1Re_State").arg(channel));
    auxCom_[i]->setObjectName(QStringLiteral("A%1_COM").arg(channel));
    auxBaud_[i]->setObjectName(QStringLiteral("A%1_Baud").arg(channel));
    // The saved port and baud go in before the handlers are connected, so this first fill does not
    // write back to the core.
    const AuxPortSettings s = core_.AuxSettings(channel);
    auxCom_[i]->setCurrentIndex(s.com);
    auxBaud_[i]->setCurrentIndex(s.baud);
    grid->addWidget(auxLamps_[i], 0, 0);
    grid->addWidget(auxCounters_[i], 0, 1);
    grid->addWidget(auxCom_[i], 1, 0, 1, 2);
    grid->addWidget(auxBaud_[i], 2, 0, 1, 2);
    // Both combos store the pair together, so a change in either one writes both indexes.
    auto store = [this, channel, i] {
        core_.SetAuxSettings(channel, AuxPortSettings{auxCom_[i]->currentIndex(), auxBaud_[i]->currentIndex()});
    };
    connect(auxCom_[i], &QComboBox::currentIndexChanged, this, store);
    connect(auxBaud_[i], &QComboBox::currentIndexChanged, this, store);
    // A right click on a channel's lamp opens or closes that channel through the instrument side.
    connect(auxLamps_[i], &LampWidget::contextRequested, this,
            [this, channel] { core_.Instruments().ToggleChannel(channel); });
    return box;
}

void MeridanWindow::ShowLinkSettings(int link)
{
    const LinkSettings& s = core_.Settings(link);
    LinkControls& c = links_[std::size_t(link - 1)];
    // Each set below emits a change signal that would call ReadLinkSettings. Without the flag the
    // first set would store a mix of new and old values in the core.
    updating_ = true;
    c.protocol->setCurrentIndex(s.protocol);
    c.com->setCurrentIndex(s.com);
    c.id->setValue(s.id);
    c.baud->setCurrentIndex(s.baud);
    c.parity->setCurrentIndex(s.parity);
    c.dataBits->setCurrentIndex(s.dataBits);
    c.stopBits->setCurrentIndex(s.stopBits);
    c.fId->setValue(s.fId);
    c.fLength->setValue(s.fLength);
    updating_ = false;
}

void MeridanWindow::ReadLinkSettings(int link)
{
    // Changes made by ShowLinkSettings are not stored back.
    if (updating_)
        return;
    const LinkControls& c = links_[std::size_t(link - 1)];
    LinkSettings s;
    s.protocol = c.protocol->currentIndex();
    s.com = c.com->currentIndex();
    s.id = c.id->value();
    s.baud = c.baud->currentIndex();
    s.parity = c.parity->currentIndex();
    s.dataBits = c.dataBits->currentIndex();
    s.stopBits = c.stopBits->currentIndex();
    s.fId = c.fId->value();
    s.fLength = c.fLength->value();
    core_.SetSettings(link, s);
}

void MeridanWindow::AddTrayIcon()
{
    tray_ = new QSystemTrayIcon(windowIcon(), this);
    // The tooltip is cut to the first 63 characters of the hint.
    tray_->setToolTip(QString::fromLatin1(kMeridanHint).left(63));
    tray_->setContextMenu(popup_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a double click brings the window up, on the tab it was last left on; the menu
        // covers the other clicks.
        if (reason == QSystemTrayIcon::DoubleClick)
            ShowOnTab(tabs_->currentIndex());
    });
    tray_->show();
}

void MeridanWindow::HideToTray()
{
    // With a tray, hiding is enough, since the icon brings the window back.
    if (tray_) {
        hide();
        return;
    }
    // A window already shown is left as the operator left it.
    if (isVisible())
        return;
    // Not started by the runtime: the window is simply shown.
    if (!place_.startedByRuntime) {
        ShowOnTab(tabs_->currentIndex());
        return;
    }
    // Out of the way of the runtime's page, and the focus stays with the runtime.
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    if (place_.windowManager) {
        showMinimized();
        return;
    }
    // Nobody answers a request to iconify: the window is put below every other window before it is mapped, and
    // mapping does not restack it.
    winId();
    lower();
    show();
}

void MeridanWindow::ShowOnTab(int tab)
{
    tabs_->setCurrentIndex(tab);
    if (!isVisible()) {
        // A hidden window is centred on the primary screen's available area before it appears; a
        // visible one stays where it is.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    // Clears the no-activation attribute that HideToTray may have set, so this show takes the
    // focus.
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    // Clearing the minimized bit restores a window that HideToTray iconified.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MeridanWindow::Button1Click()
{
    QFileDialog dialog(this, QStringLiteral("Save File"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QStringLiteral("Txt File (*.txt)"), QStringLiteral("Rtf File (*.rtf)")});
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    // A cancelled dialog saves nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // Whichever filter is picked, the same plain text lines are written.
    SaveLogTo(dialog.selectedFiles().constFirst());
}

bool MeridanWindow::SaveLogTo(const QString& file) const
{
    QSaveFile out(file);
    // If the file cannot be opened, nothing is written and false is returned.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    for (const QString& line : memo1_->Lines())
        out.write(line.toUtf8() + '\n');
    // commit replaces the target only when every write worked, so a failed save leaves any
    // existing file unchanged.
    return out.commit();
}

// Only the link log is cleared; the instrument log in memo2_ is left as it is.
void MeridanWindow::BitBtn2Click() { memo1_->clear(); }

void MeridanWindow::ExitMenuitemClick()
{
    // Changed before close(), so the WindowMustStay check in closeEvent already sees the new
    // setting.
    core_.SetHideOnClose(false);
    close();
}

void MeridanWindow::closeEvent(QCloseEvent* event)
{
    // The close is refused. With a tray the window goes out of sight; without one it stays up.
    if (core_.WindowMustStay()) {
        event->ignore();
        if (tray_)
            hide();
        return;
    }
    // Settings are saved and the client service closed before the event loop is told to quit.
    core_.SaveRegistry();
    core_.Service().Close();
    event->accept();
    QCoreApplication::quit();
}

} // namespace tarvo::meridan
