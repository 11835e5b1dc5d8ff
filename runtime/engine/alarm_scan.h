// The runtime cycle's alarm scan as the pages read it: the alarm shown now and the alarms that stand. The cycle
// implements it; while none is handed in, no alarm stands.
#pragma once

#include <cstdint>
#include <vector>

namespace tarvo {

// One standing alarm: its number and the time it arrived.
struct ActiveAlarm {
    std::uint8_t number = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    bool operator==(const ActiveAlarm&) const = default;
};

class AlarmScan {
public:
    virtual ~AlarmScan() = default;
    // Below 1: no alarm stands.
    virtual int CurrentAlarmNumber() const = 0;
    // In the order they arrived.
    virtual const std::vector<ActiveAlarm>& ActiveAlarmList() const = 0;
};

} // namespace tarvo
