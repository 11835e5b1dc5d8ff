// What the runtime cycle needs of the main window and of the units it holds (page decoder, recipe file, tool bar):
// only what the window does, never a state the cycle reads back. What the runtime context holds (the page's lists,
// the macros, the recent events, the settings with the speech volume and the remote exit, the main window's post
// box) the cycle reads from its context. The main window implements it; tests use a recording fake.
#pragma once

#include <QDateTime>
#include <QString>

namespace tarvo {

class CycleReport;
class LoginStateView;

class CycleWindow {
public:
    virtual ~CycleWindow() = default;

    // Decodes a page of the screen file into the page model; false when the page does not exist.
    virtual bool DecodePage(int page) = 0;
    // The page panel Panel1 that full-screen page forms fill is enabled while the full-screen page is the one in
    // use (a window page over it disables it).
    virtual void SetPagePanelEnabled(bool enabled) = 0;
    // Closes the main window the ordinary way (system function 30).
    virtual void CloseMainWindow() = 0;

    // The login button and menu item (for a function key's logout); may be null.
    virtual LoginStateView* LoginView() = 0;

    // The speech volume slider VolumeAdj, 0..10, shows the volume the cycle set, without speaking (the cycle
    // speaks), and its hint.
    virtual void SetVolumePosition(int position) = 0;
    virtual void SetVolumeHint(const QString& hint) = 0;
    // The project-language menu follows word 8200.
    virtual void UpdateLanguageMenu() = 0;

    // Writes RECIPE.bin from register areas 7 and 15.
    virtual void SaveRecipeFile() = 0;

    // Run modes 1 and 2: the tool bar's seven-segment clock shows this time.
    virtual void ShowToolbarClock(const QDateTime& now) = 0;
    // Run mode 0: the panel window's three lamp buttons change picture, and its marquee shows the text.
    virtual void BlinkPanelLamps() = 0;
    virtual void ShowMarquee(const QString& text) = 0;

    // The row count of the list view "MyList" + list (repainted).
    virtual void SetListRows(int list, int rows) = 0;

    // Where the cycle's failures, refusals, notices and questions go; the main window shows them as boxes.
    virtual CycleReport& Report() = 0;
};

} // namespace tarvo
