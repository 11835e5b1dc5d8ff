// The runtime that started this program, when one did: a TARVO names itself in the environment of every program
// it starts (kParentPidVariable). Gone() fires once that process has ended, also when it had ended before the watch
// began. A program started another way has nothing to watch and is never told.
#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace tarvo::platform {

inline constexpr char kParentPidVariable[] = "TARVO_PARENT_PID";

class ParentWatch final : public QObject {
    Q_OBJECT
public:
    // Watches the process named by kParentPidVariable.
    ParentWatch();
    // Watches pid (0: nothing).
    explicit ParentWatch(qint64 pid);
    ~ParentWatch() override;
    qint64 Pid() const { return pid_; }

signals:
    void gone();

private:
    void Start();
    void Ended();

    qint64 pid_ = 0;
    int pidFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QTimer> poll_;
    bool ended_ = false;
};

} // namespace tarvo::platform
