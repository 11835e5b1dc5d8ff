// Meridan's instrument side end to end: the core with its six real channels on pseudo-terminals, each answered
// by an instrument simulator, and a scripted runtime that starts and stops the meters, sets one, and receives
// the pushed readings and settings of word area 1.
#include "link_server/core/client_service.h"
#include "link_server/instruments/meter_com_fun.h"
#include "link_server/core/meridan_core.h"
#include "platform/core/registry.h"
#include "tools/kit/instrument_simulator.h"
#include "tests/link_server/meridan_test_support.h"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::meridan;
using namespace tarvo::meridan::testing;
using tarvo::fixtures::InstrumentSimulator;
using Kind = InstrumentSimulator::Kind;

namespace {

// The LCR channel's query round as the simulator receives it, ending in the first two readings.
const std::vector<std::string> kLcrRound{
    "COMP:MODE?",     "COMP:TOL:BIN1?", "COMP:TOL:BIN2?",      "COMP:TOL:BIN3?", "COMP:SLIM?",
    "COMP:TOL:NOM?",  "FUNC:IMP?",      "FREQ?",               "VOLT:LEV?",      "FUNC:IMP:RANG:AUTO?",
    "FUNC:IMP:RANG?", "APER?",          "FETC?",               "FETC?"};
// The insulation meter's settings queries; the round sends some of them twice.
const std::vector<std::string> kInsulationSettings{"COMP:RES?", "COMP:RES?",  "VOLT?",  "VOLT?",
                                                   "FUNC:RANG:AUTO?", "FUNC:RANG?", "APER?", "STATe?"};

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Six instrument simulators sit behind COM3 to COM8, AUX4's as an insulation meter and the rest as
// LCR meters; the core is created and shown with one scripted client, and auxLogLine is collected.
class InstrumentChannelsITest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::RegistryKey ports(platform::Hive::LocalMachine, "Software\\OPNVXr\\SerialPorts");
        ASSERT_TRUE(ports.create());
        for (int i = 0; i < 6; ++i) {
            sims.push_back(std::make_unique<InstrumentSimulator>(i == 3 ? Kind::Insulation : Kind::Lcr));
            std::string error;
            ASSERT_TRUE(sims.back()->Start(&error)) << error;
            // AUX1..AUX6 use COM3..COM8.
            ASSERT_TRUE(ports.writeString(QStringLiteral("COM%1").arg(i + 3),
                                          QString::fromStdString(sims.back()->DevicePath())));
        }
        loc.WriteFile(loc.Path("drive_c") + "/Scenbox.qz6", QByteArray(100, 'x'));
        loc.WriteAuxValues();
        core = std::make_unique<MeridanCore>();
        QObject::connect(core.get(), &MeridanCore::auxLogLine, [this](const QString& l) { log << l; });
        core->FormCreate();
        ASSERT_TRUE(core->FormShow(0));
        client = std::make_unique<ScriptedClient>(core->Service().Port());
        client->Transfer();
        ASSERT_TRUE(WaitUntil([&] { return core->Service().ClientList().size() == 1; }));
    }

    void TearDown() override
    {
        // Client and core are destroyed before the simulators stop, so the core's channels are
        // closed before the simulators' ends go away.
        client.reset();
        core.reset();
        for (auto& sim : sims)
            sim->Stop();
    }

    // A client write of a text into word area 1.
    void WriteText(int address, const std::string& text)
    {
        // Bytes go low first, and (size + 2) / 2 words leave at least one zero byte after the
        // text: "1.0" becomes two words, with '1' and '.' in the first and '0' plus a zero high
        // byte in the second.
        std::vector<std::uint16_t> words((text.size() + 2) / 2, 0);
        for (std::size_t i = 0; i < text.size(); ++i)
            words[i / 2] |= std::uint16_t(std::uint8_t(text[i]) << (i % 2 ? 8 : 0));
        client->Send(wire::BuildWordBlock(1, std::uint16_t(address), words));
    }

    // Takes every pushed block of word area 1 that has arrived into the client's copy.
    void TakePushes()
    {
        // Only word blocks of area 1 are copied, each word to its own address; every other message
        // is read and dropped.
        client->Pump();
        while (auto message = client->decoder.Next())
            if (const auto* block = std::get_if<wire::WordBlock>(&*message); block && block->area == 1)
                for (std::size_t i = 0; i < block->words.size(); ++i)
                    pushed.set(1, block->address + int(i), block->words[i]);
    }
    std::string PushedText(int address, int n) const
    {
        return meridan::instruments::GetRegisterText(pushed, address, n);
    }
    // Takes pushes on each check so the client copy keeps up, until the simulator of AUX aux,
    // counted from 1, has received at least count lines.
    bool WaitForLines(int aux, std::size_t count, int timeoutMs = 15000)
    {
        return WaitUntil(
            [&] {
                TakePushes();
                return sims[std::size_t(aux - 1)]->ReceivedCount() >= long(count);
            },
            timeoutMs);
    }
    // The first n lines the simulator received, or all of them when fewer arrived.
    std::vector<std::string> First(int aux, std::size_t n) const
    {
        auto lines = sims[std::size_t(aux - 1)]->Received();
        lines.resize(std::min(lines.size(), n));
        return lines;
    }

    TempLocations loc;
    std::vector<std::unique_ptr<InstrumentSimulator>> sims;
    std::unique_ptr<MeridanCore> core;
    std::unique_ptr<ScriptedClient> client;
    // The client's copy of word area 1, built only from pushes.
    WordImage pushed;
    QStringList log;
};

