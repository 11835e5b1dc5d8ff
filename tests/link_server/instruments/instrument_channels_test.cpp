// The six instrument channels on scripted serial lines, driven tick by tick: the query cycles and their
// switch-over to readings only, the patience of 60 ticks, replies in pieces and without their echo, queued
// settings in front of the cycle, and what each answer and reading writes into word area 1.
#include "instrument_test_support.h"
#include "link_server/instruments/aux_channels.h"
#include "link_server/instruments/insulation_meter_channel.h"
#include "link_server/instruments/lcr_meter_channel.h"
#include "tools/kit/instrument_simulator.h"
#include "tests/link_server/meridan_test_support.h"

#include <gtest/gtest.h>
#include <variant>

using namespace tarvo;
using namespace tarvo::meridan;
using namespace tarvo::meridan::instruments;
using namespace tarvo::meridan::instruments::testing;
using Kind = tarvo::fixtures::InstrumentSimulator::Kind;

namespace {

const std::vector<std::string> kLcrRound{
    "COMP:MODE?",          "COMP:TOL:BIN1?", "COMP:TOL:BIN2?", "COMP:TOL:BIN3?", "COMP:SLIM?",
    "COMP:TOL:NOM?",       "FUNC:IMP?",      "FREQ?",          "VOLT:LEV?",      "FUNC:IMP:RANG:AUTO?",
    "FUNC:IMP:RANG?",      "APER?",          "FETC?",          "FETC?"};

// Builds AuxChannels on a FakeHost with one scripted FakeLine per channel, and drives each channel
// by calling its timer handler directly, one call per tick.
class ChannelTest : public ::testing::Test {
protected:
    ChannelTest() { Reset(); }
    // A fresh host and six fresh channels.
    void Reset()
    {
        // The channels go first, before the lines and host they were built on are replaced.
        aux.reset();
        lines.clear();
        host = FakeHost{};
        // The same host serves both roles; each line the factory makes is also kept in lines so
        // tests can feed and read it.
        aux = std::make_unique<AuxChannels>(host, host, [this] {
            lines.push_back(std::make_shared<FakeLine>());
            return std::make_unique<InlineLine>(std::make_unique<FakeSerialBackend>(lines.back()));
        });
    }
    // Channel n uses the n-th line the factory made.
    FakeLine& Line(int channel) { return *lines[std::size_t(channel - 1)]; }
    TInstrumentChannel& Channel(int channel) { return aux->Channel(channel); }
    void Tick(int channel, int ticks = 1)
    {
        for (int i = 0; i < ticks; ++i)
            Channel(channel).Timer1Timer();
    }
    // Opens a channel by hand on a line that answers at once from the simulator's script.
    void OpenAnswering(int channel, const std::map<std::string, std::string>& changes = {})
    {
        // Answers come from the simulator's default script for the meter kind, insulation for AUX4
        // and LCR otherwise, with changes replacing single entries; ToggleChannel opens the
        // channel, and the assertion fails the test if it stays closed.
        FakeLine& line = Line(channel);
        line.autoReply = true;
        line.script = fixtures::InstrumentSimulator::DefaultScript(channel == 4 ? Kind::Insulation : Kind::Lcr);
        for (const auto& [command, answer] : changes)
            line.script[command] = answer;
        aux->ToggleChannel(channel);
        ASSERT_TRUE(Channel(channel).Open());
    }
    // Ticks until the line has seen `count` command lines (or gives up); the lines.
    const std::vector<std::string>& RunUntilLines(int channel, std::size_t count, int maxTicks = 2000)
    {
        // Stops after maxTicks even if fewer lines were seen, so callers check the result; the
        // returned reference stays valid until the next Reset.
        for (int i = 0; i < maxTicks && Line(channel).lines.size() < count; ++i)
            Tick(channel);
        return Line(channel).lines;
    }
    // AUX1 opened on a silent line, its page command answered by hand, "COMP:MODE?" in flight; word 8 holds 5.
    void AskForTheComparatorMode()
    {
        // Word 8 is preset to 5 so a taken comparator-mode answer shows as a change. The first
        // tick sends the page command; with its echo placed by hand, the next two ticks take the
        // echo and send "COMP:MODE?".
        aux->ToggleChannel(1);
        host.RegisterImage().set(1, 8, 5);
        Tick(1);
        Line(1).incoming = "DISP:PAGE MEAS\n";
        Tick(1, 2);
        ASSERT_EQ(Line(1).LastLine(), "COMP:MODE?");
    }
    static std::vector<std::string> Slice(const std::vector<std::string>& v, std::size_t from, std::size_t n)
    {
        // Clamps to the end of v, and gives an empty list when from is past it.
        if (from >= v.size())
            return {};
        return std::vector<std::string>(v.begin() + long(from), v.begin() + long(std::min(v.size(), from + n)));
    }

