// Meridan's client service in-process on a free loopback port, against scripted runtime clients.
#include "link_server/core/client_service.h"
#include "link_server/core/meridan_core.h"
#include "tests/fixtures/instrumented_build.h"
#include "tests/link_server/meridan_test_support.h"
#include "platform/core/registry.h"
#include "protocol/register_data_file.h"

#include <QSignalSpy>
#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::meridan;
using namespace tarvo::meridan::testing;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Byte i is (i * 31 + seed) & 0xFF, so with seed 7 the bytes run 7, 38, 69, …; since 31 is odd the
// pattern repeats every 256 bytes, and a slice compared against archive.left(n) checks both the
// content and where it starts.
QByteArray Pattern(int size, int seed)
{
    // Every byte is written by the loop, so leaving the bytes uninitialised here is harmless; size
    // 0 gives the empty archive used by the 0-byte transfer case.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed) & 0xFF);
    return bytes;
}

// A value-initialised 130-byte link configuration block, all zero; each test sets only the bytes
// it checks.
std::array<std::uint8_t, 130> Block() { return {}; }

// Runs a MeridanCore with its client service on a port read back through Port(), with both links
// replaced by FakeSchedulers that record their calls into calls, and with every linkLogLine
// collected into log.
class ClientServiceTest : public ::testing::Test {
protected:
    void SetUp() override { Start(5000); }

    // The archive and the link data files are written before the core is created, so its start can
    // find them; StartLinesAndLoadedFilesAreLogged expects their Load lines and the DatPath line
    // naming this folder.
    void Start(int archiveSize)
    {
        archive = Pattern(archiveSize, 7);
        loc.WriteFile(loc.Path("drive_c") + "/Scenbox.qz6", archive);
        // Link data files as the runtime leaves them in its program directory.
        WordImage image;
        // Three words in areas 0, 1 and 8, the last near the top of its area;
        // StartLinesAndLoadedFilesAreLogged reads 0x3333 back from area 8 after the core has
        // loaded the files.
        image.set(0, 0, 0x1111);
        image.set(1, 8305, 0x2222);
        image.set(8, 65000, 0x3333);
        const auto link1 = project::EncodeRegisterData(image, 0);
        const auto link2 = project::EncodeRegisterData(image, 8);
        loc.WriteFile(loc.Path("program") + "/Link1.Dat", Q(link1));
        loc.WriteFile(loc.Path("program") + "/Link2.Dat", Q(link2));
        loc.WriteAuxValues();
        // The trailing slash appears unchanged in the logged "DatPath:" line.
        ASSERT_TRUE(platform::OpnvxrKey().writeString("ApplicationPath", loc.Path("program") + "/"));

        core = std::make_unique<MeridanCore>();
        // Connected before FormCreate so that the start lines are collected too.
        QObject::connect(core.get(), &MeridanCore::linkLogLine, [this](const QString& l) { log << l; });
        core->FormCreate();
        // Both schedulers write into the same calls vector, so the order of calls across links 1
        // and 2 can be checked, e.g. "LinkInitialize 1", "LinkInitialize 2".
        core->SetScheduler(1, std::make_unique<FakeScheduler>(*core, calls, 1));
        core->SetScheduler(2, std::make_unique<FakeScheduler>(*core, calls, 2));
        ASSERT_TRUE(core->FormShow(0));
    }

    quint16 Port() const { return core->Service().Port(); }

    // A client that has received the download list and is listed.
    std::unique_ptr<ScriptedClient> Listed()
    {
        auto client = std::make_unique<ScriptedClient>(Port());
        const auto before = core->Service().ClientList().size();
        client->Transfer();
        EXPECT_TRUE(WaitUntil([&] { return core->Service().ClientList().size() == before + 1; }));
        return client;
    }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& c : core->Service().ClientList())
            names.push_back(c.name.toStdString());
        return names;
    }

    bool Called(const std::string& call) const
    {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    // The fields hold the fixture's shared state: calls in the order the fake schedulers received
    // them, and log in the order the core emitted its lines.
    TempLocations loc;
    QByteArray archive;
    std::unique_ptr<MeridanCore> core;
    std::vector<std::string> calls;
    QStringList log;
};

class TransferSizes : public ClientServiceTest, public ::testing::WithParamInterface<int> {
protected:
    // Replaces the fixture's SetUp, so Start runs only once, with the parameter as the archive
    // size instead of 5000.
    void SetUp() override { Start(GetParam()); }
};

