// The project as the main window drives it: the designer's archive loaded in run mode 0, the project that came
// over the link loaded after the transfer-done word, and the register data files saved when the window closes. The
// main window's project host implements it; while none is handed in, nothing is loaded and closing saves no data
// file.
#pragma once

class QString;

namespace tarvo {

class WindowProject {
public:
    virtual ~WindowProject() = default;
    virtual void SimulateFileOpen() = 0;       // run mode 0: load the designer's archive
    virtual void NewConnectInitialize() = 0;   // after the transfer-done word
    // Both links' register data; false when either file was not written.
    virtual bool SaveRegisterDat(const QString& link1, const QString& link2) = 0;
};

} // namespace tarvo
