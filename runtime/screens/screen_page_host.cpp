// The screen engine's side of the page host: page forms for the runtime cycle and the window-page host.
#include "runtime/screens/screen_page_host.h"

#include "runtime/core/main_form.h"
#include "runtime/core/page_host.h"
#include "runtime/screens/page_form.h"
#include "runtime/screens/screen_environment.h"
#include "runtime/screens/window_ch.h"

#include <QAction>
#include <QFrame>
#include <QPointer>

namespace tarvo {

namespace {

class ScreenPageHost : public PageHost {
public:
    explicit ScreenPageHost(TWindowCh& window) : window_(&window) {}

    PageForm* CreatePageForm(QWidget* pagePanel) override
    {
        auto* form = new TOPDisplay(CurrentPageModel(), pagePanel);
        form->show();
        return form;
    }
    void ShowWindowPage(QWidget* pagePanel) override
    {
        if (window_)
            window_->FormShow(pagePanel);
    }
    void CloseWindowPage() override
    {
        if (window_)
            window_->close();
    }
    bool WindowPageOpen() const override { return window_ && window_->IsOpen(); }
    PageForm* WindowPageForm() override { return window_ ? window_->PageForm() : nullptr; }
    void SetWindowPageClosedHandler(std::function<void()> handler) override
    {
        if (window_)
            window_->SetClosedHandler(std::move(handler));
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
    QPointer<TWindowCh> window_;
};

} // namespace

void InstallScreenPageHost(TWindowCh& windowCh, TMainForm* mainForm)
{
    static std::unique_ptr<ScreenPageHost> host;
    host = std::make_unique<ScreenPageHost>(windowCh);
    SetPageHost(host.get());
    if (!mainForm)
        return;
    QPointer<TMainForm> form(mainForm);
    ScreenEnvironment& env = Screens();
    if (mainForm->F6) {
        env.fontOptimize = mainForm->F6->isChecked();
        QObject::connect(mainForm->F6, &QAction::toggled, mainForm, [](bool on) { Screens().fontOptimize = on; });
    }
    if (!mainForm->hooks().showWindowPageHost) {
        mainForm->hooks().showWindowPageHost = [form] {
            if (form && CurrentPageHost())
                CurrentPageHost()->ShowWindowPage(form->Panel1);
        };
    }
}

} // namespace tarvo
