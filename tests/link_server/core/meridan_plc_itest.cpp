// Meridan end to end on its PLC side: the core with the real link schedulers and link library polls the
// controller simulator on a pseudo-terminal by a scripted runtime's read scheme, pushes the values, and writes
// the runtime's word and bit writes into the controller.
#include "link_server/core/meridan_core.h"
#include "link_server/core/client_service.h"
#include "link_server/core/com_link.h"
#include "tests/link_server/meridan_test_support.h"
#include "platform/core/registry.h"
#include "tools/kit/plc_simulator.h"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::meridan;
using namespace tarvo::meridan::testing;
using Table = tarvo::fixtures::PlcSimulator::Table;

namespace {

// Each test starts with the controller simulator running on a pseudo-terminal, COM1 mapped to it
// in the registry, a core that is created and shown, and one scripted client that the core's
// service already lists.
class MeridanPlcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        // The simulator is started first because its device path only exists afterwards, and COM1
        // below must point at it.
        ASSERT_TRUE(sim.Start(&error)) << error;
        loc.WriteFile(loc.Path("drive_c") + "/Scenbox.qz6", QByteArray(100, 'x'));
        loc.WriteAuxValues();
        // The core resolves COM port items through these SerialPorts values: item 0 opens COM1
        // here, while item 2 in the unsupported-protocol test opens COM3, which has no value and
        // falls back to /dev/ttyS2.
        platform::RegistryKey ports(platform::Hive::LocalMachine, "Software\\OPNVXr\\SerialPorts");
        ASSERT_TRUE(ports.create());
        ASSERT_TRUE(ports.writeString("COM1", QString::fromStdString(sim.DevicePath())));

        core = std::make_unique<MeridanCore>();
        // The log is connected before FormCreate and FormShow so the lines they emit are kept;
        // tests assert on its lines and print it on failure.
        QObject::connect(core.get(), &MeridanCore::linkLogLine, [this](const QString& l) { log << l; });
        core->FormCreate();
        ASSERT_TRUE(core->FormShow(0));
        client = std::make_unique<ScriptedClient>(core->Service().Port());
        client->Transfer();
        // Tests send only after the service lists exactly this one client.
        ASSERT_TRUE(WaitUntil([&] { return core->Service().ClientList().size() == 1; }));
    }

    // Message 21 for link 1: protocol, COM port item, station 100, 9600 8N1.
    void ConfigureLink1(int protocol, int comItem)
    {
        // Every byte not set below stays zero.
        std::array<std::uint8_t, wire::kLinkConfigBytes> block{};
        block[10] = std::uint8_t(protocol);
        block[126] = std::uint8_t(comItem);
        block[4] = 100;
        block[5] = 3; // "9600"
        block[8] = 2; // "8 b"
        // Sending does not wait for the link; callers wait on LinkOpen or read the PortError that
        // follows.
        client->Send(wire::BuildLinkConfig(block));
    }

    // Waits for a pushed word block of this area and address whose words satisfy the check.
    bool WaitForWords(int area, int address, const std::function<bool(const std::vector<std::uint16_t>&)>& check)
    {
        // Pushes that do not match, including other message types, are skipped; the wait ends
        // false on the first Next that times out after 3000 ms, or after 400 messages without a
        // match.
        for (int i = 0; i < 400; ++i) {
            auto message = client->Next(3000);
            if (!message)
                return false;
            if (auto* block = std::get_if<wire::WordBlock>(&*message))
                if (block->area == area && block->address == address && check(block->words))
                    return true;
        }
        return false;
    }

    TempLocations loc;
    fixtures::PlcSimulator sim{100};
    // Created in SetUp, after COM1 points at the simulator.
    std::unique_ptr<MeridanCore> core;
    std::unique_ptr<ScriptedClient> client;
    // Every line the core emits on linkLogLine, in order.
    QStringList log;
};

TEST_F(MeridanPlcTest, PollsTheReadSchemePushesTheValuesAndWritesTheClientsWrites)
{
    // Holding registers 100 to 104 hold 10 to 14, so each address of the merged read has a known
    // value, including 102, which no scheme entry names.
    for (int i = 0; i < 5; ++i)
        sim.Set(Table::HoldingRegisters, 100 + i, std::uint16_t(10 + i));
    sim.Set(Table::InputRegisters, 7, 777);
    sim.Set(Table::Coils, 5, 1);

    // Link 1 with protocol 14 on COM item 0, which the registry maps to the simulator.
    ConfigureLink1(14, 0);
    ASSERT_TRUE(WaitUntil([&] { return core->LinkOpen(1); })) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains("OpenPort (1) Succeed"));

    // Two neighbouring blocks become one request of area 0 from 100.
    const std::vector<wire::ReadSchemeEntry> scheme{{0, 0, 100, 2}, {0, 0, 103, 2}, {1, 0, 0, 8}, {0, 2, 7, 1}};
    client->Send(wire::BuildReadScheme(scheme, {}));

    bool bitsSeen = false, inputSeen = false;
    std::vector<std::uint16_t> words;
    // Pushes repeat with every poll, so each kind is judged by the latest block seen; the loop
    // stops once all three have matched or after 200 messages.
    for (int i = 0; i < 200 && (words.empty() || !bitsSeen || !inputSeen); ++i) {
        auto message = client->Next(3000);
        ASSERT_TRUE(message) << "no push arrived";
        if (auto* w = std::get_if<wire::WordBlock>(&*message)) {
            if (w->area == 0 && w->address == 100)
                words = w->words;
            if (w->area == 2 && w->address == 7)
                inputSeen = w->words == std::vector<std::uint16_t>{777};
        }
        // Coil 5 was set and coil 4 left clear, so both a set bit and a clear bit of the eight are
        // checked.
        if (auto* b = std::get_if<wire::BitBlock>(&*message))
            bitsSeen = b->area == 0 && b->address == 0 && b->words.size() == 8 && b->bit(5) && !b->bit(4);
    }
    // Five words, not four: address 102 comes along because the two entries were merged.
    EXPECT_EQ(words, (std::vector<std::uint16_t>{10, 11, 12, 13, 14}));
    EXPECT_TRUE(bitsSeen);
    EXPECT_TRUE(inputSeen);
    // The core also keeps the polled words in its own register image.
    EXPECT_EQ(core->RegisterImage().get(0, 104), 14);

    // A change in the controller reaches the runtime with the next polls.
    sim.Set(Table::HoldingRegisters, 101, 99);
    // w[1] is address 101.
    EXPECT_TRUE(WaitForWords(0, 100, [](const auto& w) { return w.size() == 5 && w[1] == 99; }));

    // The runtime's writes reach the controller.
    const std::uint16_t data[] = {5, 6};
    // Two words go to holding registers 200 and 201 and one bit to coil 9; the wait checks only
    // 201, the later of the two words.
    client->Send(wire::BuildWordBlock(0, 200, data));
    const std::uint16_t on[] = {1};
    client->Send(wire::BuildBitBlock(0, 9, on));
    EXPECT_TRUE(WaitUntil([&] {
        return sim.Get(Table::HoldingRegisters, 201) == 6 && sim.Get(Table::Coils, 9) == 1;
    }));
    EXPECT_TRUE(log.contains("ComLink1.Send Word.Addr:200 @Pos:1")) << log.join('\n').toStdString();
}

