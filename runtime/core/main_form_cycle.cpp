/*
 * Connects TARVO's main window to the runtime cycle. The constructor hooks the window's 100 ms and
 * 1 s timers to the cycle and registers itself as the window's page cycle, and the destructor
 * undoes both. The cycle's requests to the window land on the window's widgets, each guarded where
 * the widget may be missing. Pages are decoded by the project when one is set, otherwise from the
 * context's loaded screen file.
 */
#include "runtime/core/main_form_cycle.h"

#include "runtime/engine/macro_engine.h"
#include "runtime/core/main_form.h"
#include "runtime/engine/page_decoder.h"
#include "runtime/engine/runtime_context.h"

#include <QDebug>
#include <QFrame>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

namespace tarvo {

MainFormCycle::MainFormCycle(TMainForm& form)
    : form_(form), context_(form.context()), cycle_(form.context(), *this, nullptr, nullptr, nullptr)
{
    // The lambdas capture this, so the destructor must disconnect both before the cycle is
    // destroyed; the form is the context object, so the connections also end with the window.
    tick100_ = QObject::connect(&form.Timer100ms, &QTimer::timeout, &form, [this] { cycle_.Timer100msTimer(); });
    tick1s_ = QObject::connect(&form.Timer3, &QTimer::timeout, &form, [this] { cycle_.Timer1sec(); });
    form.Timer3.start();

    form.SetPageCycle(this);
}

MainFormCycle::~MainFormCycle()
{
    QObject::disconnect(tick100_);
    QObject::disconnect(tick1s_);
    form_.SetPageCycle(nullptr);
}

QWidget* MainFormCycle::FullScreenPageForm()
{
    // A page form is a widget of the screen engine, which the runtime cycle knows only as a PageForm.
    return dynamic_cast<QWidget*>(cycle_.FullScreenForm());
}

void MainFormCycle::StartCycle(int firstPage)
{
    cycle_.ShowFirstPage(firstPage);
    // Only the 1 s timer starts in the constructor; the 100 ms timer waits until the first page
    // has been shown.
    form_.Timer100ms.start();
}

void MainFormCycle::SwitchPage(int page)
{
    // The page shown until now is recorded before CurrentPage changes, then the refresh builds the
    // new page.
    cycle_.SetPreviousPage(context_.state.CurrentPage);
    context_.state.CurrentPage = page;
    cycle_.PageRefresh();
}

bool MainFormCycle::DecodePage(int page)
{
    if (project_)
        return project_->DecodePage(page);
    return DecodeLoadedPage(context_, page);
}

void MainFormCycle::SetPagePanelEnabled(bool enabled)
{
    if (form_.Panel1)
        form_.Panel1->setEnabled(enabled);
}

void MainFormCycle::CloseMainWindow() { form_.close(); }

void MainFormCycle::SetVolumePosition(int position)
{
    if (!form_.VolumeAdj)
        return;
    // The cycle speaks the new value itself.
    const QSignalBlocker block(form_.VolumeAdj);
    form_.VolumeAdj->setValue(position);
}

void MainFormCycle::SetVolumeHint(const QString& hint)
{
    if (form_.VolumeAdj)
        form_.VolumeAdj->setToolTip(hint);
}

void MainFormCycle::ShowToolbarClock(const QDateTime& now) { form_.ShowToolbarClock(now); }

void MainFormCycle::BlinkPanelLamps() { form_.BlinkPanelLamps(); }

void MainFormCycle::ShowMarquee(const QString& text) { form_.RzMarqueeStatus1->setText(text); }

void MainFormCycle::UpdateLanguageMenu() { form_.UpdateLanguageMenu(); }

void MainFormCycle::SaveRecipeFile()
{
    if (project_)
        project_->SaveRecipeFile();
}

void MainFormCycle::SetListRows(int list, int rows)
{
    if (RecordLists* lists = form_.Lists())
        lists->SetListRows(list, rows);
}

} // namespace tarvo
