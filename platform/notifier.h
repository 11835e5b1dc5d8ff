// Message boxes behind an interface: the real one shows a QMessageBox, tests install a scripted one that
// records every box and answers from a queue.
#pragma once

#include <QString>

namespace tarvo::platform {

enum class BoxIcon { None, Information, Warning, Error, Question };
enum class BoxButtons { Ok, YesNo };
enum class BoxAnswer { Ok, Yes, No };

class Notifier {
public:
    virtual ~Notifier() = default;
    // Shows a box and returns the button pressed (Ok for an Ok-only box).
    virtual BoxAnswer message(const QString& caption, const QString& text, BoxIcon icon,
                              BoxButtons buttons = BoxButtons::Ok) = 0;

    bool askYesNo(const QString& caption, const QString& text)
    {
        return message(caption, text, BoxIcon::Question, BoxButtons::YesNo) == BoxAnswer::Yes;
    }
};

// The process-wide notifier: the real one unless a test installed another (nullptr restores the real one).
Notifier& Notify();
void SetNotifier(Notifier* notifier);

} // namespace tarvo::platform