TEST_P(TransferSizes, DownloadListArrivesByteExactThenTheTransferEnds)
{
    ScriptedClient client(Port());
    const auto files = client.Transfer();
    // The files arrive in DownloadList order: archive first, then Link1.Dat and Link2.Dat.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].first, "Scenbox.qz6");
    EXPECT_EQ(files[0].second, archive);
    QFile link1(loc.Path("program") + "/Link1.Dat");
    QFile link2(loc.Path("program") + "/Link2.Dat");
    ASSERT_TRUE(link1.open(QIODevice::ReadOnly) && link2.open(QIODevice::ReadOnly));
    EXPECT_EQ(files[1].first, "Link1.Dat");
    EXPECT_EQ(files[1].second, link1.readAll());
    EXPECT_EQ(files[2].first, "Link2.Dat");
    EXPECT_EQ(files[2].second, link2.readAll());
    // Nothing follows the last file: the transfer has ended.
    EXPECT_TRUE(client.Silent());

    // The client is listed and logged as a new client.
    ASSERT_EQ(core->Service().ClientList().size(), 1u);
    EXPECT_EQ(core->Service().ClientList()[0].name, "Client-0");
    EXPECT_EQ(core->Service().ClientList()[0].address, "127.0.0.1");
    EXPECT_THAT(log, Contains(QString("< Connect a New Client >")));
    EXPECT_THAT(log, Contains(QString("User: Client-0")));
    EXPECT_THAT(log, Contains(QString("IP Address: 127.0.0.1")));
    // The port logged is the client's own local port, as the server sees it.
    EXPECT_THAT(log, Contains(QString("Port: %1").arg(client.socket.localPort())));
}

// 2048 and 2049 sit on either side of 2048 bytes, and 0 and 1 test an empty archive and a one-byte
// archive.
INSTANTIATE_TEST_SUITE_P(ArchiveSizes, TransferSizes, ::testing::Values(0, 1, 2048, 2049, 5000));

TEST_F(ClientServiceTest, StartLinesAndLoadedFilesAreLogged)
{
    EXPECT_THAT(log, Contains(QString("Meridan")));
    EXPECT_THAT(log, Contains(QString("DatPath:") + loc.Path("program") + "/"));
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [&](const QString& l) {
                                // Only the start of the line is fixed; the text after "PortSucceed
                                // : " is not checked.
                                return l.startsWith(QString("Open TCP%1 PortSucceed : ").arg(Port()));
                            }));
    EXPECT_THAT(log, Contains("Load: < " + loc.Path("program") + "/Link1.Dat > Succeed"));
    EXPECT_EQ(core->RegisterImage().get(8, 65000), 0x3333);
    EXPECT_EQ(core->DownloadList(),
              QStringList({loc.Path("drive_c") + "/Scenbox.qz6", loc.Path("program") + "/Link1.Dat",
                           loc.Path("program") + "/Link2.Dat"}));
}

// Only the area 0 write reaches a link: it is recorded as "SenderWRegister 0 2 100" (two words at
// 100). The writes to areas 1 and 9 stay local. Waiting on the last write also covers the earlier
// ones, because all three come in order on one socket.
TEST_F(ClientServiceTest, WordWritesReachTheLinksExceptLocalAreasAndComeBackInPushesToEveryClient)
{
    auto a = Listed();
    auto b = Listed();
    const std::vector<std::uint16_t> values{7, 8};
    a->Send(wire::BuildWordBlock(0, 100, values));
    a->Send(wire::BuildWordBlock(1, 50, std::vector<std::uint16_t>{9}));
    a->Send(wire::BuildWordBlock(9, 60, std::vector<std::uint16_t>{10}));
    ASSERT_TRUE(WaitUntil([&] { return core->RegisterImage().get(1, 60) == 10; }));
    EXPECT_THAT(calls, ElementsAre("SenderWRegister 0 2 100"));
    EXPECT_EQ(core->RegisterImage().get(0, 100), 7);
    EXPECT_EQ(core->RegisterImage().get(1, 50), 9);
    EXPECT_EQ(core->RegisterImage().get(9, 60), 0) << "writes to area 9 land in word area 1";

    // Each call pushes the values the image holds now to every listed client, including a, the
    // client that wrote them. The second call takes one word from address 50 and so carries {9}.
    core->Single_W_Register(0, 100, 2);
    core->Single_W_Register(1, 50, 1);
    for (ScriptedClient* c : {a.get(), b.get()}) {
        const auto first = c->NextAs<wire::WordBlock>();
        EXPECT_EQ(first.area, 0);
        EXPECT_EQ(first.address, 100);
        EXPECT_EQ(first.words, values);
        const auto second = c->NextAs<wire::WordBlock>();
        EXPECT_EQ(second.area, 1);
        EXPECT_EQ(second.words, std::vector<std::uint16_t>{9});
    }
}

// Of the bit block {0x0100, 1}, only the first word is queued, which shows as 256 in
// "SenderBRegister 2 2 5 256"; the empty bit block causes no call.
TEST_F(ClientServiceTest, BitWritesQueueTheFirstDataWordAndBitPushesCarryTheImage)
{
    auto a = Listed();
    a->Send(wire::BuildBitBlock(2, 5, std::vector<std::uint16_t>{0x0100, 1}));
    a->Send(wire::BuildBitBlock(3, 6, std::vector<std::uint16_t>{}));
    ASSERT_TRUE(WaitUntil([&] { return !calls.empty(); }));
    // Gives a second call time to arrive, so that ElementsAre proves there was only one.
    WaitUntil([] { return false; }, 50);
    EXPECT_THAT(calls, ElementsAre("SenderBRegister 2 2 5 256"));

    // Address 10000 is the last bit of area 4: further down, 300 bits from 9900 are clipped to
    // 101.
    core->RelayImage().set(4, 10000, true);
    core->Single_B_Register(4, 10000, 1);
    const auto push = a->NextAs<wire::BitBlock>();
    EXPECT_EQ(push.area, 4);
    EXPECT_EQ(push.address, 10000);
    EXPECT_EQ(push.words, std::vector<std::uint16_t>{1});
}

