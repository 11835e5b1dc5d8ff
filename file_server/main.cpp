// Relmont: the file distribution server for runtimes in run mode 2. Without a display it runs headless on the
// same core and logs to standard error. A port that cannot be opened (a second copy) ends it at once.
#include "file_server/core/relmont_core.h"
#include "file_server/window/relmont_window.h"
#include "platform/core/display.h"
#include "platform/window/message_boxes.h"
#include "platform/core/registry.h"
#include "platform/window/server_program.h"
#include "platform/core/termination_signals.h"

#include <QApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <memory>

namespace {

// Every line on standard error carries the time it was written, each line of an entry of several too.
constexpr char kStamp[] = "yyyy-MM-dd hh:mm:ss.zzz";

void ToStderr(const QString& entry)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    const QString stamp = QDateTime::currentDateTime().toString(QString::fromLatin1(kStamp)) + QLatin1Char(' ');
    QStringList lines = entry.split(lineEnd);
    for (QString& line : lines)
        line.prepend(stamp);
    tarvo::platform::ToStderr(lines.join(QLatin1Char('\n')));
}

} // namespace

int main(int argc, char** argv)
{
    using namespace tarvo::relmont;
    qSetMessagePattern(QStringLiteral("%{time ") + QString::fromLatin1(kStamp) + QStringLiteral("} %{message}"));
    const bool headless = tarvo::platform::NoDisplay();
    const auto app = tarvo::platform::MakeServerApplication(argc, argv, QStringLiteral("Relmont"), headless);

    RelmontCore core;
    std::unique_ptr<TMainFrm> window;
    std::unique_ptr<tarvo::platform::MessageBoxes> boxes;
    if (headless) {
        QObject::connect(&core, &RelmontCore::logLine, &core, ToStderr);
    } else {
        QApplication::setQuitOnLastWindowClosed(false);
        boxes = std::make_unique<tarvo::platform::MessageBoxes>();
        window = std::make_unique<TMainFrm>(core);
        QObject::connect(window.get(), &TMainFrm::exitRequested, app.get(), [] { QCoreApplication::exit(0); },
                         Qt::QueuedConnection);
    }
    core.FormCreate();
    const quint16 port = tarvo::platform::FileServerPort();
    if (!core.Listen(port)) {
        ToStderr(QStringLiteral("Relmont: port %1 cannot be opened").arg(port));
        return 1;
    }
    ToStderr(QStringLiteral("Relmont: serving on %1 port %2").arg(core.ListenAddress().toString()).arg(core.Port()));
    if (window) {
        window->show();
        window->FormShow();
    }
    tarvo::platform::TerminationSignals termination;
    QObject::connect(&termination, &tarvo::platform::TerminationSignals::requested, &core, [&core] {
        core.Close();
        QCoreApplication::exit(0);
    });
    const int result = QCoreApplication::exec();
    window.reset();
    return result;
}
