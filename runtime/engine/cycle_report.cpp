/*
 * Shows each cycle report as a platform message box: failures and notices as information boxes,
 * refusals as error boxes under their own title, and questions as warning boxes with Yes and No.
 */
#include "runtime/engine/cycle_report.h"

#include "platform/media/notifier.h"

namespace tarvo {

using platform::BoxAnswer;
using platform::BoxButtons;
using platform::BoxIcon;
using platform::Notify;

void MessageBoxReport::HandlerFailed(const QString& handler)
{
    Notify().message(QStringLiteral("TARVO"), handler + QStringLiteral(" Err"), BoxIcon::Information);
}

void MessageBoxReport::PressRefused(const QString& reason)
{
    Notify().message(QStringLiteral("提示"), reason, BoxIcon::Error);
}

void MessageBoxReport::Notice(const QString& text)
{
    Notify().message(QStringLiteral("TARVO"), text, BoxIcon::Information);
}

bool MessageBoxReport::Confirm(const QString& question)
{
    // Any answer other than Yes gives false.
    return Notify().message(QStringLiteral("TARVO"), question, BoxIcon::Warning, BoxButtons::YesNo) ==
           BoxAnswer::Yes;
}

} // namespace tarvo
