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
    PageForm* form = cycle_.FullScreenForm();
    return form ? form->Widget() : nullptr;
}

void MainFormCycle::StartCycle(int firstPage)
{
    cycle_.ShowFirstPage(firstPage);
    form_.Timer100ms.start();
}

void MainFormCycle::SwitchPage(int page)
{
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

QWidget* MainFormCycle::PagePanel() { return form_.Panel1; }
bool MainFormCycle::PagePanelEnabled() const { return form_.Panel1 && form_.Panel1->isEnabled(); }
void MainFormCycle::SetPagePanelEnabled(bool enabled)
{
    if (form_.Panel1)
        form_.Panel1->setEnabled(enabled);
}

void MainFormCycle::CloseMainWindow() { form_.close(); }

int MainFormCycle::VolumePosition() const { return form_.VolumeAdj ? form_.VolumeAdj->value() : 0; }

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

bool MainFormCycle::RemoteExitEnabled() const { return form_.context().settings.InjStop == 1; }

int MainFormCycle::RemoteExitValue() const { return form_.context().settings.InjStopDV; }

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
