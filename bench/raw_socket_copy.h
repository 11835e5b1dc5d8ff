// The floor for a file transfer over loopback: the same bytes sent in one stream and written to a file by a
// reading thread. Benchmarks of the programs' transfers run it next to their own.
#pragma once

#include <QFile>
#include <QString>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tarvo::bench {

// Times one pass of contents through a single loopback TCP connection that stays open across
// iterations. Each iteration starts a reader thread that truncates path and writes what it
// receives, while the calling thread sends the whole buffer; the join ends the iteration, so
// thread start and file writes count in the time.
inline void RawSocketCopy(benchmark::State& state, const std::vector<std::uint8_t>& contents, const QString& path)
{
    const std::size_t total = contents.size();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port zero lets bind take any free port; getsockname reads back the one given so connect can
    // reach it.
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

    for (auto _ : state) {
        std::thread reader([&] {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return;
            std::vector<char> buffer(64 * 1024);
            std::size_t got = 0;
            while (got < total) {
                // Asking for no more than is left keeps a read from taking the next iteration's
                // bytes; for 100,000 bytes it asks 65,536, then 34,464.
                const ssize_t n = ::recv(receiver, buffer.data(), std::min(buffer.size(), total - got), 0);
                if (n <= 0)
                    break;
                file.write(buffer.data(), n);
                got += static_cast<std::size_t>(n);
            }
        });
        std::size_t sent = 0;
        while (sent < total) {
            // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
            const ssize_t n = ::send(sender, contents.data() + sent, total - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        reader.join();
    }
    ::close(sender);
    ::close(receiver);
    ::close(listener);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}

} // namespace tarvo::bench
