// A 5 MB project download from Flashor's client in this process to the real Relmont program standing in for a
// panel in its own process, over loopback: the panel asks for 2,048 bytes at a time and each chunk is answered
// before the next request. An iteration is timed from the download press until Relmont has put the whole file in
// its place (its rename shows in the folder). Each iteration also moves the same bytes as 2,048-byte answers to
// 4-byte requests between two bare sockets of two processes, with no protocol, file or event loop: the floor of
// any chunked transfer on this machine at this moment. Reported as medians over the iterations: the download's
// MB/s (`MBps`), the floor's (`floor_MBps`) and `ratio` = download / floor of the same iteration; goal: a ratio
// of at least 0.25.
#include "downloader/download_client.h"
#include "tools/kit/free_port.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace tarvo;

namespace {

constexpr int kFileBytes = 5 * 1024 * 1024;
constexpr int kChunkBytes = 2048;
using Clock = std::chrono::steady_clock;

QByteArray FileContents()
{
    QByteArray bytes(kFileBytes, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(std::uint32_t(i) * 2654435761u >> 24);
    return bytes;
}

bool SendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool ReceiveAll(int fd, char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// The floor: a child process answers each 4-byte request (a word 0x9C9C and the length) with that many bytes.
class RoundTripFloor {
public:
    RoundTripFloor()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(listener);
            return;
        }
        static char answer[kChunkBytes];   // filled before the fork: the child only makes system calls
        std::fill(std::begin(answer), std::end(answer), 'x');
        child_ = ::fork();
        if (child_ == 0) {
            const int fd = ::accept(listener, nullptr, nullptr);
            char request[4];
            while (fd >= 0 && ReceiveAll(fd, request, sizeof request)) {
                const std::size_t n = std::min<std::size_t>(
                    kChunkBytes, std::uint8_t(request[2]) | std::size_t(std::uint8_t(request[3])) << 8);
                if (!SendAll(fd, answer, n))
                    break;
            }
            ::_exit(0);
        }
        ::close(listener);
        if (child_ < 0)
            return;
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RoundTripFloor()
    {
        if (fd_ >= 0)
            ::close(fd_);   // the child's read ends, and so does the child
        if (child_ > 0)
            ::waitpid(child_, nullptr, 0);
    }
    RoundTripFloor(const RoundTripFloor&) = delete;
    RoundTripFloor& operator=(const RoundTripFloor&) = delete;

    bool Ready() const { return fd_ >= 0; }
    bool Transfer(std::size_t total)
    {
        char chunk[kChunkBytes];
        for (std::size_t got = 0; got < total;) {
            const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(kChunkBytes, total - got));
            const char request[4] = {char(0x9C), char(0x9C), char(n & 0xFF), char(n >> 8)};
            if (!SendAll(fd_, request, sizeof request) || !ReceiveAll(fd_, chunk, n))
                return false;
            got += n;
        }
        return true;
    }

private:
    pid_t child_ = -1;
    int fd_ = -1;
};

// The Relmont program beside the benchmark's folder, serving on a free loopback port from a folder of its own.
class RelmontProcess {
public:
    RelmontProcess()
    {
        for (const char* sub : {"registry/HKLM/Software", "system", "program", "drive_c", "documents"})
            QDir(dir_.path()).mkpath(QString::fromLatin1(sub));
        {
            QFile key(dir_.path() + QStringLiteral("/registry/HKLM/Software/OPNVXr.ini"));
            if (!key.open(QIODevice::WriteOnly))
                return;
            port_ = fixtures::FreeTcpPort();
            key.write(QStringLiteral("[General]\nFileServerPort=%1\nListenAddress=127.0.0.1\n").arg(port_).toUtf8());
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        for (const auto& [name, sub] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"TARVO_REGISTRY_DIR", "registry"}, {"TARVO_SYSTEM_DIR", "system"}, {"TARVO_PROGRAM_DIR", "program"},
                 {"TARVO_DRIVE_C", "drive_c"}, {"TARVO_DOCUMENTS", "documents"}})
            env.insert(QString::fromLatin1(name), dir_.path() + '/' + QString::fromLatin1(sub));
        process_.setProcessEnvironment(env);
        // Relmont logs every download; a file takes it without the pipe ever filling.
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(dir_.path() + QStringLiteral("/relmont.log"));
        QString bin = qEnvironmentVariable("TARVO_BIN_DIR");
        if (bin.isEmpty())
            bin = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
        process_.start(QDir(bin).absoluteFilePath(QStringLiteral("Relmont")), {});
        if (!process_.waitForStarted(5000))
            return;
        QElapsedTimer waited;
        waited.start();
        QFile log(dir_.path() + QStringLiteral("/relmont.log"));
        while (!serving_ && waited.elapsed() < 10000 && process_.state() == QProcess::Running) {
            if (log.open(QIODevice::ReadOnly)) {
                serving_ = log.readAll().contains("serving on");
                log.close();
            }
            QThread::msleep(20);
        }
    }
    ~RelmontProcess()
    {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }

