// Meridan's pushes of 255-word blocks to 1 and 8 runtimes on loopback, at the rate Meridan pushes: each of its two
// controller links takes at most one reply on a tick of its 10 ms timer and pushes it in blocks of at most 255
// words, so the benchmark pushes one such block per link on every 10 ms tick of a timer on the event loop, which
// meanwhile writes to the clients as Meridan's does. An iteration is one tick; reported are the server's CPU time
// per block (`cpu_us_per_block`, the benchmark thread's) and the rate reached (`blocks_per_s`). Each client is a
// plain socket read and decoded on its own thread, so only the server's work is timed on the benchmark thread;
// once the pushes have drained, every client must have received each block whole and with the image's values, or
// the run fails.
#include "link_server/core/client_service.h"
#include "link_server/core/com_link.h"
#include "link_server/core/meridan_core.h"
#include "protocol/word_frame.h"
#include "protocol/word_frame_decoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tarvo;
using namespace tarvo::meridan;

namespace {

constexpr int kBlockWords = 255;
// The controller links whose replies Meridan pushes, each at most once a tick.
constexpr int kLinks = 2;
constexpr int kTicks = 300;

double ThreadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

std::uint16_t ImageValue(int address) { return std::uint16_t(address * 7); }

// A runtime that asks for the files once (the list holds only a missing archive, sent empty) and then reads
// everything pushed to it, counting the word blocks that carry the image's words 0 .. 254 of area 0 and anything
// else that arrives.
class DrainingClient {
public:
    explicit DrainingClient(quint16 port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return;
        wire::Bytes hello = wire::BuildTransferRequest();
        const wire::Bytes chunk = wire::BuildChunkRequest(0);
        hello.insert(hello.end(), chunk.begin(), chunk.end());
        if (::send(fd_, hello.data(), hello.size(), 0) != ssize_t(hello.size()))
            return;
        thread_ = std::thread([this] {
            wire::ClientBoundDecoder decoder;
            std::vector<std::uint8_t> buffer(64 * 1024);
            for (;;) {
                const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
                if (n <= 0)
                    return;
                decoder.Feed(buffer.data(), std::size_t(n));
                while (auto m = decoder.Next())
                    Take(decoder, *m);
            }
        });
    }
    ~DrainingClient()
    {
        ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        ::close(fd_);
    }
    std::int64_t Blocks() const { return blocks_; }
    std::int64_t Wrong() const { return wrong_; }

private:
    void Take(wire::ClientBoundDecoder& decoder, const wire::ClientBound& message)
    {
        if (const auto* block = std::get_if<wire::WordBlock>(&message)) {
            bool right = block->area == 0 && block->address == 0 && block->words.size() == std::size_t(kBlockWords);
            for (std::size_t i = 0; right && i < block->words.size(); ++i)
                right = block->words[i] == ImageValue(int(i));
            ++(right ? blocks_ : wrong_);
        } else if (const auto* header = std::get_if<wire::FileHeader>(&message)) {
            // The empty archive: its one chunk request of 0 went with the transfer request.
            const auto info = wire::ParseFileHeaderLine(header->line);
            if (!info || info->size != 0)
                ++wrong_;
            decoder.ExpectRaw(0);
        } else if (!std::holds_alternative<wire::FileChunk>(message) &&
                   !std::holds_alternative<wire::TransferEnd>(message)) {
            ++wrong_;
        }
    }

    int fd_ = -1;
    std::thread thread_;
    std::atomic<std::int64_t> blocks_{0};
    std::atomic<std::int64_t> wrong_{0};
};

bool Settle(MeridanCore& core)
{
    for (int i = 0; i < 100000; ++i) {
        QCoreApplication::processEvents();
        bool pending = false;
        for (const auto& record : core.Service().ClientList())
            pending |= record.peer->Socket()->bytesToWrite() > 0;
        if (!pending)
            return true;
    }
    return false;
}

void BM_PushWordBlocks(benchmark::State& state)
{
    QTemporaryDir dir;
    for (const char* sub : {"registry", "program", "drive_c"})
        QDir(dir.path()).mkpath(sub);
    qputenv("TARVO_REGISTRY_DIR", (dir.path() + "/registry").toUtf8());
    qputenv("TARVO_PROGRAM_DIR", (dir.path() + "/program").toUtf8());
    qputenv("TARVO_DRIVE_C", (dir.path() + "/drive_c").toUtf8());

    MeridanCore core;
    core.FormCreate();
    if (!core.FormShow(0)) {
        state.SkipWithError("no port");
        return;
    }
    const int clients = int(state.range(0));
    std::vector<std::unique_ptr<DrainingClient>> peers;
    for (int i = 0; i < clients; ++i)
        peers.push_back(std::make_unique<DrainingClient>(core.Service().Port()));
    for (int i = 0; i < 100000 && int(core.Service().ClientList().size()) < clients; ++i)
        QCoreApplication::processEvents();
    for (int i = 0; i < 1000 && core.Service().ClientList().size() == std::size_t(clients); ++i)
        QCoreApplication::processEvents();
    if (int(core.Service().ClientList().size()) != clients) {
        state.SkipWithError("clients not listed");
        return;
    }
    for (int i = 0; i < kBlockWords; ++i)
        core.RegisterImage().set(0, i, ImageValue(i));

    // The links' timer: between ticks the event loop sleeps or writes to the clients.
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(TComLink::kTickMs);
    QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    std::int64_t blocks = 0;
    QElapsedTimer pushing;
    const double cpuStart = ThreadCpuSeconds();
    pushing.start();
    tick.start();
    for (auto _ : state) {
        loop.exec();
        for (int link = 0; link < kLinks; ++link, ++blocks)
            core.Single_W_Register(0, 0, kBlockWords);
    }
    tick.stop();
    if (!Settle(core)) {
        state.SkipWithError("pushes did not drain");
        return;
    }
    const double cpuSeconds = ThreadCpuSeconds() - cpuStart;
    const double seconds = double(pushing.nsecsElapsed()) / 1e9;
    // What was written is on its way to the clients' threads; a client that was dropped or lost a block never
    // reaches the count.
    QElapsedTimer waited;
    waited.start();
    const auto arrived = [&] {
        for (const auto& peer : peers)
            if (peer->Blocks() + peer->Wrong() < blocks)
                return false;
        return true;
    };
    while (!arrived() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (const auto& peer : peers) {
        if (peer->Blocks() != blocks || peer->Wrong() != 0) {
            state.SkipWithError(QStringLiteral("a client received %1 of %2 blocks whole and %3 wrong messages")
                                    .arg(peer->Blocks()).arg(blocks).arg(peer->Wrong()).toStdString().c_str());
            return;
        }
    }
    state.SetItemsProcessed(blocks);
    state.counters["clients"] = clients;
    state.counters["bytes_per_block"] = 2 * kBlockWords + 10;
    state.counters["blocks_per_s"] = double(blocks) / seconds;
    state.counters["cpu_us_per_block"] = cpuSeconds * 1e6 / double(blocks);
}

} // namespace

BENCHMARK(BM_PushWordBlocks)->Arg(1)->Arg(8)->Iterations(kTicks)->Unit(benchmark::kMicrosecond);
