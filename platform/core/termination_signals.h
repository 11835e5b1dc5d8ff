// The termination signals a Linux session or service manager sends (SIGTERM, SIGHUP, SIGINT), turned into a Qt
// signal on the main thread, so a program ends through its own orderly close: settings and register files saved,
// links shut. Each signal is taken once; a second one of the same kind takes the default action, so a close that
// hangs can still be ended from outside.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace tarvo::platform {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one object at a time. The destructor puts back what was there before.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the handlers could not be installed (no socket pair); the signals then keep their default action.
    bool installed() const { return installed_; }

signals:
    void requested(int signalNumber);

private:
    void Drain();

    bool installed_ = false;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tarvo::platform
