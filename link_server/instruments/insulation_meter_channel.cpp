/*
 * Answers of the AUX4 insulation meter go into register texts and words of block 3000 of word area
 * 1, each pushed as soon as it is written. The answer at positions 1 to 4 confirms a set-up
 * command and pauses the line. Positions 5 to 12 fill setting fields, and every other position is
 * a reading that feeds the resistance histogram, the mean and the reading counter. Once all
 * setting positions have answered, the cycle goes straight to position 12.
 */
#include "link_server/instruments/insulation_meter_channel.h"

#include "link_server/instruments/number_texts.h"

#include <array>

namespace tarvo::meridan::instruments {
namespace {

// Indexed by cycle position 0..12; two neighbouring positions may send the same query.
constexpr std::array<std::string_view, TAT682::kLastPosition + 1> kQueries{
    "ERR:TIP on\n", "STAT:CHAR\n",        "ERR:SHAK on\n", "COMP:BEEP:SET on\n", "COMP:RES?\n",
    "COMP:RES?\n",  "VOLT?\n",            "VOLT?\n",       "FUNC:RANG:AUTO?\n",  "FUNC:RANG?\n",
    "APER?\n",      "STATe?\n",           "FETC?\n"};

} // namespace

TAT682::TAT682(MeterComFun& commands, LinkHost& links, InstrumentHost& host, std::unique_ptr<InstrumentLine> line)
    : TInstrumentChannel(kChannel, commands, links, host, std::move(line))
{
}

// The mask equals kAllSettingsAnswered only when positions 0..11 have all answered; the cycle then
// skips the settings and starts at 12.
int TAT682::FirstPosition(std::uint16_t replyMask) const { return replyMask == kAllSettingsAnswered ? 12 : 0; }

// A state below 0 sends position 0's query and one above 12 sends "FETC?".
std::string_view TAT682::Query(int state) const { return kQueries[std::size_t(std::clamp(state, 0, kLastPosition))]; }

TInstrumentChannel::Answer TAT682::HandleAnswer(int s, std::string_view answer)
{
    switch (s) {
    case 1:
    case 2:
    case 3:
    case 4:
        LogSucceeded();
        Pause(kSetupPauseTicks);
        return Answer::Setting;
    case 5:
    case 6:
        commands_.PutText(FormatLargePrefixed(answer, 6), 3080, 8);
        Push(3080, 8);
        return Answer::Setting;
    case 7:
    case 8:
        commands_.PutText(answer, 3120, 6);
        Push(3120, 6);
        return Answer::Setting;
    case 9:
        // Word 3009 is the auto-range flag that case 10 reads, so this answer must be handled
        // before the range answer.
        SetWord(3009, answer == "on" ? 1 : 0);
        Push(3009, 1);
        return Answer::Setting;
    case 10:
        // With auto range on, the field shows "auto", and BuildResistanceMeterCommand turns that
        // text back into "FUNC:RANG:AUTO on".
        commands_.PutText(Image().get(kInstrumentArea, 3009) == 1 ? std::string_view("auto") : answer, 3130, 6);
        Push(3130, 6);
        return Answer::Setting;
    case 11:
        commands_.PutText(answer, 3140, 6);
        Push(3140, 6);
        return Answer::Setting;
    case 12:
        commands_.PutText(answer, 3150, 10);
        Push(3150, 10);
        return Answer::Setting;
    default:
        // Position 0, positions above 12 and any other unlisted position are taken as a reading.
        return TakeReading(answer);
    }
}

// The answer is split at commas into "resistance,second,third"; a missing part stays empty.
TInstrumentChannel::Answer TAT682::TakeReading(std::string_view answer)
{
    const auto [resistanceText, rest] = SplitAtComma(answer);
    const auto [second, third] = SplitAtComma(rest);
    const auto resistance = ParseNumber(resistanceText);
    if (!resistance) {
        NotANumber("reading", answer);
        return Answer::Reading;
    }
    // The large-prefixed text carries no sign: a negative resistance has no bin and is not taken.
    if (*resistance < 0)
        return Answer::Reading;
    // The bin is counted from the formatted text, so it follows the prefix letter; when
    // CountResistance rejects the value, no field, mean or counter changes.
    const std::string r = FormatLargePrefixed(*resistance, 6);
    if (!commands_.CountResistance(r))
        return Answer::Reading;
    commands_.PutText(r, 3160, 10);
    commands_.PutText(FormatSignificant(second, 7), 3170, 10);
    commands_.PutText(third, 3180, 10);
    resistances_.Add(*resistance);
    commands_.PutText(FormatLargePrefixed(resistances_.Mean(), 6) + std::string(kOhmSign), 3200, 10);
    // Word 3210 counts the readings taken; Push(3160, 56) covers the texts from 3160 and this
    // counter.
    SetWord(3210, Image().get(kInstrumentArea, 3210) + 1);
    Push(3160, 56);
    return Answer::Reading;
}

} // namespace tarvo::meridan::instruments
