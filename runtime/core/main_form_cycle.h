// The runtime cycle inside TARVO's main window: drives it from the window's 100 ms and 1 s timers, answers its
// needs from the window's components and settings, and plugs its page switch and function keys into the
// window's message table. Events go into the recent-events list; the link client is given to the cycle with
// Cycle().SetLink, the Clock macro runs in the context's macro engine, and units that have not joined yet
// (recipe file writer, record files) come through setters.
#pragma once

#include "runtime/core/cycle_report.h"
#include "runtime/core/cycle_window.h"
#include "runtime/core/runtime_cycle.h"

#include <QMetaObject>
#include <functional>

namespace tarvo {

class TMainForm;

class MainFormCycle final : public CycleWindow {
public:
    explicit MainFormCycle(TMainForm& form);
    // Unplugs the timers and hooks, so a window that outlives the cycle never reaches it.
    ~MainFormCycle() override;
    MainFormCycle(const MainFormCycle&) = delete;
    MainFormCycle& operator=(const MainFormCycle&) = delete;

    RuntimeCycle& Cycle() { return cycle_; }
    // After a project has loaded: the first page shows and the 100 ms timer runs.
    void StartCycle(int firstPage);

    // Pages come from the loaded screen file unless a test sets another decoder.
    void SetPageDecoder(std::function<bool(int page)> decode) { decodePage_ = std::move(decode); }
    void SetRecipeFileWriter(std::function<void()> write) { saveRecipeFile_ = std::move(write); }
    void SetEventLog(std::function<void(const QString&)> log) { logEvent_ = std::move(log); }
    void SetLoginView(LoginStateView* view) { loginView_ = view; }
    void SetStandingAlarmList(std::function<int()> index) { standingAlarmList_ = std::move(index); }
    void SetAlarmHistoryAcknowledgeKey(std::function<int()> key) { historyAckKey_ = std::move(key); }

    // CycleWindow.
    bool DecodePage(int page) override;
    QWidget* PagePanel() override;
    bool PagePanelEnabled() const override;
    void SetPagePanelEnabled(bool enabled) override;
    void PostShowWindowPageAgain() override;
    void PostRemoteExit() override;
    void CloseMainWindow() override;
    LoginStateView* LoginView() override { return loginView_; }
    int VolumePosition() const override;
    void SetVolumePosition(int position) override;
    void SetVolumeHint(const QString& hint) override;
    void UpdateLanguageMenu() override;
    bool RemoteExitEnabled() const override;
    int RemoteExitValue() const override;
    bool ClockMacroHasInstructions() const override;
    void RunClockMacro() override;
    void SaveRecipeFile() override;
    void ShowToolbarClock(const QDateTime& now) override;
    void BlinkPanelLamps() override;
    void ShowMarquee(const QString& text) override;
    int AlarmHistoryListIndex() const override;
    int AlarmHistoryAcknowledgeKey() const override;
    int StandingAlarmListIndex() const override;
    void SetListRows(int list, int rows) override;
    void LogEvent(const QString& text) override;
    CycleReport& Report() override { return report_; }

private:
    TMainForm& form_;
    RuntimeContext& context_;
    MessageBoxReport report_;
    RuntimeCycle cycle_;
    QMetaObject::Connection tick100_;
    QMetaObject::Connection tick1s_;
    std::function<bool(int)> decodePage_;
    std::function<void()> saveRecipeFile_;
    std::function<void(const QString&)> logEvent_;
    std::function<int()> standingAlarmList_;
    std::function<int()> historyAckKey_;
    LoginStateView* loginView_ = nullptr;
};

} // namespace tarvo
