/*
 * Default bindings of the screen engine to the runtime's globals: language lines, the link client,
 * the main form's picture, a shared environment and list hint, and the current language from the
 * system register area.
 */
#include "runtime/screens/screen_environment.h"

#include "runtime/core/link_client.h"
#include "runtime/core/main_form.h"
#include "runtime/core/project_language_texts.h"
#include "runtime/core/registers.h"

namespace tarvo {

QString DefaultLanguageLine(int file, int line)
{
    return ProjectTexts().languageText(file, line);
}

bool DefaultLinkConnected()
{
    LinkClient* client = LinkClient::Active();
    return client && client->Connected();
}

void DefaultSendLinkMessage(const std::vector<std::uint8_t>& message)
{
    SendLinkMessage(std::span<const std::uint8_t>(message.data(), message.size()));
}

QImage DefaultPlaceholderPicture()
{
    const TMainForm* form = TMainForm::Instance();
    return form ? form->Image2 : QImage();
}

ScreenEnvironment& Screens()
{
    // Made on the first call; each call returns the same object.
    static ScreenEnvironment environment;
    return environment;
}

QString& SelectedListHint()
{
    static QString hint;
    return hint;
}

int CurrentLanguage()
{
    const int l = RegisterImage().get(SystemArea::Area, SystemArea::Language);
    // A register value above 3 reads as language 0.
    return l <= 3 ? l : 0;
}

} // namespace tarvo
