// What the screen's own windows ask of the runtime cycle: the numeric keypad, the text keyboard and the
// function-key panel speak through the main window's speech output, a function key shows the page the current page
// assigns to it, and closing the window-page host by its title bar shows the full-screen page under it again. The
// main window's cycle implements it; while none is handed in, the windows stay silent, a function key switches no
// page and the closed window page leaves the page panel as it is.
#pragma once

class QString;

namespace tarvo {

class ScreenCycle {
public:
    virtual ~ScreenCycle() = default;
    // Speaks a text at the volume slider's level when speech is available.
    virtual void Speak(const QString& text) = 0;
    // Shows page `page` as the current page, the shown one becoming the previous page.
    virtual void SwitchPage(int page) = 0;
    // The operator closed the window page by its title bar.
    virtual void WindowPageClosed() = 0;
};

} // namespace tarvo
