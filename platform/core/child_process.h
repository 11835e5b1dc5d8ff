// Running a short helper program without holding the event loop. The program starts by absolute path with an
// argument list (never a shell string); its outcome comes back on the caller's thread, through the event loop,
// once it has ended, failed to start or outrun its time (it is killed then), and never before RunChild returns.
// The context object owns the run: when it goes away first, the program is ended with it and nothing is answered.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class QObject;

namespace tarvo::platform {

struct ChildOutcome {
    bool started = false;
    bool timedOut = false;
    bool crashed = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // Ended by itself with exit code 0.
    bool ok() const { return started && !timedOut && !crashed && exitCode == 0; }
};

void RunChild(const QString& program, const QStringList& arguments, int timeoutMs, QObject* context,
              std::function<void(const ChildOutcome&)> done);

} // namespace tarvo::platform
