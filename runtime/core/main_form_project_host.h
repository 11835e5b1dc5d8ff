// Binds the project loader to the main window: the loader's host calls act on TMainForm's components, and the
// main window (through WindowProject) and the ExtendSendDly timer call the loader. What the loaded project needs
// beyond the window goes to the sides the program hands it (project_sides.h); one not given is skipped (an unsent
// message is logged).
#pragma once

#include "runtime/core/main_form_cycle.h"
#include "runtime/core/project_sides.h"
#include "runtime/core/window_project.h"
#include "runtime/engine/project_loader.h"

#include <QObject>
#include <memory>

namespace tarvo {

class TMainForm;

class MainFormProjectHost : public QObject, public ProjectLoaderHost, public CycleProject, public WindowProject {
    Q_OBJECT
public:
    explicit MainFormProjectHost(TMainForm& form);

    ProjectLoader& loader() { return loader_; }

    void SetLink(ProjectLink* link) { link_ = link; }
    void SetStart(ProjectStart* start) { start_ = start; }
    void SetWindows(ProjectWindows* windows) { windows_ = windows; }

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

    // WindowProject.
    void SimulateFileOpen() override { loader_.SimulateFileOpen(); }
    void NewConnectInitialize() override { loader_.NewConnectInitialize(); }
    bool SaveRegisterDat(const QString& link1, const QString& link2) override;

private:
    TMainForm& form_;
    ProjectLoader loader_;
    ProjectLink* link_ = nullptr;
    ProjectStart* start_ = nullptr;
    ProjectWindows* windows_ = nullptr;
};

// Creates the binding as a child of the main window and hands it to the window as its project.
MainFormProjectHost& InstallProjectLoader(TMainForm& form);

} // namespace tarvo
