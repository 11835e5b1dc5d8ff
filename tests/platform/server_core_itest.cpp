// The server core both servers share, in-process on a free loopback port: the bound on what all clients together
// have waiting, which disconnects the clients that read least first and leaves a client that reads alone.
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

} // namespace
