// Meridan: the link and instrument server. A second start ends at once; without a display it runs headless on
// the same core and logs to standard error.
#include "link_server/core/client_service.h"
#include "link_server/core/meridan_core.h"
#include "link_server/window/meridan_window.h"
#include "link_server/core/single_instance.h"
#include "platform/core/display.h"
#include "platform/window/message_boxes.h"
#include "platform/media/notifier.h"
#include "platform/core/parent_watch.h"
#include "platform/core/registry.h"
#include "platform/window/server_program.h"
#include "platform/core/termination_signals.h"

#include <QApplication>
#include <memory>

int main(int argc, char** argv)
{
    using namespace tarvo::meridan;
    using tarvo::platform::ToStderr;
    const bool headless = tarvo::platform::NoDisplay();
    const auto app = tarvo::platform::MakeServerApplication(argc, argv, QStringLiteral("Meridan"), headless);

    const auto instance = ClaimMeridanInstance();
    if (!instance)
        return 0;

    MeridanCore core;
    QObject::connect(&core, &MeridanCore::terminateRequested, app.get(), [] { QCoreApplication::exit(0); },
                     Qt::QueuedConnection);
    std::unique_ptr<MeridanWindow> window;
    std::unique_ptr<tarvo::platform::MessageBoxes> boxes;
    if (headless) {
        QObject::connect(&core, &MeridanCore::linkLogLine, &core, ToStderr);
        QObject::connect(&core, &MeridanCore::auxLogLine, &core, ToStderr);
    } else {
        QApplication::setQuitOnLastWindowClosed(false);
        boxes = std::make_unique<tarvo::platform::MessageBoxes>();
        window = std::make_unique<MeridanWindow>(core);
    }
    core.FormCreate();
    const quint16 port = tarvo::platform::LinkServerPort();
    if (!core.FormShow(port)) {
        ToStderr(QStringLiteral("OpenPortError: ") + MeridanCore::PortErrorText(port));
        if (!headless) {
            // The box waits for the operator, but no longer than the runtime that started this Meridan lives:
            // with it gone nobody is served by this program, nor reads the box.
            tarvo::platform::ParentWatch parent;
            QObject::connect(&parent, &tarvo::platform::ParentWatch::gone, &parent, [&parent] {
                ToStderr(QStringLiteral("the runtime that started Meridan (%1) has ended").arg(parent.Pid()));
                if (QWidget* box = QApplication::activeModalWidget())
                    box->close();
            });
            tarvo::platform::Notify().message(QStringLiteral("OpenPortError"), MeridanCore::PortErrorText(port),
                                              tarvo::platform::BoxIcon::Information);
        }
        return 1;
    }
    // Ended from outside: save the settings and drop the clients as a close of the window does.
    tarvo::platform::TerminationSignals termination;
    QObject::connect(&termination, &tarvo::platform::TerminationSignals::requested, &core, [&core] {
        core.SaveRegistry();
        core.Service().Close();
        QCoreApplication::exit(0);
    });
    const int result = QCoreApplication::exec();
    window.reset();
    return result;
}
