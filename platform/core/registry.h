// Registry keys as INI files under the registry root: key "Software\OPNVXr" of HKLM is the file
// <root>/HKLM/Software/OPNVXr.ini with its values at the top level. A key exists when its file exists.
// Booleans are written true/false, integers in decimal. Every call opens and closes the file, so two programs
// sharing a key (TARVO and Meridan) see each other's writes.
#pragma once

#include <QString>
#include <QVariant>
#include <optional>

namespace tarvo::platform {

enum class Hive { LocalMachine, CurrentUser };

class RegistryKey {
public:
    // path uses backslashes as on the original platform, a leading one is allowed ("\software\...").
    RegistryKey(Hive hive, const QString& path);

    QString filePath() const { return file_; }
    bool exists() const;
    // Creates the key (an empty file and its folders); false when that fails.
    bool create() const;

    bool hasValue(const QString& name) const;
    std::optional<QString> readString(const QString& name) const;
    // Missing or malformed (not a decimal integer) gives nothing.
    std::optional<qint64> readInt(const QString& name) const;
    // Missing or malformed (not true/false/1/0) gives nothing.
    std::optional<bool> readBool(const QString& name) const;

    bool writeString(const QString& name, const QString& value) const;
    bool writeInt(const QString& name, qint64 value) const;
    bool writeBool(const QString& name, bool value) const;
    bool deleteValue(const QString& name) const;

private:
    std::optional<QVariant> raw(const QString& name) const;
    bool write(const QString& name, const QVariant& value) const;
    QString file_;
};

// HKLM "Software\OPNVXr", shared by TARVO and Meridan.
RegistryKey OpnvxrKey();
// The local server ports, values of HKLM "Software\OPNVXr" so that several set-ups on one machine each keep their
// own: LinkServerPort is where Meridan listens and a runtime in run mode 1 connects, FileServerPort where Relmont
// listens and a runtime in run mode 2 connects. A missing value, or one outside 1..65535, gives the default.
inline constexpr char kLinkServerPortValue[] = "LinkServerPort";
inline constexpr char kFileServerPortValue[] = "FileServerPort";
inline constexpr quint16 kDefaultLinkServerPort = 36502;
inline constexpr quint16 kDefaultFileServerPort = 6666;
quint16 LinkServerPort();
quint16 FileServerPort();
// The address the servers listen on: Meridan on 127.0.0.1 when it is missing, Relmont on every address.
inline constexpr char kListenAddressValue[] = "ListenAddress";
// HKCU "\software\microsoft\windows\CurrentVersion\run", which holds the autorun value "TARVO".
RegistryKey AutorunKey();

} // namespace tarvo::platform
