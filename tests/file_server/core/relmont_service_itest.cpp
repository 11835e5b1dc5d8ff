// Relmont's service in-process on a free loopback port, against scripted runtime clients: the download list, the
// transfer of each client on its own, the client list, and the received-messages list with its texts.
#include "file_server/core/relmont_core.h"
#include "platform/core/registry.h"
#include "tests/link_server/meridan_test_support.h"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::relmont;
using tarvo::meridan::testing::Q;
using tarvo::meridan::testing::ScriptedClient;
using tarvo::meridan::testing::TempLocations;
using tarvo::meridan::testing::WaitUntil;
using ::testing::ElementsAre;

namespace {

QByteArray Pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + seed) & 0xFF);
    return bytes;
}

class RelmontServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(loc.Path("program") + "/RunDat");
        archive = Pattern(5000, 1);
        alarms = Pattern(112 * 3, 2);
        buffer1 = Pattern(32 * 70, 3);
        loc.WriteFile(loc.Path("drive_c") + "/Scenbox.qz6", archive);
        loc.WriteFile(loc.Path("program") + "/RunDat/Alarm.db", alarms);
        loc.WriteFile(loc.Path("program") + "/RunDat/Buffer1.db", buffer1);
        loc.WriteFile(loc.Path("program") + "/RunDat/Buffer3.db", QByteArray());
        core = std::make_unique<RelmontCore>();
        QObject::connect(core.get(), &RelmontCore::logLine, [this](const QString& l) { log << l; });
        core->FormCreate();
        ASSERT_TRUE(core->Listen(0));
    }

    TempLocations loc;
    std::unique_ptr<RelmontCore> core;
    QStringList log;
    QByteArray archive, alarms, buffer1;
};

TEST_F(RelmontServiceTest, DefaultListListensOnEveryAddressAndTheRegistryNarrowsIt)
{
    const QString data = loc.Path("program") + "/RunDat/";
    EXPECT_EQ(core->DownloadList(), (QStringList{loc.Path("drive_c") + "/Scenbox.qz6", data + "Alarm.db",
                                                 data + "Buffer1.db", data + "Buffer2.db", data + "Buffer3.db"}));
    EXPECT_EQ(core->ListenAddress(), QHostAddress(QHostAddress::Any));

    ASSERT_TRUE(platform::OpnvxrKey().writeString(platform::kListenAddressValue, "127.0.0.1"));
    RelmontCore narrowed;
    narrowed.FormCreate();
    EXPECT_EQ(narrowed.ListenAddress(), QHostAddress(QHostAddress::LocalHost));
}

// The files in the list's order, a missing one left out with a log line, then the transfer end.
TEST_F(RelmontServiceTest, ClientReceivesTheListAndTheTransferEnds)
{
    ScriptedClient client(core->Port());
    const auto files = client.Transfer();
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0], (std::pair<std::string, QByteArray>{"Scenbox.qz6", archive}));
    EXPECT_EQ(files[1], (std::pair<std::string, QByteArray>{"Alarm.db", alarms}));
    EXPECT_EQ(files[2], (std::pair<std::string, QByteArray>{"Buffer1.db", buffer1}));
    EXPECT_EQ(files[3], (std::pair<std::string, QByteArray>{"Buffer3.db", QByteArray()}));
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString& l) { return l.contains("Buffer2.db"); }));
    ASSERT_EQ(core->ClientList().size(), 1u);
    EXPECT_EQ(core->ClientList()[0].name, "客户0");
    EXPECT_EQ(core->ClientList()[0].address, "127.0.0.1");

    // A chunk request with no transfer running is answered with nothing.
    client.Send(wire::BuildChunkRequest(100));
    EXPECT_TRUE(client.Silent());

    // The acknowledgement after loading is logged.
    client.Send(wire::BuildTransferAck());
    EXPECT_TRUE(WaitUntil([&] { return log.contains("总转完毕！"); }, 3000));

    // An empty list still ends with the transfer end.
    core->ClearFiles();
    EXPECT_TRUE(client.Transfer().empty());
}

// A listed file's name goes out in GBK ("记录.db"); one that GBK cannot write is left out with a log line.
TEST_F(RelmontServiceTest, ListedNamesGoOutInGbk)
{
    const QString chinese = loc.Path("drive_c") + QStringLiteral("/记录.db");
    const QString emoji = loc.Path("drive_c") + QStringLiteral("/\U0001F600.db");
    loc.WriteFile(chinese, "abc");
    loc.WriteFile(emoji, "def");
    core->ClearFiles();
    core->AddFiles({emoji, chinese});
    ScriptedClient client(core->Port());
    const auto files = client.Transfer();
    EXPECT_EQ(files, (std::vector<std::pair<std::string, QByteArray>>{{"\xBC\xC7\xC2\xBC.db", "abc"}})) << log.join("\n").toStdString();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString& l) { return l.contains(emoji); })) << log.join("\n").toStdString();
}