TEST_F(ClientServiceTest, BadChecksAndOversizedBodiesAreReadWholeAndAlignmentSurvives)
{
    auto a = Listed();
    auto bad = wire::BuildWordBlock(0, 1, std::vector<std::uint16_t>{1, 2, 3});
    // Changing the second-to-last byte breaks the block's check; the value stays 0 at (0, 1)
    // below, so the block was not applied.
    bad[bad.size() - 2] ^= 0x55;
    a->Send(bad);
    // 200 data words: more than a client block may carry.
    a->Send(wire::BuildWordBlock(0, 2, std::vector<std::uint16_t>(200, 0xC8C8)));
    // Past the end of an area.
    a->Send(wire::BuildWordBlock(0, 65100, std::vector<std::uint16_t>{1, 2}));
    a->Send(wire::BuildBitBlock(0, 10000, std::vector<std::uint16_t>{1, 1}));
    a->Send(wire::BuildWordBlock(17, 0, std::vector<std::uint16_t>{1}));
    a->Send(wire::BuildWordBlock(0, 3, std::vector<std::uint16_t>{4}));
    ASSERT_TRUE(WaitUntil([&] { return !calls.empty(); }));
    // The last block is the only one forwarded; since it comes after every bad one, the service
    // read each bad body whole and kept its alignment on the stream.
    EXPECT_THAT(calls, ElementsAre("SenderWRegister 0 1 3"));
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const QString& l) { return l.startsWith("Drop: "); }), 4);
    EXPECT_EQ(core->RegisterImage().get(0, 1), 0);
    // The client stays listed after all the drops.
    EXPECT_EQ(core->Service().ClientList().size(), 1u);
}

TEST_F(ClientServiceTest, NoPushEntersARunningTransferButOtherClientsStillGetIt)
{
    auto b = Listed();
    ScriptedClient a(Port());
    // Client a stops after the header, in the middle of its transfer, and is never listed.
    a.Send(wire::BuildTransferRequest());
    const auto header = a.NextAs<wire::FileHeader>();
    ASSERT_EQ(header.line, "5000|Scenbox.qz6");

    core->RegisterImage().set(0, 0, 42);
    // With 1500 pushes, b reads only the first; a must get none of them.
    for (int i = 0; i < 1500; ++i)
        core->Single_W_Register(0, 0, 1);
    EXPECT_EQ(b->NextAs<wire::WordBlock>().words, std::vector<std::uint16_t>{42});
    EXPECT_TRUE(a.Silent()) << "a push reached a client in the middle of its transfer";

    // The transfer goes on undisturbed after any number of skipped pushes.
    a.decoder.ExpectRaw(2048);
    a.Send(wire::BuildChunkRequest(2048));
    EXPECT_EQ(Q(a.NextAs<wire::FileChunk>().data), archive.left(2048));
    EXPECT_TRUE(a.Silent());
}

TEST_F(ClientServiceTest, ALaterClientGetsTheWordValuesHeldNowAndZeroBits)
{
    auto first = Listed();
    core->RegisterImage().set(0, 10, 1234);
    core->RegisterImage().set(3, 2047, 77);
    core->RelayImage().set(0, 0, true);
    ScriptedClient second(Port());
    // The request from the second client rewrites Link1.Dat from the current word image before
    // sending it; the "Save" line below shows this.
    const auto files = second.Transfer();
    ASSERT_EQ(files.size(), 3u);
    WordImage received;
    project::DecodeRegisterData(
        std::span(reinterpret_cast<const std::uint8_t*>(files[1].second.constData()), files[1].second.size()),
        received, 0);
    EXPECT_EQ(received.get(0, 10), 1234);
    EXPECT_EQ(received.get(3, 2047), 77);
    // The file has a fixed size, whatever values the image holds: the register words take the
    // first 2 * kRegisterDataStoredWords bytes and the rest is zero.
    EXPECT_EQ(files[1].second.size(), 189862);
    EXPECT_TRUE(files[1].second.mid(2 * project::kRegisterDataStoredWords).count('\0') ==
                files[1].second.size() - 2 * project::kRegisterDataStoredWords)
        << "the tail after the register blocks is zero";
    EXPECT_THAT(log, Contains("Save: < " + loc.Path("program") + "/Link1.Dat > Succeed"));
}

// A client's name comes from its index at the time it was added. When Client-0 leaves, Client-1
// moves into its place and keeps its name. The next client is added at index 1, so it is also
// named "Client-1".
TEST_F(ClientServiceTest, ClientsAreNamedByTheirIndexWhenAddedAndTheLastMovesIntoAGap)
{
    auto a = Listed();
    auto b = Listed();
    EXPECT_THAT(Names(), ElementsAre("Client-0", "Client-1"));
    a->socket.disconnectFromHost();
    ASSERT_TRUE(WaitUntil([&] { return core->Service().ClientList().size() == 1; }));
    EXPECT_THAT(Names(), ElementsAre("Client-1"));
    EXPECT_THAT(log, Contains(QString("< Disconnection a Client >")));
    EXPECT_THAT(log, Contains(QString("User: Client-0")));
    auto c = Listed();
    EXPECT_THAT(Names(), ElementsAre("Client-1", "Client-1"));
    // The delayed end does not start while a listed client remains.
    EXPECT_FALSE(core->Service().DelayTerminate().isActive());
}

