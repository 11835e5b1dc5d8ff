// Where the runtime's windows place themselves: small windows and dialogs horizontally centred on the primary
// screen and 100 pixels above its vertical centre; the main window over its whole screen, which a window manager
// does for it when one runs, and the window itself on a panel's bare X server.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

namespace tarvo::platform {

void PlaceAboveScreenCentre(QWidget* window);

// The standard X check for a running window manager: the root window's _NET_SUPPORTING_WM_CHECK names a window
// whose own _NET_SUPPORTING_WM_CHECK names itself (a manager that died leaves the root's property naming a window
// that is gone or no longer carries it). checkProperty reads that property of a window; nothing when the window
// or its property does not exist.
bool SupportingWmCheckHolds(std::uint32_t root,
                            const std::function<std::optional<std::uint32_t>(std::uint32_t window)>& checkProperty);

// True unless the display is an X server on which no window manager runs. Other platforms place windows
// themselves.
bool WindowManagerRuns();

// Shows window over its whole screen: maximised, or full-screen when fullScreen is set, by the window manager;
// without one, at the screen's geometry.
void ShowFillingScreen(QWidget* window, bool fullScreen);

} // namespace tarvo::platform