// Each connection has its own transfer: two clients asking at once, their requests interleaved, both get the
// exact files.
TEST_F(RelmontServiceTest, TwoClientsTransferringAtOnceBothGetExactFiles)
{
    ScriptedClient a(core->Port());
    ScriptedClient b(core->Port());
    std::array<ScriptedClient*, 2> clients{&a, &b};
    std::array<std::vector<QByteArray>, 2> received;
    std::array<QByteArray, 2> current;
    std::array<std::int64_t, 2> size{};
    std::array<bool, 2> done{};
    for (ScriptedClient* c : clients)
        c->Send(wire::BuildTransferRequest());
    while (!done[0] || !done[1]) {
        for (int i = 0; i < 2; ++i) {
            if (done[std::size_t(i)])
                continue;
            ScriptedClient& c = *clients[std::size_t(i)];
            if (current[std::size_t(i)].size() < size[std::size_t(i)]) {
                const auto length =
                    std::uint16_t(std::min<std::int64_t>(777, size[std::size_t(i)] - current[std::size_t(i)].size()));
                c.decoder.ExpectRaw(length);
                c.Send(wire::BuildChunkRequest(length));
                current[std::size_t(i)] += Q(c.NextAs<wire::FileChunk>().data);
                if (current[std::size_t(i)].size() == size[std::size_t(i)]) {
                    received[std::size_t(i)].push_back(current[std::size_t(i)]);
                    size[std::size_t(i)] = -1;
                }
                continue;
            }
            const auto message = c.Next();
            ASSERT_TRUE(message);
            if (std::holds_alternative<wire::TransferEnd>(*message)) {
                done[std::size_t(i)] = true;
                continue;
            }
            const auto info = wire::ParseFileHeaderLine(std::get<wire::FileHeader>(*message).line);
            ASSERT_TRUE(info);
            current[std::size_t(i)].clear();
            size[std::size_t(i)] = info->size;
            if (info->size == 0) {
                c.decoder.ExpectRaw(0);
                c.Send(wire::BuildChunkRequest(0));
                c.NextAs<wire::FileChunk>();
                received[std::size_t(i)].push_back({});
                size[std::size_t(i)] = -1;
            }
        }
    }
    for (const auto& files : received)
        EXPECT_THAT(files, ElementsAre(archive, alarms, buffer1, QByteArray()));
    ASSERT_EQ(core->ClientList().size(), 2u);
    EXPECT_EQ(core->ClientList()[1].name, "客户1");

    // The first client leaves: its own row goes, the other keeps its name.
    a.socket.disconnectFromHost();
    EXPECT_TRUE(WaitUntil([&] { return core->ClientList().size() == 1; }, 3000));
    EXPECT_EQ(core->ClientList()[0].name, "客户1");
}

TEST_F(RelmontServiceTest, ReceivedMessagesAreLoggedWithTheirTexts)
{
    ScriptedClient client(core->Port());
    // An unpaired transfer request is ignored: no file, no registration.
    client.Send(QByteArray::fromHex("c8c80100"));
    EXPECT_TRUE(client.Silent());
    EXPECT_TRUE(core->ClientList().empty());

    const std::uint16_t words[] = {7, 65535};
    wire::Bytes bad = wire::BuildWordBlock(1 * 8 + 2, 2110, words);
    bad.back() ^= 1;
    client.Send(wire::BuildPageNotice(5));
    client.Send(wire::BuildInformationId(3, -4));
    client.Send(wire::BuildTimePulse(15 * 256 + 1, 5, 30));
    client.Send(wire::BuildWordBlock(1 * 8 + 2, 2110, words));
    client.Send(bad);
    const std::uint16_t bits[] = {1};
    client.Send(wire::BuildBitBlock(0 * 8 + 5, 10, bits));
    client.Send(wire::BuildTransferAck());
    ASSERT_TRUE(WaitUntil([&] { return log.contains("总转完毕！"); }, 3000));
    const QString entry = QStringLiteral("　　●通道连接 = Link 2\r\n　　●元件种类 = T\r\n　　●起始ID号 = 2110");
    EXPECT_EQ(log, (QStringList{
                       "", "页面号:5",
                       "", "所在页号:3 发送消息ID:65532",
                       "", "时间脉冲:15页 第1个=5:30",
                       "", "收到单传->类型3：字(W) 寄存器数据 ************", entry,
                       "　　●数据1    = 7\r\n　　●数据2    = 65535",
                       "", "收到单传->类型3：字(W) 寄存器数据 ************", entry,
                       "", "收到单传->类型4：位(B) 寄存器数据 ************",
                       "　　●通道连接 = Link 1\r\n　　●元件种类 = $B\r\n　　●起始ID号 = 10",
                       "　　●数据1    = 1",
                       "总转完毕！"}));
}

