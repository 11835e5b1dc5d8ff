// The server link's socket layers on loopback: the connect that never holds its caller, and the socket whose
// sends never wait, with writers on two threads and a server that reads slowly or not at all.
#include "platform/core/blocking_tcp_socket.h"
#include "platform/core/tcp_connector.h"
#include "tests/fixtures/scripted_link_server.h"
#include "tests/runtime/engine/link_test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tarvo {
namespace {

using platform::BlockingTcpSocket;
using platform::TcpConnector;
using testing::WaitUntil;

struct Outcome {
    int fd = -1;
    QString error;
};

// Starts a connect and waits for its outcome; nothing when it gave none in time.
std::optional<Outcome> ConnectTo(TcpConnector& connector, const QString& host, int port, int limitMs = 5000)
{
    std::optional<Outcome> outcome;
    connector.Start(host, port, limitMs, [&](int fd, const QString& error) { outcome = Outcome{fd, error}; });
    // The outcome never comes from inside Start.
    EXPECT_FALSE(outcome);
    WaitUntil([&] { return outcome.has_value(); });
    return outcome;
}

int ClosedPort()
{
    fixtures::ScriptedLinkServer probe;
    return probe.Port();
}

TEST(TcpConnectorTest, ConnectsByAddressAndByNameIntoABlockingSocket)
{
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        fixtures::ScriptedLinkServer server;
        TcpConnector connector;
        const auto outcome = ConnectTo(connector, QString::fromLatin1(host), server.Port());
        ASSERT_TRUE(outcome);
        ASSERT_GE(outcome->fd, 0) << outcome->error.toStdString();
        EXPECT_FALSE(::fcntl(outcome->fd, F_GETFL) & O_NONBLOCK);
        EXPECT_TRUE(server.Accept());
        EXPECT_FALSE(connector.Running());
        ::close(outcome->fd);
    }
}

TEST(TcpConnectorTest, ARefusedOrUnansweredConnectFailsWithItsReason)
{
    fixtures::UnansweringListener station;
    ASSERT_TRUE(station.Ready());
    struct Case {
        const char* what;
        int port;
        int limitMs;
    };
    const Case cases[] = {
        {"refused", ClosedPort(), 5000},
        {"unanswered", station.Port(), 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TcpConnector connector;
        const auto outcome = ConnectTo(connector, QStringLiteral("127.0.0.1"), c.port, c.limitMs);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->fd, -1);
        EXPECT_FALSE(outcome->error.isEmpty());
    }
}

TEST(TcpConnectorTest, AConnectGivenUpReportsNothing)
{
    fixtures::UnansweringListener station;
    ASSERT_TRUE(station.Ready());
    fixtures::ScriptedLinkServer server;
    int outcomes = 0;
    TcpConnector connector;
    // Given up while unanswered, and while a name is being looked up.
    connector.Start(QStringLiteral("127.0.0.1"), station.Port(), 200, [&](int, const QString&) { ++outcomes; });
    connector.Cancel();
    connector.Start(QStringLiteral("localhost"), server.Port(), 200, [&](int, const QString&) { ++outcomes; });
    connector.Cancel();
    EXPECT_FALSE(connector.Running());
    // A new connect after them reports only its own outcome.
    std::optional<Outcome> last;
    connector.Start(QStringLiteral("127.0.0.1"), server.Port(), 5000, [&](int fd, const QString& error) {
        last = Outcome{fd, error};
    });
    ASSERT_TRUE(WaitUntil([&] { return last.has_value(); }));
    ASSERT_GE(last->fd, 0);
    ::close(last->fd);
    const QDeadlineTimer settle(500);
    WaitUntil([&] { return settle.hasExpired(); }, 1000);
    EXPECT_EQ(outcomes, 0);
}

// A connected pair: the runtime's end in `socket`, the server's end as a plain descriptor.
struct Pair {
    explicit Pair(std::size_t maxQueued = BlockingTcpSocket::kMaxQueuedBytes, int serverReceiveBuffer = 0)
    {
        const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (serverReceiveBuffer > 0)
            ::setsockopt(listening, SOL_SOCKET, SO_RCVBUF, &serverReceiveBuffer, sizeof serverReceiveBuffer);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        ::bind(listening, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listening, 1);
        ::getsockname(listening, reinterpret_cast<sockaddr*>(&addr), &length);
        TcpConnector connector;
        const auto outcome = ConnectTo(connector, QStringLiteral("127.0.0.1"), ntohs(addr.sin_port));
        server = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listening);
        if (outcome && outcome->fd >= 0)
            socket.Adopt(outcome->fd, maxQueued);
    }
    ~Pair()
    {
        socket.Close();
        if (server >= 0)
            ::close(server);
    }
    bool Send(const std::vector<std::uint8_t>& bytes) { return socket.Send(bytes.data(), bytes.size()); }

    BlockingTcpSocket socket;
    int server = -1;
};

// A message of the test's own: writer, sequence number, length, then bytes that follow from all three.
std::vector<std::uint8_t> Message(int writer, int sequence, std::size_t length)
{
    std::vector<std::uint8_t> m{static_cast<std::uint8_t>(writer), static_cast<std::uint8_t>(sequence & 0xFF),
                                static_cast<std::uint8_t>(sequence >> 8), static_cast<std::uint8_t>(length & 0xFF),
                                static_cast<std::uint8_t>(length >> 8)};
    for (std::size_t i = 0; i < length; ++i)
        m.push_back(static_cast<std::uint8_t>(writer * 31 + sequence * 7 + i));
    return m;
}

