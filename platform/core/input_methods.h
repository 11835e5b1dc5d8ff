// The desktop's input methods, for the text keyboard's input-method panel: the installed ones by name, switching
// one on, and switching back to plain keyboard input. The real layer asks the IBus daemon through its command-line
// client (argument lists only) without holding the event loop: answers come back on the caller's thread through
// the event loop, and not at all once their context object has gone. Without a client installed it lists
// nothing and does nothing. Tests install a fake.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QObject;

namespace tarvo::platform {

class InputMethods {
public:
    virtual ~InputMethods() = default;
    // Names of the installed input methods (keyboard layouts are not input methods).
    virtual void listInstalled(QObject* context, std::function<void(const QStringList&)> done) = 0;
    // Makes the named input method the active one; `done` learns whether that worked.
    virtual void activate(const QString& name, QObject* context, std::function<void(bool)> done) = 0;
    // When an input method is active, switches back to plain keyboard input.
    virtual void close() = 0;
};

// The process-wide layer: IBus unless a test installed another (nullptr restores the real one).
InputMethods& Ime();
void SetInputMethods(InputMethods* methods);

} // namespace tarvo::platform
