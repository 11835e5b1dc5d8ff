#include "platform/media/notifier.h"

#include <QLoggingCategory>

namespace tarvo::platform {
namespace {

Q_LOGGING_CATEGORY(lcNotifier, "tarvo.notifier")

// Where no window shows boxes (no program installed its message boxes): each box becomes a log line, an Ok box
// is taken as read and a question is answered no, so nothing is done that the operator was not asked about.
class LogNotifier final : public Notifier {
public:
    BoxAnswer message(const QString& caption, const QString& text, BoxIcon, BoxButtons buttons) override
    {
        qCWarning(lcNotifier).noquote() << "box without a window:" << caption << text;
        return buttons == BoxButtons::YesNo ? BoxAnswer::No : BoxAnswer::Ok;
    }
};

Notifier* installed = nullptr;

} // namespace

Notifier& Notify()
{
    static LogNotifier unseen;
    return installed ? *installed : unseen;
}

void SetNotifier(Notifier* notifier) { installed = notifier; }

} // namespace tarvo::platform
