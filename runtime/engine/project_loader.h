// Unpacks a received (or, in simulation, the designer's) project archive into the run directory and loads its
// files: the screen file, header settings, macros, texts, register data files and recipe settings, then tells
// the server about the project. The main window provides what the loader needs through ProjectLoaderHost.
#pragma once

#include "runtime/engine/project_header.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace tarvo {

class RuntimeContext;

class ProjectLoaderHost {
public:
    virtual ~ProjectLoaderHost() = default;
    // Gauge1: maximum and position of the unpacking progress.
    virtual void SetGauge(std::int64_t maximum, std::int64_t position) = 0;
    // One line in the recent-events list.
    virtual void AddEvent(const QString& text) = 0;
    // Hands a built message to the link (queued while a file transfer holds it).
    virtual void SendLinkMessage(const QByteArray& message) = 0;
    // Closes the main window through its normal exit path.
    virtual void CloseMainWindow() = 0;
    // Item indexes of the link-1 and link-2 port boxes.
    virtual std::uint16_t ComPortIndex(int link) const = 0;
    // Sizes the page panel for a full-screen page of the model's size (run modes 1 and 2).
    virtual void SizePagePanel(ScreenSize model) = 0;
    // Shapes the main window as the panel-shaped simulation window around a page of the model's size.
    virtual void ShapeSimulationWindow(ScreenSize model) = 0;
    // Re-renders the project language after system word 8200 changed.
    virtual void ApplyProjectLanguage() = 0;
    // Host list update and connection event after a project received over the link has loaded.
    virtual void ReportConnection() = 0;
    // Starts the one-shot 2 s timer whose timeout calls ProjectLoader::ExtendSendDlyTimer.
    virtual void StartExtendSendDelay() = 0;
    // Reads the record buffer definitions of Extend.bin in the run directory.
    virtual void LoadRecordBufferDefinitions() = 0;
    // The recipe tables were read again: the current record and name are to be copied anew.
    virtual void RecipeTablesReloaded() = 0;
    // Shows the page panel and the first page, starts the 100 ms scan and runs the Initial macro when it has
    // instructions.
    virtual void StartProject(int firstPage) = 0;
};

class ProjectLoader {
public:
    // Loads into the context: its images, header, tables, screen file, macros and texts.
    ProjectLoader(RuntimeContext& context, ProjectLoaderHost& host) : context_(context), host_(host) {}

    // Run modes 1 and 2, after the server's transfer has ended. True when the project is showing.
    bool NewConnectInitialize();
    // Run mode 0: the designer's archive on drive C. True when the project is showing.
    bool SimulateFileOpen();
    // 2 s after loading in run mode 1, at once in run mode 0: recipe settings, message 18, RECIPE.bin.
    void ExtendSendDlyTimer();

    // Register data files (base area 0 for Link1.Dat, 8 for Link2.Dat).
    void LoadRegisterDat(int baseArea, const QString& file);
    bool SaveRegisterDat(int baseArea, const QString& file);
    // RECIPE.bin in the program's directory.
    void Read_FP_Register();
    bool Save_FP_Register();

    static QString ArchiveName() { return QStringLiteral("Scenbox.qz6"); }

private:
    bool Unpack(const QString& archive);
    bool LoadScreenFile(QString* error);
    void ApplyHeaderSizes();
    void ApplyHeaderLanguageAndFonts();
    bool LoadMacros(QString* error);
    bool LoadTexts(QString* error);
    void ResetProjectState();
    void Fail(const QString& message);

    RuntimeContext& context_;
    ProjectLoaderHost& host_;
    // The files the last archive unpacked into the run directory (paths below it).
    QStringList unpacked_;
};

} // namespace tarvo
