// Where a loaded project reaches beyond the main window, by who takes it: the server link, the runtime cycle and
// the program's other windows. The main window's project host calls them; the program hands it each.
#pragma once

class QByteArray;

namespace tarvo {

// The server link: the project's settings messages, and that a project came over it.
class ProjectLink {
public:
    virtual ~ProjectLink() = default;
    virtual void SendProjectMessage(const QByteArray& message) = 0;
    virtual void ProjectLoaded() = 0;
};

// The runtime cycle: the first page of the loaded project, and its recipe tables read anew.
class ProjectStart {
public:
    virtual ~ProjectStart() = default;
    virtual void ShowFirstPage(int page) = 0;
    virtual void RecipeTablesReloaded() = 0;
};

// The program's other windows: the record buffers' definitions, the lookup and label windows' automatic modes
// (run unseen in run modes 1 and 2), and the function-key panel beside the simulation window.
class ProjectWindows {
public:
    virtual ~ProjectWindows() = default;
    virtual void LoadRecordBufferDefinitions() = 0;
    virtual void RefreshServiceWindows() = 0;
    virtual void ShowFunctionKeys() = 0;
};

} // namespace tarvo
