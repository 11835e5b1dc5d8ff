// The instrument command layer: setting commands from client writes into word area 1, the initial settings,
// texts in registers, and the histograms and counters of the readings.
#include "instrument_test_support.h"
#include "link_server/instruments/meter_com_fun.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace tarvo;
using namespace tarvo::meridan::instruments;
using namespace tarvo::meridan::instruments::testing;

namespace {

// MeterComFun is given the same FakeHost twice, as link host and as instrument host, so the texts
// it reads and the counters it writes are the ones each test puts into host and checks there.
class MeterComFunTest : public ::testing::Test {
protected:
    // A client write of a text into word area `area` at `address`, as message 3 carries it.
    void WriteText(int area, int address, const std::string& text)
    {
        // One word per two characters plus one: an even length such as "4.7n" gives three words,
        // so a zero byte always follows the text. Characters go low byte first, so "AB" becomes
        // 0x4241.
        std::vector<std::uint16_t> words((text.size() + 2) / 2, 0);
        for (std::size_t i = 0; i < text.size(); ++i)
            words[i / 2] |= std::uint16_t(std::uint8_t(text[i]) << (i % 2 ? 8 : 0));
        layer.BuildMeterCommand(true, area, std::uint16_t(address), words);
    }
    std::vector<std::string> Drain(int queue)
    {
        std::vector<std::string> commands;
        // Take gives an empty optional once the queue is empty, so draining also leaves the queue
        // empty for the next case.
        while (auto c = layer.Queue(queue).Take())
            commands.push_back(*c);
        return commands;
    }

