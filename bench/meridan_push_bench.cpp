// Meridan's pushes of 255-word blocks to 1 and 8 runtimes on loopback: blocks per second and the server's CPU
// time per block. Each client is a plain socket drained on its own thread, so only the server's work is timed
// on the benchmark thread.
#include "link_server/client_service.h"
#include "link_server/meridan_core.h"
#include "protocol/word_frame.h"

#include <QCoreApplication>
#include <QDir>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tarvo;
using namespace tarvo::meridan;

namespace {

// A runtime that asks for the files once (the list holds only a missing archive, sent empty) and then reads and
// throws away everything pushed to it.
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
            std::vector<char> buffer(64 * 1024);
            for (;;) {
                const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
                if (n <= 0)
                    return;
                received_ += std::uint64_t(n);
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
    std::uint64_t Received() const { return received_; }

private:
    int fd_ = -1;
    std::thread thread_;
    std::atomic<std::uint64_t> received_{0};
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
    for (int i = 0; i < 255; ++i)
        core.RegisterImage().set(0, i, std::uint16_t(i * 7));

    std::int64_t blocks = 0;
    for (auto _ : state) {
        core.Single_W_Register(0 | (255 << 8), 0);
        if (++blocks % 32 == 0)
            QCoreApplication::processEvents();
    }
    if (!Settle(core))
        state.SkipWithError("pushes did not drain");
    state.SetItemsProcessed(blocks);
    state.counters["clients"] = clients;
    state.counters["bytes_per_block"] = 2 * 255 + 10;
}

} // namespace

BENCHMARK(BM_PushWordBlocks)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);
