// Setting the machine's clock. The real setter asks systemd's time service (timedatectl, started with an
// argument list) without holding the event loop; it reports a refusal (no right to change the time, automatic
// time sync on) as a failure with its reason, never as success. Tests install a fake that records the requested
// time and answers when the test says.
#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

class QObject;

namespace tarvo::platform {

class SystemClockSetter {
public:
    // ok, and the system's reason when it refused.
    using Done = std::function<void(bool ok, const QString& reason)>;
    virtual ~SystemClockSetter() = default;
    // Asks for the local date and time to be set; `done` runs on the caller's thread through the event loop once
    // the system has answered, and not at all when `context` has gone by then.
    virtual void setLocalTime(const QDateTime& local, QObject* context, Done done) = 0;
};

SystemClockSetter& SystemClock();
void SetSystemClock(SystemClockSetter* setter); // nullptr restores the real one

} // namespace tarvo::platform
