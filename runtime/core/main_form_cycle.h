// The runtime cycle inside TARVO's main window: drives it from the window's 100 ms and 1 s timers, shows what it
// does on the window's components, and plugs itself into the window as its PageCycle while it exists. The link
// client is given to the cycle with Cycle().SetLink, the loaded project with SetProject.
#pragma once

#include "runtime/core/page_cycle.h"
#include "runtime/core/project_sides.h"
#include "runtime/core/screen_cycle.h"
#include "runtime/engine/cycle_report.h"
#include "runtime/engine/cycle_window.h"
#include "runtime/engine/runtime_cycle.h"

#include <QMetaObject>

namespace tarvo {

class TMainForm;

// What the cycle takes of the loaded project: its pages and its recipe file. The project host implements it.
class CycleProject {
public:
    virtual ~CycleProject() = default;
    // Decodes a page of the project into the context's page model; false when the page does not exist.
    virtual bool DecodePage(int page) = 0;
    // Writes RECIPE.bin from register areas 7 and 15.
    virtual void SaveRecipeFile() = 0;
};

class MainFormCycle final : public CycleWindow, public ProjectStart, public ScreenCycle, public PageCycle {
public:
    explicit MainFormCycle(TMainForm& form);
    // Unplugs the timers and itself, so a window that outlives the cycle never reaches it.
    ~MainFormCycle() override;
    MainFormCycle(const MainFormCycle&) = delete;
    MainFormCycle& operator=(const MainFormCycle&) = delete;

    RuntimeCycle& Cycle() { return cycle_; }
    // After a project has loaded: the first page shows and the 100 ms timer runs.
    void StartCycle(int firstPage);

    // Without a project, pages come from the context's loaded screen file and no recipe file is written.
    void SetProject(CycleProject* project) { project_ = project; }
    void SetLoginView(LoginStateView* view) { loginView_ = view; }

    // ProjectStart.
    void ShowFirstPage(int page) override { cycle_.ShowFirstPage(page); }
    void RecipeTablesReloaded() override { cycle_.RecipeTablesReloaded(); }

    // ScreenCycle and PageCycle.
    void Speak(const QString& text) override { cycle_.Out_Speak(text); }
    // ScreenCycle.
    void SwitchPage(int page) override;
    void WindowPageClosed() override { cycle_.WindowPageClosed(); }

    // PageCycle.
    void FunctionKey(int key) override { cycle_.FunKeyManage(key); }
    void RefreshPage() override { cycle_.PageRefresh(); }
    void FreePageForm() override { cycle_.FreePageForm(); }
    void ShowWindowPageAgain() override { cycle_.ShowWindowPageAgain(); }
    QWidget* FullScreenPageForm() override;

    // CycleWindow.
    bool DecodePage(int page) override;
    void SetPagePanelEnabled(bool enabled) override;
    void CloseMainWindow() override;
    LoginStateView* LoginView() override { return loginView_; }
    void SetVolumePosition(int position) override;
    void SetVolumeHint(const QString& hint) override;
    void UpdateLanguageMenu() override;
    void SaveRecipeFile() override;
    void ShowToolbarClock(const QDateTime& now) override;
    void BlinkPanelLamps() override;
    void ShowMarquee(const QString& text) override;
    void SetListRows(int list, int rows) override;
    CycleReport& Report() override { return report_; }

private:
    TMainForm& form_;
    RuntimeContext& context_;
    MessageBoxReport report_;
    RuntimeCycle cycle_;
    QMetaObject::Connection tick100_;
    QMetaObject::Connection tick1s_;
    CycleProject* project_ = nullptr;
    LoginStateView* loginView_ = nullptr;
};

} // namespace tarvo
