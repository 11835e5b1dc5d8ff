// Receiving a 5 MB project file over the server link on loopback (chunk requests of 2,048 bytes, each answered
// before the next is asked for), next to a raw socket copy of the same bytes into a file in the same run.
#include "runtime/core/link_client.h"
#include "runtime/core/recent_events.h"
#include "runtime/core/runtime_state.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/scripted_link_server.h"
#include "tests/fixtures/scripted_notifier.h"
#include "tests/runtime/core/link_test_support.h"

#include <QApplication>
#include <QFile>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tarvo;

namespace {

constexpr std::size_t kFileBytes = 5 * 1024 * 1024;

wire::Bytes FileContents()
{
    wire::Bytes bytes(kFileBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    return bytes;
}

void BM_LinkFileReceive(benchmark::State& state)
{
    testing::TempLocations locations;
    fixtures::ScriptedNotifier notifier;
    fixtures::FakeStarter starter;
    testing::RecordingLinkHost host;
    fixtures::ScriptedLinkServer server;
    Runtime().RunMode = 2;
    host.UsePort(server.Port());
    LinkClient client(host, UseDataDb(locations.useDataPath()));
    client.GoToNewClick();
    if (!client.Connected() || !server.Accept() || !server.Read()) {
        state.SkipWithError("no link");
        return;
    }
    const wire::Bytes contents = FileContents();
    for (auto _ : state) {
        host.posted.clear();
        if (!server.ServeFile("Scenbox.qz6", contents) || !server.Write(wire::BuildTransferEnd()) ||
            !testing::WaitUntil([&] { return !host.posted.isEmpty(); }, 60000)) {
            state.SkipWithError("transfer failed");
            return;
        }
    }
    QFile received(locations.runDirectory + QStringLiteral("/Scenbox.qz6"));
    if (received.size() != static_cast<qint64>(kFileBytes))
        state.SkipWithError("file incomplete");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_LinkFileReceive)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes sent in one stream and written to a file by a reading thread: the floor for the link.
void BM_RawSocketCopy(benchmark::State& state)
{
    testing::TempLocations locations;
    const wire::Bytes contents = FileContents();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    const int sender = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(sender, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        state.SkipWithError("no socket");
        return;
    }
    const int receiver = ::accept(listener, nullptr, nullptr);
    const QString path = locations.runDirectory + QStringLiteral("/raw.bin");

    for (auto _ : state) {
        std::thread reader([&] {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return;
            std::vector<char> buffer(64 * 1024);
            std::size_t got = 0;
            while (got < kFileBytes) {
                const ssize_t n = ::recv(receiver, buffer.data(), std::min(buffer.size(), kFileBytes - got), 0);
                if (n <= 0)
                    break;
                file.write(buffer.data(), n);
                got += static_cast<std::size_t>(n);
            }
        });
        std::size_t sent = 0;
        while (sent < contents.size()) {
            const ssize_t n = ::send(sender, contents.data() + sent, contents.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        reader.join();
    }
    ::close(sender);
    ::close(receiver);
    ::close(listener);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_RawSocketCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
