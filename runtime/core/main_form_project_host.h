// Binds the project loader to the main window: the loader's host calls act on TMainForm's components, and the
// main window's project hooks and the ExtendSendDly timer call the loader. Seams of units not owned here (link
// sender, recent events, page display, record buffers) are plain functions the program entry may fill.
#pragma once

#include "runtime/core/main_form_cycle.h"
#include "runtime/core/project_loader.h"

#include <QObject>
#include <functional>
#include <memory>

namespace tarvo {

class TMainForm;

class MainFormProjectHost : public QObject, public ProjectLoaderHost, public CycleProject {
    Q_OBJECT
public:
    explicit MainFormProjectHost(TMainForm& form);

    ProjectLoader& loader() { return loader_; }

    // Seams of other units; an empty one is skipped (unsent messages are logged; events go to the context's
    // recent-events list).
    std::function<void(const QString&)> addEvent;
    std::function<void(const QByteArray&)> sendLinkMessage;
    std::function<void()> reportConnection;
    std::function<void()> applyProjectLanguage;
    std::function<void()> loadRecordBufferDefinitions;
    std::function<void()> recipeTablesReloaded;
    // Shows page firstPage (the Initial macro runs after it, once the 100 ms timer runs).
    std::function<void(int firstPage)> showFirstPage;
    // Runs the show handlers of the lookup and label windows, so their automatic modes run unseen (run modes 1, 2).
    std::function<void()> refreshServiceWindows;
    // Simulation: the function-key panel shows beside the panel-shaped window.
    std::function<void()> showFunctionKeys;

    void SetGauge(std::int64_t maximum, std::int64_t position) override;
    void AddEvent(const QString& text) override;
    void SendLinkMessage(const QByteArray& message) override;
    void CloseMainWindow() override;
    std::uint16_t ComPortIndex(int link) const override;
    void SizePagePanel(ScreenSize model) override;
    void ShapeSimulationWindow(ScreenSize model) override;
    void ApplyProjectLanguage() override;
    void ReportConnection() override;
    void StartExtendSendDelay() override;
    void LoadRecordBufferDefinitions() override;
    void RecipeTablesReloaded() override;
    void StartProject(int firstPage) override;

    // CycleProject.
    bool DecodePage(int page) override;
    void SaveRecipeFile() override;

private:
    TMainForm& form_;
    ProjectLoader loader_;
};

// Creates the binding as a child of the main window and fills the window's project hooks.
MainFormProjectHost& InstallProjectLoader(TMainForm& form);

} // namespace tarvo
