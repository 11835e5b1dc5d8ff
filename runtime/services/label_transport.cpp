#include "runtime/services/label_transport.h"

#include <QDebug>
#include <QFile>
#include <QStringList>
#include <QUrl>

#include <cups/cups.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvo {
namespace {

// This reads errno, so it must run before any other call that could change errno.
QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Owns one descriptor and closes it on destruction or reset. Copying is deleted so the descriptor
// is closed only once.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Waits until fd can take more bytes; false on timeout, on error, or once cancelFd (when not -1) is readable.
bool WaitWritable(int fd, int timeoutMs, QString* error, int cancelFd)
{
    // The second entry is counted only when cancelFd is not -1, as the poll count below shows.
    pollfd p[2] = {{fd, POLLOUT, 0}, {cancelFd, POLLIN, 0}};
    for (;;) {
        const int r = ::poll(p, cancelFd >= 0 ? 2 : 1, timeoutMs);
        // Cancellation is checked first, so it wins when the printer is also ready.
        if (r > 0 && (p[1].revents & POLLIN)) {
            *error = QStringLiteral("the job was cancelled at the program's end");
            return false;
        }
        if (r > 0)
            return true;
        if (r == 0) {
            *error = QStringLiteral("the printer took nothing for %1 ms").arg(timeoutMs);
            return false;
        }
        // An interrupted poll is retried with the full timeout again.
        if (errno != EINTR) {
            *error = ErrnoText();
            return false;
        }
    }
}

// Writes every byte to a non-blocking descriptor, giving up when the printer takes nothing for timeoutMs.
bool WriteAll(int fd, const QByteArray& data, int timeoutMs, QString* error, int cancelFd)
{
    qsizetype done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE, which would end
        // the process.
        const ssize_t n = ::send(fd, data.constData() + done, static_cast<size_t>(data.size() - done), MSG_NOSIGNAL);
        if (n >= 0) {
            done += n;
            continue;
        }
        // On a device, send fails with ENOTSOCK and write is used instead. This is tried again on
        // every pass of the loop.
        if (errno == ENOTSOCK) {
            const ssize_t w = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
            if (w >= 0) {
                done += w;
                continue;
            }
        }
        if (errno == EINTR)
            continue;
        // A full buffer only means waiting. For example, a 10000-byte job whose send takes 4096
        // bytes and then gets EAGAIN waits here and resumes at byte 4096.
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            *error = ErrnoText();
            return false;
        }
        if (!WaitWritable(fd, timeoutMs, error, cancelFd))
            return false;
    }
    return true;
}

bool SendTcp(const LabelTarget& target, const QByteArray& job, int timeoutMs, QString* error, int cancelFd)
{
    addrinfo hints{};
    // AF_UNSPEC returns both IPv4 and IPv6 addresses, and they are tried in the resolver's order.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray host = target.host.toUtf8();
    const QByteArray port = QByteArray::number(target.port);
    if (const int r = ::getaddrinfo(host.constData(), port.constData(), &hints, &found); r != 0) {
        *error = QStringLiteral("printer host %1 not found: %2").arg(target.host, QString::fromLocal8Bit(gai_strerror(r)));
        return false;
    }
    Descriptor socket;
    QString lastError = QStringLiteral("no address");
    for (addrinfo* a = found; a; a = a->ai_next) {
        // The non-blocking socket makes connect return EINPROGRESS, so the wait below can apply
        // the timeout and the cancel.
        socket.reset(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (socket.get() < 0) {
            lastError = ErrnoText();
            continue;
        }
        if (::connect(socket.get(), a->ai_addr, a->ai_addrlen) == 0)
            break;
        if (errno != EINPROGRESS) {
            lastError = ErrnoText();
            socket.reset(-1);
            continue;
        }
        QString waitError;
        int soError = 0;
        socklen_t len = sizeof soError;
        // A connecting socket becomes writable when the attempt ends; SO_ERROR then tells whether
        // it succeeded.
        if (!WaitWritable(socket.get(), timeoutMs, &waitError, cancelFd)) {
            lastError = waitError;
        } else if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError == 0) {
            break;
        } else {
            lastError = QString::fromLocal8Bit(std::strerror(soError));
        }
        // The failed socket is closed before the next address is tried, so after the loop a valid
        // socket always means a connection.
        socket.reset(-1);
    }
    ::freeaddrinfo(found);
    if (socket.get() < 0) {
        *error = QStringLiteral("cannot connect to printer %1:%2: %3").arg(target.host).arg(target.port).arg(lastError);
        return false;
    }
    if (!WriteAll(socket.get(), job, timeoutMs, error, cancelFd)) {
        *error = QStringLiteral("printer %1:%2: %3").arg(target.host).arg(target.port).arg(*error);
        return false;
    }
    ::shutdown(socket.get(), SHUT_WR);
    return true;
}

