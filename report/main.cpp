/*
 * Runs one Tabrix job. It tunes the allocator, starts Qt and, without anyone at the screen, sends
 * every message box to the log. The main window reads the request, and the two print windows are
 * then created against it and reached through its callbacks. An unattended run goes through show,
 * OK and close in a row; otherwise the window and the event loop run. A failed job gives status 1.
 */
#include "platform/window/message_boxes.h"
#include "platform/media/notifier.h"
#include "report/excel_out_form.h"
#include "report/output_files.h"
#include "report/print_forms.h"

#include <QApplication>
#include <QDebug>

namespace {

// Without anyone at the screen a box becomes a log line.
class LogNotifier final : public tarvo::platform::Notifier {
public:
    tarvo::platform::BoxAnswer message(const QString& caption, const QString& text, tarvo::platform::BoxIcon,
                                       tarvo::platform::BoxButtons buttons) override
    {
        qWarning().noquote() << caption + ':' << text;
        // A yes/no question gets Yes, so an unattended run goes on as if confirmed; any other box
        // gets Ok.
        return buttons == tarvo::platform::BoxButtons::YesNo ? tarvo::platform::BoxAnswer::Yes
                                                             : tarvo::platform::BoxAnswer::Ok;
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Runs before anything else is allocated, so the page buffers made later fall under the new
    // thresholds.
    tarvo::report::KeepFreedMemory();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tabrix"));
    tarvo::platform::MessageBoxes boxes;
    LogNotifier log;
    const bool unattended = tarvo::report::Unattended();
    if (unattended)
        tarvo::platform::SetNotifier(&log);

    // A job that failed ends the program with status 1; no request at all is nothing to do.
    tarvo::TExcelOutFrm main;
    if (!main.FormCreate())
        return main.Failed() ? 1 : 0;
    tarvo::TPrintFrm list(main);
    tarvo::TPrintPageFrm picture(main);
    list.FormCreate();
    picture.FormCreate();
    // Both lambdas hold list and picture by reference; these live until main returns, so they
    // outlive every call.
    main.showListReport = [&list] { list.ShowModal(); };
    main.showPictureReport = [&picture] { picture.ShowModal(); };

    if (unattended) {
        // The same order as on screen: options read, the job, options saved.
        main.FormShow();
        main.BitBtnOKClick();
        main.FormClose();
        return main.Failed() ? 1 : 0;
    }
    main.show();
    const int status = app.exec();
    // A non-zero status from the event loop wins over the job's own failure flag.
    return status != 0 ? status : main.Failed() ? 1 : 0;
}
