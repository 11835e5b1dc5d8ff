/*
 * Sets the system's local time by running timedatectl set-time, behind a process-wide setter that
 * a test can replace through SetSystemClock.
 */
#include "platform/system_clock.h"

#include <QProcess>
#include <QStandardPaths>

namespace tarvo::platform {
namespace {

class TimedatectlClock final : public SystemClockSetter {
public:
    bool setLocalTime(const QDateTime& local, QString* reason) override
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("timedatectl"));
        if (program.isEmpty()) {
            if (reason)
                *reason = QStringLiteral("timedatectl not found");
            return false;
        }
        QProcess p;
        // The time passes as one argument, year-month-day then 24-hour hours, minutes and seconds.
        p.start(program, {QStringLiteral("set-time"), local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
        // Waits up to ten seconds; a hung process is killed and given one more second to finish
        // before the call fails.
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(1000);
            if (reason)
                *reason = QStringLiteral("timedatectl did not answer");
            return false;
        }
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            // On a crash or nonzero exit the reason is the tool's trimmed standard error.
            if (reason)
                *reason = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
            return false;
        }
        return true;
    }
};

SystemClockSetter* installed = nullptr;

} // namespace

SystemClockSetter& SystemClock()
{
    static TimedatectlClock real;
    // Installing nullptr restores the timedatectl setter.
    return installed ? *installed : real;
}

void SetSystemClock(SystemClockSetter* setter) { installed = setter; }

} // namespace tarvo::platform
