// The wake-up call of a worker thread to the thread that owns it (the thread that made this object): Ring, from
// any thread, queues one call of the handler on the owner's thread through its event loop; rings that come before
// that call has run share it. A call still pending when the object goes away is dropped. The worker hands its
// data over in its own locked mailbox; the wake carries nothing.
#pragma once

#include <QObject>
#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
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

// Calls handed over from any thread, run on the owner's thread one an event-loop turn, in order. A call never
// runs inside another of the queue's calls (one that opens a box or a dialog turns the event loop within it): the
// next waits until the running one has returned. The queue holds at most a bounded number of calls; a call posted
// to a full queue is dropped. Calls still waiting when the queue goes away are dropped. The calls pass through a
// locked queue, so the hand-over is one a race checker sees too.
class OwnerQueue {
public:
    static constexpr std::size_t kDefaultMaxCalls = 1024;

    explicit OwnerQueue(std::size_t maxCalls = kDefaultMaxCalls) : maxCalls_(maxCalls) {}
    ~OwnerQueue() { *alive_ = false; }
    OwnerQueue(const OwnerQueue&) = delete;
    OwnerQueue& operator=(const OwnerQueue&) = delete;

    // Any thread. False, with the call dropped, when the queue is full.
    bool Post(std::function<void()> call);
    // Calls dropped because the queue was full, since the queue was made.
    std::size_t Dropped() const;

private:
    void RunNext();

    const std::size_t maxCalls_;
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> calls_;
    std::size_t dropped_ = 0;
    bool running_ = false;   // owner's thread only
    // Cleared when the queue goes away, so a call that ended the queue's owner finds out before touching it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    OwnerWake wake_{[this] { RunNext(); }};
};

} // namespace tarvo::platform
