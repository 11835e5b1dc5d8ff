/*
 * Pure geometry from the model's screen size; nothing is applied to a window here.
 */
#include "runtime/engine/simulation_window.h"

namespace tarvo {

QSize PagePanelSize(ScreenSize model)
{
    return {model.width + 7, model.height + 7};
}

SimulationWindowLayout LayoutSimulationWindow(ScreenSize model, QSize screen)
{
    SimulationWindowLayout layout;
    const int width = model.width + 67;
    const int height = model.height + 67;
    // The 30-pixel inset on each side leaves the panel at model + 7, the same size PagePanelSize
    // gives.
    layout.pagePanel = QRect(30, 30, width - 60, height - 60);
    const int left = (screen.width() - width) / 2;
    // Model 800x480 on a 1080-high screen: the panel is 487 high, so top = (1080 - 547) / 2 - 50 =
    // 216.
    const int top = layout.pagePanel.height() < 600 ? (screen.height() - height) / 2 - 50 : 5;
    layout.window = QRect(left, top, width, height);
    layout.thirdLampButtonX = layout.pagePanel.width() - 20;
    layout.cornerSize = QSize(98, 98);
    return layout;
}

} // namespace tarvo
