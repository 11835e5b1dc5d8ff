// Where label jobs go, chosen by the printer setting: "tcp://host[:port]" is a printer on the network (port 9100
// unless given), an absolute path is a device file such as /dev/usb/lp0, anything else is a CUPS queue that takes
// the job raw. Jobs are sent whole by one worker thread, in order, so a printer that is off or unplugged never holds
// up the main thread; the outcome of each job comes back to the main thread as a signal.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvo {

struct LabelTarget {
    enum class Kind { Tcp, Device, Cups };
    Kind kind = Kind::Cups;
    QString host;    // Tcp
    int port = 9100; // Tcp
    QString path;    // Device
    QString queue;   // Cups
};

inline constexpr int kLabelPrinterPort = 9100;

// Reads a printer setting; false with *error for a "tcp://" setting without a host or with a bad port.
bool ParseLabelTarget(const QString& setting, LabelTarget* target, QString* error);

// A CUPS queue as the server lists it: its name and its description (the queue's printer-info).
struct CupsQueue {
    QString name;
    QString description;
};

// The queue a printer setting names. Queue names come first, as CUPS compares them (without case); only when no
// queue has that name is the setting taken as a description, which must then fit exactly one queue (a printer's
// own name such as "TSC TTP-244 Plus" holds spaces, which a queue name cannot). Empty, with *error, otherwise.
QString ResolveCupsQueue(const QString& setting, const std::vector<CupsQueue>& queues, QString* error);

// Sends one whole job and waits for it to be handed over (blocking; call it from the worker only).
bool SendLabelJob(const LabelTarget& target, const QByteArray& job, int timeoutMs, QString* error);

class LabelPrintWorker : public QObject {
    Q_OBJECT
public:
    explicit LabelPrintWorker(QObject* parent = nullptr, int timeoutMs = 5000, int maxQueued = 64);
    // Lets the job being sent finish (or time out) and drops the rest.
    ~LabelPrintWorker() override;

    // Queues a job for the printer setting; returns its number, or 0 when the queue is full (nothing queued).
    quint64 Submit(const QString& printer, const QByteArray& job);
    // For tests and the end of the run: waits until every queued job has been tried, up to ms milliseconds.
    bool WaitIdle(int ms);

signals:
    // Emitted from the worker thread; a receiver on the main thread gets it queued.
    void jobDone(quint64 job, bool ok, const QString& error);

private:
    struct Job {
        quint64 id;
        QString printer;
        QByteArray data;
    };
    void Run();

    const int timeoutMs_;
    const int maxQueued_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    quint64 nextId_ = 1;
    std::thread thread_;
};

} // namespace tarvo
