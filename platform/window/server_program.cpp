/*
 * Makes the servers' application object, a QApplication or a display-free QCoreApplication, and
 * writes log lines straight to standard error.
 */
#include "platform/window/server_program.h"

#include <QApplication>
#include <cstdio>

namespace tarvo::platform {

std::unique_ptr<QCoreApplication> MakeServerApplication(int& argc, char** argv, const QString& name, bool headless)
{
    std::unique_ptr<QCoreApplication> app;
    if (headless)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(name);
    return app;
}

void ToStderr(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
    // Flushed at once so the line is out before the call returns.
    std::fflush(stderr);
}

} // namespace tarvo::platform
