// The screen engine's side of the page host: page forms for the runtime cycle and the window-page host.
#include "runtime/core/page_host.h"
#include "runtime/screens/page_form.h"
#include "runtime/screens/screen_environment.h"
#include "runtime/screens/window_page_host.h"

#include <memory>

namespace tarvo {

class ScreenPageHost : public PageHost {
public:
    PageForm* CreatePageForm(QWidget* pagePanel) override
    {
        auto* form = new TOPDisplay(CurrentPageModel(), pagePanel);
        form->show();
        return form;
    }
    void ShowWindowPage(QWidget* pagePanel) override { Window().FormShow(pagePanel); }
    void CloseWindowPage() override
    {
        if (window_)
            window_->close();
    }
    bool WindowPageOpen() const override { return window_ && window_->IsOpen(); }
    PageForm* WindowPageForm() override { return window_ ? window_->PageForm() : nullptr; }
    void SetWindowPageClosedHandler(std::function<void()> handler) override
    {
        Window().SetClosedHandler(std::move(handler));
    }
    void SetFontOptimize(bool on) override { Screens().fontOptimize = on; }
    void SetLanguageLines(std::function<QString(int, int)> lines) override
    {
        Screens().languageLine = std::move(lines);
    }
    void SetLanguageFonts(std::function<QString(int)> faceForNumber) override
    {
        Screens().languageFont = std::move(faceForNumber);
    }
    void SetLink(std::function<bool()> connected,
                 std::function<void(const std::vector<std::uint8_t>&)> send) override
    {
        Screens().linkConnected = std::move(connected);
        Screens().sendLinkMessage = std::move(send);
    }
    void SetCurrentAlarmNumber(std::function<int()> number) override
    {
        Screens().currentAlarmNumber = std::move(number);
    }

private:
    TWindowCh& Window()
    {
        if (!window_)
            window_ = std::make_unique<TWindowCh>();
        return *window_;
    }
    std::unique_ptr<TWindowCh> window_;
};

void InstallScreenPageHost()
{
    static ScreenPageHost host;
    SetPageHost(&host);
}

} // namespace tarvo
