// The screen engine's side of the page host: page forms for the runtime cycle over the screen context's page
// model, the window-page host, and what the pages need from the rest of the runtime.
#pragma once

#include "runtime/core/page_host.h"

#include <QPointer>

namespace tarvo {

class LinkSendPath;
class ScreenContext;
class TMainForm;
class TWindowCh;

class ScreenPageHost final : public PageHost {
public:
    // The pages' presses and read schemes go over the link.
    ScreenPageHost(ScreenContext& screens, TWindowCh& window, LinkSendPath& link);

    // The main window's run options and pictures the pages read: the font optimisation switch (followed from
    // now on), the faces of the project's language fonts, and the picture that stands in for a missing one.
    void FollowMainForm(TMainForm& mainForm);

    PageForm* CreatePageForm(QWidget* pagePanel) override;
    void ShowWindowPage(QWidget* pagePanel) override;
    void CloseWindowPage() override;
    bool WindowPageOpen() const override;
    PageForm* WindowPageForm() override;

private:
    ScreenContext& screens_;
    QPointer<TWindowCh> window_;
};

} // namespace tarvo
