// What the program's other windows show of TARVO.ini: the about and run-options windows and the function-key panel
// show the runtime context's settings (the run options and the panel edit them there), the lookup window keeps its
// keys in its controls, and the record buffer window's columns take the captions the file names. The main window
// has them show the settings after it reads the file and takes the lookup window's back before it writes it; the
// application windows implement it. While none is handed in, the settings stay in the context alone.
#pragma once

#include <QStringList>

namespace tarvo {

struct TarvoSettings;

class ServiceSettings {
public:
    virtual ~ServiceSettings() = default;
    virtual void ShowServiceSettings(const TarvoSettings& settings) = 0;
    virtual void CollectServiceSettings(TarvoSettings& settings) = 0;
    // The record buffer window's column captions, column 0 first.
    virtual void SetRecordColumnCaptions(const QStringList& captions) = 0;
};

} // namespace tarvo
