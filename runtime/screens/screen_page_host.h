// Registers the screen engine with the runtime core: the PageHost the page switch uses, and the main window's
// run options, language texts and link state the pages read.
#pragma once

namespace tarvo {

class TMainForm;
class TWindowCh;

// Once at start, with the application's window-page host and, when there is one, the main window.
void InstallScreenPageHost(TWindowCh& windowCh, TMainForm* mainForm);

} // namespace tarvo
