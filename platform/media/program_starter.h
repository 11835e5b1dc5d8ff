// Starting other programs and opening documents. Programs are started by absolute path with an argument list,
// never through a shell string or the current directory. Tests install a fake that records the calls.
#pragma once

#include <QString>
#include <QStringList>

namespace tarvo::platform {

class ProgramStarter {
public:
    virtual ~ProgramStarter() = default;
    // Starts program (an absolute path) detached with the given arguments, naming this process as its starter in
    // its environment (parent_watch.h). False when the path is not absolute or the program cannot be started.
    virtual bool start(const QString& program, const QStringList& arguments = {},
                       const QString& workingDirectory = {}) = 0;
    // Opens a file with the desktop's default action for its kind. False when the file does not exist or nothing
    // could open it.
    virtual bool openDocument(const QString& path) = 0;
};

// The process-wide starter: the real one unless a test installed another (nullptr restores the real one).
ProgramStarter& Starter();
void SetStarter(ProgramStarter* starter);

} // namespace tarvo::platform
