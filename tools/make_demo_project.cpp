// Writes the demo project (tools/kit/demo_project.h): Scenbox.qz6 into drive "C:\" (TARVO_DRIVE_C) for a
// runtime in run mode 1 whose link 1 polls a Modbus RTU controller (protocol 14, station 1).
//
//   make_demo_project [archive path]
#include "platform/core/locations.h"
#include "tools/kit/demo_project.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString archive =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : tarvo::platform::DriveC() + QStringLiteral("Scenbox.qz6");
    QDir().mkpath(QFileInfo(archive).absolutePath());
    QString error;
    if (!tarvo::fixtures::demo::DemoProject().writeArchive(archive, &error)) {
        std::fprintf(stderr, "make_demo_project: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", qPrintable(archive));
    return 0;
}
