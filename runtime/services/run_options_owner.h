// Who keeps the options the run-options window edits: when the window closes, the owner takes them back into the
// main window's settings and sets the main window's port boxes for the link mode. The application windows
// implement it; while none is handed in, closing the window reaches no one.
#pragma once

namespace tarvo {

class RunOptionsOwner {
public:
    virtual ~RunOptionsOwner() = default;
    // After the window closed (a pending host edit already dropped).
    virtual void RunOptionsClosed() = 0;
};

} // namespace tarvo
