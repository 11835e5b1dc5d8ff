/*
 * Answers of an LCR meter channel are written into its block of word area 1, whose first word
 * comes from BlockBase. The cycle starts at position 3. Positions 1 to 4 only log, and positions 5
 * to 16 fill setting fields, some of which later positions read back from the image (comparator
 * mode, auto-range flag). Every other position is a reading. AUX1 to AUX3 count readings into
 * histograms, AUX1, AUX3 and AUX6 count deviations from the nominal value, and AUX1 also derives
 * its process indexes. Once positions 3..15 have all answered, the cycle restarts at the reading
 * position 16.
 */
#include "link_server/instruments/lcr_meter_channel.h"

#include "link_server/instruments/number_texts.h"

#include <array>

namespace tarvo::meridan::instruments {
namespace {

constexpr std::array<std::string_view, TTH2817A::kLastPosition + 1> kQueries{
    "DISP:PAGE MEAS\n", "DISP:PAGE MEAS\n",   "DISP:PAGE MEAS\n", "DISP:PAGE MEAS\n", "COMP:MODE?\n",
    "COMP:TOL:BIN1?\n", "COMP:TOL:BIN2?\n",   "COMP:TOL:BIN3?\n", "COMP:SLIM?\n",     "COMP:TOL:NOM?\n",
    "FUNC:IMP?\n",      "FREQ?\n",            "VOLT:LEV?\n",      "FUNC:IMP:RANG:AUTO?\n",
    "FUNC:IMP:RANG?\n", "APER?\n",            "FETC?\n",          "FETC?\n"};

std::string_view TrimLeadingBlanks(std::string_view text)
{
    // Only spaces are removed; other blanks stay.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    return text;
}

// A word from a computed index: rounded, kept within a signed word.
std::optional<int> IndexWord(double value)
{
    // No rounded value means no word, so the caller keeps the old one; 40000.4 becomes 32767.
    const auto rounded = RoundToInt(value);
    if (!rounded)
        return std::nullopt;
    return std::clamp(*rounded, -32768, 32767);
}

} // namespace

int TTH2817A::BlockBase(int channel)
{
    // Channel 4 is the insulation meter; channel 6 and every unlisted channel get 7500. For
    // example, channel 2's nominal text lands at 1090.
    switch (channel) {
    case 1: return 0;
    case 2: return 1000;
    case 3: return 2000;
    case 5: return 7000;
    default: return 7500;
    }
}

TTH2817A::TTH2817A(int channel, MeterComFun& commands, LinkHost& links, InstrumentHost& host,
                   std::unique_ptr<InstrumentLine> line)
    : TInstrumentChannel(channel, commands, links, host, std::move(line)), d_(BlockBase(channel))
{
}

// With positions 3..15 all answered, the cycle starts at 16; otherwise it starts at 3, so
// positions 0..2 are never asked.
int TTH2817A::FirstPosition(std::uint16_t replyMask) const { return replyMask == kAllSettingsAnswered ? 16 : 3; }

std::string_view TTH2817A::Query(int state) const
{
    return kQueries[std::size_t(std::clamp(state, 0, kLastPosition))];
}

void TTH2817A::ResetReadings()
{
    // Until the nominal position answers again, a nominal of 0 makes CountDeviation use its
    // no-nominal ratios.
    nominal_ = 0;
    primary_.Clear();
    secondary_.Clear();
}

TInstrumentChannel::Answer TTH2817A::HandleAnswer(int s, std::string_view answer)
{
    switch (s) {
    case 1:
    case 2:
    case 3:
    case 4:
        LogSucceeded();
        return Answer::Setting;
    case 5:
        // Word d_+8 is 0 for "PTOL" and 1 otherwise; TakeBin reads it to pick the number format,
        // so this answer must come before the bins.
        SetWord(d_ + 8, answer == "PTOL" ? 0 : 1);
        Push(d_ + 8, 1);
        return Answer::Setting;
    case 6:
    case 7:
    case 8:
        return TakeBin(s, answer);
    case 9: {
        const auto [first, second] = SplitAtComma(answer);
        commands_.PutText(FormatSignificant(first, 8), d_ + 70, 8);
        commands_.PutText(FormatSignificant(second, 8), d_ + 80, 8);
        // Eighteen words cover both 8-character fields, d_+70..73 and d_+80..83.
        Push(d_ + 70, 18);
        return Answer::Setting;
    }
    case 10: {
        const auto nominal = ParseNumber(answer);
        // An unparsable nominal keeps the previous nominal_ and its text.
        if (!nominal)
            return NotANumber("nominal value", answer);
        nominal_ = *nominal;
        commands_.PutText(FormatSmallPrefixed(*nominal, 7), d_ + 90, 10);
        Push(d_ + 90, 10);
        return Answer::Setting;
    }
    case 11:
        commands_.PutText(answer, d_ + 100, 6);
        Push(d_ + 100, 6);
        return Answer::Setting;
    case 12: {
        // A non-integer answer counts as 50 Hz. For example, 1000 gives "1KHz" and 10500 gives
        // "10KHz", because the integer division drops the remainder.
        const long long hz = ParseInteger(answer).value_or(50);
        commands_.PutText(hz < 1000 ? std::to_string(hz) + "Hz" : std::to_string(hz / 1000) + "KHz", d_ + 110, 6);
        Push(d_ + 110, 6);
        return Answer::Setting;
    }
    case 13:
        return TakeLevel(answer);
    case 14:
        // Word d_+9 is the auto-range flag that case 15 reads.
        SetWord(d_ + 9, int(ParseInteger(answer).value_or(0)));
        Push(d_ + 9, 1);
        return Answer::Setting;
    case 15: {
        std::string range = "AUTO";
        if (Image().get(kInstrumentArea, d_ + 9) != 1) {
            const long long n = ParseInteger(answer).value_or(10);
            // A non-integer answer counts as 10; for example, 30000 gives "30K". "AUTO" is
            // recognised by BuildMeterCommand's range command.
            range = n < 1000 ? std::to_string(n) : std::to_string(n / 1000) + "K";
        }
        commands_.PutText(range, d_ + 130, 4);
        Push(d_ + 130, 4);
        return Answer::Setting;
    }
    case 16: {
        const auto [first, second] = SplitAtComma(answer);
        commands_.PutText(first, d_ + 140, 6);
        // Blanks after the comma are dropped before the second part is stored.
        commands_.PutText(TrimLeadingBlanks(second), d_ + 150, 6);
        Push(d_ + 140, 16);
        return Answer::Setting;
    }
    default:
        // The outcome of TakeReading is ignored; the position always counts as a reading.
        TakeReading(answer);
        return Answer::Reading;
    }
}

// The bin answer is "first,second". Only AUX1 keeps the numeric limits, for ProcessIndexes, and a
// parse failure there returns before any text is written; other channels write the texts whatever
// they hold.
TInstrumentChannel::Answer TTH2817A::TakeBin(int s, std::string_view answer)
{
    const auto [first, second] = SplitAtComma(answer);
    if (channel_ == 1) {
        const auto a = ParseNumber(second);
        const auto b = ParseNumber(first);
        if (!a || !b)
            return NotANumber("tolerance bin", answer);
        binSecond_ = *a;
        binFirst_ = *b;
    }
    const bool prefixed = Image().get(kInstrumentArea, d_ + 8) == 1;
    auto format = [prefixed](std::string_view text) {
        return prefixed ? FormatSmallPrefixed(text, 5) : FormatSignificant(text, 6);
    };
    // Position 6 gives d_+10, 7 gives d_+30 and 8 gives d_+50. The second part goes first, so the
    // BIN command built from d_+20 and then d_+10 sends the parts in the meter's order.
    const int at = d_ + 20 * s - 110;
    commands_.PutText(format(second), at, 8);
    commands_.PutText(format(first), at + 10, 8);
    Push(at, 18);
    return Answer::Setting;
}

TInstrumentChannel::Answer TTH2817A::TakeLevel(std::string_view answer)
{
    std::string level;
    // An unreadable level or an exponent other than -1, 0 or 1 leaves the level empty, which
    // clears the field.
    if (const auto d = TextToDecimal(answer)) {
        if (d->exponent == -1) {
            // Tens and units of millivolts, then any further digits after a point.
            const std::string digits = PadWithZeros(d->digits, 2);
            level = digits.substr(0, 2);
            if (digits.size() > 2)
                level.append(1, '.').append(digits, 2);
            level += "mV";
        } else if (d->exponent == 0) {
            level = PadWithZeros("0." + d->digits, 5) + "V";
        } else if (d->exponent == 1) {
            const std::string digits = PadWithZeros(d->digits, 4);
            level = digits.substr(0, 1) + "." + digits.substr(1) + "V";
        }
    }
    commands_.PutText(level, d_ + 120, 6);
    Push(d_ + 120, 6);
    return Answer::Setting;
}

// The reading is "primary,secondary,third". A histogram rejection on AUX1..AUX3 drops the whole
// reading, with no texts and no counter.
TInstrumentChannel::Answer TTH2817A::TakeReading(std::string_view answer)
{
    const auto [primaryText, rest] = SplitAtComma(answer);
    const auto [secondaryText, third] = SplitAtComma(rest);
    const auto primary = ParseNumber(primaryText);
    const auto secondary = ParseNumber(secondaryText);
    if (!primary || !secondary)
        return NotANumber("reading", answer);

    switch (channel_) {
    case 1:
        if (!commands_.CountReading(1, *secondary))
            return Answer::Reading;
        commands_.CountDeviation(1, *primary, nominal_);
        break;
    case 2:
        if (!commands_.CountReading(2, *secondary))
            return Answer::Reading;
        break;
    case 3:
        if (!commands_.CountReading(3, *secondary))
            return Answer::Reading;
        commands_.CountDeviation(3, *primary, nominal_);
        break;
    // AUX6 counts into the second deviation table (mode 3, base 646), shared with AUX3, and has no
    // histogram; AUX5 counts nothing.
    case 6:
        commands_.CountDeviation(3, *primary, nominal_);
        break;
    default:
        break;
    }
    commands_.PutText(FormatSmallPrefixed(*primary, 7) + "F", d_ + 160, 10);
    commands_.PutText(FormatSignificant(*secondary, 7), d_ + 170, 10);
    // Word d_+180 gets the third part as an integer, or 0.
    SetWord(d_ + 180, int(ParseInteger(third).value_or(0)));

    if (channel_ == 1) {
        primary_.Add(*primary);
        const double mean = primary_.Mean();
        // AUX1's block starts at 0, so word 190 is its own mean field.
        commands_.PutText(FormatSmallPrefixed(mean, 7) + "F", 190, 10);
        ProcessIndexes(mean);
    }
    if (channel_ <= 3) {
        secondary_.Add(*secondary);
        commands_.PutText(FormatSignificant(secondary_.Mean(), 7), d_ + 200, 10);
    }
    // AUX1's reading counter is word 355; every other channel uses d_+210.
    const int counter = channel_ == 1 ? 355 : d_ + 210;
    SetWord(counter, Image().get(kInstrumentArea, counter) + 1);
    if (channel_ == 1)
        Push(160, 200);
    else
        Push(d_ + 160, 56);
    return Answer::Reading;
}

void TTH2817A::ProcessIndexes(double m)
{
    // An index whose divisor is zero (equal bin limits, a mean on the nominal value) keeps its old value; the
    // reading itself is still taken.
    const double l = nominal_ - m;
    const double a = binSecond_;
    const double b = binFirst_;
    // The centre c and width w come from the AUX1 bin limits, with a from the second part and b
    // from the first. For example, a=10, b=0 and m=7.5 give c=5, w=10 and a centre index of 50.
    const double c = (a + b) / 2;
    const double w = a - b;
    if (w != 0)
        if (const auto centre = IndexWord((m - c) * 2 / w * 100))
            SetWord(356, *centre);
    if (l == 0)
        return;
    if (const auto spread = IndexWord(w / (6 * l) * 100))
        SetWord(357, *spread);
    const auto upper = IndexWord((a - m) / (3 * l) * 100);
    const auto lower = IndexWord((m - b) / (3 * l) * 100);
    if (!upper || !lower)
        return;
    // The smaller margin is folded into range: 300 becomes 200 + 0 = 200 and 40 becomes 140.
    // Because C++ keeps the dividend's sign, -30 becomes 70.
    int q = std::min(*upper, *lower);
    if (q > 260)
        q = 200 + q % 60;
    if (q < 100)
        q = 100 + q % 100;
    SetWord(358, q);
}

} // namespace tarvo::meridan::instruments
