/*
 * Powers the machine off by starting systemctl poweroff through Starter(), so a test that
 * installed its own starter sees the call instead. Power hands out the control installed by
 * SetPower, or a fallback that only logs and returns false.
 */
#include "platform/media/power_off.h"

#include "platform/media/program_starter.h"

#include <QLoggingCategory>
#include <QStandardPaths>

namespace tarvo::platform {
namespace {

Q_LOGGING_CATEGORY(lcPower, "tarvo.power")

class LoggingPowerControl final : public PowerControl {
public:
    bool powerOff() override
    {
        qCWarning(lcPower) << "power-off requested but no power control is installed";
        return false;
    }
};

PowerControl* installed = nullptr;

} // namespace

bool SystemPowerControl::powerOff()
{
    // The path is looked up on each call; when it is not found, nothing is started.
    const QString systemctl = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (systemctl.isEmpty()) {
        qCWarning(lcPower) << "systemctl not found, cannot power off";
        return false;
    }
    return Starter().start(systemctl, {QStringLiteral("poweroff")});
}

PowerControl& Power()
{
    static LoggingPowerControl fallback;
    return installed ? *installed : fallback;
}

void SetPower(PowerControl* power) { installed = power; }

bool PowerOffWindows() { return Power().powerOff(); }

} // namespace tarvo::platform
