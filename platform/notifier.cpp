/*
 * Supplies the process-wide Notifier: a widget implementation that shows a modal QMessageBox over
 * the active window, unless another notifier was installed through SetNotifier.
 */
#include "platform/notifier.h"

#include <QApplication>
#include <QMessageBox>

namespace tarvo::platform {
namespace {

class WidgetNotifier final : public Notifier {
public:
    BoxAnswer message(const QString& caption, const QString& text, BoxIcon icon, BoxButtons buttons) override
    {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(caption);
        box.setText(text);
        switch (icon) {
        case BoxIcon::None: box.setIcon(QMessageBox::NoIcon); break;
        case BoxIcon::Information: box.setIcon(QMessageBox::Information); break;
        case BoxIcon::Warning: box.setIcon(QMessageBox::Warning); break;
        case BoxIcon::Error: box.setIcon(QMessageBox::Critical); break;
        case BoxIcon::Question: box.setIcon(QMessageBox::Question); break;
        }
        // Only a YesNo box can answer No; any other box shows just Ok and answers Ok once closed.
        if (buttons == BoxButtons::YesNo) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            return box.exec() == QMessageBox::Yes ? BoxAnswer::Yes : BoxAnswer::No;
        }
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return BoxAnswer::Ok;
    }
};

Notifier* installed = nullptr;

} // namespace

Notifier& Notify()
{
    static WidgetNotifier real;
    // An installed notifier wins; SetNotifier(nullptr) falls back to the static widget notifier,
    // built on first call.
    return installed ? *installed : real;
}

void SetNotifier(Notifier* notifier) { installed = notifier; }

} // namespace tarvo::platform
