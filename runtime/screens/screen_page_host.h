// The screen engine's side of the page host: page forms for the runtime cycle over the screen context's page
// model, the window-page host, and what the pages need from the rest of the runtime.
#pragma once

#include "runtime/core/page_host.h"

#include <QPointer>

namespace tarvo {

class ScreenContext;
class TMainForm;
class TWindowCh;

class ScreenPageHost final : public PageHost {
public:
    ScreenPageHost(ScreenContext& screens, TWindowCh& window);

    // The main window's run options and pictures the pages read: the font optimisation switch (followed from
    // now on), the faces of the project's language fonts, and the picture that stands in for a missing one.
    void FollowMainForm(TMainForm& mainForm);

    PageForm* CreatePageForm(QWidget* pagePanel) override;
    void ShowWindowPage(QWidget* pagePanel) override;
    void CloseWindowPage() override;
    bool WindowPageOpen() const override;
    PageForm* WindowPageForm() override;
    void SetWindowPageClosedHandler(std::function<void()> handler) override;
    void SetFontOptimize(bool on) override;
    void SetLanguageLines(std::function<QString(int, int)> lines) override;
    void SetLanguageFonts(std::function<QString(int)> faceForNumber) override;
    void SetLink(std::function<bool()> connected,
                 std::function<void(const std::vector<std::uint8_t>&)> send) override;
    void SetCurrentAlarmNumber(std::function<int()> number) override;

private:
    ScreenContext& screens_;
    QPointer<TWindowCh> window_;
};

} // namespace tarvo