TEST_F(MeridanPlcTest, AProtocolThisSystemCannotDriveReportsThePortError)
{
    ConfigureLink1(9, 2);
    const auto error = client->NextAs<wire::PortError>();
    // COM item 2 is reported as port 3.
    EXPECT_EQ(error.port, 3);
    EXPECT_FALSE(core->LinkOpen(1));
    EXPECT_TRUE(log.contains("OpenPort (3) Fail : /dev/ttyS2")) << log.join('\n').toStdString();
    // Counted rather than searched, so an open attempt that logged the message a second time would
    // fail here.
    EXPECT_EQ(log.filter("\"Omron C Series\" is not supported on this system").size(), 1);
}

TEST_F(MeridanPlcTest, AControllerThatDiesIsReportedAndPickedUpAgainOnTheSamePath)
{
    // COM1 is a fixed path, as a device node is; the simulator behind it is replaced.
    const QString device = loc.Path("system") + "/ttyPLC";
    // COM1 names this link rather than the simulator, so relinking it later changes the device
    // behind COM1 without touching the registry.
    ASSERT_TRUE(QFile::link(QString::fromStdString(sim.DevicePath()), device));
    platform::RegistryKey ports(platform::Hive::LocalMachine, "Software\\OPNVXr\\SerialPorts");
    ASSERT_TRUE(ports.writeString("COM1", device));
    // The value 11 here and 22 on the second simulator show which controller a pushed value came
    // from.
    sim.Set(Table::HoldingRegisters, 100, 11);
    ConfigureLink1(14, 0);
    ASSERT_TRUE(WaitUntil([&] { return core->LinkOpen(1); })) << log.join('\n').toStdString();
    const std::vector<wire::ReadSchemeEntry> scheme{{0, 0, 100, 1}};
    client->Send(wire::BuildReadScheme(scheme, {}));
    ASSERT_TRUE(WaitForWords(0, 100, [](const auto& w) { return w.size() == 1 && w[0] == 11; }));

    sim.Stop();
    std::optional<wire::PortError> error;
    // Up to 400 messages, each waited for up to 3000 ms, are read until the first PortError.
    for (int i = 0; i < 400 && !error; ++i) {
        auto message = client->Next(3000);
        ASSERT_TRUE(message) << "no port error arrived";
        if (auto* e = std::get_if<wire::PortError>(&*message))
            error = *e;
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->port, 1);

    fixtures::PlcSimulator back{100};
    std::string why;
    ASSERT_TRUE(back.Start(&why)) << why;
    back.Set(Table::HoldingRegisters, 100, 22);
    // The old link is removed first, because QFile::link does not overwrite an existing file.
    ASSERT_TRUE(QFile::remove(device));
    ASSERT_TRUE(QFile::link(QString::fromStdString(back.DevicePath()), device));
    bool flowing = false;
    int portErrors = 0;
    // The wait allows four reopen intervals, giving the core several reopen attempts; its result
    // is not asserted, so the checks below can print the log.
    WaitUntil(
        [&] {
            client->Pump();
            while (auto message = client->decoder.Next()) {
                // Any PortError from here on counts, because the loss must be reported once even
                // while reopen attempts fail.
                portErrors += std::holds_alternative<wire::PortError>(*message);
                if (auto* w = std::get_if<wire::WordBlock>(&*message))
                    flowing = flowing || (w->area == 0 && w->address == 100 && w->words == std::vector<std::uint16_t>{22});
            }
            return flowing;
        },
        4 * TComLink::kReopenMs);
    EXPECT_TRUE(flowing) << log.join('\n').toStdString();
    EXPECT_EQ(portErrors, 0) << "the loss is reported once";
    EXPECT_EQ(log.filter("Port (1) lost").size(), 1);
    EXPECT_EQ(log.filter("ComLink1: Port error").size(), 1);
    // Two successful opens: the first one and the one after the new simulator was linked.
    EXPECT_EQ(log.filter("OpenPort (1) Succeed").size(), 2);
    EXPECT_TRUE(core->LinkOpen(1));
}

} // namespace
