// TARVO's entry: the instance check, the application windows created once in their fixed order, the message loop.
#include "platform/core/instance_slots.h"
#include "platform/window/message_boxes.h"
#include "platform/media/power_off.h"
#include "platform/core/termination_signals.h"
#include "runtime/application_windows.h"
#include "runtime/engine/macro_engine.h"
#include "runtime/core/main_form_cycle.h"
#include "runtime/core/main_form_link.h"
#include "runtime/core/main_form_project_host.h"
#include "runtime/engine/program_entry.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/screens/screen_context.h"
#include "runtime/screens/screen_page_host.h"

#include <QApplication>
#include <QToolTip>

using namespace tarvo;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TARVO"));
    platform::MessageBoxes boxes;

    platform::SystemPowerControl power;
    platform::SetPower(&power);

    // The runtime's state, and what its screens share beside it.
    RuntimeContext context;
    platform::InstanceSlots instanceSlots;
    const int instance = AcquireInstanceNumber(instanceSlots, context.state);
    if (instance == 0)
        return 0;
    ScreenContext screens(context);

    // The application windows, once, in their fixed order.
    ApplicationWindows windows(context, screens);
    // The windows wired below, by name.
    auto& mainForm = windows.mainForm;
    auto& about = windows.about;
    auto& userTab = windows.userTab;
    auto& entry = windows.entry;
    auto& simulateKer = windows.simulateKer;
    auto& numericKey = windows.numericKey;
    auto& textKey = windows.textKey;
    auto& clockInput = windows.clockInput;
    auto& ipAddList = windows.ipAddList;
    auto& windowCh = windows.windowCh;
    auto& annalBuffer = windows.annalBuffer;
    auto& downList = windows.downList;

    about.SetInstanceNumber(instance);
    MainFormLink link(mainForm);
    ScreenPageHost pageHost(screens, windowCh, link.Client());
    pageHost.FollowMainForm(mainForm);
    MainFormCycle cycle(mainForm);
    cycle.Cycle().SetPageHost(&pageHost);
    // Closing a window page by its title bar shows the full-screen page under it again.
    windowCh.SetCycle(&cycle);
    cycle.Cycle().SetLink(&link.Client());
    context.macros.SetLink(&link.Client());
    // The alarm lines of the pages read the cycle's alarm scan.
    screens.environment.alarms = &cycle.Cycle();

    MainFormProjectHost& project = InstallProjectLoader(mainForm);
    project.SetLink(&link);
    project.SetStart(&cycle);
    project.SetWindows(&windows);
    cycle.SetProject(&project);

    // Record buffers and the alarm history: the cycle's alarm scan and system functions write them, every project
    // load reads their definitions, and the page's lists take their counts.
    AnnalBuffer& records = annalBuffer.Buffers();
    cycle.Cycle().SetRecordFiles(&records);
    records.SetAlarmTextLanguage(&cycle.Cycle());
    // The page's data lists read the record files and take their row counts through the main window, whose closing
    // stops the recording.
    screens.environment.recordBuffers = &records;
    mainForm.SetRecordLists(&windows);
    screens.environment.lists = &windows;
    annalBuffer.SetHost(&windows);
    // A file the record buffers set aside in the run directory counts against what it may hold from the servers.
    records.SetReceivedFiles(&link.Client().Received());
    // The service windows the main window's commands open, and the page list it prints or exports.
    mainForm.SetServiceWindows(&windows);
    mainForm.SetSelectedList(&windows);

    // The entry dialogs that presses on page objects open.
    screens.dialogs.numericKey = &numericKey;
    screens.dialogs.clockInput = &clockInput;
    screens.dialogs.downList = &downList;
    screens.dialogs.textKey = &textKey;
    // They and the function-key panel speak through the cycle; a function key shows the page the current page
    // assigns to it.
    numericKey.SetCycle(&cycle);
    textKey.SetCycle(&cycle);
    simulateKer.SetCycle(&cycle);
    // The program's own text boxes (host box, login, user window, date dialog) take the text keyboard while
    // "软键盘(&K)" is checked.
    mainForm.SetScreenKeyboard(&windows);
    entry.SetScreenKeyboard(&windows);
    userTab.SetScreenKeyboard(&windows);
    clockInput.SetScreenKeyboard(&windows);

    // The other windows show their keys of TARVO.ini, and the record buffer window its column captions. The
    // run-options window edits the run options in the context's settings, where the link client, the cycle and the
    // record buffer window read them; its closing sets the main window's port boxes. It shows the host the link
    // client is connected to.
    mainForm.SetServiceSettings(&windows);
    ipAddList.SetOwner(&windows);
    ipAddList.SetLink(&link.Client());
    // Login and logout from the main window's button and menu item, and by a function key.
    entry.SetLoginStateView(&mainForm);
    cycle.SetLoginView(&mainForm);
    mainForm.SetLoginWindows(&windows);
    mainForm.ShowLoggedOut();

    QPalette tips = QToolTip::palette();
    tips.setColor(QPalette::ToolTipBase, Qt::green);
    QToolTip::setPalette(tips);

    // A session or service manager ending the runtime closes it as a remote exit does: no question, every other
    // window and dialog closed, the recording stopped, the page freed, the link shut, TARVO.ini and the register
    // data files saved.
    platform::TerminationSignals termination;
    QObject::connect(&termination, &platform::TerminationSignals::requested, &mainForm,
                     [&context] { context.mainMessages.Post(MainMessage::RemoteExit); });

    mainForm.show();
    const int status = app.exec();
    // The cycle goes before the windows and the screen context: from here on no page reads its alarm scan.
    screens.environment.alarms = nullptr;
    return status;
}