// Message 21 is only taken from a lone listed runtime. Settings with an out-of-range index keep
// the value they had before, as s2 shows next to s1.
TEST_F(ClientServiceTest, LinkConfigIsTakenFromALoneClientWithBadIndexesKeepingOldValues)
{
    auto a = Listed();
    auto block = Block();
    block[10] = 14;  // protocol "Modbus RTU Slave"
    block[126] = 3;  // COM4
    block[4] = 7;
    block[5] = 11;
    block[7] = 2;
    block[8] = 1;
    block[9] = 1;
    block[62] = 0x10;
    block[63] = 0x27; // 10000
    block[64] = 50;
    block[52] = 9;
    block[53] = 4;
    block[55] = 0x21; // parity ODD, data bits "8 b"
    block[56] = 1;
    block[57] = 99;   // no such protocol: kept
    block[58] = 0x01; // link 2 in use
    block[128] = 12;  // no such port: kept
    block[66] = 0xFF;
    block[67] = 0xFF; // 65535 beyond 64,900: kept
    block[68] = 101;  // beyond 100: kept
    block[69] = 1;
    block[70] = 2;
    block[71] = 16;   // no such unit: kept
    a->Send(wire::BuildLinkConfig(block));
    // Both links are initialised, because block[58] marks link 2 as in use.
    ASSERT_TRUE(WaitUntil([&] { return calls.size() == 2; }));
    EXPECT_THAT(calls, ElementsAre("LinkInitialize 1", "LinkInitialize 2"));

    const LinkSettings& s1 = core->Settings(1);
    EXPECT_EQ(s1, (LinkSettings{14, 3, 7, 11, 2, 1, 1, 10000, 50}));
    const LinkSettings& s2 = core->Settings(2);
    EXPECT_EQ(s2, (LinkSettings{0, 1, 9, 4, 1, 2, 1, 0, 0}));
    EXPECT_EQ(core->Config().idMode, 1);
    EXPECT_EQ(core->Config().exStaId, 2);
    EXPECT_EQ(core->Config().exRUnit, 100);
    EXPECT_EQ(core->Config().block, block);
    EXPECT_THAT(log, Contains(QString("IDMode:Extend")));
    EXPECT_THAT(log, Contains(QString("      >ExSta_ID = 2")));
    EXPECT_THAT(log, Contains(QString("      >ExR_Unit = 100")));

    // With a second runtime connected, message 21 changes nothing.
    auto b = Listed();
    calls.clear();
    block[10] = 1;
    b->Send(wire::BuildLinkConfig(block));
    a->Send(wire::BuildPageNotice(5));
    ASSERT_TRUE(WaitUntil([&] { return log.contains("Page:5"); }));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(core->Settings(1).protocol, 14);
}

TEST_F(ClientServiceTest, ReadSchemeFillsThePollListsAndStartsTheSchemes)
{
    auto a = Listed();
    // The third and fourth entries are dropped with a "dropped" line each: one names area 9, and
    // the other would pass 65100, the end of word area 0.
    const std::vector<wire::ReadSchemeEntry> link1{{0, 0, 100, 10}, {1, 3, 5, 20}, {0, 9, 0, 1}, {0, 0, 65100, 2}};
    const std::vector<wire::ReadSchemeEntry> link2{{0, 2, 7, 5}};
    a->Send(wire::BuildReadScheme(link1, link2));
    ASSERT_TRUE(WaitUntil([&] { return !calls.empty(); }));
    EXPECT_THAT(calls, ElementsAre("CommunicationsScheme 1"));
    EXPECT_THAT(core->PollList(1), ElementsAre(PollEntry{0, 0, 100, 10}, PollEntry{1, 3, 5, 20}));
    EXPECT_THAT(core->PollList(2), ElementsAre(PollEntry{0, 2, 7, 5}));
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const QString& l) { return l.contains("dropped"); }), 2);

    // Once link 2 is in use, its scheme starts too.
    auto block = Block();
    block[58] = 0x02;
    // With this block accepted, a read scheme starts both links, and an empty list for link 2
    // clears its poll list.
    core->AcceptLinkConfig(block);
    calls.clear();
    a->Send(wire::BuildReadScheme(link1, {}));
    ASSERT_TRUE(WaitUntil([&] { return calls.size() == 2; }));
    EXPECT_THAT(calls, ElementsAre("CommunicationsScheme 1", "CommunicationsScheme 2"));
    EXPECT_TRUE(core->PollList(2).empty());
}

