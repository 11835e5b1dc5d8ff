// The message boxes of a program with windows: while it lives, every box the program reports through Notify()
// shows as a QMessageBox over the active window.
#pragma once

#include "platform/media/notifier.h"

namespace tarvo::platform {

class MessageBoxes final : public Notifier {
public:
    MessageBoxes();
    ~MessageBoxes() override;
    MessageBoxes(const MessageBoxes&) = delete;
    MessageBoxes& operator=(const MessageBoxes&) = delete;

    BoxAnswer message(const QString& caption, const QString& text, BoxIcon icon, BoxButtons buttons) override;
};

} // namespace tarvo::platform
