/*
 * RunChild creates a QProcess owned by the context, a single-shot deadline timer parented to the
 * process, and a shared Run record that all three handlers capture. Whichever path comes first
 * calls Answer: a failure to start, or the end of the process. Answer posts done to the event loop
 * and schedules the process for deletion; Run::answered limits done to one call.
 */
#include "platform/core/child_process.h"

#include <QProcess>
#include <QTimer>
#include <memory>

namespace tarvo::platform {
namespace {

struct Run {
    std::function<void(const ChildOutcome&)> done;
    // The timer sets this before the kill, so the finished handler reports the run as timed out
    // rather than only crashed.
    bool timedOut = false;
    bool answered = false;
};

// Always through the event loop, also when the start fails inside QProcess::start: the caller has returned by
// then. The call is posted to the process, so it dies with the context.
void Answer(QProcess* process, const std::shared_ptr<Run>& run, const ChildOutcome& outcome)
{
    // Prevents a second answer if both the start-failure path and the finished path fire.
    if (run->answered)
        return;
    run->answered = true;
    QMetaObject::invokeMethod(
        process,
        [process, run, outcome] {
            // The process and its timer are deleted once control returns to the event loop.
            process->deleteLater();
            if (run->done)
                run->done(outcome);
        },
        Qt::QueuedConnection);
}

} // namespace

void RunChild(const QString& program, const QStringList& arguments, int timeoutMs, QObject* context,
              std::function<void(const ChildOutcome&)> done)
{
    auto* process = new QProcess(context);
    auto run = std::make_shared<Run>();
    run->done = std::move(done);
    QObject::connect(process, &QProcess::errorOccurred, process, [process, run](QProcess::ProcessError error) {
        // Other errors, such as a crash or the kill at the deadline, still end in finished, which
        // answers with the full outcome.
        if (error == QProcess::FailedToStart)
            Answer(process, run, ChildOutcome{});
    });
    QObject::connect(process, &QProcess::finished, process, [process, run](int code, QProcess::ExitStatus status) {
        ChildOutcome outcome;
        outcome.started = true;
        outcome.timedOut = run->timedOut;
        outcome.crashed = status == QProcess::CrashExit;
        outcome.exitCode = code;
        outcome.out = process->readAllStandardOutput();
        outcome.err = process->readAllStandardError();
        Answer(process, run, outcome);
    });
    // As a child of the process, the timer goes away with it and cannot fire for a run that is
    // already answered.
    auto* deadline = new QTimer(process);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, process, [process, run] {
        run->timedOut = true;
        process->kill();
    });
    deadline->start(timeoutMs);
    process->start(program, arguments);
}

} // namespace tarvo::platform