TEST_F(ClientServiceTest, ExtendSettingsFillTheFastPollTableClampedToFiftyRows)
{
    auto a = Listed();
    // Byte 14 asks for 60 rows, which is clamped to 50. Each row is 6 bytes starting at 16 + 6 * i
    // (station, count, source and destination as low byte then high byte), so 16 + 6 * 50 = 316
    // fills the body exactly.
    std::array<std::uint8_t, 316> body{};
    body[14] = 60;
    auto row = [&](int i, int station, int count, int source, int destination) {
        std::uint8_t* r = &body[16 + 6 * i];
        r[0] = std::uint8_t(station);
        r[1] = std::uint8_t(count);
        r[2] = std::uint8_t(source);
        r[3] = std::uint8_t(source >> 8);
        r[4] = std::uint8_t(destination);
        r[5] = std::uint8_t(destination >> 8);
    };
    row(0, 1, 10, 0x1234, 500);
    row(49, 2, 5, 7, 65100); // would pass the end of word area 0
    a->Send(wire::BuildExtendSettings(body));
    ASSERT_TRUE(WaitUntil([&] { return core->FastPolls().count != 0; }));
    EXPECT_EQ(core->FastPolls().count, 50);
    EXPECT_EQ(core->FastPolls().entries[0], (FastPollEntry{1, 10, 0x1234, 500}));
    // Row 49 would write 5 words from 65100 past the area end, so its count becomes 0.
    EXPECT_EQ(core->FastPolls().entries[49].count, 0);
}

TEST_F(ClientServiceTest, NoticesAreLoggedAndInformationIdsCommandTheInstruments)
{
    auto a = Listed();
    std::vector<std::string> meters;
    core->SetInstruments(std::make_unique<FakeInstruments>(meters));
    // Information IDs -6, -5 and -4 on page 3 give the three meter calls in order, with
    // "StartChannels 1" after this word is set. ID 12 on page 4 is only logged.
    core->RegisterImage().set(1, 6680, 1);
    a->Send(wire::BuildPageNotice(3));
    a->Send(wire::BuildInformationId(3, -6));
    a->Send(wire::BuildInformationId(3, -5));
    a->Send(wire::BuildInformationId(3, -4));
    a->Send(wire::BuildInformationId(4, 12));
    // The first value is the page times 256 plus the pulse number, so 2 * 256 + 5 is logged as
    // page 2, pulse 5.
    a->Send(wire::BuildTimePulse(2 * 256 + 5, 13, 45));
    const std::string text = "a\nb\x01\xe4\xb8\xad";
    // The 7 bytes are 'a', a line end, 'b', 0x01 and a three-byte UTF-8 character: control bytes
    // are logged escaped and the character decoded, as the expected line shows.
    a->Send(wire::BuildMemoText(9, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    // The closing "}" of the memo is the last line expected, so waiting for it covers all the
    // other lines.
    ASSERT_TRUE(WaitUntil([&] { return log.contains("}"); }));
    EXPECT_THAT(meters, ElementsAre("StartChannels 1", "CloseChannels", "ClearMeterStatistics"));
    EXPECT_THAT(log, Contains(QString("Page:3")));
    EXPECT_THAT(log, Contains(QString("Page:3 Information ID:-6")));
    EXPECT_THAT(log, Contains(QString("Page:4 Information ID:12")));
    EXPECT_THAT(log, Contains(QString("时间脉冲:2页 第5个=13:45")));
    const int memo = int(log.indexOf("MemoID:9Length:7 ={"));
    ASSERT_GE(memo, 0);
    EXPECT_EQ(log[memo + 1], QString("a\\nb\\x01中"));
    EXPECT_EQ(log[memo + 2], QString("}"));
}

TEST_F(ClientServiceTest, ReloadListsEachRegisterDataFileOnce)
{
    auto a = Listed();
    // Information ID -3 on page 1 reloads the register data files: the Link2.Dat load line appears
    // a second time, but the download list stays at three entries.
    a->Send(wire::BuildInformationId(1, -3));
    ASSERT_TRUE(WaitUntil([&] { return log.count("Load: < " + loc.Path("program") + "/Link2.Dat > Succeed") == 2; }));
    EXPECT_EQ(core->DownloadList().size(), 3);
    ScriptedClient b(Port());
    EXPECT_EQ(b.Transfer().size(), 3u);
}

// When the last listed client leaves, the open link and the meter channels are closed and a
// one-second single-shot timer is started. Calling its handler directly emits terminateRequested
// and saves the aux port settings to the registry.
TEST_F(ClientServiceTest, TheLastClientLeavingClosesTheLinksAndEndsMeridanASecondLater)
{
    std::vector<std::string> meters;
    core->SetInstruments(std::make_unique<FakeInstruments>(meters));
    ScriptedClient silent(Port());
    auto a = Listed();
    auto block = Block();
    block[2] = 12;
    core->AcceptLinkConfig(block);
    core->SetLinkOpen(1, true);
    calls.clear();

    // A connection that never asked for the files holds nothing and frees nothing.
    silent.socket.disconnectFromHost();
    WaitUntil([] { return false; }, 100);
    EXPECT_FALSE(core->Service().DelayTerminate().isActive());

    a->socket.disconnectFromHost();
    ASSERT_TRUE(WaitUntil([&] { return core->Service().ClientList().empty(); }));
    EXPECT_THAT(calls, ElementsAre("ComLinkClose 1"));
    EXPECT_THAT(meters, Contains("CloseChannels"));
    EXPECT_FALSE(core->LinkOpen(1));
    QTimer& timer = core->Service().DelayTerminate();
    EXPECT_TRUE(timer.isActive());
    EXPECT_TRUE(timer.isSingleShot());
    EXPECT_EQ(timer.interval(), 1000);

    // A client arriving within the second does not stop it.
    auto late = Listed();
    EXPECT_TRUE(timer.isActive());

    core->SetAuxSettings(2, AuxPortSettings{6, 7});
    QSignalSpy terminate(core.get(), &MeridanCore::terminateRequested);
    core->Service().DelayTerminateTimer();
    EXPECT_EQ(terminate.count(), 1);
    EXPECT_EQ(platform::OpnvxrKey().readInt("A2_COM"), 6);
    EXPECT_EQ(platform::OpnvxrKey().readInt("A2_Baud"), 7);
}

TEST_F(ClientServiceTest, PushesLongerThan255WordsAreSplit)
{
    auto a = Listed();
    for (int i = 0; i < 600; ++i)
        core->RegisterImage().set(5, 1000 + i, std::uint16_t(i));
    // The 600 words go out as 255 + 255 + 90. Each word holds its offset from 1000, so a block's
    // first word shows where it starts.
    core->Service().PushWords(5, 1000, 600);
    const std::vector<std::pair<int, int>> expected{{1000, 255}, {1255, 255}, {1510, 90}};
    for (const auto& [address, count] : expected) {
        const auto block = a->NextAs<wire::WordBlock>();
        EXPECT_EQ(block.address, address);
        ASSERT_EQ(int(block.words.size()), count);
        EXPECT_EQ(block.words.front(), address - 1000);
    }
}

// A scheduler hands a block over once, as it was read; the client service sends it in messages of at most 255
// values, clipped to the area, each message starting where the one before ended.
TEST_F(ClientServiceTest, ABlockHandedToTheCoreReachesTheClientsInMessagesOf255)
{
    // One case per block handed to the core: each message expected from it, as its start address
    // and number of values.
    struct Case {
        bool bits;
        int area, start, count;
        std::vector<std::pair<int, int>> messages; // start, values
    };
    const Case cases[] = {
        {false, 3, 0, 300, {{0, 255}, {255, 45}}},
        {false, 8, 100, 510, {{100, 255}, {355, 255}}},
        {false, 0, 65000, 300, {{65000, 101}}}, // the area ends at 65,100
        {false, 2, 7, 0, {}},
        {false, 2, 65101, 1, {}},
        {true, 9, 0, 256, {{0, 255}, {255, 1}}},
        {true, 4, 9900, 300, {{9900, 101}}}, // the area ends at 10,000
    };
    auto a = Listed();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.bits ? "bits " : "words ") << c.area << " " << c.start << " " << c.count);
        // Each value tells its address, so a message that starts in the wrong place shows.
        for (const auto& [start, n] : c.messages) {
            for (int i = 0; i < n; ++i) {
                core->RegisterImage().set(c.area, start + i, std::uint16_t(start + i));
                // Only the first and last bit of each message are set. A message shifted by one
                // position would fail the bit(1) check.
                core->RelayImage().set(c.area, start + i, i == 0 || i == n - 1);
            }
        }
        if (c.bits)
            core->Single_B_Register(c.area, c.start, c.count);
        else
            core->Single_W_Register(c.area, c.start, c.count);
        for (const auto& [start, n] : c.messages) {
            if (c.bits) {
                const auto block = a->NextAs<wire::BitBlock>();
                EXPECT_EQ(block.area, c.area);
                EXPECT_EQ(block.address, start);
                ASSERT_EQ(int(block.words.size()), n);
                EXPECT_TRUE(block.bit(0) && block.bit(std::size_t(n - 1)));
                if (n > 2) {
                    EXPECT_FALSE(block.bit(1));
                }
            } else {
                const auto block = a->NextAs<wire::WordBlock>();
                EXPECT_EQ(block.area, c.area);
                EXPECT_EQ(block.address, start);
                ASSERT_EQ(int(block.words.size()), n);
                EXPECT_EQ(block.words.front(), start);
                EXPECT_EQ(block.words.back(), start + n - 1);
            }
        }
        // Nothing more came of the block: the next message is a marker pushed after it.
        core->RegisterImage().set(15, 1, 0xBEEF);
        core->Single_W_Register(15, 1, 1);
        const auto marker = a->NextAs<wire::WordBlock>();
        EXPECT_EQ(marker.area, 15);
        EXPECT_EQ(marker.words, std::vector<std::uint16_t>{0xBEEF});
    }
}

