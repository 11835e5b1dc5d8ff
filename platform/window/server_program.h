// What the two servers' programs (Meridan, Relmont) do before their cores: make the application object, and
// without a display log to standard error.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <memory>

namespace tarvo::platform {

// A QApplication, or a QCoreApplication when headless, with the application name name.
std::unique_ptr<QCoreApplication> MakeServerApplication(int& argc, char** argv, const QString& name, bool headless);

// Writes line and a line break to standard error at once.
void ToStderr(const QString& line);

} // namespace tarvo::platform
