// What the main window takes of the runtime cycle: the function keys its message table passes on, the page it
// draws anew (a page switch, the language, font optimisation), the page form it frees when it closes, the window
// page it shows again, the speech of its volume slider, and the full-screen page form printing and the page
// pictures take. The main window's cycle implements it and plugs itself in while it exists; while none is plugged
// in, the keys, refreshes, release and speech do nothing and there is no page form.
#pragma once

class QString;
class QWidget;

namespace tarvo {

class PageCycle {
public:
    virtual ~PageCycle() = default;
    virtual void FunctionKey(int key) = 0;
    virtual void RefreshPage() = 0;
    virtual void FreePageForm() = 0;
    virtual void ShowWindowPageAgain() = 0;          // TWindowCh shown again
    // Speaks a text, following the volume and the speech switch.
    virtual void Speak(const QString& text) = 0;
    // The page form shown full screen, nullptr when there is none.
    virtual QWidget* FullScreenPageForm() = 0;
};

} // namespace tarvo
