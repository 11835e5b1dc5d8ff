// Helpers of Meridan's tests: isolated locations, recording fakes of the link schedulers and instrument
// channels, and a scripted runtime client speaking the word-frame protocol over loopback.
#pragma once

#include "link_server/seams/instrument_channels.h"
#include "link_server/seams/link_scheduler.h"
#include "protocol/word_frame.h"
#include "protocol/word_frame_decoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace tarvo::meridan::testing {

// Every location override points into one temporary folder.
class TempLocations {
public:
    TempLocations()
    {
        for (const char* sub : {"registry", "system", "program", "drive_c", "documents"})
            QDir(dir.path()).mkpath(sub);
        qputenv("TARVO_REGISTRY_DIR", Path("registry").toUtf8());
        qputenv("TARVO_SYSTEM_DIR", Path("system").toUtf8());
        qputenv("TARVO_PROGRAM_DIR", Path("program").toUtf8());
        qputenv("TARVO_DRIVE_C", Path("drive_c").toUtf8());
        qputenv("TARVO_DOCUMENTS", Path("documents").toUtf8());
    }
    // The values Meridan reads before ApplicationPath, as its own last save leaves them.
    void WriteAuxValues() const
    {
        QDir().mkpath(Path("registry") + "/HKLM/Software");
        QFile f(RegistryFile());
        ASSERT_TRUE(f.open(QIODevice::Append));
        for (int i = 1; i <= 6; ++i)
            f.write(QString("A%1_COM=%2\nA%1_Baud=3\n").arg(i).arg(i + 1).toUtf8());
    }
    QString Path(const QString& sub) const { return dir.path() + "/" + sub; }
    QString RegistryFile() const { return Path("registry") + "/HKLM/Software/OPNVXr.ini"; }
    void WriteFile(const QString& path, const QByteArray& bytes) const
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir dir;
};

// Records every call; its word writes store into the image like the real scheduler does for areas below 8.
class FakeScheduler : public LinkScheduler {
public:
    FakeScheduler(LinkHost& host, std::vector<std::string>& calls, int link) : host_(host), calls_(calls), link_(link)
    {
    }
    void LinkInitialize() override { calls_.push_back("LinkInitialize " + std::to_string(link_)); }
    void ComLinkClose() override { calls_.push_back("ComLinkClose " + std::to_string(link_)); }
    void CommunicationsScheme() override { calls_.push_back("CommunicationsScheme " + std::to_string(link_)); }
    void SenderWRegister(const ClientWrite& write) override
    {
        calls_.push_back("SenderWRegister " + std::to_string(write.area) + " " + std::to_string(write.data.size()) +
                         " " + std::to_string(write.start));
        if (write.area < 8)
            for (std::size_t i = 0; i < write.data.size(); ++i)
                host_.RegisterImage().set(write.area, write.start + int(i), write.data[i]);
    }
    void SenderBRegister(const ClientWrite& write) override
    {
        calls_.push_back("SenderBRegister " + std::to_string(write.area) + " " + std::to_string(write.data.size()) +
                         " " + std::to_string(write.start) + " " +
                         std::to_string(write.data.empty() ? 0 : write.data.front()));
    }

private:
    LinkHost& host_;
    std::vector<std::string>& calls_;
    int link_;
};

class FakeInstruments : public InstrumentChannels {
public:
    explicit FakeInstruments(std::vector<std::string>& calls) : calls_(calls) {}
    void BuildMeterCommand(bool clientWrite, int area, std::uint16_t address,
                           std::span<const std::uint16_t> data) override
    {
        calls_.push_back("BuildMeterCommand " + std::to_string(clientWrite) + " " + std::to_string(area) + " " +
                         std::to_string(data.size()) + " " + std::to_string(address));
    }
    void StartChannels(bool withAux56) override { calls_.push_back("StartChannels " + std::to_string(withAux56)); }
    void CloseChannels() override { calls_.push_back("CloseChannels"); }
    void ClearMeterStatistics() override { calls_.push_back("ClearMeterStatistics"); }
    void ToggleChannel(int channel) override { calls_.push_back("ToggleChannel " + std::to_string(channel)); }
    bool ChannelOpen(int channel) const override { return open[std::size_t(channel)]; }
    std::array<bool, 7> open{};

private:
    std::vector<std::string>& calls_;
};

