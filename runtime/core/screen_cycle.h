// What the screen's own windows ask of the runtime cycle: the numeric keypad, the text keyboard and the
// function-key panel speak through the main window's speech output, and a function key shows the page the current
// page assigns to it. The main window's cycle implements it; while none is handed in, the windows stay silent and a
// function key switches no page.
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
};

} // namespace tarvo