// A register block shows one line per data word, as many as the connection's share of a second holds; the lines
// past it are counted in one line naming the connection that left out the most, and every word is either shown or
// counted.
TEST_F(RelmontServiceTest, ABlockShowsEveryWordWithinItsConnectionsShare)
{
    for (const int count : {1, 200, 5000}) {
        SCOPED_TRACE(count);
        log.clear();
        std::vector<std::uint16_t> words(static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k)
            words[std::size_t(k)] = std::uint16_t(k * 3);
        ScriptedClient client(core->Port());
        client.Send(wire::BuildWordBlock(0, 100, words));
        ASSERT_TRUE(WaitUntil([&] { return log.size() >= 3; }, 3000));
        const bool cut = count > platform::kConnectionLogShare.lines;
        if (cut)
            ASSERT_TRUE(WaitUntil([&] { return log.filter("not shown").size() == 1; }, 3000)) << log.join('\n').toStdString();
        else
            WaitUntil([] { return false; }, 200);
        const QStringList lines = log.join(QStringLiteral("\r\n")).split(QStringLiteral("\r\n"));
        const QStringList data = lines.filter(QStringLiteral("　　●数据"));
        for (int k = 0; k < data.size(); ++k)
            ASSERT_EQ(data[k], QStringLiteral("　　●数据%1    = %2").arg(k + 1).arg(std::uint16_t(k * 3)));
        if (!cut) {
            EXPECT_EQ(data.size(), count);
            EXPECT_TRUE(log.filter("not shown").isEmpty());
            continue;
        }
        EXPECT_LE(lines.size(), platform::kConnectionLogShare.lines + 1);
        const QString leftOut = log.filter("not shown").first();
        const int missing = count - int(data.size());
        EXPECT_EQ(leftOut, QStringLiteral("< %1 more lines in a second, not shown; %1 of them from 127.0.0.1:%2 >")
                               .arg(missing)
                               .arg(client.socket.localPort()));
        // The next second brings a new share.
        const std::uint16_t one[] = {9};
        client.Send(wire::BuildWordBlock(0, 100, one));
        EXPECT_TRUE(WaitUntil([&] { return log.last() == QStringLiteral("　　●数据1    = 9"); }, 3000));
    }
}

// A memo text's lines end in LF, CR or CR LF: as many as the share holds are shown, in order and joined by CR LF,
// and every other line, however it ends, is counted.
TEST_F(RelmontServiceTest, AMemoOfManyLinesShowsItsShareAndCountsEveryOtherLine)
{
    const char* const ends[] = {"\n", "\r", "\r\n"};
    std::string text;
    constexpr int kLines = 400;
    for (int k = 0; k < kLines; ++k)
        text += "m" + std::to_string(k) + ends[k % 3];   // and an empty line after the last end
    ScriptedClient client(core->Port());
    client.Send(wire::BuildMemoText(1, wire::Bytes(text.begin(), text.end())));
    ASSERT_TRUE(WaitUntil([&] { return !log.filter("not shown").isEmpty(); }, 3000)) << log.join('\n').toStdString();
    const auto memo = std::find_if(log.begin(), log.end(), [](const QString& l) { return l.startsWith("m0"); });
    ASSERT_NE(memo, log.end());
    const QStringList shown = memo->split(QStringLiteral("\r\n"));
    ASSERT_GT(shown.size(), 1);
    ASSERT_LT(shown.size(), kLines);
    for (int k = 0; k < shown.size(); ++k)
        ASSERT_EQ(shown[k], QStringLiteral("m%1").arg(k));
    // The memo's own lines left out, and its closing "}".
    const QString leftOut = log.filter("not shown").first();
    EXPECT_TRUE(leftOut.contains(QStringLiteral("< %1 more lines").arg(kLines + 1 - shown.size() + 1)))
        << leftOut.toStdString();
}

} // namespace
