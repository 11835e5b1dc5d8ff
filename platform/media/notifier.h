// Message boxes behind an interface, so that what reports to the operator needs no window library: a program
// with windows installs its message boxes (MessageBoxes, message_boxes.h), tests install a scripted notifier that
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

// The process-wide notifier: the one installed last, or (none installed, or nullptr) one that logs each box,
// takes an Ok box as read and answers a question no.
Notifier& Notify();
void SetNotifier(Notifier* notifier);

} // namespace tarvo::platform
