#include "platform/core/autorun.h"

#include "platform/core/registry.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace tarvo::platform {
namespace {

// Quoting of an Exec argument in a desktop entry: the argument in double quotes with ", `, $ and \ escaped;
// a literal % is written %%.
QString DesktopExecArgument(const QString& arg)
{
    QString quoted;
    for (QChar c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted.replace('%', "%%");
    return '"' + quoted + '"';
}

} // namespace

QString AutostartDirectory()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + "/.config";
    return config + "/autostart";
}

Autorun::Autorun(QString name, QString autostartDirectory) : name_(std::move(name)), dir_(std::move(autostartDirectory)) {}

QString Autorun::entryPath() const { return dir_ + '/' + name_ + ".desktop"; }

bool Autorun::isOn() const { return AutorunKey().hasValue(name_); }

bool Autorun::enable(const QString& programPath) const
{
    if (!AutorunKey().writeString(name_, programPath))
        return false;
    if (!QDir().mkpath(dir_))
        return false;
    QSaveFile f(entryPath());
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // A backslash in a desktop entry value is itself an escape: double it after the Exec quoting.
    QString exec = DesktopExecArgument(programPath);
    exec.replace('\\', "\\\\");
    const QString entry = "[Desktop Entry]\nType=Application\nName=" + name_ + "\nExec=" + exec +
                          "\nX-GNOME-Autostart-enabled=true\n";
    f.write(entry.toUtf8());
    return f.commit();
}

bool Autorun::disable() const
{
    const bool valueGone = AutorunKey().deleteValue(name_);
    const bool entryGone = !QFile::exists(entryPath()) || QFile::remove(entryPath());
    return valueGone && entryGone;
}

} // namespace tarvo::platform
