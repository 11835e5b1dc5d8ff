#include "platform/core/display.h"

#include <QString>
#include <QtGlobal>

namespace tarvo::platform {

bool NoDisplay()
{
    // A window drawn offscreen is seen by nobody: there the log goes to standard error as well.
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (platform.startsWith(QStringLiteral("offscreen")) || platform.startsWith(QStringLiteral("minimal")))
        return true;
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
           platform.isEmpty();
}

} // namespace tarvo::platform
