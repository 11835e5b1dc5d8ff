// The screen engine's side of the page host: page forms for the runtime cycle over the screen context's page
// model, the window-page host, and what the pages need from the rest of the runtime: the link, and the main
// window's run options and picture.
#pragma once

#include "runtime/engine/page_host.h"
#include "runtime/screens/screen_sides.h"

#include <QPointer>

namespace tarvo {

class LinkSendPath;
class ScreenContext;
class TMainForm;
class TWindowCh;

class ScreenPageHost final : public PageHost, public MainWindowLook {
public:
    // The pages' presses and read schemes go over the link.
    ScreenPageHost(ScreenContext& screens, TWindowCh& window, LinkSendPath& link);
    // Takes the link and the main window it handed the pages out of the screen environment again.
    ~ScreenPageHost() override;
    ScreenPageHost(const ScreenPageHost&) = delete;
    ScreenPageHost& operator=(const ScreenPageHost&) = delete;

    // The main window whose page panel the page forms fill and the window page is placed over, and whose look the
    // pages take: the faces of the project's language fonts its settings name, and the picture that stands in for
    // a missing one.
    void FollowMainForm(TMainForm& mainForm);

    // Without a main window followed there is no page form, and the window page is placed from the screen's corner.
    PageForm* CreatePageForm() override;
    void ShowWindowPage() override;
    void CloseWindowPage() override;
    bool WindowPageOpen() const override;
    PageForm* WindowPageForm() override;

    // The main window followed (none: no face, a null picture).
    QString LanguageFontFace(int number) const override;
    QImage PlaceholderPicture() const override;

private:
    ScreenContext& screens_;
    QPointer<TWindowCh> window_;
    QPointer<TMainForm> mainForm_;
    LinkSendPath* link_;
};

} // namespace tarvo
