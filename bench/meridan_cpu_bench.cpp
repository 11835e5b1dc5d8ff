// Meridan's processor use, the real program, with its window shown on an Xvfb display of its own (headless when
// Xvfb is missing), four runtimes connected and link 1 polling a simulated controller by a runtime's read scheme
// (as in run mode 1): first with the six instrument channels closed, then with them open against six simulated
// meters that answer at once, each channel then reading as fast as its ticks allow. Reported per window: per cent
// of one core for Meridan's main thread and for the whole process (from /proc), the main thread's wake-ups a
// second, and the instrument pushes one runtime received a second. Goal: the main thread with the channels open
// within 2x of closed.
#include "protocol/word_frame.h"
#include "protocol/word_frame_decoder.h"
#include "tests/fixtures/virtual_display.h"
#include "tools/kit/free_port.h"
#include "tools/kit/instrument_simulator.h"
#include "tools/kit/plc_simulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tarvo;
using tarvo::fixtures::InstrumentSimulator;
using tarvo::fixtures::PlcSimulator;

namespace {

constexpr int kChannels = 6;
constexpr int kRuntimes = 4;

QByteArray Q(const wire::Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// A thread's (or with tid == pid, the whole process's) processor ticks and, for a thread, how often it slept.
struct Usage {
    double seconds = 0;
    double sleeps = 0;
};

Usage ReadUsage(const std::string& statPath, const std::string& statusPath)
{
    Usage usage;
    std::ifstream stat(statPath);
    std::string line;
    std::getline(stat, line);
    // Fields after the command name in parentheses; utime and stime are the 14th and 15th of the whole line.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;)
        fields.push_back(field);
    if (fields.size() > 12)
        usage.seconds = double(std::stoll(fields[11]) + std::stoll(fields[12])) / double(::sysconf(_SC_CLK_TCK));
    if (!statusPath.empty()) {
        std::ifstream status(statusPath);
        for (std::string key; status >> key;) {
            if (key == "voluntary_ctxt_switches:") {
                status >> usage.sleeps;
                break;
            }
            status.ignore(4096, '\n');
        }
    }
    return usage;
}

Usage MainThread(qint64 pid)
{
    const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
    return ReadUsage(task + "/stat", task + "/status");
}

Usage Process(qint64 pid) { return ReadUsage("/proc/" + std::to_string(pid) + "/stat", {}); }

// A runtime of run mode 1: it receives its files, then takes every push and counts those of the instruments.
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
            for (std::int64_t got = 0; got < info->size;) {
                const auto length = std::uint16_t(std::min<std::int64_t>(2048, info->size - got));
                decoder_.ExpectRaw(length);
                Send(wire::BuildChunkRequest(length));
                const auto chunk = Next();
                if (!chunk || !std::holds_alternative<wire::FileChunk>(*chunk))
                    return false;
                got += length;
            }
        }
    }
    // Takes what arrives for ms, through the event loop; returns the pushes of word area 1 among it.
    long Drain(int ms)
    {
        long pushes = 0;
        QEventLoop loop;
        QObject::connect(&socket_, &QTcpSocket::readyRead, &loop, [&] {
            const QByteArray data = socket_.readAll();
            decoder_.Feed(reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size()));
            while (auto message = decoder_.Next())
                if (const auto* block = std::get_if<wire::WordBlock>(&*message); block && block->area == 1)
                    ++pushes;
        });
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        return pushes;
    }

private:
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

    QTcpSocket socket_;
    wire::ClientBoundDecoder decoder_{wire::BlockLimits{16, 65101, 10001, 5000}};
};