bool SendDevice(const LabelTarget& target, const QByteArray& job, int timeoutMs, QString* error, int cancelFd)
{
    // No O_CREAT: the setting names a printer device, never a new file.
    Descriptor fd(::open(QFile::encodeName(target.path).constData(),
                         O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // Opening with O_NONBLOCK does not hang on a busy device, and O_NOCTTY keeps a terminal device
    // from becoming the controlling terminal.
    if (fd.get() < 0) {
        *error = QStringLiteral("printer device %1 cannot be opened: %2").arg(target.path, ErrnoText());
        return false;
    }
    if (!WriteAll(fd.get(), job, timeoutMs, error, cancelFd)) {
        *error = QStringLiteral("printer device %1: %2").arg(target.path, *error);
        return false;
    }
    return true;
}

// The queues the CUPS server knows (instances of a queue are left out: a job goes to the queue itself).
std::optional<std::vector<CupsQueue>> ListCupsQueues(QString* error)
{
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    // A count of 0 can mean either no queues or a failure; only a status above
    // IPP_STATUS_OK_CONFLICTING counts as a failure.
    if (count == 0 && cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        *error = QStringLiteral("the CUPS queues cannot be listed: %1").arg(QString::fromUtf8(cupsLastErrorString()));
        return std::nullopt;
    }
    std::vector<CupsQueue> queues;
    for (int i = 0; i < count; ++i) {
        const cups_dest_t& dest = dests[i];
        if (dest.instance)
            continue;
        // A queue without printer-info gets an empty description.
        queues.push_back({QString::fromUtf8(dest.name),
                          QString::fromUtf8(cupsGetOption("printer-info", dest.num_options, dest.options))});
    }
    cupsFreeDests(count, dests);
    return queues;
}

bool SendCups(const LabelTarget& target, const QByteArray& job, QString* error)
{
    // The queues are listed for every job, so a queue added or removed since the last job is seen.
    const auto queues = ListCupsQueues(error);
    if (!queues)
        return false;
    const QString name = ResolveCupsQueue(target.queue, *queues, error);
    if (name.isEmpty())
        return false;
    const QByteArray queue = name.toUtf8();
    const int id = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.constData(), "TARVO label", 0, nullptr);
    const auto fail = [&](const char* step) {
        *error = QStringLiteral("printer queue %1: %2 (%3)")
                     .arg(name, QString::fromUtf8(cupsLastErrorString()), QString::fromLatin1(step));
        return false;
    };
    if (id == 0)
        return fail("create job");
    // The job is one raw document, so CUPS passes the bytes to the printer without filtering.
    // Neither the timeout nor the cancel descriptor applies to these blocking calls.
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue.constData(), id, "label", CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.constData(), id, 0);
        return fail("start document");
    }
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, job.constData(), static_cast<size_t>(job.size())) !=
        HTTP_STATUS_CONTINUE) {
        // The open document is finished before the job is cancelled, which ends the request in
        // progress.
        cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.constData());
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.constData(), id, 0);
        return fail("send data");
    }
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.constData()) != IPP_STATUS_OK)
        return fail("finish document");
    return true;
}

} // namespace

