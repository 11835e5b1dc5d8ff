// What the transfer benchmarks share: the real Relmont program serving in a process of its own from a temporary
// folder, and the floor of any chunked transfer on loopback at the moment of measuring (2,048-byte answers to
// 4-byte requests between two bare sockets of two processes, with no protocol, file or event loop).
#pragma once

#include "bench/figures.h"
#include "tools/kit/free_port.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tarvo::bench {

inline constexpr int kFloorChunkBytes = 2048;

inline bool SendAll(int fd, const char* data, std::size_t size)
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

inline bool ReceiveAll(int fd, char* data, std::size_t size)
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
        static char answer[kFloorChunkBytes];   // filled before the fork: the child only makes system calls
        std::fill(std::begin(answer), std::end(answer), 'x');
        child_ = ::fork();
        if (child_ == 0) {
            const int fd = ::accept(listener, nullptr, nullptr);
            char request[4];
            while (fd >= 0 && ReceiveAll(fd, request, sizeof request)) {
                const std::size_t n = std::min<std::size_t>(
                    kFloorChunkBytes, std::uint8_t(request[2]) | std::size_t(std::uint8_t(request[3])) << 8);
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
        char chunk[kFloorChunkBytes];
        for (std::size_t got = 0; got < total;) {
            const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(kFloorChunkBytes, total - got));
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
// It serves runtimes the files of its download list (drive C's Scenbox.qz6 first) and takes panel downloads into
// drive C.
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
        // Relmont logs every transfer; a file takes it without the pipe ever filling.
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
    RelmontProcess(const RelmontProcess&) = delete;
    RelmontProcess& operator=(const RelmontProcess&) = delete;

    // 0 until Relmont serves.
    quint16 Port() const { return serving_ ? port_ : 0; }
    QString DriveC() const { return dir_.path() + QStringLiteral("/drive_c"); }

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
    bool serving_ = false;
};

} // namespace tarvo::bench
