/*
 * Sets the clock by running timedatectl set-time with the requested local time, and reports the
 * outcome through done on context. SystemClock hands out this setter unless SetSystemClock has
 * installed another.
 */
#include "platform/core/system_clock.h"

#include "platform/core/child_process.h"

#include <QObject>
#include <QStandardPaths>
#include <QTimer>

namespace tarvo::platform {
namespace {

constexpr int kAnswerMs = 10000;

class TimedatectlClock final : public SystemClockSetter {
public:
    void setLocalTime(const QDateTime& local, QObject* context, Done done) override
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("timedatectl"));
        if (program.isEmpty()) {
            // Deferred through the event loop, so done never runs before setLocalTime returns.
            QTimer::singleShot(0, context, [done] { done(false, QStringLiteral("timedatectl not found")); });
            return;
        }
        // Sent to the second and without a time zone, so timedatectl takes it as local time.
        RunChild(program, {QStringLiteral("set-time"), local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                 kAnswerMs, context, [done](const ChildOutcome& outcome) {
                     // Failures are told apart in this order: not started, no answer in time, and
                     // otherwise timedatectl's own error text.
                     if (outcome.ok())
                         done(true, QString());
                     else if (!outcome.started)
                         done(false, QStringLiteral("timedatectl cannot be started"));
                     else if (outcome.timedOut)
                         done(false, QStringLiteral("timedatectl did not answer"));
                     else
                         done(false, QString::fromLocal8Bit(outcome.err).trimmed());
                 });
    }
};

SystemClockSetter* installed = nullptr;

} // namespace

SystemClockSetter& SystemClock()
{
    static TimedatectlClock real;
    return installed ? *installed : real;
}

void SetSystemClock(SystemClockSetter* setter) { installed = setter; }

} // namespace tarvo::platform
