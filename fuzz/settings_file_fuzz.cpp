// Settings files come from disk in UTF-8 or GBK: parsing any bytes must neither crash nor lose the round trip
// of what it parsed.
#include "platform/core/ini_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using tarvo::platform::IniFile;
    IniFile ini;
    ini.parseBytes(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    for (const QString& section : ini.sections())
        for (const QString& key : ini.keys(section)) {
            ini.readInteger(section, key, 0);
            ini.readBool(section, key, false);
        }
    ini.writeString(QStringLiteral("Configure"), QStringLiteral("LinkHost"), QStringLiteral("a\nb"));
    ini.writeBool(QStringLiteral("configure"), QStringLiteral("FullShow"), true);

    // What was written reads back the same.
    IniFile again;
    again.parse(ini.toText());
    if (again.readString(QStringLiteral("CONFIGURE"), QStringLiteral("linkhost"), {}) != QStringLiteral("a b") ||
        !again.readBool(QStringLiteral("Configure"), QStringLiteral("FullShow"), false))
        std::abort();
    return 0;
}
