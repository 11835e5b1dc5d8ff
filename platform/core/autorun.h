// Starting the runtime when the user's session starts: the value "TARVO" under the HKCU run key (what the
// runtime reads back to tick its menu item) plus an XDG autostart entry, which is what actually starts it.
#pragma once

#include <QString>

namespace tarvo::platform {

// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart).
QString AutostartDirectory();

class Autorun {
public:
    // name: the value name and the entry's file name ("TARVO" gives TARVO.desktop).
    explicit Autorun(QString name, QString autostartDirectory = AutostartDirectory());

    // True when the run value exists.
    bool isOn() const;
    // Writes the run value (the program's full path) and the autostart entry. False when either fails.
    bool enable(const QString& programPath) const;
    // Removes the run value and the autostart entry.
    bool disable() const;

    QString entryPath() const;

private:
    QString name_;
    QString dir_;
};

} // namespace tarvo::platform