QString ResolveCupsQueue(const QString& setting, const std::vector<CupsQueue>& queues, QString* error)
{
    // A name match, ignoring case, comes first, then a description match that is unique. For
    // example, " zebra " picks the queue named "Zebra". Two queues both described "Label" give an
    // error naming both.
    const QString wanted = setting.trimmed();
    for (const CupsQueue& q : queues)
        if (q.name.compare(wanted, Qt::CaseInsensitive) == 0)
            return q.name;
    QStringList described;
    for (const CupsQueue& q : queues)
        if (q.description.trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            described << q.name;
    if (described.size() == 1)
        return described.front();
    if (described.size() > 1) {
        *error = QStringLiteral("printer \"%1\" is the description of several CUPS queues (%2): name the queue")
                     .arg(wanted, described.join(QStringLiteral(", ")));
        return {};
    }
    QStringList names;
    for (const CupsQueue& q : queues)
        names << q.name;
    constexpr int kNamesShown = 8;
    // With 12 queues, the first 8 names are listed, followed by "...".
    if (names.size() > kNamesShown) {
        names.resize(kNamesShown);
        names << QStringLiteral("...");
    }
    *error = names.isEmpty()
                 ? QStringLiteral("no CUPS queue is named or described \"%1\": CUPS has no queue").arg(wanted)
                 : QStringLiteral("no CUPS queue is named or described \"%1\" (queues: %2)")
                       .arg(wanted, names.join(QStringLiteral(", ")));
    return {};
}

bool ParseLabelTarget(const QString& setting, LabelTarget* target, QString* error)
{
    const QString text = setting.trimmed();
    *target = LabelTarget{};
    if (text.startsWith(QLatin1StringView("tcp://"), Qt::CaseInsensitive)) {
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty() || (!url.path().isEmpty() && url.path() != QLatin1StringView("/"))) {
            *error = QStringLiteral("printer setting \"%1\" is not tcp://host[:port]").arg(text);
            return false;
        }
        target->kind = LabelTarget::Kind::Tcp;
        target->host = url.host();
        target->port = url.port(kLabelPrinterPort);
        if (target->port < 1 || target->port > 65535) {
            *error = QStringLiteral("printer setting \"%1\" has a bad port").arg(text);
            return false;
        }
        return true;
    }
    // A leading slash is checked before emptiness; "lp0" without a slash is taken as a CUPS queue
    // name.
    if (text.startsWith(QLatin1Char('/'))) {
        target->kind = LabelTarget::Kind::Device;
        target->path = text;
        return true;
    }
    if (text.isEmpty()) {
        *error = QStringLiteral("no printer is set");
        return false;
    }
    target->kind = LabelTarget::Kind::Cups;
    target->queue = text;
    return true;
}

bool SendLabelJob(const LabelTarget& target, const QByteArray& job, int timeoutMs, QString* error, int cancelFd)
{
    switch (target.kind) {
    case LabelTarget::Kind::Tcp:
        return SendTcp(target, job, timeoutMs, error, cancelFd);
    case LabelTarget::Kind::Device:
        return SendDevice(target, job, timeoutMs, error, cancelFd);
    case LabelTarget::Kind::Cups:
        return SendCups(target, job, error);
    }
    // This is reached only by a kind value outside the enum.
    return false;
}