TEST_F(ClientServiceTest, PortErrorGoesToEveryListedClient)
{
    auto a = Listed();
    auto b = Listed();
    core->SendPortError(3);
    EXPECT_EQ(a->NextAs<wire::PortError>().port, 3);
    EXPECT_EQ(b->NextAs<wire::PortError>().port, 3);
}

TEST_F(ClientServiceTest, AClientThatStopsReadingIsDisconnectedInsteadOfBufferedWithoutBound)
{
    auto reader = Listed();
    auto stalled = Listed();
    // The small read buffer stops Qt reading for the stalled socket, so its data piles up on the
    // server side.
    stalled->socket.setReadBufferSize(4096);
    QTcpSocket* toReader = core->Service().ClientList()[0].peer->Socket();
    for (int i = 0; i < 255; ++i)
        core->RegisterImage().set(0, i, std::uint16_t(i));
    // A push of 255 words is counted as about 520 bytes on the wire, so this number of pushes is
    // about four times kMaxClientBacklog. The loop stops early once a client has been dropped.
    const int pushes = int(4 * kMaxClientBacklog / 520);
    for (int i = 0; i < pushes && core->Service().ClientList().size() == 2; ++i) {
        core->Single_W_Register(0, 0, 255);
        // Every 64 pushes, the reader drains its socket until the server has less than 64 KiB
        // waiting for it, so only the stalled client falls behind.
        if (i % 64 == 0) {
            // The reader keeps up; only the stalled client falls behind.
            WaitUntil([&] {
                reader->Pump();
                while (reader->decoder.Next()) {
                }
                return toReader->bytesToWrite() < 64 * 1024;
            });
        }
    }
    ASSERT_TRUE(WaitUntil([&] { return core->Service().ClientList().size() == 1; }));
    EXPECT_EQ(core->Service().ClientList()[0].name, "Client-0");
    EXPECT_THAT(log, Contains(QString("< Client Client-1 does not read: disconnected >")));
}

