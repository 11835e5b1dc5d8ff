// Where the runtime's small windows and dialogs place themselves: horizontally centred on the primary screen and
// 100 pixels above its vertical centre.
#pragma once

class QWidget;

namespace tarvo::platform {

void PlaceAboveScreenCentre(QWidget* window);

} // namespace tarvo::platform
