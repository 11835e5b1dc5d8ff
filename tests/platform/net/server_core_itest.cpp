// The server core both servers share, in-process on a free loopback port: the bound on what all clients together
// have waiting, which disconnects the clients that read least first and leaves a client that reads alone; the bound
// on bytes in a row that are no message; the share of places an address counts by and the keepalive times.
#include "platform/net/server_core.h"
#include "tests/link_server/meridan_test_support.h"

#include <QPointer>
#include <QTcpSocket>
#include <gmock/gmock.h>
#include <memory>

using namespace tarvo;
using tarvo::meridan::testing::WaitUntil;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

// A connection that ignores what it receives.
class QuietConnection : public platform::ServerConnection {
public:
    QuietConnection(platform::ServerCore& core, QTcpSocket* socket)
        : ServerConnection(&core, socket, wire::BlockLimits{}), core_(core)
    {
    }

private:
    void Received(const wire::ServerBound&) override {}
    void Ended() override { core_.Remove(this); }
    platform::ServerCore& core_;
};

class ServerCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core = std::make_unique<platform::ServerCore>(
            nullptr,
            [this](QTcpSocket* socket) -> platform::ServerConnection* {
                auto* c = new QuietConnection(*core, socket);
                accepted.push_back(c);
                return c;
            },
            [this](const QString& line) { log.push_back(line.toStdString()); });
        core->limits.totalBacklog = 4 * 1024 * 1024;
        ASSERT_TRUE(core->Listen(QHostAddress::LocalHost, 0));
    }

    // A client connected and taken by the core; it reads only when told to.
    std::pair<std::unique_ptr<QTcpSocket>, platform::ServerConnection*> Connect()
    {
        auto client = std::make_unique<QTcpSocket>();
        client->setReadBufferSize(4096);
        client->connectToHost(QHostAddress::LocalHost, core->Port());
        EXPECT_TRUE(client->waitForConnected(3000));
        const std::size_t before = accepted.size();
        EXPECT_TRUE(WaitUntil([&] { return accepted.size() > before; }));
        return {std::move(client), accepted.empty() ? nullptr : accepted.back()};
    }

    // Writes to the peer until it has at least `waiting` bytes unsent.
    void Fill(platform::ServerConnection& peer, qint64 waiting)
    {
        const QByteArray block(64 * 1024, 'x');
        while (peer.Socket()->bytesToWrite() < waiting)
            ASSERT_TRUE(core->WriteTo(peer, block));
    }

    std::unique_ptr<platform::ServerCore> core;
    std::vector<platform::ServerConnection*> accepted;
    std::vector<std::string> log;
};

TEST_F(ServerCoreTest, OverTheTotalTheClientHoldingTheMostGoesFirstAndAReaderStays)
{
    auto [heavyClient, heavy] = Connect();
    auto [lightClient, light] = Connect();
    auto [readerClient, reader] = Connect();
    ASSERT_TRUE(heavy && light && reader);
    Fill(*heavy, 2 * 1024 * 1024 + 512 * 1024);
    Fill(*light, 1024 * 1024);
    EXPECT_EQ(core->HeldBytes(), heavy->Socket()->bytesToWrite() + light->Socket()->bytesToWrite());

    // The reader asks for more than fits beside both: the heavy one goes, the light one stays.
    const QByteArray big(1024 * 1024, 'r');
    ASSERT_TRUE(core->WriteTo(*reader, big));
    EXPECT_THAT(log, Contains(HasSubstr("holds the most unsent data")));
    QPointer<platform::ServerConnection> heavyGone(heavy), lightGone(light), readerGone(reader);
    EXPECT_TRUE(WaitUntil([&] { return heavyGone.isNull(); }));
    EXPECT_FALSE(lightGone.isNull());
    qint64 read = 0;
    EXPECT_TRUE(WaitUntil([&] {
        read += readerClient->readAll().size();
        return read == big.size();
    }));
    EXPECT_LE(core->HeldBytes(), core->limits.totalBacklog);

    // A writer that is itself the heaviest is the one that goes, and its write is refused.
    Fill(*light, 3 * 1024 * 1024);
    EXPECT_FALSE(core->WriteTo(*light, QByteArray(1536 * 1024, 'l')));
    EXPECT_TRUE(WaitUntil([&] { return lightGone.isNull(); }));
    EXPECT_FALSE(readerGone.isNull());
    EXPECT_EQ(core->ConnectionCount(), 1);
    EXPECT_EQ(readerClient->state(), QAbstractSocket::ConnectedState);
}

// Bytes that begin no message are passed over a word at a time, but not without end: past the bound the connection
// is closed with a line saying so; a message between runs of them starts the count again.
TEST_F(ServerCoreTest, ARunOfBytesThatAreNoMessageEndsTheConnection)
{
    auto [noisyClient, noisy] = Connect();
    auto [mixedClient, mixed] = Connect();
    ASSERT_TRUE(noisy && mixed);
    QPointer<platform::ServerConnection> noisyGone(noisy), mixedGone(mixed);
    const QByteArray noise(12 * 1024, '\x77');
    const QByteArray page("\x00\x00\x05\x00\x05\x00", 6); // a page notice of page 5
    mixedClient->write(noise + page + noise + page + noise);
    noisyClient->write(noise + noise);
    EXPECT_TRUE(WaitUntil([&] { return noisyGone.isNull(); }));
    EXPECT_THAT(log, Contains(HasSubstr("bytes in a row that are no message: disconnected")));
    WaitUntil([] { return false; }, 300);
    EXPECT_FALSE(mixedGone.isNull()) << "a connection whose runs of noise are broken by messages was closed";
}

TEST(ServerCoreShares, AnIpv6AddressCountsByItsNetwork)
{
    const struct {
        const char* address;
        const char* share;
    } cases[] = {
        {"192.168.1.20", "192.168.1.20"},
        {"::ffff:192.168.1.20", "192.168.1.20"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::AddressShare(QHostAddress(QString::fromLatin1(c.address))).toStdString(), c.share)
            << c.address;
}

// The probes start once most of the time has passed quietly; the whole time ends an unanswered connection.
TEST(ServerCoreKeepAlive, TheProbesEndWithinTheKeepaliveTime)
{
    const struct {
        int seconds;
        int idle, interval, count;
    } cases[] = {{30, 15, 5, 3}, {4, 1, 1, 3}, {3, 1, 1, 3}, {61, 31, 10, 3}, {100000, 3600, 1200, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const platform::KeepAliveTimes t = platform::KeepAliveFor(c.seconds);
        EXPECT_EQ(t.idle, c.idle);
        EXPECT_EQ(t.interval, c.interval);
        EXPECT_EQ(t.count, c.count);
        EXPECT_EQ(t.userTimeoutMs, unsigned(c.idle + c.count * c.interval) * 1000u);
    }
}

} // namespace
