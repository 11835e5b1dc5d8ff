// What the program's other windows keep of TARVO.ini: the lookup, about and run-options windows' keys and the
// function-key panel's layout live in their controls, and the record buffer window's columns take the captions the
// file names. The main window hands them the settings after it reads the file and takes them back before it writes
// it; the application windows implement it. While none is handed in, the settings stay in the main window alone.
#pragma once

#include <QStringList>

namespace tarvo {

struct TarvoSettings;

class ServiceSettings {
public:
    virtual ~ServiceSettings() = default;
    virtual void ApplyServiceSettings(const TarvoSettings& settings) = 0;
    virtual void CollectServiceSettings(TarvoSettings& settings) = 0;
    // The record buffer window's column captions, column 0 first.
    virtual void SetRecordColumnCaptions(const QStringList& captions) = 0;
};

} // namespace tarvo
