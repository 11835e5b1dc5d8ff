/*
 * Serves as the project loader's host on the main window. It turns load progress, events, outgoing
 * link messages and window sizing into widget and context changes, and passes start-up steps on to
 * the link, the project start and the window sides when these are set. The host is parented to the
 * form, and InstallProjectLoader registers it as the window's project. StartProject refreshes the
 * window's text stores, shows the page panel and the first page, starts the 100 ms timer, then
 * runs the initial macro and, when RunMode is non-zero, refreshes the service windows.
 */
#include "runtime/core/main_form_project_host.h"

#include "runtime/engine/macro_engine.h"
#include "runtime/core/main_form.h"
#include "runtime/engine/page_decoder.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/simulation_window.h"

#include <QDebug>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainterPath>
#include <QProgressBar>
#include <QRegion>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <algorithm>
#include <climits>

namespace tarvo {

MainFormProjectHost::MainFormProjectHost(TMainForm& form)
    : QObject(&form), form_(form), loader_(form.context(), *this)
{
    // Being single-shot and stopped in its slot, the timer gives one ExtendSendDlyTimer call per
    // start; a second start before the timeout restarts the wait.
    form_.ExtendSendDly.setSingleShot(true);
    connect(&form_.ExtendSendDly, &QTimer::timeout, this, [this] {
        form_.ExtendSendDly.stop();
        loader_.ExtendSendDlyTimer();
    });
}

void MainFormProjectHost::SetGauge(std::int64_t maximum, std::int64_t position)
{
    // The gauge shows per cent and keeps its range 0..100: an empty range (0..0) is drawn as a busy bar that Qt
    // animates for as long as it stays, which alone kept a core busy on a page where nothing changes.
    const std::int64_t percent = maximum > 0 ? std::clamp<std::int64_t>(position, 0, maximum) * 100 / maximum : 0;
    form_.Gauge1->setRange(0, 100);
    form_.Gauge1->setValue(static_cast<int>(percent));
}

void MainFormProjectHost::AddEvent(const QString& text)
{
    form_.context().events.Add_OccurrenceItems(text);
}

void MainFormProjectHost::SendLinkMessage(const QByteArray& message)
{
    if (link_)
        link_->SendProjectMessage(message);
    else
        qWarning() << "no server link: message of" << message.size() << "bytes not sent";
}

void MainFormProjectHost::CloseMainWindow()
{
    form_.close();
}

std::uint16_t MainFormProjectHost::ComPortIndex(int link) const
{
    const TarvoSettings& settings = form_.context().settings;
    // A negative port setting is clamped to 0 before the cast; any link other than 1 reads
    // ComPort2.
    return static_cast<std::uint16_t>(std::max(link == 1 ? settings.ComPort1 : settings.ComPort2, 0));
}

void MainFormProjectHost::SizePagePanel(ScreenSize model)
{
    form_.Panel1->resize(PagePanelSize(model));
}

void MainFormProjectHost::ShapeSimulationWindow(ScreenSize model)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the layout is computed for 1920 by 1080.
    const QSize screenSize = screen ? screen->geometry().size() : QSize(1920, 1080);
    const auto layout = LayoutSimulationWindow(model, screenSize);
    form_.Panel1->hide();
    // The panel-shaped window is cut to its outline: the page area keeps its place and shows no scroll bars.
    form_.ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    form_.ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    form_.setWindowFlag(Qt::FramelessWindowHint, true);
    form_.setGeometry(layout.window);
    form_.Panel1->setGeometry(layout.pagePanel);
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(layout.window.size())), layout.cornerSize.width() / 2.0,
                        layout.cornerSize.height() / 2.0);
    // The rounded outline is flattened to a polygon for the mask, so the corners are cut in
    // straight segments.
    form_.setMask(QRegion(path.toFillPolygon().toPolygon()));
    // The lamp buttons and the marquee sit on the frame below the page panel.
    const int below = layout.pagePanel.bottom() + 4;
    for (int i = 0; i < 3; ++i) {
        // Buttons sit 26 pixels apart and end at thirdLampButtonX: button 0 at 52 pixels before
        // it, button 1 at 26 before, button 2 on it.
        form_.RzMenuButton[i]->move(layout.pagePanel.left() + layout.thirdLampButtonX - (2 - i) * 26, below);
        form_.RzMenuButton[i]->show();
    }
    form_.RzMarqueeStatus1->setGeometry(layout.pagePanel.left() + 20, below, layout.thirdLampButtonX - 100, 22);
    form_.RzMarqueeStatus1->show();
    if (windows_)
        windows_->ShowFunctionKeys();
}

void MainFormProjectHost::ApplyProjectLanguage()
{
    form_.UpdateLanguageMenu();
}

void MainFormProjectHost::ReportConnection()
{
    if (link_)
        link_->ProjectLoaded();
}

void MainFormProjectHost::StartExtendSendDelay()
{
    form_.ExtendSendDly.start();
}

void MainFormProjectHost::LoadRecordBufferDefinitions()
{
    if (windows_)
        windows_->LoadRecordBufferDefinitions();
}

void MainFormProjectHost::RecipeTablesReloaded()
{
    if (start_)
        start_->RecipeTablesReloaded();
}

void MainFormProjectHost::StartProject(int firstPage)
{
    // The window's text stores follow the loaded texts.
    form_.AlarmString = form_.context().texts.alarmLines();
    form_.Language3 = form_.context().texts.language3();
    form_.Language4 = form_.context().texts.language4();
    form_.Panel1->show();
    if (start_)
        start_->ShowFirstPage(firstPage);
    form_.Timer100ms.start();
    // The initial macro runs only when its slot holds instructions, and only after the first page
    // and the timer are up.
    if (form_.context().macros.InstructionCount(kInitialMacroSlot) > 0)
        form_.context().macros.RunMacro(kInitialMacroSlot);
    if (form_.context().state.RunMode != 0 && windows_)
        windows_->RefreshServiceWindows();
}

bool MainFormProjectHost::DecodePage(int page) { return DecodeLoadedPage(form_.context(), page); }

void MainFormProjectHost::SaveRecipeFile() { loader_.Save_FP_Register(); }

bool MainFormProjectHost::SaveRegisterDat(const QString& link1, const QString& link2)
{
    // The second file is written even when the first fails.
    const bool first = loader_.SaveRegisterDat(0, link1);
    const bool second = loader_.SaveRegisterDat(8, link2);
    return first && second;
}

MainFormProjectHost& InstallProjectLoader(TMainForm& form)
{
    // The form owns the host as its QObject parent, so the returned reference stays valid as long
    // as the window.
    auto* host = new MainFormProjectHost(form);
    form.SetProject(host);
    return *host;
}

} // namespace tarvo