// Held through shared_ptr by both the worker and its thread; everything here except owner is
// guarded by mutex.
struct LabelPrintWorker::Shared {
    struct Job {
        quint64 id;
        QString printer;
        QByteArray data;
    };
    ~Shared()
    {
        if (cancelFd >= 0)
            ::close(cancelFd);
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Job> queue;
    bool busy = false;
    bool stopping = false;
    bool ended = false;    // the thread has left its loop
    quint64 nextId = 1;
    // Readable once the worker is being destroyed: a job that waits for the printer gives up.
    int cancelFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The worker to tell of each job's end; cleared, under its own lock, when the worker goes.
    std::mutex ownerMutex;
    LabelPrintWorker* owner = nullptr;
};

// The thread starts at once; Submit refuses jobs beyond maxQueued waiting ones.
LabelPrintWorker::LabelPrintWorker(QObject* parent, int timeoutMs, int maxQueued)
    : QObject(parent), maxQueued_(maxQueued), shared_(std::make_shared<Shared>())
{
    shared_->owner = this;
    // The thread keeps its own reference, so Shared stays valid after the worker is gone.
    thread_ = std::thread([shared = shared_, timeoutMs] { Run(shared, timeoutMs); });
}

LabelPrintWorker::~LabelPrintWorker()
{
    {
        std::lock_guard lock(shared_->mutex);
        // Waiting jobs are dropped and get no jobDone.
        shared_->stopping = true;
        shared_->queue.clear();
    }
    if (shared_->cancelFd >= 0)
        static_cast<void>(::eventfd_write(shared_->cancelFd, 1));
    shared_->wake.notify_all();
    {
        // After this no job's end reaches the worker.
        std::lock_guard lock(shared_->ownerMutex);
        // The thread emits while holding ownerMutex, so once this lock is taken no emit is
        // running, and none can start afterwards.
        shared_->owner = nullptr;
    }
    bool ended = false;
    {
        std::unique_lock lock(shared_->mutex);
        ended = shared_->idle.wait_for(lock, std::chrono::milliseconds(kEndWaitMs), [this] { return shared_->ended; });
    }
    // The thread has ended, so join returns at once.
    if (ended) {
        thread_.join();
        return;
    }
    // Inside a library call that nothing can cancel: it ends on its own, with nobody to tell.
    qWarning("label printing: the job being sent is left to end by itself at the program's end");
    // A detached thread still holds its Shared reference, so the block it uses stays valid.
    thread_.detach();
}

quint64 LabelPrintWorker::Submit(const QString& printer, const QByteArray& job)
{
    std::lock_guard lock(shared_->mutex);
    // Ids start at 1, so 0 means refused. The job being sent has already been taken off the queue
    // and does not count toward the limit.
    if (static_cast<int>(shared_->queue.size()) >= maxQueued_)
        return 0;
    const quint64 id = shared_->nextId++;
    shared_->queue.push_back({id, printer, job});
    shared_->wake.notify_one();
    return id;
}

bool LabelPrintWorker::WaitIdle(int ms)
{
    std::unique_lock lock(shared_->mutex);
    // Idle means no job is waiting and none is being sent.
    return shared_->idle.wait_for(lock, std::chrono::milliseconds(ms),
                                  [this] { return shared_->queue.empty() && !shared_->busy; });
}

void LabelPrintWorker::Run(const std::shared_ptr<Shared>& shared, int timeoutMs)
{
    for (;;) {
        Shared::Job job;
        {
            std::unique_lock lock(shared->mutex);
            // stopping is checked before a job is taken, so no new send starts once the worker is
            // being destroyed.
            shared->wake.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
            if (shared->stopping) {
                shared->ended = true;
                shared->idle.notify_all();
                return;
            }
            job = std::move(shared->queue.front());
            shared->queue.pop_front();
            shared->busy = true;
        }
        LabelTarget target;
        QString error;
        // The printer setting is parsed for each job, so a changed setting takes effect from the
        // next job.
        const bool ok = ParseLabelTarget(job.printer, &target, &error) &&
                        SendLabelJob(target, job.data, timeoutMs, &error, shared->cancelFd);
        {
            std::lock_guard lock(shared->ownerMutex);
            // The signal is emitted on this thread; receivers that live in other threads get it
            // queued.
            if (shared->owner)
                emit shared->owner->jobDone(job.id, ok, ok ? QString() : error);
        }
        {
            std::lock_guard lock(shared->mutex);
            // busy is cleared only after the emit, so WaitIdle returns only after the job's signal
            // has gone out.
            shared->busy = false;
        }
        shared->idle.notify_all();
    }
}

} // namespace tarvo