TEST_F(ClientServiceTest, AConnectionThatNeverAskedForTheFilesCanNeitherWriteNorSetUpALink)
{
    // With one runtime listed, message 21 from that runtime would set up the links.
    auto runtime = Listed();
    ScriptedClient stranger(Port());
    auto block = Block();
    block[10] = 14;
    block[126] = 3;
    // Every message from the unlisted connection is dropped, and the dropping is logged only once.
    stranger.Send(wire::BuildWordBlock(0, 100, std::vector<std::uint16_t>{7}));
    stranger.Send(wire::BuildBitBlock(0, 5, std::vector<std::uint16_t>{1}));
    stranger.Send(wire::BuildLinkConfig(block));
    const std::vector<wire::ReadSchemeEntry> scheme{{0, 0, 1, 1}};
    stranger.Send(wire::BuildReadScheme(scheme, {}));
    stranger.Send(wire::BuildInformationId(1, -3));
    stranger.Send(wire::BuildPageNotice(8));
    ASSERT_TRUE(WaitUntil([&] { return !log.filter("has not asked for the files").isEmpty(); }));
    WaitUntil([] { return false; }, 200);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(core->RegisterImage().get(0, 100), 0);
    EXPECT_EQ(core->Settings(1).protocol, 0);
    EXPECT_FALSE(log.contains("Page:8"));
    EXPECT_EQ(log.filter("has not asked for the files: its messages are dropped").size(), 1) << "logged once";
    EXPECT_EQ(core->Service().ClientList().size(), 1u);

    // Once it has asked for the files it is a client like any other; message 21 still needs a lone runtime.
    EXPECT_EQ(stranger.Transfer().size(), 3u);
    stranger.Send(wire::BuildWordBlock(0, 100, std::vector<std::uint16_t>{7}));
    stranger.Send(wire::BuildLinkConfig(block));
    ASSERT_TRUE(WaitUntil([&] { return !calls.empty(); }));
    WaitUntil([] { return false; }, 100);
    EXPECT_THAT(calls, ElementsAre("SenderWRegister 0 1 100"));
    runtime->socket.disconnectFromHost();
    ASSERT_TRUE(WaitUntil([&] { return core->Service().ClientList().size() == 1; }));
    calls.clear();
    stranger.Send(wire::BuildLinkConfig(block));
    ASSERT_TRUE(WaitUntil([&] { return !calls.empty(); }));
    EXPECT_EQ(core->Settings(1).protocol, 14);
}

TEST_F(ClientServiceTest, RequestsRepeatedWhileTheFilesGoOutAreIgnored)
{
    auto first = Listed(); // a later client's request rewrites the register data files
    log.clear();
    ScriptedClient flooder(Port());
    QByteArray flood;
    for (int i = 0; i < 20000; ++i)
        flood += Q(wire::BuildTransferRequest());
    flooder.Send(flood);
    EXPECT_EQ(flooder.NextAs<wire::FileHeader>().line, "5000|Scenbox.qz6");
    // The other runtime is served meanwhile.
    core->RegisterImage().set(0, 0, 42);
    core->Single_W_Register(0, 0, 1);
    EXPECT_EQ(first->NextAs<wire::WordBlock>().words, std::vector<std::uint16_t>{42});
    EXPECT_TRUE(flooder.Silent(300)) << "a repeated request restarted the transfer";
    EXPECT_EQ(log.filter("Link1.Dat > Succeed").size(), 1);

    // The running transfer goes on where it was.
    flooder.decoder.ExpectRaw(4000);
    flooder.Send(wire::BuildChunkRequest(4000));
    EXPECT_EQ(Q(flooder.NextAs<wire::FileChunk>().data), archive.left(4000));
}

