// What the program's other windows show of TARVO.ini: the lookup, about and run-options windows and the function-key
// panel show the runtime context's settings (those that edit one edit it there as their controls change), and the
// record buffer window's columns take the captions the file names. The main window has them show the settings
// after it reads the file; the application windows implement it. While none is handed in, the settings stay in the
// context alone.
#pragma once

#include <QStringList>

namespace tarvo {

struct TarvoSettings;

class ServiceSettings {
public:
    virtual ~ServiceSettings() = default;
    virtual void ShowServiceSettings(const TarvoSettings& settings) = 0;
    // The record buffer window's column captions, column 0 first.
    virtual void SetRecordColumnCaptions(const QStringList& captions) = 0;
};

} // namespace tarvo