TEST_F(InstrumentChannelsITest, TheRuntimeStartsSetsReadsAndStopsTheSixMeters)
{
    client->Send(wire::BuildWordBlock(1, 6680, std::vector<std::uint16_t>{1})); // AUX5 and AUX6 start too
    // AUX1's block starts at 0 and AUX4's at 3000, so these texts become "VOLT 1.0" and "VOLT 250"
    // in their initial settings.
    WriteText(120, "1.0");
    WriteText(3120, "250");
    // Starts the meters; the same message with -5 stops them at the end.
    client->Send(wire::BuildInformationId(0, -6));

    // The initial settings, one full round, then readings only.
    const std::vector<std::string> aux1Settings{"COMP:TOL:BIN1 ,", "COMP:TOL:BIN2 ,",    "COMP:TOL:BIN3 ,",
                                                "COMParator:SLIM 0,", "COMP:TOL:NOM ",  "FUNC:IMP ",
                                                "FREQ ",           "VOLT 1.0",           "COMP:TOL:NOM ",
                                                "COMP:TOL:NOM "};
    // AUX1 sends ten initial settings, then the full query round, then readings only.
    const auto aux1 = Concat({aux1Settings, kLcrRound, std::vector<std::string>(4, "FETC?")});
    ASSERT_TRUE(WaitForLines(1, aux1.size())) << sims[0]->ReceivedCount();
    EXPECT_EQ(First(1, aux1.size()), aux1);

    // AUX2 has nothing written at 1120, so its voltage setting goes out as a bare "VOLT ".
    const std::vector<std::string> aux2Settings{"COMP:TOL:NOM ", "COMParator:SLIM 0,", "COMP:TOL:NOM ", "FUNC:IMP ",
                                                "FREQ ",         "VOLT ",              "COMP:TOL:NOM "};
    const auto aux2 = Concat({aux2Settings, kLcrRound, std::vector<std::string>(2, "FETC?")});
    ASSERT_TRUE(WaitForLines(2, aux2.size()));
    EXPECT_EQ(First(2, aux2.size()), aux2);

    // AUX5 and AUX6 get no initial settings, only the page command before the round.
    const auto aux5 = Concat({{"DISP:PAGE MEAS"}, kLcrRound, std::vector<std::string>(2, "FETC?")});
    ASSERT_TRUE(WaitForLines(5, aux5.size()));
    EXPECT_EQ(First(5, aux5.size()), aux5);
    ASSERT_TRUE(WaitForLines(6, aux5.size()));
    EXPECT_EQ(First(6, aux5.size()), aux5);

    // AUX4 sends its initial settings with "VOLT 250", its settings queries and one reading, then
    // the setup commands and the settings queries again before going to readings only.
    const auto aux4 = Concat({{"ERR:SHAK on", "COMP:RES ", "VOLT 250"}, kInsulationSettings, {"FETC?"},
                              {"ERR:TIP on", "STAT:CHAR", "ERR:SHAK on", "COMP:BEEP:SET on"}, kInsulationSettings,
                              std::vector<std::string>(3, "FETC?")});
    ASSERT_TRUE(WaitForLines(4, aux4.size()));
    EXPECT_EQ(First(4, aux4.size()), aux4);

    // The settings and readings reach the runtime.
    EXPECT_TRUE(WaitUntil(
        [&] {
            TakePushes();
            // Word 110 is AUX1's frequency text and 160 its reading; 3160 is AUX4's reading.
            return PushedText(110, 6) == "1KHz" && PushedText(160, 10) == "4.70000nF" &&
                   PushedText(3160, 10) == "1.250G" && PushedText(7160, 10) == "4.70000nF";
        },
        5000))
        << PushedText(110, 6) << " " << PushedText(160, 10) << " " << PushedText(3160, 10);
    // Answers from the other meters' rounds: 1090 holds AUX2's nominal value and 2120 AUX3's
    // voltage.
    EXPECT_EQ(PushedText(1090, 10), "4.70000n");
    EXPECT_EQ(PushedText(2120, 6), "1.000V");
    // Word 355 is one that the first AUX1 reading sets in the channel tests.
    EXPECT_GT(pushed.get(1, 355), 0);
    EXPECT_TRUE(log.contains("AUX1.OpenPort (3) Succeed"));

    // A value written to the insulation meter's voltage setting reaches it.
    WriteText(3120, "1.5");
    EXPECT_TRUE(WaitUntil(
        [&] {
            TakePushes();
            const auto lines = sims[3]->Received();
            return std::find(lines.begin(), lines.end(), "VOLT 1.5") != lines.end();
        },
        5000));

    // Stopping ends the traffic on every line.
    client->Send(wire::BuildInformationId(0, -5));
    // No channel may stay open after the stop.
    ASSERT_TRUE(WaitUntil([&] {
        for (int channel = 1; channel <= 6; ++channel)
            if (core->Instruments().ChannelOpen(channel))
                return false;
        return true;
    }));
    // A predicate that never holds makes WaitUntil a plain wait: 100 ms for a reply already in
    // flight, then 400 ms in which no line may arrive.
    WaitUntil([] { return false; }, 100); // a reply already on its way
    std::vector<long> counts;
    for (const auto& sim : sims)
        counts.push_back(sim->ReceivedCount());
    WaitUntil([] { return false; }, 400);
    for (std::size_t i = 0; i < sims.size(); ++i)
        EXPECT_EQ(sims[i]->ReceivedCount(), counts[i]) << "AUX" << i + 1;
}

