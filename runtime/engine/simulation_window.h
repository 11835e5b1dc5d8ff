// Geometry of the main window when a project loads: the page panel of run modes 1 and 2, and the panel-shaped
// window of simulation (run mode 0) with its round corners and lamp buttons. The main window applies it.
#pragma once

#include "runtime/engine/project_header.h"

#include <QRect>
#include <QSize>

namespace tarvo {

// Run modes 1 and 2: the page panel is the model's size plus 7 pixels each way.
QSize PagePanelSize(ScreenSize model);

struct SimulationWindowLayout {
    QRect window;              // outer frame of the captionless main window, in screen coordinates
    QRect pagePanel;           // inside the window
    int thirdLampButtonX = 0;  // left of the third lamp button, inside the window
    QSize cornerSize;          // of the round-rectangle window region
};

// The window is the model's size plus 67 pixels each way, centred horizontally; a page panel lower than 600
// pixels sits 50 pixels above the vertical centre, a taller one 5 pixels from the top.
SimulationWindowLayout LayoutSimulationWindow(ScreenSize model, QSize screen);

} // namespace tarvo
