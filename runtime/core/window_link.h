// The server link as the main window drives it: its connect button, and the link shut when the window closes. The
// main window's link side implements it; while none is handed in, the button does nothing and closing finds no
// link to shut.
#pragma once

namespace tarvo {

class WindowLink {
public:
    virtual ~WindowLink() = default;
    virtual void Connect() = 0;              // GoToNewClick: starts a connect in run mode 1 or 2
    virtual bool IsConnected() const = 0;
    virtual void Disconnect() = 0;           // closes the link and gives up a connect under way
};

} // namespace tarvo