TEST_F(InstrumentChannelsITest, ASilentMeterIsAskedAgainAfterItsPatience)
{
    // sims[1] is AUX2, which receives lines but never answers.
    sims[1]->SetSilent(true);
    client->Send(wire::BuildInformationId(0, -6));
    ASSERT_TRUE(WaitForLines(2, 3, 8000));
    const auto receptions = sims[1]->Receptions();
    // AUX2's first setting goes out without an answer, and the second follows only after the
    // patience runs out.
    EXPECT_EQ(receptions[0].line, "COMP:TOL:NOM ");
    EXPECT_EQ(receptions[1].line, "COMParator:SLIM 0,");
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(receptions[1].at - receptions[0].at);
    // 61 ticks of 25 ms: about 1.5 s, not sooner (the upper bound only guards against a hang).
    EXPECT_GE(gap.count(), 1400);
    EXPECT_LT(gap.count(), 5000);
    // AUX5 and AUX6 stay closed without word 6680 of area 1.
    EXPECT_FALSE(core->Instruments().ChannelOpen(5));
    EXPECT_EQ(sims[4]->ReceivedCount(), 0);
}

TEST_F(InstrumentChannelsITest, RepliesInPiecesOrLateAreTakenAndAWrongEchoIsNot)
{
    // AUX1's replies arrive in three pieces, AUX2's 200 ms late, and AUX3's with a wrong echo.
    sims[0]->SetSplit(3);
    sims[1]->SetDelayMs(200);
    sims[2]->SetWrongEcho(true);
    client->Send(wire::BuildInformationId(0, -6));
    // AUX1 and AUX2 come through their settings and round to the readings; AUX3 never gets past a position.
    ASSERT_TRUE(WaitForLines(1, 10 + kLcrRound.size() + 2));
    ASSERT_TRUE(WaitUntil(
        [&] {
            TakePushes();
            return PushedText(160, 10) == "4.70000nF" && PushedText(1160, 10) == "4.70000nF";
        },
        15000));
    // AUX3's block starts at 2000; with no echo accepted, neither its frequency text nor the word
    // matching AUX2's 1210 is ever written.
    EXPECT_EQ(PushedText(2110, 6), "");
    EXPECT_EQ(pushed.get(1, 2210), 0);
}

} // namespace
