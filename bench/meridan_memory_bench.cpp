// Meridan's resident memory (the real program) with a 4 MB project: at start, with 8 runtimes that have received
// their files and stay connected, and after 200 further connections have each asked for the files once and
// left their transfers running. Goal: no more than one project copy per running transfer (the files are read
// from disk chunk by chunk, so a running transfer costs an open file, not a copy).
#include "protocol/word_frame.h"
#include "protocol/word_frame_decoder.h"
#include "tools/kit/free_port.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace tarvo;

namespace {

// 4 × 1024 × 1024 = 4,194,304 bytes, which project_MB below turns back into 4.0 so the resident
// sizes can be read against one project copy.
constexpr qint64 kProjectBytes = 4 * 1024 * 1024;

// Takes the value after the VmRSS key of /proc/<pid>/status, which is in kB, and returns MB: 51200
// kB gives 50.0; returns 0 when the file cannot be read or has no such key.
double RssMegabytes(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
        // A key that does not match skips the rest of its line, so the next read is the key of the
        // following line.
        status.ignore(4096, '\n');
    }
    return 0;
}

QByteArray Q(const wire::Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// A runtime's side of the transfer, blocking.
class Runtime {
public:
    bool Connect(quint16 port)
    {
        socket_.connectToHost(QHostAddress::LocalHost, port);
        return socket_.waitForConnected(3000);
    }
    void Send(const wire::Bytes& bytes)
    {
        socket_.write(Q(bytes));
        socket_.flush();
    }
    // Feeds the decoder from the socket until it yields a whole message; nullopt when nothing
    // arrives for 5 s, which Ask and Receive treat as failure.
    std::optional<wire::ClientBound> Next()
    {
        for (;;) {
            if (auto message = decoder_.Next())
                return message;
            if (!socket_.waitForReadyRead(5000))
                return std::nullopt;
            const QByteArray data = socket_.readAll();
            decoder_.Feed(reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size()));
        }
    }
    // Asks for the files and reads the first header only: the transfer stays running.
    bool Ask()
    {
        Send(wire::BuildTransferRequest());
        const auto header = Next();
        return header && std::holds_alternative<wire::FileHeader>(*header);
    }
    // The whole transfer, as the runtime runs it.
    bool Receive()
    {
        Send(wire::BuildTransferRequest());
        for (;;) {
            const auto message = Next();
            if (!message)
                return false;
            if (std::holds_alternative<wire::TransferEnd>(*message))
                return true;
            const auto* header = std::get_if<wire::FileHeader>(&*message);
            const auto info = header ? wire::ParseFileHeaderLine(header->line) : std::nullopt;
            if (!info)
                return false;
            // Files are pulled in requests of at most 2048 bytes: the 4,194,304-byte project takes
            // 2048 requests, and a 5000-byte file would take 2048, 2048 and 904.
            for (std::int64_t got = 0; got < info->size;) {
                const auto length = std::uint16_t(std::min<std::int64_t>(2048, info->size - got));
                // The decoder is told the chunk's length before the request goes out, so the reply
                // can be taken as that many raw bytes as soon as it arrives.
                decoder_.ExpectRaw(length);
                Send(wire::BuildChunkRequest(length));
                const auto chunk = Next();
                if (!chunk || !std::holds_alternative<wire::FileChunk>(*chunk))
                    return false;
                got += length;
            }
        }
    }

private:
    QTcpSocket socket_;
    wire::ClientBoundDecoder decoder_{wire::BlockLimits{16, 65101, 10001, 5000}};
};