    FakeHost host;
    MeterComFun layer{host, host};
};

TEST_F(MeterComFunTest, ClientWritesBuildTheCommandOfTheirAddress)
{
    // The limit registers are filled first so that a write to either limit builds a command with
    // both values. BIN1 takes word 20 then word 10, BIN2 takes word 40 then word 30, and the empty
    // word 50 leaves BIN3 as "9,".
    host.PutText("1.0", 20, 8);
    host.PutText("2.0", 10, 8);
    host.PutText("3.0", 40, 8);
    host.PutText("4.0", 30, 8);
    host.PutText("4.7n", 90, 8);
    host.PutText("0.5", 1010, 8);
    struct Case {
        int address;
        std::string text; // written at the address first
        std::vector<int> queues;
        std::string command;
    };
    // The thousands of the address pick the queue: 1110 goes to queue 1 and 2120 to queue 2. The
    // nominal goes to queues 0 to 2 from word 90 whichever address was written, so writing 1090
    // still sends 4.7n. Word 130 matches "auto" in either letter case.
    const Case cases[] = {
        {10, "2.0", {0}, "COMP:TOL:BIN1 1.0,2.0"},
        {20, "1.0", {0}, "COMP:TOL:BIN1 1.0,2.0"},
        {40, "3.0", {0}, "COMP:TOL:BIN2 3.0,4.0"},
        {60, "9", {0}, "COMP:TOL:BIN3 9,"},
        {80, "0.01", {0}, "COMParator:SLIM 0,0.01"},
        {90, "4.7n", {0, 1, 2}, "COMP:TOL:NOM 4.7n"},
        {1090, "ignored", {0, 1, 2}, "COMP:TOL:NOM 4.7n"},
        {100, "CPD", {0}, "FUNC:IMP CPD"},
        {1110, "120", {1}, "FREQ 120"},
        {2120, "0.3", {2}, "VOLT 0.3"},
        {130, "auto", {0}, "FUNC:IMP:RANG:AUTO ON"},
        {130, "AUTO", {0}, "FUNC:IMP:RANG:AUTO ON"},
        {130, "100", {0}, "FUNC:IMP:RANG 100OHM"},
        {1140, "x", {1}, "APER " }, // the aperture is always AUX1's word 140
        {3080, "100M", {3}, "COMP:RES 100M"},
        {3120, "1.5", {3}, "VOLT 1.5"},
        {3130, "auto", {3}, "FUNC:RANG:AUTO on"},
        {3130, "3", {3}, "FUNC:RANG 3"},
        {3140, "FAST", {3}, "APER FAST"},
        {3150, "CHAR", {3}, "STAT:CHAR"},
        {4110, "1000", {4}, "FREQ 1000"},
        {5120, "1.0", {5}, "VOLT 1.0"},
    };
    for (const auto& c : cases) {
        WriteText(1, c.address, c.text);
        // Every queue is checked and drained in each case, so a command on a wrong queue fails
        // here and cannot leak into later cases.
        for (int q = 0; q < MeterComFun::kQueues; ++q) {
            const bool expected = std::find(c.queues.begin(), c.queues.end(), q) != c.queues.end();
            const auto commands = Drain(q);
            if (expected)
                EXPECT_EQ(commands, std::vector<std::string>{c.command}) << "address " << c.address << " queue " << q;
            else
                EXPECT_TRUE(commands.empty()) << "address " << c.address << " queue " << q;
        }
    }
}

TEST_F(MeterComFunTest, AddressesWithoutACommandQueueNothing)
{
    // These are gaps between fields such as 70 and 150, the AUX3 words 3000, 3010 and 3160, and
    // addresses from 6110 up; none of them queues anything on any queue.
    for (const int address : {0, 70, 150, 160, 3000, 3010, 3160, 6110, 7110, 7620, 65000}) {
        WriteText(1, address, "1");
        for (int q = 0; q < MeterComFun::kQueues; ++q)
            EXPECT_TRUE(layer.Queue(q).Empty()) << address;
    }
}

TEST_F(MeterComFunTest, OnlyWritesIntoTheLocalAreasReachTheInstruments)
{
    // A write to area 0 is neither stored in area 1's registers nor sent.
    WriteText(0, 120, "9.9");
    EXPECT_TRUE(layer.Queue(0).Empty());
    EXPECT_EQ(host.Text(120, 6), "");

    // A write to area 9 lands in the same registers as area 1 and is sent like one.
    WriteText(9, 120, "0.3");
    EXPECT_EQ(host.Text(120, 6), "0.3");
    EXPECT_EQ(Drain(0), std::vector<std::string>{"VOLT 0.3"});

    // With the meters not started, the text is still stored but nothing is queued.
    host.metersStarted = false;
    WriteText(1, 120, "1.0");
    EXPECT_EQ(host.Text(120, 6), "1.0");
    EXPECT_TRUE(layer.Queue(0).Empty());
}

TEST_F(MeterComFunTest, TextsThatCouldCarryAnotherCommandAreDroppedWithALogLine)
{
    // Each text holds a separator, a line end, a byte of 0x80 or above, or a control byte. Each is
    // refused with exactly one log line, and that line names the address.
    const std::vector<std::string> texts{"1;RST", "1\r", "1\nX", "1\x80", "\x01"};
    for (const auto& text : texts) {
        host.log.clear();
        WriteText(1, 3120, text);
        EXPECT_TRUE(layer.Queue(3).Empty()) << text;
        ASSERT_EQ(host.log.size(), 1) << text;
        EXPECT_TRUE(host.log[0].contains("3120")) << host.log[0].toStdString();
    }
    // A bad text anywhere in the command drops it, even when the write was to the other limit.
    host.PutText("1;X", 20, 8);
    // BIN1 would read "1;X" from word 20 and "2" from word 10, so the whole command is refused.
    WriteText(1, 10, "2");
    EXPECT_TRUE(layer.Queue(0).Empty());
}

TEST_F(MeterComFunTest, AFullQueueKeepsReplacingItsLastCommand)
{
    // A queue holds 30 commands. From the 31st on, each Add overwrites the last slot, so C30 and
    // C31 are lost and C32 is taken last.
    TAuxWrScheme queue;
    for (int i = 1; i <= 32; ++i)
        queue.Add(std::string("C").append(std::to_string(i)));
    EXPECT_EQ(queue.count, 30);
    std::vector<std::string> taken;
    while (auto c = queue.Take())
        taken.push_back(*c);
    ASSERT_EQ(taken.size(), 30u);
    EXPECT_EQ(taken[28], "C29");
    EXPECT_EQ(taken[29], "C32");
    // Once the queue is drained, its count and its read index are both back at 0.
    EXPECT_EQ(queue.count, 0);
    EXPECT_EQ(queue.readIndex, 0);
}

TEST_F(MeterComFunTest, InitialSettingsComeInTheirOrderFromTheRegisters)
{
    // Only some registers are filled. The empty ones still give their command, with an empty
    // argument such as "COMP:TOL:BIN1 ,".
    host.PutText("1KHz", 110, 6);
    host.PutText("4.7n", 90, 8);
    host.PutText("1.5", 3120, 6);
    host.PutText("100M", 3080, 8);
    layer.QueueInitialMeterSettings();
    // Queue 0 takes FREQ from word 110. Queue 1 reads its own word 1110, which is empty, so it
    // sends "FREQ ".
    EXPECT_EQ(Drain(0), (std::vector<std::string>{"COMP:TOL:BIN1 ,", "COMP:TOL:BIN2 ,", "COMP:TOL:BIN3 ,",
                                                  "COMParator:SLIM 0,", "COMP:TOL:NOM 4.7n", "FUNC:IMP ",
                                                  "FREQ 1KHz", "VOLT ", "COMP:TOL:NOM 4.7n", "COMP:TOL:NOM 4.7n"}));
    EXPECT_EQ(Drain(1), (std::vector<std::string>{"COMP:TOL:NOM 4.7n", "COMParator:SLIM 0,", "COMP:TOL:NOM 4.7n",
                                                  "FUNC:IMP ", "FREQ ", "VOLT ", "COMP:TOL:NOM 4.7n"}));
    // Queue 3 starts with "ERR:SHAK on" before its settings. Queue 4 gets nothing, and queue 3
    // gets nothing once the meters are not started.
    EXPECT_EQ(Drain(3), (std::vector<std::string>{"ERR:SHAK on", "COMP:RES 100M", "VOLT 1.5"}));
    EXPECT_TRUE(layer.Queue(4).Empty());

    host.metersStarted = false;
    layer.QueueInitialMeterSettings();
    EXPECT_TRUE(layer.Queue(3).Empty());
}

TEST_F(MeterComFunTest, RegisterTextsAreTwoCharactersAWordLowByteFirst)
{
    WordImage& image = host.RegisterImage();
    // Word 103 is set so the test can see that the six-character field, words 100 to 102, is all
    // that gets written.
    image.set(1, 103, 0xFFFF);
    // 'A' (0x41) goes to the low byte and 'B' (0x42) to the high byte, so word 100 is 0x4241; the
    // rest of the field is zeroed.
    PutRegisterText(image, "ABC", 100, 6);
    EXPECT_EQ(image.get(1, 100), 0x4241);
    EXPECT_EQ(image.get(1, 101), 0x0043);
    EXPECT_EQ(image.get(1, 102), 0x0000);
    EXPECT_EQ(image.get(1, 103), 0xFFFF);
    EXPECT_EQ(GetRegisterText(image, 100, 6), "ABC");

    PutRegisterText(image, "ABCDEFGH", 100, 6); // cut to the field, no closing zero
    EXPECT_EQ(GetRegisterText(image, 100, 6), "ABCDEF");
    EXPECT_EQ(image.get(1, 103), 0xFFFF);
    PutRegisterText(image, "x", 65100, 4); // the field's end lies past the image: only what fits is written
    EXPECT_EQ(GetRegisterText(image, 65100, 4), "x");
}

TEST_F(MeterComFunTest, ReadingsCountInTheirHistogramOrAreRejected)
{
    struct Case {
        int channel;
        double value;
        int word; // -1: rejected
    };
    // Channel 1 counts in words from 400 up: 0.0031 lands at 431 and 0.0 at 400. Both 0.0093 and
    // 0.0130 land in word 480, while 0.0131, negatives, NaN and 1e300 are refused. Channel 2 takes
    // 0.06 at word 2000 but refuses 0.0651, and channel 4 refuses everything.
    const Case cases[] = {
        {1, 0.0031, 431}, {1, 0.0093, 480},  {1, 0.0130, 480}, {1, 0.0131, -1},  {1, 0.0, 400},
        {1, -0.0001, -1}, {1, NAN, -1},      {1, 1e300, -1},   {2, 0.0600, 2000}, {2, 0.0651, -1},
        {3, 0.0012, 2412}, {4, 0.001, -1},
    };
    for (const auto& c : cases) {
        FakeHost h;
        MeterComFun f(h, h);
        const bool taken = f.CountReading(c.channel, c.value);
        EXPECT_EQ(taken, c.word >= 0) << c.channel << " " << c.value;
        if (c.word < 0) {
            EXPECT_TRUE(h.pushes.empty());
            continue;
        }
        EXPECT_EQ(h.Word(c.word), 1);
        // Each reading that is taken also counts in its channel's total (word 352, 1211 or 2211),
        // but only the histogram word is pushed.
        EXPECT_EQ(h.Word(c.channel == 1 ? 352 : c.channel == 2 ? 1211 : 2211), 1);
        EXPECT_EQ(h.pushes, (std::vector<PushRecord>{{1, c.word, 1}}));
    }
}

TEST_F(MeterComFunTest, ResistancesCountByTheirUnit)
{
    struct Case {
        const char* text;
        int bin; // -1: rejected
    };
    // Bins sit at word 3400 plus the bin, and the total is at 3211. "12.5M" lands in bin 101 and
    // "1.250G" in bin 201; "109T" reaches bin 400 and "110T" is refused. The unknown unit in "5Q"
    // counts in bin 0. "1E18T", which FormatLargePrefixed writes for huge values, is refused, as
    // are texts without a plain non-negative number.
    const Case cases[] = {
        {"150G", 305}, {"1.250G", 201},  {"99G", 299},  {"12.5M", 101}, {"999K", 99},   {"0.000K", 0},
        {"5T", 390},   {"109T", 400},    {"110T", -1},  {"5Q", 0},      {"1E18T", -1},  {"G", -1},
        {"", -1},      {"-5K", -1},      {"abcK", -1},
    };
    for (const auto& c : cases) {
        FakeHost h;
        MeterComFun f(h, h);
        EXPECT_EQ(f.CountResistance(c.text), c.bin >= 0) << c.text;
        if (c.bin < 0)
            continue;
        EXPECT_EQ(h.Word(3400 + c.bin), 1) << c.text;
        EXPECT_EQ(h.Word(3211), 1) << c.text;
        EXPECT_EQ(h.pushes, (std::vector<PushRecord>{{1, 3400 + c.bin, 1}})) << c.text;
    }
}

TEST_F(MeterComFunTest, DeviationsCountInPercentAndPerMilleBins)
{
    struct Case {
        int mode;
        double measured, nominal;
        int percentWord; // -1: none
        int perMilleWord;
    };
    // Mode 1 counts in percent words and in per-mille words, two words per counter. An exact match
    // lands at 280 and 548, and 97/100 at 274 and 536. 150/100 stops at 350 and 594, and 0/100 at
    // 210 and 500. -97/-100 counts like 103/100. Mode 3 counts per mille only, in words such as
    // 600 and 648.
    const Case cases[] = {
        {1, 100, 100, 280, 548},  {1, 97, 100, 274, 536},   {1, 103, 100, 286, 558},
        {1, 150, 100, 350, 594},  {1, 0, 100, 210, 500},    {1, 1, 0, 290, 566},
        {1, 99.9, 100, 280, 546}, {1, -97, -100, 286, 558}, {3, 100.4, 100, -1, 648},
        {3, 80, 100, -1, 600},
    };
    for (const auto& c : cases) {
        FakeHost h;
        MeterComFun f(h, h);
        EXPECT_TRUE(f.CountDeviation(c.mode, c.measured, c.nominal));
        if (c.percentWord >= 0) {
            EXPECT_EQ(h.Word(c.percentWord), 1) << c.measured << "/" << c.nominal;
        }
        EXPECT_EQ(h.Word(c.perMilleWord), 1) << c.measured << "/" << c.nominal;
        // Only the per-mille counter is pushed, as two words; the percent counter changes without
        // a push.
        EXPECT_EQ(h.pushes, (std::vector<PushRecord>{{1, c.perMilleWord, 2}})) << c.measured << "/" << c.nominal;
    }
    // The counters are 32 bits wide, low word first.
    host.RegisterImage().set(1, 548, 0xFFFF);
    // Adding 1 to 0xFFFF in the low word carries into word 549.
    layer.CountDeviation(1, 100, 100);
    EXPECT_EQ(host.Word(548), 0);
    EXPECT_EQ(host.Word(549), 1);
    // A NaN reading is refused and counts nothing.
    EXPECT_FALSE(layer.CountDeviation(1, NAN, 100));
}

TEST_F(MeterComFunTest, ClearingTheStatisticsZeroesTheirBlocksOnly)
{
    WordImage& image = host.RegisterImage();
    // The zeroed words checked below are the ends of the blocks 210–700, 1210–1999, 2210–2999 and
    // 3210–3999. The words just outside them keep their 7.
    for (const int word : {209, 210, 700, 701, 1209, 1210, 1999, 2210, 2999, 3209, 3210, 3999, 4000})
        image.set(1, word, 7);
    layer.ClearMeterStatistics();
    for (const int word : {210, 700, 1210, 1999, 2210, 2999, 3210, 3999})
        EXPECT_EQ(host.Word(word), 0) << word;
    for (const int word : {209, 701, 1209, 3209, 4000})
        EXPECT_EQ(host.Word(word), 7) << word;
    // Clearing pushes nothing.
    EXPECT_TRUE(host.pushes.empty());
}

} // namespace
