// Flashor's settings: registry key HKLM "Software\Flashor", read at start only when the key exists and written at
// close only when it exists.
#pragma once

#include <QString>

namespace tarvo::flashor {

struct FlashorSettings {
    QString ip = QStringLiteral("192.168.1.230");
    int linkMode = 0;              // 0 local, 1 remote
    QString runUpdating;           // "YES" or "NO"; empty on a fresh installation
    QString fileName;              // the project file; drive "C:\" Scenbox.qz6 when new
    QString tcpPort0 = QStringLiteral("0");
    QString tcpPort1 = QStringLiteral("50000");
    bool updateIgnore = false;
    bool english = false;
};

// Reads the key into `settings`, in the fixed order; a missing string reads as empty text, and a missing or
// malformed LinkMode or boolean stops the reading there, leaving the rest as they were. A missing key is created
// (its defaults stay): false when that fails, and then nothing is saved at close.
bool ReadFlashorSettings(FlashorSettings& settings);
// Writes every value when the key exists.
void WriteFlashorSettings(const FlashorSettings& settings);

} // namespace tarvo::flashor