    tarvo::meridan::testing::TempLocations loc;
    FakeHost host;
    std::vector<std::shared_ptr<FakeLine>> lines;
    std::unique_ptr<AuxChannels> aux;
};

TEST_F(ChannelTest, AFreshLcrMeterRunsTheWholeRoundThenOnlyFetches)
{
    OpenAnswering(1);
    // COM3 has no registry value here, so its device is /dev/ttyS2.
    EXPECT_EQ(Line(1).device, "/dev/ttyS2"); // COM3
    EXPECT_EQ(host.log.value(0), "AUX1.OpenPort (3) Succeed");
    EXPECT_EQ(host.lamps[1], LampColour::Lime);
    Tick(1);
    EXPECT_EQ(Line(1).lines, std::vector<std::string>{"DISP:PAGE MEAS"});
    EXPECT_EQ(host.counters[1], "3");
    Tick(1);
    EXPECT_EQ(host.log.value(1), "AUX1.DISP:PAGE MEAS Succeed！");
    EXPECT_EQ(host.toggles[1], 1);

    // The page command, the round and six readings.
    const auto& sent = RunUntilLines(1, 1 + kLcrRound.size() + 6);
    EXPECT_EQ(Slice(sent, 1, kLcrRound.size()), kLcrRound);
    EXPECT_EQ(Slice(sent, 1 + kLcrRound.size(), 6), std::vector<std::string>(6, "FETC?"));
    // Every settings query got its answer, so the round is not repeated.
    EXPECT_EQ(Channel(1).ReplyMask(), TTH2817A::kAllSettingsAnswered);
    // One command every two ticks when the meter answers at once.
    const std::size_t before = Line(1).lines.size();
    Tick(1, 40);
    EXPECT_EQ(Line(1).lines.size() - before, 20u);
}

TEST_F(ChannelTest, AnUnansweredPositionBringsTheWholeRoundBackUntilItIsAnswered)
{
    OpenAnswering(2);
    Line(2).script.erase("FREQ?"); // the meter echoes "FREQ?" and never answers it
    // Without an answer the position times out and the round starts over at the page command.
    const auto& sent = RunUntilLines(2, 1 + kLcrRound.size() + 2, 4000);
    EXPECT_EQ(Slice(sent, 1, kLcrRound.size()), kLcrRound);
    EXPECT_EQ(Slice(sent, 1 + kLcrRound.size(), 2), (std::vector<std::string>{"DISP:PAGE MEAS", "COMP:MODE?"}));
    // Only bit 11 stays clear in the mask.
    EXPECT_EQ(Channel(2).ReplyMask(), TTH2817A::kAllSettingsAnswered & ~(1u << 11));

    // Once FREQ? is answered, the round completes and only readings follow; the answer lands in
    // AUX2's word 1110 as "120Hz".
    Line(2).script["FREQ?"] = "120";
    const std::size_t start = Line(2).lines.size();
    RunUntilLines(2, start + kLcrRound.size() + 3);
    EXPECT_EQ(Slice(Line(2).lines, start + kLcrRound.size() - 1, 4), std::vector<std::string>(4, "FETC?"));
    EXPECT_EQ(host.Text(1110, 6), "120Hz");
}

TEST_F(ChannelTest, TheInsulationMeterIsSetUpWithPausesAndThenOnlyFetches)
{
    OpenAnswering(4);
    Tick(4); // "ERR:TIP on"
    Tick(4); // its echo: the meter gets 100 ms before the next command
    Tick(4, TAT682::kSetupPauseTicks);
    // Still only the first command after the pause ticks; the next tick sends the second.
    EXPECT_EQ(Line(4).lines.size(), 1u);
    Tick(4);
    EXPECT_EQ(Line(4).LastLine(), "STAT:CHAR");

    const auto& sent = RunUntilLines(4, 16, 4000);
    EXPECT_EQ(sent, (std::vector<std::string>{"ERR:TIP on", "STAT:CHAR", "ERR:SHAK on", "COMP:BEEP:SET on",
                                              "COMP:RES?", "COMP:RES?", "VOLT?", "VOLT?", "FUNC:RANG:AUTO?",
                                              "FUNC:RANG?", "APER?", "STATe?", "FETC?", "FETC?", "FETC?",
                                              "FETC?"}));
    EXPECT_EQ(Channel(4).ReplyMask(), TAT682::kAllSettingsAnswered);
    // The round's answers and first reading fill AUX4's block from 3000; 3200 carries the reading
    // with the ohm sign appended.
    EXPECT_EQ(host.Text(3080, 8), "100.0M");
    EXPECT_EQ(host.Text(3120, 6), "500");
    EXPECT_EQ(host.Word(3009), 1);
    EXPECT_EQ(host.Text(3130, 6), "auto");
    EXPECT_EQ(host.Text(3140, 6), "MED");
    EXPECT_EQ(host.Text(3150, 10), "CHAR");
    EXPECT_EQ(host.Text(3160, 10), "1.250G");
    EXPECT_EQ(host.Text(3170, 10), "500.000");
    EXPECT_EQ(host.Text(3180, 10), "PASS");
    EXPECT_EQ(host.Text(3200, 10), "1.250G" + std::string(kOhmSign));
    EXPECT_EQ(host.Word(3210), 3);
    EXPECT_EQ(host.Word(3211), 3);
    EXPECT_EQ(host.Word(3601), 3); // bin 201
}

TEST_F(ChannelTest, TheSixtyFirstWaitingTickGivesUpAndTheNextTickSendsOn)
{
    aux->ToggleChannel(1);
    Tick(1);
    ASSERT_EQ(Line(1).lines.size(), 1u);
    // After kPatienceTicks ticks of waiting, the channel is still waiting.
    Tick(1, TInstrumentChannel::kPatienceTicks);
    EXPECT_FALSE(Channel(1).SendTurn());
    EXPECT_EQ(Line(1).lines.size(), 1u);
    Tick(1); // the 61st
    // The giving-up tick only frees the turn; nothing is sent in it.
    EXPECT_TRUE(Channel(1).SendTurn());
    EXPECT_EQ(Line(1).lines.size(), 1u);
    Tick(1);
    // The unanswered page command is left behind and the next position goes out, with nothing in
    // the reply mask.
    EXPECT_EQ(Line(1).LastLine(), "COMP:MODE?");
    EXPECT_EQ(Channel(1).ReplyMask(), 0);
}

TEST_F(ChannelTest, AReplyInPiecesIsJoinedUntilItHoldsTheAnswer)
{
    AskForTheComparatorMode();
    // "COMP:MO" and "DE?\n" join into the echo, and "PT" is an incomplete answer, so the channel
    // keeps waiting after each piece.
    for (const char* piece : {"COMP:MO", "DE?\n", "PT"}) {
        Line(1).incoming += piece;
        Tick(1);
        EXPECT_FALSE(Channel(1).SendTurn()) << piece; // the echo alone is no reply to a query
    }
    Line(1).incoming += "OL\n";
    Tick(1);
    EXPECT_TRUE(Channel(1).SendTurn());
    // "PTOL" writes 0 to word 8 over the preset 5, and that single word is pushed.
    EXPECT_EQ(host.Word(8), 0);
    EXPECT_EQ(host.pushes.back(), (PushRecord{1, 8, 1}));
}

TEST_F(ChannelTest, AReplyWithoutItsEchoIsNotTakenAndThePositionComesRoundAgain)
{
    AskForTheComparatorMode();
    // The echo does not match the command, so the answer after it is not taken.
    Line(1).incoming = "XOMP:MODE?\nPTOL\n";
    Tick(1, 5);
    EXPECT_FALSE(Channel(1).SendTurn());
    Line(1).incoming = "PTOL\n";
    // A bare answer without its echo is not taken either; with the 5 ticks above this makes 61
    // waiting ticks, and the position is given up with word 8 still 5.
    Tick(1, TInstrumentChannel::kPatienceTicks - 5 + 1);
    EXPECT_EQ(host.Word(8), 5);
    Tick(1);
    EXPECT_EQ(Line(1).LastLine(), "COMP:TOL:BIN1?");
    // The skipped position's bit 4 stays clear.
    EXPECT_EQ(Channel(1).ReplyMask() & (1u << 4), 0u);
}

TEST_F(ChannelTest, AQueuedSettingGoesFirstAndTheSettingsAreReadAgain)
{
    OpenAnswering(3);
    RunUntilLines(3, 1 + kLcrRound.size() + 2);
    ASSERT_EQ(Line(3).LastLine(), "FETC?");
    const std::vector<std::uint16_t> text{0x3231, 0x0030}; // "120"
    // Word 2110 sits in AUX3's block from 2000, at the same offset as AUX2's frequency text 1110,
    // and becomes "FREQ 120", sent ahead of the next round.
    aux->BuildMeterCommand(true, 1, 2110, text);
    const std::size_t start = Line(3).lines.size();
    RunUntilLines(3, start + 1 + kLcrRound.size());
    std::vector<std::string> expected{"FREQ 120"};
    expected.insert(expected.end(), kLcrRound.begin(), kLcrRound.end());
    EXPECT_EQ(Slice(Line(3).lines, start, expected.size()), expected);
    EXPECT_TRUE(host.log.contains("AUX3.FREQ 120 Succeed！"));
}

// One answer of a fresh round, and what it leaves in AUX2's block (base 1000).
TEST_F(ChannelTest, LcrAnswersFillTheirWords)
{
    struct Case {
        std::map<std::string, std::string> answers;
        int word;
        std::variant<std::string, int> expected; // a text of `n` characters, or a word
        int n = 0;
    };
    // Each case answers one or two queries differently and checks one word or text in AUX2's
    // block; with "ABS" as the comparator mode, BIN2's limits are written with a unit prefix, so
    // 4.9E-10 becomes "490.0p".
    const Case cases[] = {
        {{{"COMP:MODE?", "PTOL"}}, 1008, 0},
        {{{"COMP:MODE?", "ABS"}}, 1008, 1},
        {{{"COMP:TOL:BIN1?", "-1.00000,1.00000"}}, 1010, std::string("1.0000"), 8},
        {{{"COMP:TOL:BIN1?", "-1.00000,1.00000"}}, 1020, std::string("-1.000"), 8},
        {{{"COMP:MODE?", "ABS"}, {"COMP:TOL:BIN2?", "4.7E-10,4.9E-10"}}, 1030, std::string("490.0p"), 8},
        {{{"COMP:MODE?", "ABS"}, {"COMP:TOL:BIN2?", "4.7E-10,4.9E-10"}}, 1040, std::string("470.0p"), 8},
        {{{"COMP:TOL:BIN3?", "1,2"}}, 1050, std::string("2.0000"), 8},
        {{{"COMP:SLIM?", "0.5,1.5"}}, 1070, std::string("0.500000"), 8},
        {{{"COMP:SLIM?", "0.5,1.5"}}, 1080, std::string("1.500000"), 8},
        {{{"COMP:TOL:NOM?", "4.70000E-09"}}, 1090, std::string("4.70000n"), 10},
        {{{"FUNC:IMP?", "CPD"}}, 1100, std::string("CPD"), 6},
        {{{"FREQ?", "1000"}}, 1110, std::string("1KHz"), 6},
        {{{"FREQ?", "120"}}, 1110, std::string("120Hz"), 6},
        {{{"FREQ?", "100000"}}, 1110, std::string("100KHz"), 6},
        {{{"FREQ?", "1.2e3"}}, 1110, std::string("50Hz"), 6},
        {{{"VOLT:LEV?", "1.000"}}, 1120, std::string("1.000V"), 6},
        {{{"VOLT:LEV?", "0.3"}}, 1120, std::string("0.300V"), 6},
        {{{"VOLT:LEV?", "0.05"}}, 1120, std::string("50mV"), 6},
        {{{"VOLT:LEV?", "0.0125"}}, 1120, std::string("12.5mV"), 6},
        {{{"VOLT:LEV?", "20"}}, 1120, std::string(""), 6},
        {{{"FUNC:IMP:RANG:AUTO?", "1"}}, 1009, 1},
        {{{"FUNC:IMP:RANG:AUTO?", "1"}, {"FUNC:IMP:RANG?", "30"}}, 1130, std::string("AUTO"), 4},
        {{{"FUNC:IMP:RANG:AUTO?", "0"}, {"FUNC:IMP:RANG?", "100000"}}, 1130, std::string("100K"), 4},
        {{{"FUNC:IMP:RANG:AUTO?", "0"}, {"FUNC:IMP:RANG?", "30"}}, 1130, std::string("30"), 4},
        {{{"FUNC:IMP:RANG:AUTO?", "x"}, {"FUNC:IMP:RANG?", "x"}}, 1130, std::string("10"), 4},
        {{{"APER?", "MED,  4"}}, 1140, std::string("MED"), 6},
        {{{"APER?", "MED,  4"}}, 1150, std::string("4"), 6},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Each case starts from a fresh host and fresh channels, so no earlier answer is left in
        // the words.
        Reset();
        OpenAnswering(2, c.answers);
        // Runs up to the first reading, so only the round's answers have been written.
        RunUntilLines(2, 1 + kLcrRound.size() - 1); // up to the first "FETC?"
        if (const auto* text = std::get_if<std::string>(&c.expected))
            EXPECT_EQ(host.Text(c.word, c.n), *text) << "case " << index;
        else
            EXPECT_EQ(host.Word(c.word), std::get<int>(c.expected)) << "case " << index;
        ++index;
    }
}

TEST_F(ChannelTest, Aux1ReadingsFillTheValuesStatisticsAndProcessIndexes)
{
    // Preset so the test can see that word 357 is left alone.
    host.RegisterImage().set(1, 357, 777);
    OpenAnswering(1);
    RunUntilLines(1, 1 + kLcrRound.size() - 1);
    Tick(1); // the first reading
    EXPECT_EQ(host.Text(160, 10), "4.70000nF");
    EXPECT_EQ(host.Text(170, 10), "0.00310");
    EXPECT_EQ(host.Word(180), 0);
    EXPECT_EQ(host.Text(190, 10), "4.70000nF");
    EXPECT_EQ(host.Text(200, 10), "0.00310");
    EXPECT_EQ(host.Word(355), 1);
    EXPECT_EQ(host.Word(431), 1); // value histogram
    EXPECT_EQ(host.Word(352), 1);
    EXPECT_EQ(host.Word(280), 1); // on the nominal value
    EXPECT_EQ(host.Word(548), 1);
    EXPECT_EQ(host.Word(357), 777); // the mean is on the nominal value: no spread index
    EXPECT_EQ(host.pushes.back(), (PushRecord{1, 160, 200}));
}

TEST_F(ChannelTest, Aux1ProcessIndexesWrapAndAZeroDivisorSkipsOnlyItsIndex)
{
    struct Case {
        const char* bin3;
        int centre, quality;
    };
    // Mean 1.0 against the nominal value 2.0; the limits of the last bin answer set the indexes.
    const Case cases[] = {{"-5,3.55", 40, 185}, {"-10,10", 10, 200}, {"2,2", 777, 67}};
    for (const auto& c : cases) {
        Reset();
        // Word 356 is preset to 777 so that a skipped centre index shows.
        host.RegisterImage().set(1, 356, 777);
        OpenAnswering(1, {{"COMP:TOL:NOM?", "2.0"}, {"COMP:TOL:BIN3?", c.bin3}, {"FETC?", "1.0,0.001,7"}});
        RunUntilLines(1, 1 + kLcrRound.size() - 1);
        Tick(1);
        EXPECT_EQ(host.Word(355), 1) << c.bin3;
        EXPECT_EQ(host.Word(180), 7) << c.bin3;
        // Compared as a signed 16-bit value.
        EXPECT_EQ(std::int16_t(host.Word(356)), c.centre) << c.bin3;
        EXPECT_EQ(host.Word(358), c.quality) << c.bin3;
        EXPECT_EQ(host.Text(200, 10), "0.00100") << c.bin3;
    }
}

TEST_F(ChannelTest, ReadingsOutsideTheHistogramOrNotNumbersChangeNothing)
{
    // This reading lies outside the histogram, so neither AUX2's reading text at 1160 nor word
    // 1210 changes.
    OpenAnswering(2, {{"FETC?", "4.7E-9,0.07,0"}});
    RunUntilLines(2, 1 + kLcrRound.size() + 2);
    EXPECT_EQ(host.Text(1160, 10), "");
    EXPECT_EQ(host.Word(1210), 0);

    // A reading that is not a number is logged and likewise changes nothing.
    Line(2).script["FETC?"] = "4.7E-9,nan";
    host.log.clear();
    RunUntilLines(2, Line(2).lines.size() + 2);
    EXPECT_EQ(host.Word(1210), 0);
    EXPECT_TRUE(host.log.join('\n').contains("is not a number"));

    // AUX5 keeps no statistics; AUX6 counts deviations in the third histogram.
    OpenAnswering(5);
    OpenAnswering(6);
    RunUntilLines(5, 1 + kLcrRound.size() - 1);
    RunUntilLines(6, 1 + kLcrRound.size() - 1);
    Tick(5);
    Tick(6);
    EXPECT_EQ(host.Text(7160, 10), "4.70000nF");
    EXPECT_EQ(host.Word(7210), 1);
    EXPECT_EQ(host.Text(7660, 10), "4.70000nF");
    EXPECT_EQ(host.Word(7710), 1);
    EXPECT_EQ(host.Word(648), 1);
}

TEST_F(ChannelTest, StartingAndStoppingFollowTheClientsMessages)
{
    // Passing false opens AUX1 to AUX4 only; passing true below opens AUX6 as well.
    aux->StartChannels(false);
    for (int channel = 1; channel <= 6; ++channel)
        EXPECT_EQ(Channel(channel).Open(), channel <= 4) << channel;
    // The initial settings go out before the cycle.
    Tick(4);
    EXPECT_EQ(Line(4).LastLine(), "ERR:SHAK on");
    Tick(1);
    EXPECT_EQ(Line(1).LastLine(), "COMP:TOL:BIN1 ,");

    aux->CloseChannels();
    for (int channel = 1; channel <= 6; ++channel) {
        EXPECT_FALSE(Channel(channel).Open());
        EXPECT_FALSE(Channel(channel).TimerActive());
        EXPECT_EQ(host.lamps[std::size_t(channel)], LampColour::Grey);
    }
    EXPECT_FALSE(Line(1).open);
    // A closed channel sends nothing, however often it ticks.
    Tick(1, 100);
    EXPECT_EQ(Line(1).lines.size(), 1u);

    aux->StartChannels(true);
    EXPECT_TRUE(Channel(6).Open());
    // Toggling an open channel closes it.
    aux->ToggleChannel(6);
    EXPECT_FALSE(aux->ChannelOpen(6));

    // The first toggle closes AUX5, which StartChannels(true) opened; the second tries to reopen
    // it on a line that refuses, and COM7 is logged as failed.
    aux->ToggleChannel(5);
    Line(5).openOk = false;
    aux->ToggleChannel(5);
    EXPECT_FALSE(aux->ChannelOpen(5));
    EXPECT_EQ(host.log.back(), "AUX5.OpenPort (7) Fail");
}

} // namespace