// Floods of messages that each make Meridan log, from one client: page notices, memo texts, and whole transfers
// while no listed file can be read (each one's "cannot be sent" lines; the files go out empty). What the client
// gets into the log is its share of a second; the rest is counted in one line a second that names it.
TEST_F(ClientServiceTest, WhatAClientMakesMeridanLogStaysWithinItsShare)
{
    // A transfer request and the empty chunk of each listed file: the whole transfer, as a client runs it.
    QByteArray transfer = Q(wire::BuildTransferRequest());
    for (qsizetype i = 0; i < core->DownloadList().size(); ++i)
        transfer += Q(wire::BuildChunkRequest(0));
    const struct {
        const char* what;
        QByteArray message;
        bool unreadable; // every listed file is a folder meanwhile
    } floods[] = {
        {"page notices", Q(wire::BuildPageNotice(3)), false},
        {"memo texts", Q(wire::BuildMemoText(1, wire::Bytes(100, 'm'))), false},
        {"transfers while no listed file can be read", transfer, true},
    };
    for (const auto& f : floods) {
        SCOPED_TRACE(f.what);
        if (f.unreadable) {
            for (const QString& file : core->DownloadList()) {
                // Each listed file is replaced by a folder of the same name, so every transfer
                // logs "cannot be sent" lines and sends the files empty.
                ASSERT_TRUE(QFile::remove(file) && QDir().mkdir(file)) << file.toStdString();
            }
        }
        ScriptedClient flooder(Port());
        log.clear();
        // The first request makes the flooder a client; its transfer goes on while the flood is logged.
        flooder.Send((f.unreadable ? QByteArray() : Q(wire::BuildTransferRequest())) + f.message.repeated(20000));
        ASSERT_TRUE(
            WaitUntil([&] { return !log.filter("not shown").isEmpty(); }, 5000 * fixtures::kBuildSlowdown));
        QElapsedTimer clock;
        clock.start();
        WaitUntil([] { return false; }, 1200);
        const QStringList summaries = log.filter("not shown");
        const qsizetype lines = log.size() - summaries.size();
        EXPECT_GT(lines, 0);
        // The lines logged are bounded by the seconds that passed plus two, times the share. After
        // about 1.2 s that makes 3 * kConnectionLogShare.lines.
        EXPECT_LE(lines, (clock.elapsed() / 1000 + 2) * platform::kConnectionLogShare.lines);
        EXPECT_THAT(summaries.first().toStdString(),
                    HasSubstr(QString("of them from 127.0.0.1:%1 >").arg(flooder.socket.localPort()).toStdString()));
        if (f.unreadable) {
            EXPECT_GT(log.filter("cannot be sent").size(), 3);
        }
    }
}

TEST_F(ClientServiceTest, FilesGoOutAsTheyWereWhenAnnouncedEvenWhenReplacedMeanwhile)
{
    ScriptedClient a(Port());
    a.Send(wire::BuildTransferRequest());
    EXPECT_EQ(a.NextAs<wire::FileHeader>().line, "5000|Scenbox.qz6");
    // The designer writes a new archive by rename while the old one is still going out.
    const QString path = loc.Path("drive_c") + "/Scenbox.qz6";
    loc.WriteFile(path + ".new", Pattern(100, 1));
    ASSERT_TRUE(QFile::remove(path) && QFile::rename(path + ".new", path));
    a.decoder.ExpectRaw(5000);
    a.Send(wire::BuildChunkRequest(5000));
    // The client still gets the 5000 bytes that were announced, not the 100-byte file that
    // replaced them.
    EXPECT_EQ(Q(a.NextAs<wire::FileChunk>().data), archive);
}

TEST_F(ClientServiceTest, AConnectionThatAsksForNothingIsClosedAfterAWhile)
{
    // The wait for a transfer request is shortened to 200 ms. The listed runtime stays connected
    // past that time.
    core->Service().SetTransferRequestWait(200);
    auto runtime = Listed();
    ScriptedClient idle(Port());
    ASSERT_TRUE(WaitUntil([&] { return idle.socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(log.filter("asked for no files within 200 ms: disconnected").size(), 1);
    EXPECT_EQ(core->Service().ConnectionCount(), 1);
    WaitUntil([] { return false; }, 300);
    EXPECT_EQ(runtime->socket.state(), QAbstractSocket::ConnectedState) << "a runtime that asked stays";
}

TEST_F(ClientServiceTest, ConnectionsBeyondTheCapAreRefusedUntilAPlaceIsFree)
{
    // The cap is read from the registry by ReadRegistry. At the cap, each new connection is
    // closed, and "cap reached" is logged once until a place is free again.
    ASSERT_TRUE(platform::OpnvxrKey().writeInt(kConnectionCapValue, 2));
    core->ReadRegistry();
    ASSERT_EQ(core->ConnectionCap(), 2);
    auto runtime = Listed();
    ScriptedClient second(Port());
    ASSERT_TRUE(WaitUntil([&] { return core->Service().ConnectionCount() == 2; }));
    for (int i = 0; i < 3; ++i) {
        ScriptedClient refused(Port());
        EXPECT_TRUE(WaitUntil([&] { return refused.socket.state() == QAbstractSocket::UnconnectedState; }));
    }
    EXPECT_EQ(log.filter("Connection cap 2 reached").size(), 1) << "logged once while at the cap";
    EXPECT_EQ(core->Service().ConnectionCount(), 2);

    second.socket.disconnectFromHost();
    ASSERT_TRUE(WaitUntil([&] { return core->Service().ConnectionCount() == 1; }));
    ScriptedClient third(Port());
    EXPECT_EQ(third.Transfer().size(), 3u);

    // A value outside the range keeps the default.
    ASSERT_TRUE(platform::OpnvxrKey().writeInt(kConnectionCapValue, 0));
    core->ReadRegistry();
    EXPECT_EQ(core->ConnectionCap(), kDefaultConnectionCap);
}

} // namespace
