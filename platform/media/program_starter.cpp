#include "platform/media/program_starter.h"

#include "platform/core/parent_watch.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace tarvo::platform {
namespace {

class ProcessStarter final : public ProgramStarter {
public:
    bool start(const QString& program, const QStringList& arguments, const QString& workingDirectory) override
    {
        if (!QDir::isAbsolutePath(program) || !QFileInfo(program).isExecutable())
            return false;
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        if (!workingDirectory.isEmpty())
            process.setWorkingDirectory(workingDirectory);
        // The started program may watch its starter: a server that cannot serve ends with the runtime that
        // started it rather than wait on a box nobody will answer.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kParentPidVariable), QString::number(QCoreApplication::applicationPid()));
        process.setProcessEnvironment(environment);
        return process.startDetached();
    }

    bool openDocument(const QString& path) override
    {
        if (!QFileInfo(path).isFile())
            return false;
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    }
};

ProgramStarter* installed = nullptr;

} // namespace

ProgramStarter& Starter()
{
    static ProcessStarter real;
    return installed ? *installed : real;
}

void SetStarter(ProgramStarter* starter) { installed = starter; }

} // namespace tarvo::platform
