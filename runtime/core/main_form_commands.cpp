// The main window's commands behind its menus, tool bar and status bar: service windows, printing and page
// pictures, the view toggles, the volume panel, the backdrop colour, outside tools and help.
#include "runtime/core/lcd_display.h"
#include "runtime/core/main_form.h"

#include "platform/media/clipboard.h"
#include "platform/core/locations.h"
#include "platform/media/notifier.h"
#include "platform/media/program_starter.h"
#include "runtime/core/export_hand_over.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/report_hand_over.h"
#include "runtime/engine/use_data.h"

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QPicture>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>

namespace tarvo {
namespace {

// Connects the main window's menu items, tool-bar buttons and status-bar panels to their handlers,
// installs the replaceable dialog hooks and implements the commands those signals reach. Service
// windows open through the ServiceWindows pointer, some only once RefusedWithoutLogin lets them
// through. Every page command starts from PageFormWidget, which yields nothing unless a project is
// showing and a cycle is set. Printing uses one lazily made QPrinter: either the print dialog plus
// PrintWidget or, with PrintManage on, the selected list or the report hand-over. ConnectCommands
// must run after the controls exist, since it dereferences each of them and sets the hooks the
// other commands call.
Q_LOGGING_CATEGORY(lcCommands, "tarvo.main.commands")

const QString kCaption = QStringLiteral("TARVO");
// Shown by N5Click when the chosen printer is not valid and by N6Click when the page could not be
// painted onto the printer.
const QString kNoPrinter = QStringLiteral("您好象还没有安装打印机 ?");

// The Windows tools the menus start, each with the Linux programs that do its job, in order of preference.
// A tool none of whose programs is installed has its menu item hidden.
struct ToolCounterpart {
    // Matched exactly, case included, against the name ConnectCommands stores in each tool
    // action's data.
    QString windowsName;
    QStringList programs;
};

// Built once, on the first call. An entry with no programs, such as "dxdiag.exe", keeps its item
// hidden in UpdateToolItems and makes StartTool return false.
const std::vector<ToolCounterpart>& ToolCounterparts()
{
    static const std::vector<ToolCounterpart> map = {
        {QStringLiteral("Video.exe"), {QStringLiteral("/usr/bin/cheese"), QStringLiteral("/usr/bin/guvcview")}},
        {QStringLiteral("dxdiag.exe"), {}},
        {QStringLiteral("taskmgr.exe"),
         {QStringLiteral("/usr/bin/gnome-system-monitor"), QStringLiteral("/usr/bin/xfce4-taskmanager"),
          QStringLiteral("/usr/bin/lxtask"), QStringLiteral("/usr/bin/qps")}},
        {QStringLiteral("devmgmt.msc"), {QStringLiteral("/usr/bin/hardinfo")}},
        {QStringLiteral("diskmgmt.msc"), {QStringLiteral("/usr/bin/gnome-disks"), QStringLiteral("/usr/sbin/gparted")}},
        {QStringLiteral("control.exe"),
         {QStringLiteral("/usr/bin/gnome-control-center"), QStringLiteral("/usr/bin/xfce4-settings-manager"),
          QStringLiteral("/usr/bin/lxqt-config")}},
        {QStringLiteral("mstsc.exe"), {QStringLiteral("/usr/bin/remmina"), QStringLiteral("/usr/bin/xfreerdp")}},
    };
    return map;
}

// Draws the widget onto the printer's page, scaled to fit and keeping its proportions. False when the printer
// cannot be painted on.
bool PrintWidget(QPrinter& printer, QWidget* widget)
{
    // begin fails on a printer that cannot be painted on; nothing is drawn then and the caller
    // shows its warning.
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // The printable area in device pixels at the printer's resolution. For the printer made by
    // Printer(), that is the screen resolution.
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    const QSize size = widget->size();
    // A widget of zero width or height prints an empty page, so the division below never divides
    // by zero.
    if (size.isEmpty())
        return painter.end();
    // The smaller ratio keeps the proportions. For example, a 1000 x 700 page and an 800 x 600
    // widget give 1.25 and about 1.167, so the height fills the page and the width becomes about
    // 933.
    const double scale = std::min(double(page.width()) / size.width(), double(page.height()) / size.height());
    // Rendered straight to a printer a widget becomes one bitmap; recorded as a picture first it keeps its texts
    // and lines.
    QPicture picture;
    QPainter recorder(&picture);
    widget->render(&recorder, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    recorder.end();
    // The scale is set before playing the picture, so the picture's coordinates stay in widget
    // pixels.
    painter.scale(scale, scale);
    painter.drawPicture(0, 0, picture);
    return painter.end();
}

} // namespace

// Each action and button gets its handler here. Dialog-backed commands use the hooks set at the
// end of this method, so those hooks exist only after it has run.
void TMainForm::ConnectCommands()
{
    // show is a lambda that calls one window's Show...: a plain call, which GCC follows better than a call
    // through a member pointer kept in a closure.
    const auto open = [this](auto show) {
        // serviceWindows_ is checked on each click, not at connect time, so a window set later is
        // still reached.
        return [this, show] {
            if (serviceWindows_)
                show(*serviceWindows_);
        };
    };
    const auto openAfterLogin = [this](auto show) {
        // The login check runs first, so its refusal message appears even when no service windows
        // are set.
        return [this, show] {
            if (!RefusedWithoutLogin() && serviceWindows_)
                show(*serviceWindows_);
        };
    };

    connect(ConnectItem, &QAction::triggered, this, &TMainForm::GoToNewClick);
    connect(N2, &QAction::triggered, this, open([](ServiceWindows& w) { w.ShowRecentEvents(); }));
    connect(N5, &QAction::triggered, this, &TMainForm::N5Click);
    connect(N6, &QAction::triggered, this, &TMainForm::N6Click);
    // Scheme A grabs the screen where the page form lies (E1Click) and scheme B grabs the form
    // itself (E2Click). Tag 0 saves the picture and tag 1 copies it to the clipboard.
    connect(ExportA, &QAction::triggered, this, [this] { E1Click(0); });
    connect(ExportB, &QAction::triggered, this, [this] { E2Click(0); });
    connect(CloseItem, &QAction::triggered, this, &TMainForm::FileExitItemClick);
    connect(FileExitItem, &QAction::triggered, this, &TMainForm::FileExitItemClick);
    connect(CopyA, &QAction::triggered, this, [this] { E1Click(1); });
    connect(CopyB, &QAction::triggered, this, [this] { E2Click(1); });

    connect(N31, &QAction::triggered, this, &TMainForm::SpeedButton5Click);
    connect(UserManage, &QAction::triggered, this, &TMainForm::UserManageClick);
    connect(AnnalBufferItem, &QAction::triggered, this, open([](ServiceWindows& w) { w.ShowRecordBuffer(); }));
    connect(XlsMdbItem, &QAction::triggered, this, openAfterLogin([](ServiceWindows& w) { w.ShowLookup(); }));
    connect(TscItem, &QAction::triggered, this, openAfterLogin([](ServiceWindows& w) { w.ShowLabels(); }));
    connect(N11, &QAction::triggered, this, &TMainForm::N11Click);
    connect(S1, &QAction::triggered, this, &TMainForm::S1Click);
    connect(FullShow, &QAction::triggered, this, &TMainForm::FullShowClick);

    connect(T1, &QAction::triggered, this, &TMainForm::T1Click);
    connect(N8, &QAction::triggered, this, &TMainForm::N8Click);
    connect(N23, &QAction::triggered, this, &TMainForm::N23Click);
    connect(F6, &QAction::triggered, this, [this] { F6Click(false); });
    connect(W2, &QAction::triggered, this, [this] { F6Click(true); });
    connect(Chinese1, &QAction::triggered, this, &TMainForm::Chinese1Click);
    connect(English1, &QAction::triggered, this, &TMainForm::English1Click);

    connect(RunOptionsItem, &QAction::triggered, this, &TMainForm::RunOptionsClick);
    connect(RunMemoItem, &QAction::triggered, this, open([](ServiceWindows& w) { w.ShowRunMemo(); }));
    connect(ExtractItem, &QAction::triggered, this, open([](ServiceWindows& w) { w.ShowExtraction(); }));
    // Each tool's Windows name goes into its action's data. UpdateToolItems reads it back from
    // there, so it gives correct results only after this loop has run.
    const std::pair<QAction*, QString> tools[] = {
        {VideoItem, QStringLiteral("Video.exe")},          {DxDiagItem, QStringLiteral("dxdiag.exe")},
        {TaskManagerItem, QStringLiteral("taskmgr.exe")},   {DeviceManagerItem, QStringLiteral("devmgmt.msc")},
        {DiskManagerItem, QStringLiteral("diskmgmt.msc")}, {ControlPanelItem, QStringLiteral("control.exe")},
    };
    for (const auto& [action, name] : tools) {
        action->setData(name);
        // Each lambda keeps its own copy of the name, so it does not depend on the loop's array,
        // which ends with this method.
        connect(action, &QAction::triggered, this, [this, tool = name] { StartTool(tool); });
    }
    connect(HelpItem, &QAction::triggered, this, &TMainForm::HelpClick);
    connect(ContactItem, &QAction::triggered, this, open([](ServiceWindows& w) { w.AboutContact(); }));
    connect(HomePageItem, &QAction::triggered, this, open([](ServiceWindows& w) { w.AboutHomePage(); }));
    connect(AboutItem, &QAction::triggered, this, open([](ServiceWindows& w) { w.ShowAbout(); }));

    connect(SpeedButton1, &QToolButton::clicked, this, [this] { E1Click(0); });
    connect(SpeedButton2, &QToolButton::clicked, this, open([](ServiceWindows& w) { w.ShowRecordBuffer(); }));
    connect(SpeedButton3, &QToolButton::clicked, this, openAfterLogin([](ServiceWindows& w) { w.ShowLookup(); }));
    connect(SpeedButton4, &QToolButton::clicked, this, openAfterLogin([](ServiceWindows& w) { w.ShowLabels(); }));
    connect(UserButton, &QToolButton::clicked, this, &TMainForm::UserManageClick);
    connect(SpeedButton5, &QToolButton::clicked, this, &TMainForm::SpeedButton5Click);
    connect(SpeedButton6, &QToolButton::clicked, this, &TMainForm::RunOptionsClick);
    connect(SpeedButton7, &QToolButton::clicked, this, open([](ServiceWindows& w) { w.ShowRunMemo(); }));
    connect(SpeedButton8, &QToolButton::clicked, this, &TMainForm::N6Click);
    connect(SpeedButton10, &QToolButton::clicked, this, &TMainForm::SpeedButton10Click);
    connect(SpeedButton9, &QToolButton::clicked, this, &TMainForm::VolumeButtonClick);
    connect(ExitButton, &QToolButton::clicked, this, &TMainForm::FileExitItemClick);

    connect(VolumeAdj, &QSlider::valueChanged, this, &TMainForm::VolumeAdjChange);
    connect(VolumeAdj, &QSlider::sliderReleased, this, &TMainForm::VolumeAdjMouseUp);
    // Qt passes every event of these status-bar widgets to this window's eventFilter before the
    // widget gets it.
    for (QWidget* w : std::initializer_list<QWidget*>{pStatus2, Label2, LAN_i0, LAN_i1})
        w->installEventFilter(this);

    // The default check: the path names a file that the current user may execute.
    toolExists = [](const QString& path) { return QFileInfo(path).isExecutable(); };
    choosePrinter = [this](QPrinter& printer) {
        QPrintDialog dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted;
    };
    chooseSaveFile = [this](const QString& title, const QString& filter, const QString& suffix, const QString& name) {
        QFileDialog dialog(this, title, name, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(suffix);
        // Returns an empty string both on Cancel and when the dialog selected nothing, which
        // DeliverPicture treats the same way.
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                        : QString();
    };
    chooseColour = [this](const QColor& initial) { return QColorDialog::getColor(initial, this); };
    // Runs last because it calls toolExists, which is only set just above.
    UpdateToolItems();
}

QPrinter& TMainForm::Printer()
{
    // One printer is kept for the window's lifetime, so the set-up chosen in N5Click still holds
    // for later prints in N6Click.
    if (!printer_)
        // The page is drawn at the resolution it was designed for and scaled onto the paper: a recorded picture
        // played on a device of another resolution would size its texts for that device.
        printer_ = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
    return *printer_;
}

QWidget* TMainForm::PageFormWidget() const
{
    // With no project showing, or with no cycle set, every picture and print command stops here.
    if (!ProjectShowing() || !cycle_)
        return nullptr;
    return cycle_->FullScreenPageForm();
}

void TMainForm::N5Click()
{
    if (choosePrinter)
        choosePrinter(Printer());
    // Checked even after Cancel, so the warning also appears when no printer has been set up yet.
    if (!Printer().isValid())
        platform::Notify().message(kCaption, kNoPrinter, platform::BoxIcon::Warning);
}

void TMainForm::N6Click()
{
    QWidget* page = PageFormWidget();
    if (!page)
        return;
    // Without print management, the page goes straight to a printer chosen in the dialog. With it,
    // the page goes to the selected data list or to the report program.
    if (!context_.settings.PrintManage) {
        if (!choosePrinter || !choosePrinter(Printer()))
            return;
        // The dialog runs its own event loop, in which a page switch frees the page form: what prints is the page
        // shown when the printer has been chosen.
        page = PageFormWidget();
        if (!page)
            return;
        // Set after the dialog, so it replaces any orientation the operator chose there.
        Printer().setPageOrientation(QPageLayout::Landscape);
        if (!PrintWidget(Printer(), page))
            platform::Notify().message(kCaption, kNoPrinter, platform::BoxIcon::Warning);
        return;
    }
    // A non-empty hint on the selected list means a data list is selected; that list prints
    // instead of the page.
    if (selectedList_ && !selectedList_->Hint().isEmpty()) {
        selectedList_->Print();
        return;
    }
    // The page's own picture goes to the report program (which reports its own failure).
    const int language = context_.registers.get(SystemArea::Area, SystemArea::Language);
    const ScreenSize screen = context_.screenSizes.at(context_.header.screenModel());
    HandOverPicture(page->grab().toImage(), PagePictureTitle(language, context_.pageModel.Header), language,
                    QSize(screen.width, screen.height));
}

void TMainForm::E1Click(int tag)
{
    QWidget* page = PageFormWidget();
    if (!page)
        return;
    // What the screen shows where the page form is, windows over it included.
    QScreen* screen = page->screen();
    if (!screen)
        return;
    // grabWindow with window 0 takes coordinates relative to the screen. For example, a screen at
    // (1920, 0) and a page at global (2020, 50) give the origin (100, 50).
    const QPoint origin = page->mapToGlobal(QPoint(0, 0)) - screen->geometry().topLeft();
    DeliverPicture(screen->grabWindow(0, origin.x(), origin.y(), page->width(), page->height()).toImage(), tag);
}

void TMainForm::E2Click(int tag)
{
    if (QWidget* page = PageFormWidget())
        DeliverPicture(page->grab().toImage(), tag);
}

void TMainForm::DeliverPicture(const QImage& picture, int tag)
{
    // Any tag other than 1 goes to the save dialog.
    if (tag == 1) {
        platform::SystemClipboard().setImage(picture);
        platform::Notify().message(kCaption, QStringLiteral("本画面已被复制到剪贴板"), platform::BoxIcon::Information);
        return;
    }
    if (!chooseSaveFile)
        return;
    const QString file = chooseSaveFile(QStringLiteral("输出图形为BMP格式"),
                                        QStringLiteral("位图文件(*.bmp);;所有文件(*.*)"), QStringLiteral("bmp"),
                                        QString::number(context_.state.CurrentPage) + QStringLiteral("号画面"));
    if (file.isEmpty())
        return;
    // The BMP format is forced whatever suffix the operator typed; a failed write is only logged.
    if (!picture.save(file, "BMP"))
        qCWarning(lcCommands) << "the page picture could not be saved as" << file;
}

void TMainForm::SpeedButton10Click()
{
    // Export requires a shown page form, although the export itself works on the selected list.
    if (!PageFormWidget())
        return;
    if (selectedList_ && !selectedList_->Hint().isEmpty()) {
        selectedList_->Export();
        return;
    }
    platform::Notify().message(kCaption, QStringLiteral("请选择一个数据列表 ！"), platform::BoxIcon::Information);
}

void TMainForm::S1Click()
{
    // The menu has ticked or unticked the item already; a refusal puts it back.
    if (RefusedWithoutLogin())
        S1->setChecked(!S1->isChecked());
}

void TMainForm::FullShowClick()
{
    // A refusal puts the tick back. Otherwise only the notice is shown, because the full-screen
    // setting is read at start-up.
    if (RefusedWithoutLogin()) {
        FullShow->setChecked(!FullShow->isChecked());
        return;
    }
    platform::Notify().message(QStringLiteral("提示"), QStringLiteral("软件重启后生效 ！"), platform::BoxIcon::Information);
}

// The action has already toggled its checked state, so the tool bar follows the new tick.
void TMainForm::T1Click() { ToolBar0->setVisible(T1->isChecked()); }

void TMainForm::N8Click() { ToolBar1->setVisible(N8->isChecked()); }

void TMainForm::N23Click()
{
    if (serviceWindows_)
        serviceWindows_->SetFunctionKeysShown(N23->isChecked());
}

void TMainForm::F6Click(bool fromPopupMenu)
{
    // The view-menu item and the pop-up item mirror each other, so both menus show the same state
    // whichever one was clicked.
    if (fromPopupMenu)
        F6->setChecked(W2->isChecked());
    else
        W2->setChecked(F6->isChecked());
    // The page is redrawn so the changed font optimisation shows at once.
    if (ProjectShowing() && cycle_)
        cycle_->RefreshPage();
}

void TMainForm::RunOptionsClick()
{
    if (RefusedWithoutLogin())
        return;
    if (serviceWindows_)
        serviceWindows_->ShowRunOptions();
    // The server list may have changed: the host box offers every server again and keeps what it shows.
    const QString host = ComboBox1->currentText();
    ComboBox1->clear();
    ComboBox1->addItems(UseDataDb().serverNames());
    ComboBox1->setEditText(host);
}

void TMainForm::UpdateToolItems()
{
    // An item is visible when any of its programs exists. The || stops calling toolExists once one
    // program is found.
    for (QAction* action : {VideoItem, DxDiagItem, TaskManagerItem, DeviceManagerItem, DiskManagerItem,
                            ControlPanelItem}) {
        const QString name = action->data().toString();
        bool found = false;
        for (const ToolCounterpart& tool : ToolCounterparts())
            if (tool.windowsName == name)
                for (const QString& program : tool.programs)
                    found = found || toolExists(program);
        action->setVisible(found);
    }
}

bool TMainForm::StartTool(const QString& windowsName)
{
    for (const ToolCounterpart& tool : ToolCounterparts()) {
        if (tool.windowsName != windowsName)
            continue;
        // The first existing program, in the table's order, starts. Its start result is returned,
        // and a failed start is not logged here.
        for (const QString& program : tool.programs)
            if (toolExists(program))
                return platform::Starter().start(program);
    }
    // Reached when the name is not in the table or when none of its programs exists.
    qCInfo(lcCommands) << windowsName << "has no counterpart on this system";
    return false;
}

void TMainForm::HelpClick()
{
    const QString file = platform::ProgramDirectory() + QStringLiteral("Help/index.html");
    // A missing help file gives an error message. A file with no program to show it gives the
    // warning below.
    if (!QFileInfo::exists(file)) {
        platform::Notify().message(kCaption, QStringLiteral("无法读取文件 ") + file, platform::BoxIcon::Error);
        return;
    }
    // The pages are there, but the desktop has no program for them (no browser, or no desktop at all).
    if (!platform::Starter().openDocument(file))
        platform::Notify().message(kCaption, QStringLiteral("没有可以显示帮助页的程序 ！\r") + file,
                                   platform::BoxIcon::Warning);
}

void TMainForm::VolumeButtonClick()
{
    // The button's bottom-left corner is mapped to window coordinates and then into ScrollBox1's
    // coordinates, so the panel opens just below the button.
    const QPoint below = SpeedButton9->mapTo(this, QPoint(0, SpeedButton9->height()));
    Panel8->move(ScrollBox1->mapFrom(this, below));
    Panel8->raise();
    Panel8->show();
}

void TMainForm::VolumeAdjChange()
{
    // The slider's value is shown in tens of percent; for example, a value of 7 reads "设置为 70%".
    const QString hint = QStringLiteral("设置为 %1%").arg(VolumeAdj->value() * 10);
    VolumeAdj->setToolTip(hint);
    // VolumeSpeaks stays false until the start is over, so setting the slider's value at start-up
    // is not spoken.
    if (VolumeSpeaks && cycle_)
        cycle_->Speak(hint);
}

void TMainForm::VolumeAdjMouseUp() { Panel8->hide(); }

void TMainForm::ScrollBox1DblClick()
{
    if (!chooseColour)
        return;
    // The backdrop is stored as a 0x00BBGGRR value and converted both ways. Cancel returns an
    // invalid colour and leaves the setting unchanged.
    const QColor colour = chooseColour(FromBgr(context_.settings.Backdrop));
    if (!colour.isValid())
        return;
    // The setting changes in the runtime context together with the page area's background.
    context_.settings.Backdrop = ToBgr(colour);
    SetBackground(ScrollBox1, colour);
}

void TMainForm::ShowToolbarClock(const QDateTime& now)
{
    const QDate date = now.date();
    const QTime time = now.time();
    // The year, month and day go to LcdDisplay4..6 and the hour, minute and second to
    // LcdDisplay1..3.
    LcdDisplay4->SetValue(date.year());
    LcdDisplay5->SetValue(date.month());
    LcdDisplay6->SetValue(date.day());
    LcdDisplay1->SetValue(time.hour());
    LcdDisplay2->SetValue(time.minute());
    LcdDisplay3->SetValue(time.second());
}

} // namespace tarvo
