// Powering the PC off after the runtime has closed (the operator's "power off after exit" choice).
// The real layer asks systemd through the program starter. Until a program installs it, the process-wide layer
// only logs: a test can never power the machine off by forgetting to install its fake.
#pragma once

namespace tarvo::platform {

class PowerControl {
public:
    virtual ~PowerControl() = default;
    // Starts powering the PC off; false when that could not be started.
    virtual bool powerOff() = 0;
};

// `systemctl poweroff`, started by absolute path through Starter().
class SystemPowerControl final : public PowerControl {
public:
    bool powerOff() override;
};

PowerControl& Power();
// Programs install SystemPowerControl at start; tests install a recording fake. nullptr restores the logging one.
void SetPower(PowerControl* power);

// Powers the PC off through Power().
bool PowerOffWindows();

} // namespace tarvo::platform