void BM_MeridanCpuChannelsOpenAgainstClosed(benchmark::State& state)
{
    const int windowMs = int(state.range(0));
    QTemporaryDir dir;
    for (const char* sub : {"registry/HKLM/Software/OPNVXr", "system", "program", "drive_c", "documents"})
        QDir(dir.path()).mkpath(sub);
    QFile project(dir.path() + "/drive_c/Scenbox.qz6");
    project.open(QIODevice::WriteOnly);
    project.write(QByteArray(4096, 'p'));
    project.close();

    PlcSimulator controller(100);
    std::string controllerError;
    if (!controller.Start(&controllerError)) {
        state.SkipWithError(controllerError.c_str());
        return;
    }
    std::vector<std::unique_ptr<InstrumentSimulator>> meters;
    QString serialPorts = QString("[General]\nCOM1=%1\n").arg(QString::fromStdString(controller.DevicePath()));
    for (int i = 0; i < kChannels; ++i) {
        meters.push_back(std::make_unique<InstrumentSimulator>(i == 3 ? InstrumentSimulator::Kind::Insulation
                                                                      : InstrumentSimulator::Kind::Lcr));
        std::string error;
        if (!meters.back()->Start(&error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        serialPorts += QString("COM%1=%2\n").arg(i + 3).arg(QString::fromStdString(meters.back()->DevicePath()));
    }
    const quint16 port = fixtures::FreeTcpPort();
    QFile ports(dir.path() + "/registry/HKLM/Software/OPNVXr/SerialPorts.ini");
    ports.open(QIODevice::WriteOnly);
    ports.write(serialPorts.toUtf8());
    ports.close();
    QFile registry(dir.path() + "/registry/HKLM/Software/OPNVXr.ini");
    registry.open(QIODevice::WriteOnly);
    registry.write(QString("[General]\nLinkServerPort=%1\n").arg(port).toUtf8());
    registry.close();

    fixtures::VirtualDisplay display;
    const QString displayName = display.Start() ? display.Name() : QString();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    if (displayName.isEmpty()) {
        env.remove("DISPLAY");
    } else {
        env.insert("DISPLAY", displayName);
        env.insert("QT_QPA_PLATFORM", "xcb");
    }
    env.insert("TARVO_REGISTRY_DIR", dir.path() + "/registry");
    env.insert("TARVO_SYSTEM_DIR", dir.path() + "/system");
    env.insert("TARVO_PROGRAM_DIR", dir.path() + "/program");
    env.insert("TARVO_DRIVE_C", dir.path() + "/drive_c");
    env.insert("TARVO_DOCUMENTS", dir.path() + "/documents");
    env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
    env.insert("XDG_CACHE_HOME", dir.path() + "/cache");

    double closedMain = 0, openMain = 0, closedProcess = 0, openProcess = 0, closedWakes = 0, openWakes = 0;
    double openPushes = 0;
    for (auto _ : state) {
        QProcess meridan;
        meridan.setProcessEnvironment(env);
        meridan.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        meridan.setStandardOutputFile(QProcess::nullDevice());
        meridan.start(QCoreApplication::applicationDirPath() + "/../bin/Meridan", {});
        if (!meridan.waitForStarted(5000)) {
            state.SkipWithError("Meridan did not start");
            return;
        }
        std::vector<std::unique_ptr<Runtime>> runtimes;
        QElapsedTimer waited;
        waited.start();
        for (int i = 0; i < kRuntimes; ++i) {
            runtimes.push_back(std::make_unique<Runtime>());
            bool connected = false;
            while (!connected && waited.elapsed() < 10000) {
                connected = runtimes.back()->Connect(port);
                if (!connected)
                    QThread::msleep(100);
            }
            if (!connected || !runtimes.back()->Receive()) {
                state.SkipWithError("a runtime did not receive its files");
                return;
            }
            if (i == 0) {
                // The first runtime, alone with Meridan, sets up link 1 (Modbus, COM1, station 100, 9600 8N1) and
                // its read scheme.
                std::array<std::uint8_t, wire::kLinkConfigBytes> block{};
                block[10] = 14;
                block[126] = 0;
                block[4] = 100;
                block[5] = 3;
                block[8] = 2;
                runtimes[0]->Send(wire::BuildLinkConfig(block));
                const std::vector<wire::ReadSchemeEntry> scheme{{0, 0, 100, 10}, {0, 0, 200, 10}, {1, 0, 0, 16}};
                runtimes[0]->Send(wire::BuildReadScheme(scheme, {}));
                runtimes[0]->Drain(500);
            }
        }
        Runtime& runtime = *runtimes[0];
        const qint64 pid = meridan.processId();
        auto measure = [&](double& mainPct, double& processPct, double& wakes, double* pushes) {
            const Usage mainBefore = MainThread(pid);
            const Usage processBefore = Process(pid);
            QElapsedTimer window;
            window.start();
            // Every runtime takes what it is sent, as a real one does.
            long got = 0;
            QElapsedTimer drained;
            drained.start();
            while (drained.elapsed() < windowMs)
                for (std::size_t i = 0; i < runtimes.size(); ++i) {
                    const long n = runtimes[i]->Drain(25);
                    if (i == 0)
                        got += n;
                }
            const double s = double(window.nsecsElapsed()) / 1e9;
            const Usage mainAfter = MainThread(pid);
            const Usage processAfter = Process(pid);
            mainPct = 100.0 * (mainAfter.seconds - mainBefore.seconds) / s;
            processPct = 100.0 * (processAfter.seconds - processBefore.seconds) / s;
            wakes = (mainAfter.sleeps - mainBefore.sleeps) / s;
            if (pushes)
                *pushes = double(got) / s;
        };
        runtime.Drain(1000); // the start settles
        measure(closedMain, closedProcess, closedWakes, nullptr);
        runtime.Send(wire::BuildInformationId(0, -6));
        runtime.Drain(3000); // every channel through its settings, then readings only
        measure(openMain, openProcess, openWakes, &openPushes);
        runtime.Send(wire::BuildInformationId(0, -5));
        runtime.Drain(300);
        meridan.kill();
        meridan.waitForFinished(3000);
    }
    state.counters["window_shown"] = displayName.isEmpty() ? 0 : 1;
    state.counters["closed_main_pct"] = closedMain;
    state.counters["open_main_pct"] = openMain;
    state.counters["open_to_closed"] = closedMain > 0 ? openMain / closedMain : 0;
    state.counters["closed_process_pct"] = closedProcess;
    state.counters["open_process_pct"] = openProcess;
    state.counters["closed_main_wakes_per_s"] = closedWakes;
    state.counters["open_main_wakes_per_s"] = openWakes;
    state.counters["instrument_pushes_per_s"] = openPushes;
}
BENCHMARK(BM_MeridanCpuChannelsOpenAgainstClosed)->Arg(10000)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
