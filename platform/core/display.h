// Whether a program has a display to show its window on.
#pragma once

namespace tarvo::platform {

// True when there is no display to show a window on (none named, or Qt's offscreen or minimal platform): the
// servers then run headless and log to standard error.
bool NoDisplay();

} // namespace tarvo::platform
