// Where label jobs go, chosen by the printer setting: "tcp://host[:port]" is a printer on the network (port 9100
// unless given), an absolute path is a device file such as /dev/usb/lp0, anything else is a CUPS queue that takes
// the job raw. Jobs are sent whole by one worker thread, in order, so a printer that is off or unplugged never holds
// up the main thread, nor the program's end; the outcome of each job comes back to the main thread as a signal.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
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

// Sends one whole job and waits for it to be handed over (blocking; call it from the worker only). A connect or a
// write that waits for the printer gives up as soon as cancelFd (when given) becomes readable.
bool SendLabelJob(const LabelTarget& target, const QByteArray& job, int timeoutMs, QString* error,
                  int cancelFd = -1);

class LabelPrintWorker : public QObject {
    Q_OBJECT
public:
    explicit LabelPrintWorker(QObject* parent = nullptr, int timeoutMs = 5000, int maxQueued = 64);
    // Drops the jobs that wait and cancels the one being sent: a connect or a write to a printer that takes nothing
    // ends at once. A job stuck inside the print system's library (a name lookup, the CUPS server) is left to end
    // on its own, after kEndWaitMs, without holding up the program's end.
    ~LabelPrintWorker() override;
    static constexpr int kEndWaitMs = 300;

    // Queues a job for the printer setting; returns its number, or 0 when the queue is full (nothing queued).
    quint64 Submit(const QString& printer, const QByteArray& job);
    // For tests: waits until every queued job has been tried, up to ms milliseconds.
    bool WaitIdle(int ms);

signals:
    // Emitted from the worker thread; a receiver on the main thread gets it queued.
    void jobDone(quint64 job, bool ok, const QString& error);

private:
    // The queue and the cancel signal, shared with the thread, which may end after the worker.
    struct Shared;
    static void Run(const std::shared_ptr<Shared>& shared, int timeoutMs);

    const int maxQueued_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace tarvo
