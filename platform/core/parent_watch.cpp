#include "platform/core/parent_watch.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarvo::platform {
namespace {

// A process that can be neither signalled nor found is gone; one that only refuses the signal still runs.
bool ProcessGone(qint64 pid) { return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH; }

} // namespace

ParentWatch::ParentWatch() : ParentWatch(qEnvironmentVariableIntValue(kParentPidVariable)) {}

ParentWatch::ParentWatch(qint64 pid) : pid_(pid > 1 ? pid : 0) { Start(); }

ParentWatch::~ParentWatch()
{
    notifier_.reset();
    if (pidFd_ >= 0)
        ::close(pidFd_);
}

void ParentWatch::Start()
{
    if (pid_ == 0)
        return;
#ifdef SYS_pidfd_open
    // A descriptor of the process itself: it turns readable when the process ends, and a later process given
    // the same number is not mistaken for it.
    pidFd_ = int(::syscall(SYS_pidfd_open, pid_t(pid_), 0));
    if (pidFd_ >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(pidFd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, &ParentWatch::Ended);
        return;
    }
    if (errno == ESRCH) {
        QTimer::singleShot(0, this, &ParentWatch::Ended);
        return;
    }
#endif
    // A kernel without process descriptors: look once a second.
    poll_ = std::make_unique<QTimer>();
    poll_->setInterval(1000);
    QObject::connect(poll_.get(), &QTimer::timeout, this, [this] {
        if (ProcessGone(pid_))
            Ended();
    });
    poll_->start();
    if (ProcessGone(pid_))
        QTimer::singleShot(0, this, &ParentWatch::Ended);
}

void ParentWatch::Ended()
{
    if (ended_)
        return;
    ended_ = true;
    if (notifier_)
        notifier_->setEnabled(false);
    if (poll_)
        poll_->stop();
    emit gone();
}

} // namespace tarvo::platform
