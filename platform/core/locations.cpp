/*
 * Resolves each location from its environment override, or else an XDG-style default under the
 * home directory, cleaned of redundant separators. Directories that callers append names to get a
 * trailing slash.
 */
#include "platform/core/locations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace tarvo::platform {
namespace {

QString withSlash(QString path)
{
    if (!path.endsWith('/'))
        path += '/';
    return path;
}

QString fromEnv(const char* name, const QString& fallback)
{
    const QString value = qEnvironmentVariable(name);
    // cleanPath also drops a trailing "/", so the functions that promise one add it back with
    // withSlash afterwards: "/srv/prog/" becomes "/srv/prog", then "/srv/prog/".
    return QDir::cleanPath(value.isEmpty() ? fallback : value);
}

QString dataHome()
{
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    return xdg.isEmpty() ? QDir::homePath() + "/.local/share" : xdg;
}

QString configHome()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    return xdg.isEmpty() ? QDir::homePath() + "/.config" : xdg;
}

} // namespace

QString RegistryRoot() { return fromEnv("TARVO_REGISTRY_DIR", configHome() + "/tarvo/registry"); }

QString SystemDirectory() { return fromEnv("TARVO_SYSTEM_DIR", dataHome() + "/tarvo/system"); }

QString ProgramDirectory() { return withSlash(fromEnv("TARVO_PROGRAM_DIR", dataHome() + "/tarvo/program")); }

QString DriveC() { return withSlash(fromEnv("TARVO_DRIVE_C", dataHome() + "/tarvo/drive_c")); }

QString DocumentsDirectory()
{
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        docs = QDir::homePath() + "/Documents";
    return fromEnv("TARVO_DOCUMENTS", docs);
}

QString PictureExchangeFile()
{
    const QString folder = SystemDirectory() + QStringLiteral("/OPNVXr/Exchange");
    // On every call the folder is made and then restricted to owner read, write and search; if
    // either step fails, no path is given.
    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return {};
    return folder + QStringLiteral("/OPTemp.Bmp");
}

QString ExecutableDirectory()
{
    QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    // Without an application object, or when it reports nothing, the TARVO_BIN_DIR variable is
    // used; if that is unset too, the result is "/".
    if (dir.isEmpty())
        dir = qEnvironmentVariable("TARVO_BIN_DIR");
    return withSlash(dir);
}

QString CompanionProgram(const QString& name) { return ExecutableDirectory() + name; }

} // namespace tarvo::platform
