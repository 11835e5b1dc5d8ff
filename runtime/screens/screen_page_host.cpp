/*
 * Binds a page host to the screen context. The constructor hands the link to the environment, and
 * following a main form makes this host the environment's main-window look. The destructor takes
 * back only what still points at this host, so a successor's link or look stays. Page forms go
 * into the followed main form's page panel.
 */
#include "runtime/screens/screen_page_host.h"

#include "runtime/engine/link_send_path.h"
#include "runtime/core/main_form.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/screens/page_form.h"
#include "runtime/screens/screen_context.h"
#include "runtime/screens/window_ch.h"

namespace tarvo {

ScreenPageHost::ScreenPageHost(ScreenContext& screens, TWindowCh& window, LinkSendPath& link)
    : screens_(screens), window_(&window), link_(&link)
{
    screens_.environment.link = &link;
}

ScreenPageHost::~ScreenPageHost()
{
    if (screens_.environment.mainWindow == this)
        screens_.environment.mainWindow = nullptr;
    if (screens_.environment.link == link_)
        screens_.environment.link = nullptr;
}

void ScreenPageHost::FollowMainForm(TMainForm& mainForm)
{
    mainForm_ = &mainForm;
    screens_.environment.mainWindow = this;
}

// A project font number n names the face of the run options' "Matching_" + n (section LanguageFont); an empty one
// leaves the object's own face.
QString ScreenPageHost::LanguageFontFace(int number) const
{
    // Numbers outside 0..kLanguageFonts-1, or no main form followed, give no face.
    if (!mainForm_ || number < 0 || number >= kLanguageFonts)
        return QString();
    return screens_.core.settings.Matching[static_cast<std::size_t>(number)];
}

QImage ScreenPageHost::PlaceholderPicture() const { return mainForm_ ? mainForm_->Image2 : QImage(); }

PageForm* ScreenPageHost::CreatePageForm()
{
    if (!mainForm_)
        return nullptr;
    auto* form = new TOPDisplay(screens_, screens_.core.pageModel, mainForm_->PagePanel());
    form->show();
    return form;
}

void ScreenPageHost::ShowWindowPage()
{
    // A window destroyed meanwhile leaves the QPointer null, and nothing is shown.
    if (window_)
        window_->FormShow(mainForm_ ? mainForm_->PagePanel() : nullptr);
}

void ScreenPageHost::CloseWindowPage()
{
    if (window_)
        window_->close();
}

bool ScreenPageHost::WindowPageOpen() const { return window_ && window_->IsOpen(); }

PageForm* ScreenPageHost::WindowPageForm() { return window_ ? window_->PageForm() : nullptr; }

} // namespace tarvo