TEST(BlockingTcpSocketTest, MessagesFromTwoThreadsArriveWholeAndInOrderThroughASlowReader)
{
    // Room for everything, so only the order and the integrity are under test here.
    Pair pair(std::size_t(64) << 20, 4096);
    ASSERT_TRUE(pair.socket.IsOpen());
    constexpr int kMessages = 400;
    std::array<bool, 2> allTaken{true, true};
    auto writer = [&](int id) {
        for (int s = 0; s < kMessages; ++s)
            allTaken[id] = pair.Send(Message(id, s, std::size_t(1 + (s * 977 + id * 4099) % 12000))) && allTaken[id];
    };
    std::thread other(writer, 1);
    writer(0);
    other.join();
    EXPECT_TRUE(allTaken[0] && allTaken[1]);

    // The server reads in small bites, so most of the messages wait in the queue meanwhile.
    std::vector<std::uint8_t> stream;
    std::array<int, 2> next{0, 0};
    std::size_t at = 0;
    std::array<std::uint8_t, 1500> bite{};
    while (next[0] < kMessages || next[1] < kMessages) {
        pollfd p{pair.server, POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 10000), 0) << "the stream stopped";
        const ssize_t n = ::recv(pair.server, bite.data(), bite.size(), 0);
        ASSERT_GT(n, 0);
        stream.insert(stream.end(), bite.begin(), bite.begin() + n);
        while (stream.size() - at >= 5) {
            const int id = stream[at];
            const std::size_t length = stream[at + 3] | (stream[at + 4] << 8);
            if (stream.size() - at < 5 + length)
                break;
            ASSERT_LT(id, 2);
            const int sequence = stream[at + 1] | (stream[at + 2] << 8);
            ASSERT_EQ(sequence, next[id]) << "writer " << id;
            const auto expected = Message(id, sequence, length);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), stream.begin() + static_cast<long>(at)));
            ++next[id];
            at += 5 + length;
        }
    }
    EXPECT_EQ(at, stream.size());
    EXPECT_EQ(pair.socket.QueuedBytes(), 0u);
    EXPECT_EQ(pair.socket.SentBytes(), stream.size());
}

TEST(BlockingTcpSocketTest, APeerThatReadsNothingFillsTheBoundThenClosingEndsTheWriter)
{
    constexpr std::size_t kBound = 100000;
    Pair pair(kBound);
    ASSERT_TRUE(pair.socket.IsOpen());
    const auto message = Message(0, 0, 9000);
    std::size_t taken = 0;
    while (pair.Send(message))
        ++taken;
    EXPECT_GT(taken, 0u);
    EXPECT_TRUE(pair.socket.Overflowed());
    EXPECT_GT(pair.socket.QueuedBytes(), 0u);
    EXPECT_LE(pair.socket.QueuedBytes(), kBound);
    // The writer waits inside its send: closing wakes it and drops what still waits.
    pair.socket.Close();
    EXPECT_FALSE(pair.socket.IsOpen());
    EXPECT_EQ(pair.socket.QueuedBytes(), 0u);
    EXPECT_FALSE(pair.Send(message));
}

TEST(BlockingTcpSocketTest, APeerThatGoesAwayFailsTheSendsThatFollow)
{
    Pair pair;
    ASSERT_TRUE(pair.socket.IsOpen());
    ::close(pair.server);
    pair.server = -1;
    bool refused = false;
    // The first sends may still be taken before the reset comes back.
    for (int i = 0; i < 1000 && !refused; ++i) {
        refused = !pair.Send(Message(0, i, 100));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    EXPECT_TRUE(refused);
    EXPECT_FALSE(pair.socket.Overflowed());
}

// The receive thread's gathering: a pause leaves what arrives meanwhile in the socket for one read afterwards, and a
// shutdown ends a pause at once, as it ends a blocked read.
TEST(BlockingTcpSocketTest, APauseLeavesArrivalsForOneReadAndAShutdownEndsIt)
{
    Pair pair;
    ASSERT_TRUE(pair.socket.IsOpen());
    std::array<std::uint8_t, 64> buffer{};
    EXPECT_EQ(pair.socket.ReadArrived(buffer.data(), buffer.size()), BlockingTcpSocket::kNothingYet);

    const auto start = std::chrono::steady_clock::now();
    std::thread sender([&] {
        for (std::uint8_t b : {1, 2, 3})
            ASSERT_EQ(::send(pair.server, &b, 1, 0), 1);
    });
    EXPECT_TRUE(pair.socket.PauseUntil(start + std::chrono::milliseconds(300)));
    sender.join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(pair.socket.ReadArrived(buffer.data(), buffer.size()), 3);
    EXPECT_EQ((std::array<std::uint8_t, 3>{buffer[0], buffer[1], buffer[2]}), (std::array<std::uint8_t, 3>{1, 2, 3}));

    // A pause far into the future ends with the shutdown from another thread, and says so.
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pair.socket.Shutdown();
    });
    const auto paused = std::chrono::steady_clock::now();
    EXPECT_FALSE(pair.socket.PauseUntil(paused + std::chrono::hours(1)));
    closer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - paused, std::chrono::seconds(30));
    EXPECT_EQ(pair.socket.ReadArrived(buffer.data(), buffer.size()), 0);
}

} // namespace
} // namespace tarvo
