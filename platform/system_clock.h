// Setting the machine's clock. The real setter asks systemd's time service (timedatectl, started with an
// argument list); it reports a refusal (no right to change the time, automatic time sync on) as false, never as
// success. Tests install a fake that records the requested time.
#pragma once

#include <QDateTime>
#include <QString>

namespace tarvo::platform {

class SystemClockSetter {
public:
    virtual ~SystemClockSetter() = default;
    // Sets the local date and time; false with a reason when the system refused.
    virtual bool setLocalTime(const QDateTime& local, QString* reason = nullptr) = 0;
};

SystemClockSetter& SystemClock();
void SetSystemClock(SystemClockSetter* setter); // nullptr restores the real one

} // namespace tarvo::platform
