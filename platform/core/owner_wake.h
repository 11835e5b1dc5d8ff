// The wake-up call of a worker thread to the thread that owns it (the thread that made this object): Ring, from
// any thread, queues one call of the handler on the owner's thread through its event loop; rings that come before
// that call has run share it. A call still pending when the object goes away is dropped. The worker hands its
// data over in its own locked mailbox; the wake carries nothing.
#pragma once

#include <QObject>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

namespace tarvo::platform {

class OwnerWake final : public QObject {
    Q_OBJECT
public:
    explicit OwnerWake(std::function<void()> handler = {}) : handler_(std::move(handler)) {}
    // On the owner's thread, while no worker rings.
    void SetHandler(std::function<void()> handler) { handler_ = std::move(handler); }
    // Any thread.
    void Ring();

private:
    // A queued call by name: nothing of the ringing thread's making travels with it.
    Q_INVOKABLE void Answer();

    std::atomic<bool> pending_ = false;
    std::function<void()> handler_;
};

// Calls handed over from any thread, run on the owner's thread one an event-loop turn, in order. Calls still
// waiting when the queue goes away are dropped. The calls pass through a locked queue, so the hand-over is one a
// race checker sees too.
class OwnerQueue {
public:
    // Any thread.
    void Post(std::function<void()> call);

private:
    void RunNext();

    std::mutex mutex_;
    std::deque<std::function<void()>> calls_;
    OwnerWake wake_{[this] { RunNext(); }};
};

} // namespace tarvo::platform
