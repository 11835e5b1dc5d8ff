#include "link_server/instruments/serial_worker.h"

#include <QThread>
#include <chrono>
#include <optional>

namespace tarvo::meridan::instruments {

void SetChannelLine(TVRNCommDriver& driver, TComPortNumber port, TComPortBaudRate speed)
{
    driver.SetComPort(port);
    driver.SetComPortSpeed(speed);
    driver.SetComPortParity(TComPortParity::ptNONE);
    driver.SetComPortDataBits(TComPortDataBits::db8BITS);
    driver.SetComPortStopBits(TComPortStopBits::sb1BITS);
    driver.ClearReceived();
}

std::unique_ptr<InstrumentLine> CreateSerialLine() { return std::make_unique<SerialWorker>(CreateQtSerialBackend()); }

SerialWorker::SerialWorker(std::unique_ptr<SerialBackend> backend) : driver_(std::move(backend)) {}

SerialWorker::~SerialWorker() { Close(); }

bool SerialWorker::Open(TComPortNumber port, TComPortBaudRate speed)
{
    Close();
    SetChannelLine(driver_, port, speed);
    {
        std::lock_guard lock(mutex_);
        state_ = State::Opening;
        stop_ = false;
        commands_.clear();
        arrived_.clear();
        written_ = ++handedOver_;
    }
    thread_.reset(QThread::create([this] { Run(); }));
    thread_->setObjectName(QStringLiteral("COM%1 worker").arg(int(port) + 1));
    thread_->start();
    if (!thread_->isRunning() && !thread_->isFinished()) {
        // No thread could be made: there is nothing to wait for.
        thread_.reset();
        std::lock_guard lock(mutex_);
        state_ = State::Closed;
        return false;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return state_ != State::Opening; });
    if (state_ == State::Open)
        return true;
    lock.unlock();
    Join();
    return false;
}

void SerialWorker::Close()
{
    if (!thread_)
        return;
    driver_.AbortSend();
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        commands_.clear();
    }
    changed_.notify_all();
    Join();
}

void SerialWorker::Join()
{
    thread_->wait();
    thread_.reset();
    // The worker's last step is under the lock, so taking it here orders everything the worker did before
    // whatever this thread does next (the next opening, the end of this object) also for a race checker, which
    // does not see the wait inside QThread.
    std::lock_guard lock(mutex_);
}

void SerialWorker::Send(std::string command)
{
    if (!thread_)
        return;
    {
        std::lock_guard lock(mutex_);
        commands_.push_back({std::move(command), ++handedOver_});
    }
    changed_.notify_all();
}

std::string SerialWorker::TakeReceived()
{
    std::lock_guard lock(mutex_);
    // Bytes read before the newest command was written wait for the worker to drop them.
    if (written_ != handedOver_)
        return {};
    return std::exchange(arrived_, std::string());
}

void SerialWorker::Run()
{
    const bool open = driver_.OpenPort();
    {
        // Rung under the lock: the worker's last touch of the condition comes before its last unlock (see Join).
        std::lock_guard lock(mutex_);
        state_ = open ? State::Open : State::Closed;
        changed_.notify_all();
    }
    if (!open)
        return;
    driver_.OnReceiveData = [this](TVRNCommDriver&, const char* data, int count) { Arrived(data, count); };
    for (;;) {
        std::optional<Command> command;
        {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, std::chrono::milliseconds(driver_.ComPortPollingDelay()),
                              [this] { return stop_ || !commands_.empty(); });
            if (stop_)
                break;
            if (!commands_.empty()) {
                command = std::move(commands_.front());
                commands_.pop_front();
            }
        }
        if (command) {
            driver_.SendText(command->text);
            // What was read before the command went out is no part of its reply.
            std::lock_guard lock(mutex_);
            written_ = command->number;
            arrived_.clear();
        }
        driver_.PollReceive();
        driver_.ClearReceived();
    }
    driver_.OnReceiveData = nullptr;
    driver_.ClosePort();
    std::lock_guard lock(mutex_);
    state_ = State::Closed;
}

void SerialWorker::Arrived(const char* data, int count)
{
    std::lock_guard lock(mutex_);
    AppendReceived(arrived_, data, count);
}

} // namespace tarvo::meridan::instruments