    // 0 until Relmont serves.
    quint16 Port() const { return serving_ ? port_ : 0; }
    QString DriveC() const { return dir_.path() + QStringLiteral("/drive_c"); }

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
    bool serving_ = false;
};

void BM_PanelDownload(benchmark::State& state)
{
    RelmontProcess relmont;
    if (relmont.Port() == 0) {
        state.SkipWithError("Relmont did not start serving");
        return;
    }
    RoundTripFloor floor;
    if (!floor.Ready()) {
        state.SkipWithError("no socket pair for the floor");
        return;
    }
    const QString received = relmont.DriveC() + QStringLiteral("/收到Scenbox.qz6");
    bool complete = false;
    // The event loop runs as the program's would: asleep until a socket or the folder has news.
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    limit.setInterval(60000);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Relmont writes the file under a temporary name and renames it into place once it is whole.
    QFileSystemWatcher watcher;
    if (!watcher.addPath(relmont.DriveC())) {
        state.SkipWithError("the received folder cannot be watched");
        return;
    }
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, [&] {
        const QFileInfo file(received);
        if (!complete && file.exists() && file.size() == kFileBytes) {
            complete = true;
            loop.quit();
        }
    });

    flashor::DownloadClient client;
    client.SetUpdateIgnore(true);   // Relmont reports a low version
    const QByteArray project = FileContents();
    std::vector<double> downloadMBps, floorMBps, ratios;
    const auto rate = [](Clock::duration d) { return kFileBytes / 1e6 / std::chrono::duration<double>(d).count(); };
    for (auto _ : state) {
        const auto floorStart = Clock::now();
        if (!floor.Transfer(kFileBytes)) {
            state.SkipWithError("the floor's transfer failed");
            return;
        }
        const auto floorTime = Clock::now() - floorStart;

        QFile::remove(received);
        complete = false;
        const auto start = Clock::now();
        client.Start(QStringLiteral("127.0.0.1"), relmont.Port(), project, QStringLiteral("Scenbox.qz6"), 0);
        limit.start();
        if (!complete)
            loop.exec();
        limit.stop();
        const auto downloadTime = Clock::now() - start;
        if (!complete) {
            state.SkipWithError("download failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(downloadTime).count());
        downloadMBps.push_back(rate(downloadTime));
        floorMBps.push_back(rate(floorTime));
        ratios.push_back(downloadMBps.back() / floorMBps.back());
    }
    QFile file(received);
    if (!file.open(QIODevice::ReadOnly) || file.readAll() != project) {
        state.SkipWithError("the received file differs from the project");
        return;
    }
    // Medians of the iterations: one that the machine's other work held up moves them little.
    const auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    state.counters["MBps"] = median(downloadMBps);
    state.counters["floor_MBps"] = median(floorMBps);
    state.counters["ratio"] = median(ratios);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFileBytes);
}
BENCHMARK(BM_PanelDownload)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

} // namespace
