/*
 * Routes every box reported through Notify() to a modal QMessageBox over the active window while a
 * MessageBoxes object lives: the constructor installs it as the notifier and the destructor
 * removes it again.
 */
#include "platform/window/message_boxes.h"

#include <QApplication>
#include <QMessageBox>

namespace tarvo::platform {

MessageBoxes::MessageBoxes() { SetNotifier(this); }

MessageBoxes::~MessageBoxes()
{
    // The notifier is cleared only while it is still this object, so one installed later stays in
    // place.
    if (&Notify() == this)
        SetNotifier(nullptr);
}

BoxAnswer MessageBoxes::message(const QString& caption, const QString& text, BoxIcon icon, BoxButtons buttons)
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
    if (buttons == BoxButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // exec() blocks until the box closes; any result other than Yes counts as No.
        return box.exec() == QMessageBox::Yes ? BoxAnswer::Yes : BoxAnswer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return BoxAnswer::Ok;
}

} // namespace tarvo::platform
