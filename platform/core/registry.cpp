/*
 * Maps registry keys onto INI files. The constructor turns a hive and a backslash path into one
 * file path. Reads go through raw and readString, and writes go through write, each opening its
 * own QSettings on the file and syncing before it returns. The typed reads parse the stored text,
 * so integers and booleans are written as text too. The server ports read from the shared key fall
 * back to defaults.
 */
#include "platform/core/registry.h"

#include "platform/core/locations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace tarvo::platform {

RegistryKey::RegistryKey(Hive hive, const QString& path)
{
    QString rel = path;
    rel.replace('\\', '/');
    // Example: "\software\..\x\." becomes "software/../x/.", keeps the segments software and x,
    // and names the file <root>/HKCU/software/x.ini.
    while (rel.startsWith('/'))
        rel.remove(0, 1);
    // Keep key names as bare path segments: nothing in a key path may climb out of the registry root.
    QStringList parts;
    for (const QString& part : rel.split('/', Qt::SkipEmptyParts))
        if (part != "." && part != "..")
            parts << part;
    file_ = RegistryRoot() + (hive == Hive::LocalMachine ? "/HKLM/" : "/HKCU/") + parts.join('/') + ".ini";
}

bool RegistryKey::exists() const { return QFileInfo::exists(file_); }

bool RegistryKey::create() const
{
    if (exists())
        return true;
    if (!QDir().mkpath(QFileInfo(file_).absolutePath()))
        return false;
    QFile f(file_);
    // Opening for append makes an empty file when it is missing and does not truncate one that
    // another program made meanwhile.
    return f.open(QIODevice::WriteOnly | QIODevice::Append);
}

std::optional<QVariant> RegistryKey::raw(const QString& name) const
{
    if (!exists())
        return std::nullopt;
    QSettings s(file_, QSettings::IniFormat);
    if (!s.contains(name))
        return std::nullopt;
    return s.value(name);
}

bool RegistryKey::hasValue(const QString& name) const { return raw(name).has_value(); }

std::optional<QString> RegistryKey::readString(const QString& name) const
{
    const auto v = raw(name);
    if (!v)
        return std::nullopt;
    // QSettings reads an unquoted value with commas as a list, so a stored a,b is read as two
    // items and returned as "a, b".
    if (v->typeId() == QMetaType::QStringList)
        return v->toStringList().join(", ");
    return v->toString();
}

std::optional<qint64> RegistryKey::readInt(const QString& name) const
{
    const auto text = readString(name);
    if (!text)
        return std::nullopt;
    bool ok = false;
    // Only base 10 is accepted: " 42 " gives 42, while "0x2A" or "4.2" gives nothing.
    const qint64 value = text->trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<bool> RegistryKey::readBool(const QString& name) const
{
    const auto text = readString(name);
    if (!text)
        return std::nullopt;
    const QString t = text->trimmed().toLower();
    // Compared after trimming and lowercasing, so "TRUE" and " 0 " both count.
    if (t == "true" || t == "1")
        return true;
    if (t == "false" || t == "0")
        return false;
    return std::nullopt;
}

bool RegistryKey::write(const QString& name, const QVariant& value) const
{
    if (!create())
        return false;
    QSettings s(file_, QSettings::IniFormat);
    s.setValue(name, value);
    s.sync();
    return s.status() == QSettings::NoError;
}

bool RegistryKey::writeString(const QString& name, const QString& value) const { return write(name, value); }

bool RegistryKey::writeInt(const QString& name, qint64 value) const { return write(name, QString::number(value)); }

bool RegistryKey::writeBool(const QString& name, bool value) const
{
    return write(name, value ? QStringLiteral("true") : QStringLiteral("false"));
}

bool RegistryKey::deleteValue(const QString& name) const
{
    // A missing key has no values, so deleting from it succeeds without creating the file.
    if (!exists())
        return true;
    QSettings s(file_, QSettings::IniFormat);
    s.remove(name);
    s.sync();
    return s.status() == QSettings::NoError;
}

RegistryKey OpnvxrKey() { return RegistryKey(Hive::LocalMachine, "Software\\OPNVXr"); }

namespace {

quint16 ServerPort(const char* value, quint16 fallback)
{
    const auto port = OpnvxrKey().readInt(QString::fromLatin1(value));
    // Example: a stored 0 or 70000 falls back to the default, while 8080 is used.
    return port && *port >= 1 && *port <= 65535 ? quint16(*port) : fallback;
}

} // namespace

quint16 LinkServerPort() { return ServerPort(kLinkServerPortValue, kDefaultLinkServerPort); }

quint16 FileServerPort() { return ServerPort(kFileServerPortValue, kDefaultFileServerPort); }

RegistryKey AutorunKey() { return RegistryKey(Hive::CurrentUser, "\\software\\microsoft\\windows\\CurrentVersion\\run"); }

} // namespace tarvo::platform
