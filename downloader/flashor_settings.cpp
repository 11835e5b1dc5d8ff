/*
 * Loads and stores FlashorSettings under one local-machine registry key. Reading stops early at
 * the first missing or malformed LinkMode or Update_Ignore value. Writing happens only when the
 * key already exists.
 */
#include "downloader/flashor_settings.h"

#include "platform/core/locations.h"
#include "platform/core/registry.h"

namespace tarvo::flashor {
namespace {

platform::RegistryKey Key() { return platform::RegistryKey(platform::Hive::LocalMachine, QStringLiteral("Software\\Flashor")); }

} // namespace

bool ReadFlashorSettings(FlashorSettings& s)
{
    // The default project file is set before the key is checked, so it stays when the key is new;
    // it also stays when reading stops before FileName.
    s.fileName = platform::DriveC() + QStringLiteral("Scenbox.qz6");
    const platform::RegistryKey key = Key();
    // A new key keeps every default, and the result is whether creating it worked.
    if (!key.exists())
        return key.create();
    auto text = [&](const char* name) { return key.readString(QString::fromLatin1(name)).value_or(QString()); };
    s.ip = text("IP");
    const auto mode = key.readInt(QStringLiteral("LinkMode"));
    if (!mode)
        return true;
    // Any stored mode other than 1 reads as 0, local.
    s.linkMode = *mode == 1 ? 1 : 0;
    s.runUpdating = text("RUN_Updating");
    s.fileName = text("FileName");
    s.tcpPort0 = text("TCPPort0");
    s.tcpPort1 = text("TCPPort1");
    const auto ignore = key.readBool(QStringLiteral("Update_Ignore"));
    if (!ignore)
        return true;
    s.updateIgnore = *ignore;
    if (const auto english = key.readBool(QStringLiteral("EnglishE1")))
        s.english = *english;
    return true;
}

void WriteFlashorSettings(const FlashorSettings& s)
{
    const platform::RegistryKey key = Key();
    if (!key.exists())
        return;
    key.writeString(QStringLiteral("IP"), s.ip);
    key.writeString(QStringLiteral("LinkMode"), QString::number(s.linkMode));
    key.writeString(QStringLiteral("RUN_Updating"), s.runUpdating);
    key.writeString(QStringLiteral("FileName"), s.fileName);
    key.writeString(QStringLiteral("TCPPort0"), s.tcpPort0);
    key.writeString(QStringLiteral("TCPPort1"), s.tcpPort1);
    key.writeBool(QStringLiteral("Update_Ignore"), s.updateIgnore);
    key.writeBool(QStringLiteral("EnglishE1"), s.english);
}

} // namespace tarvo::flashor
