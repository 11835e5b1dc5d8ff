// SerialWorker: an instrument channel's serial line on a thread of its own. While the port is open the thread
// owns the serial-port component: it writes each command the channel hands over (a full output queue is waited
// out there) and reads every ComPortPollingDelay ms into a mailbox, which the channel empties on its own tick.
// The channel's thread neither reads the device nor waits for it, and is not woken by what arrives; it waits only
// for the opening, and at closing for the thread to end its current poll.
#pragma once

#include "link_server/instruments/instrument_line.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

class QThread;

namespace tarvo::meridan::instruments {

class SerialWorker final : public InstrumentLine {
public:
    explicit SerialWorker(std::unique_ptr<SerialBackend> backend);
    ~SerialWorker() override;
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    bool Open(TComPortNumber port, TComPortBaudRate speed) override;
    void Close() override;
    void Send(std::string command) override;
    std::string TakeReceived() override;

private:
    enum class State { Closed, Opening, Open };
    struct Command {
        std::string text;
        std::uint64_t number = 0;
    };

    // The worker thread.
    void Run();
    void Arrived(const char* data, int count);
    // The owner's thread: waits for the worker to end and lets the thread go.
    void Join();

    TVRNCommDriver driver_; // the owner's while the port is closed, the worker's while it is open
    std::unique_ptr<QThread> thread_;

    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Closed;     // guarded by mutex_, as is everything down to arrived_
    bool stop_ = false;
    std::deque<Command> commands_;
    std::uint64_t written_ = 0;       // the number of the command written last
    std::string arrived_;             // read since then
    std::uint64_t handedOver_ = 0;    // the number of the command handed over last
};

} // namespace tarvo::meridan::instruments
