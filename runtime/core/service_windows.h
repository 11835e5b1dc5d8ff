// What the main window's commands open beyond it, by who takes it: the program's service windows, and the data
// list of the page the operator selected last. The main window calls them; the program hands it each. While one is
// not handed in, its commands do nothing and the selected list's hint is empty.
#pragma once

class QString;

namespace tarvo {

// The service windows the menu items, tool buttons and the status bar open.
class ServiceWindows {
public:
    virtual ~ServiceWindows() = default;
    virtual void ShowRecentEvents() = 0;            // TOccurrenceFrm
    virtual void ShowRecordBuffer() = 0;            // TAnnalBufferFrm
    virtual void ShowLookup() = 0;                  // TXlsMdbFrm
    virtual void ShowLabels() = 0;                  // TTSCCtrlFrm
    virtual void ShowRunOptions() = 0;              // TIPaddListFrm, modal
    virtual void ShowRunMemo() = 0;                 // TBWLFrm, modal
    virtual void ShowExtraction() = 0;              // TExOP6Frm, modal
    virtual void ShowAbout() = 0;                   // TVRNDebugAboutFrm, modal
    virtual void AboutContact() = 0;                // the about window's mail link
    virtual void AboutHomePage() = 0;               // the about window's web link
    virtual void SetFunctionKeysShown(bool shown) = 0;   // TSimulateKerFrm
};

// The data list of the page the operator selected last: its hint text (empty when none), and its print and Excel
// export through the report program.
class SelectedPageList {
public:
    virtual ~SelectedPageList() = default;
    virtual QString Hint() const = 0;
    virtual void Print() = 0;
    virtual void Export() = 0;
};

} // namespace tarvo