// Runs the event loop until the condition holds, waking as soon as anything happens (a socket read, a timer).
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer wake;
    wake.start(10);
    while (!condition()) {
        if (elapsed.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

inline QByteArray Q(const wire::Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// The programs are built into bin/ beside the tests' folder.
inline QString MeridanProgram()
{
    QString bin = qEnvironmentVariable("TARVO_BIN_DIR");
    if (bin.isEmpty())
        bin = QCoreApplication::applicationDirPath() + "/../bin";
    return QDir(bin).absoluteFilePath("Meridan");
}

// Relmont is built beside Meridan.
inline QString RelmontProgram() { return QFileInfo(MeridanProgram()).dir().absoluteFilePath("Relmont"); }

// Plain sockets for peers that only send: they never read, and their receive buffers are small.
class RawPeers {
public:
    ~RawPeers() { CloseAll(); }
    bool Connect(quint16 port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return false;
        }
        fds_.push_back(fd);
        return true;
    }
    // Sends all of bytes on the last peer, waiting while its send buffer is full.
    static bool SendAll(int fd, const QByteArray& bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.constData() + sent, std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }
    int Last() const { return fds_.back(); }
    std::size_t Size() const { return fds_.size(); }
    void CloseAll()
    {
        for (int fd : fds_)
            ::close(fd);
        fds_.clear();
    }

private:
    std::vector<int> fds_;
};

// CPU time (user + system) the process has used, in seconds.
inline double CpuSeconds(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the command name, which is in parentheses and may hold blanks.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoll(field);
        if (i == 15)
            stime = std::stoll(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Headless: no display variables, so Meridan logs to standard error.
inline QProcessEnvironment HeadlessEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    return env;
}

// A runtime's side of the connection, driven step by step by a test.
class ScriptedClient {
public:
    explicit ScriptedClient(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(socket.waitForConnected(3000));
    }
    void Send(const wire::Bytes& bytes) { Send(Q(bytes)); }
    void Send(const QByteArray& bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    // Reads what has arrived into the decoder.
    void Pump()
    {
        const QByteArray data = socket.readAll();
        raw += data;
        decoder.Feed(reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size()));
    }
    // The next message, waiting for it while the event loop runs.
    std::optional<wire::ClientBound> Next(int timeoutMs = 5000)
    {
        std::optional<wire::ClientBound> message;
        WaitUntil(
            [&] {
                Pump();
                message = decoder.Next();
                return message.has_value();
            },
            timeoutMs);
        return message;
    }
    template <class T>
    T NextAs()
    {
        auto message = Next();
        if (!message) {
            ADD_FAILURE() << "no message arrived";
            return T{};
        }
        if (!std::holds_alternative<T>(*message)) {
            ADD_FAILURE() << "unexpected message kind " << message->index();
            return T{};
        }
        return std::get<T>(*message);
    }
    // True when nothing arrives within the time given.
    bool Silent(int ms = 150)
    {
        WaitUntil([] { return false; }, ms);
        Pump();
        return decoder.Buffered() == 0;
    }

    // Runs a whole transfer as the runtime does and returns the files received, by name, in order.
    std::vector<std::pair<std::string, QByteArray>> Transfer()
    {
        std::vector<std::pair<std::string, QByteArray>> files;
        Send(wire::BuildTransferRequest());
        for (;;) {
            auto message = Next();
            if (!message) {
                ADD_FAILURE() << "transfer stalled";
                return files;
            }
            if (std::holds_alternative<wire::TransferEnd>(*message))
                return files;
            if (!std::holds_alternative<wire::FileHeader>(*message)) {
                ADD_FAILURE() << "expected a file header, got kind " << message->index();
                return files;
            }
            const auto info = wire::ParseFileHeaderLine(std::get<wire::FileHeader>(*message).line);
            if (!info) {
                ADD_FAILURE() << "bad header line";
                return files;
            }
            QByteArray content;
            do {
                const auto length = std::uint16_t(std::min<std::int64_t>(2048, info->size - content.size()));
                decoder.ExpectRaw(length);
                Send(wire::BuildChunkRequest(length));
                const auto chunk = NextAs<wire::FileChunk>();
                content += Q(chunk.data);
                if (chunk.data.size() != length)
                    return files;
            } while (content.size() < info->size);
            files.emplace_back(info->name, content);
        }
    }

    QTcpSocket socket;
    wire::ClientBoundDecoder decoder{wire::BlockLimits{16, 65101, 10001, 5000}};
    QByteArray raw;
};

// A server program (Meridan, Relmont) started by a test; what it writes to standard error is its log.
class ServerProcess {
public:
    ~ServerProcess() { Stop(); }
    // Starts the program with the environment, with at most maxFiles descriptors when that is not 0, and waits
    // until its log holds `ready`. False when it did not start or never got ready.
    bool Start(const QString& program, const QProcessEnvironment& env, const QString& ready, rlim_t maxFiles = 0)
    {
        process.setProcessEnvironment(env);
        if (maxFiles != 0)
            process.setChildProcessModifier([maxFiles] {
                const rlimit limit{maxFiles, maxFiles};
                ::setrlimit(RLIMIT_NOFILE, &limit);
            });
        process.start(program, {});
        return process.waitForStarted(5000) && WaitUntil([&] { return Log().contains(ready); }, 10000);
    }
    const QString& Log()
    {
        log += QString::fromUtf8(process.readAllStandardError());
        return log;
    }
    qint64 Pid() const { return process.processId(); }
    void Stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished(3000);
    }

    QProcess process;
    QString log;
};

// A new connection to the server on the port is answered with the first file's header; tried a few times while
// the server catches up with connections that went.
inline bool ServedOn(quint16 port)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        ScriptedClient late(port);
        late.Send(wire::BuildTransferRequest());
        if (const auto message = late.Next(1000); message && std::holds_alternative<wire::FileHeader>(*message))
            return true;
    }
    return false;
}

} // namespace tarvo::meridan::testing
