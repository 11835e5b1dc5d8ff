// Receiving a 5 MB project file over the server link on loopback (chunk requests of 2,048 bytes, each answered
// before the next is asked for), next to a raw socket copy of the same bytes into a file in the same run.
#include "bench/raw_socket_copy.h"
#include "runtime/core/link_client.h"
#include "runtime/core/runtime_context.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/scripted_link_server.h"
#include "tests/fixtures/scripted_notifier.h"
#include "tests/runtime/core/link_test_support.h"

#include <QApplication>
#include <QFile>
#include <benchmark/benchmark.h>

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
    auto runtime = std::make_unique<RuntimeContext>();
    runtime->state.RunMode = 2;
    host.UsePort(server.Port());
    LinkClient client(*runtime, host, UseDataDb(locations.useDataPath()));
    client.GoToNewClick();
    testing::WaitUntil([&] { return client.Connected(); });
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
    bench::RawSocketCopy(state, FileContents(), locations.runDirectory + QStringLiteral("/raw.bin"));
}
BENCHMARK(BM_RawSocketCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