void BM_MeridanResidentMemory(benchmark::State& state)
{
    QTemporaryDir dir;
    // The directories that the TARVO_* variables below point Meridan at; the project is
    // kProjectBytes of 'p' in drive_c.
    for (const char* sub : {"registry/HKLM/Software", "system", "program", "drive_c", "documents"})
        QDir(dir.path()).mkpath(sub);
    QFile project(dir.path() + "/drive_c/Scenbox.qz6");
    project.open(QIODevice::WriteOnly);
    project.write(QByteArray(kProjectBytes, 'p'));
    project.close();
    // Room for every connection of the measurement, on a port of its own.
    const quint16 port = fixtures::FreeTcpPort();
    QFile registry(dir.path() + "/registry/HKLM/Software/OPNVXr.ini");
    registry.open(QIODevice::WriteOnly);
    // The settings file sits under the directory TARVO_REGISTRY_DIR names, with the free port as
    // the server's listening port.
    registry.write(QString("[General]\nMaxClientConnections=512\nLinkServerPort=%1\n").arg(port).toUtf8());
    registry.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The display variables are removed, so the readings are taken without a display.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("TARVO_REGISTRY_DIR", dir.path() + "/registry");
    env.insert("TARVO_SYSTEM_DIR", dir.path() + "/system");
    env.insert("TARVO_PROGRAM_DIR", dir.path() + "/program");
    env.insert("TARVO_DRIVE_C", dir.path() + "/drive_c");
    env.insert("TARVO_DOCUMENTS", dir.path() + "/documents");

    double atStart = 0, withRuntimes = 0, afterRequests = 0;
    for (auto _ : state) {
        QProcess meridan;
        meridan.setProcessEnvironment(env);
        meridan.start(QCoreApplication::applicationDirPath() + "/../bin/Meridan", {});
        if (!meridan.waitForStarted(5000)) {
            state.SkipWithError("Meridan did not start");
            return;
        }
        QElapsedTimer waited;
        waited.start();
        // Tries the port with 200 ms connects and 50 ms pauses for up to 10 s; if it never opens,
        // the loop just ends and the first runtime's Connect below stops the benchmark.
        for (bool up = false; !up && waited.elapsed() < 10000;) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            up = probe.waitForConnected(200);
            if (!up)
                QThread::msleep(50);
        }
        // Each 300 ms pause before a reading lets Meridan finish with what it was just sent before
        // its resident size is taken.
        QThread::msleep(300);
        atStart = RssMegabytes(meridan.processId());

        std::vector<std::unique_ptr<Runtime>> runtimes;
        for (int i = 0; i < 8; ++i) {
            runtimes.push_back(std::make_unique<Runtime>());
            // Each of the 8 runtimes runs the whole transfer and then stays connected, so its
            // socket is still open when withRuntimes is read.
            if (!runtimes.back()->Connect(port) || !runtimes.back()->Receive()) {
                state.SkipWithError("a runtime did not receive its files");
                return;
            }
        }
        QThread::msleep(300);
        withRuntimes = RssMegabytes(meridan.processId());

        std::vector<std::unique_ptr<Runtime>> askers;
        // The 200 askers each stop after the first header, so 200 transfers are left running at
        // once; a copy of the project per transfer would add 200 × 4 MB = 800 MB.
        for (int i = 0; i < 200; ++i) {
            askers.push_back(std::make_unique<Runtime>());
            if (!askers.back()->Connect(port) || !askers.back()->Ask()) {
                state.SkipWithError("a transfer request was not answered");
                return;
            }
        }
        QThread::msleep(300);
        afterRequests = RssMegabytes(meridan.processId());

        // The sockets are closed, askers first, before Meridan is killed.
        askers.clear();
        runtimes.clear();
        meridan.kill();
        meridan.waitForFinished(3000);
    }
    // The counters hold the readings of the last iteration, which with Iterations(1) is the only
    // one.
    state.counters["rss_start_MB"] = atStart;
    state.counters["rss_8_runtimes_MB"] = withRuntimes;
    state.counters["rss_200_requests_MB"] = afterRequests;
    state.counters["project_MB"] = double(kProjectBytes) / (1024.0 * 1024.0);
}
// One run, timed by the wall clock, since the work being measured is done in another process.
BENCHMARK(BM_MeridanResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
