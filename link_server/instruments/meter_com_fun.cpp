/*
 * A runtime's write into the instrument window of word area 1 is turned into a setting command.
 * The register address selects a queue, each queue being the thousands digit of the address (0..5
 * for AUX1..AUX6). The command is built from register texts, every one of which passes through
 * CommandTexts, and it is dropped with a log line if any text is unfit. Addresses 3001..3159 take
 * the insulation meter's own command set. The counting functions bump 16- or 32-bit counters in
 * the same register image and push the changed words through LinkHost.
 */
#include "link_server/instruments/meter_com_fun.h"

#include "link_server/instruments/number_texts.h"

#include <cmath>

namespace tarvo::meridan::instruments {
namespace {

// A zero-based queue index: queue 3 is AUX4.
constexpr int kResistanceQueue = 3; // AUX4
constexpr int kFirstResistanceWord = 3001;
constexpr int kLastResistanceWord = 3159;
// Writes from here on reach no queue: there are six queues, for addresses below 6000.
constexpr int kFirstUnqueuedAddress = 6000;

} // namespace

// Collects the register texts of one command and notes the first one that must not go into a command.
class CommandTexts {
public:
    // Holds a reference to the layer, so it must not outlive it; only the first bad address is
    // remembered.
    explicit CommandTexts(const MeterComFun& layer) : layer_(layer) {}
    std::string operator()(int address, int n)
    {
        std::string text = layer_.Text(address, n);
        if (!CommandSafeText(text) && badAddress_ < 0)
            badAddress_ = address;
        return text;
    }
    int BadAddress() const { return badAddress_; }

private:
    const MeterComFun& layer_;
    int badAddress_ = -1;
};

namespace {

bool IsAuto(std::string_view text) { return text == "auto" || text == "AUTO"; }

} // namespace

void TAuxWrScheme::Add(std::string command)
{
    // Commands go into slots 1..30. When the queue is full, count stays at 30 and each new command
    // overwrites slot 30.
    if (count < kCommands)
        ++count;
    commands[std::size_t(count)] = std::move(command);
}

std::optional<std::string> TAuxWrScheme::Take()
{
    // The read index is advanced before reading because slot 0 is unused. Taking the last command
    // resets both indexes, so the next Add starts again at slot 1.
    if (readIndex >= count)
        return std::nullopt;
    ++readIndex;
    std::string command = std::move(commands[std::size_t(readIndex)]);
    if (readIndex >= count)
        count = readIndex = 0;
    return command;
}

std::string GetRegisterText(const WordImage& image, int address, int n)
{
    std::string text;
    // Reading stops at the field's word count, at an invalid word or at the first zero byte,
    // whether low or high.
    for (int i = 0; i < (n + 1) / 2; ++i) {
        if (!image.valid(kInstrumentArea, address + i))
            break;
        const std::uint16_t word = image.get(kInstrumentArea, address + i);
        if ((word & 0xFF) == 0)
            break;
        text += char(word & 0xFF);
        if ((word >> 8) == 0)
            break;
        text += char(word >> 8);
    }
    return text;
}

void PutRegisterText(WordImage& image, std::string_view text, int address, int n)
{
    // Every word of the field is zeroed first, so a shorter text always ends at a zero byte. For
    // example, "auto" with n=6 gives 'a'|'u'<<8, 't'|'o'<<8, 0.
    const int words = (n + 1) / 2;
    for (int i = 0; i < words; ++i)
        image.set(kInstrumentArea, address + i, 0);
    const int k = std::min(int(text.size()), n);
    auto byte = [&](int i) { return std::uint16_t(std::uint8_t(text[std::size_t(i)])); };
    for (int i = 0; i + 1 < k; i += 2)
        image.set(kInstrumentArea, address + i / 2, std::uint16_t(byte(i) | byte(i + 1) << 8));
    if (k % 2 == 1)
        image.set(kInstrumentArea, address + k / 2, byte(k - 1));
}

bool CommandSafeText(std::string_view text)
{
    // Whether char is signed or not, bytes from 0x80 up fall outside 0x20..0x7E and are rejected.
    for (const char c : text)
        if (c < 0x20 || c > 0x7E || c == ';')
            return false;
    return true;
}

MeterComFun::MeterComFun(LinkHost& links, InstrumentHost& host) : links_(links), host_(host) {}

std::string MeterComFun::Text(int address, int n) const { return GetRegisterText(links_.RegisterImage(), address, n); }

void MeterComFun::PutText(std::string_view text, int address, int n)
{
    PutRegisterText(links_.RegisterImage(), text, address, n);
}

bool MeterComFun::DroppedForItsText(int address, const CommandTexts& texts)
{
    if (texts.BadAddress() < 0)
        return false;
    // The command is then not queued at all, not even without the bad text.
    host_.AuxLog(QStringLiteral("Setting of word %1 dropped: the text at word %2 is not printable ASCII without \";\"")
                     .arg(address)
                     .arg(texts.BadAddress()));
    return true;
}

// The queue index is not checked; callers pass 0..5.
void MeterComFun::Enqueue(int queue, std::string command) { queues_[std::size_t(queue)].Add(std::move(command)); }

void MeterComFun::BuildMeterCommand(bool clientWrite, int area, std::uint16_t address,
                                    std::span<const std::uint16_t> data)
{
    if (clientWrite) {
        // Only a write into a local area lands in word area 1 and may set an instrument; a write to a
        // controller's area goes to the controller alone.
        if (area < 0 || area % 8 != kInstrumentArea)
            return;
        WordImage& image = links_.RegisterImage();
        // At most 255 words are copied, stopping at the first word outside the image.
        const int count = std::min<int>(0xFF, int(data.size()));
        for (int i = 0; i < count && image.valid(kInstrumentArea, address + i); ++i)
            image.set(kInstrumentArea, address + i, data[std::size_t(i)]);
    }
    // The initial settings pass clientWrite false, so only this part runs for them.
    if (!host_.MetersStarted() || address >= kFirstUnqueuedAddress)
        return;
    if (address >= kFirstResistanceWord && address <= kLastResistanceWord) {
        BuildResistanceMeterCommand(address);
        return;
    }
    // For example, 2110 gives queue 2 (AUX3) at offset 110, and so "FREQ " + text(2110, 6).
    const int queue = address / 1000;
    const int offset = address % 1000;
    const int d = queue * 1000;
    CommandTexts text(*this);
    std::string command;
    bool toFirstThree = false;
    switch (offset) {
    case 10:
    // A write to either limit of a bin resends the pair.
    case 20:
        command = "COMP:TOL:BIN1 " + text(d + 20, 6) + "," + text(d + 10, 6);
        break;
    case 30:
    case 40:
        command = "COMP:TOL:BIN2 " + text(d + 40, 6) + "," + text(d + 30, 6);
        break;
    case 50:
    case 60:
        command = "COMP:TOL:BIN3 " + text(d + 60, 6) + "," + text(d + 50, 6);
        break;
    case 80:
        command = "COMParator:SLIM 0," + text(d + 80, 8);
        break;
    case 90:
        // The nominal value is AUX1's, and it goes to the three first LCR meters alike.
        command = "COMP:TOL:NOM " + text(90, 8);
        toFirstThree = true;
        break;
    case 100:
        command = "FUNC:IMP " + text(d + 100, 6);
        break;
    case 110:
        command = "FREQ " + text(d + 110, 6);
        break;
    case 120:
        command = "VOLT " + text(d + 120, 6);
        break;
    case 130: {
        const std::string range = text(130, 4);
        // For example, "30K" gives "FUNC:IMP:RANG 30KOHM"; "auto" or "AUTO" switches auto range
        // on.
        command = IsAuto(range) ? "FUNC:IMP:RANG:AUTO ON" : "FUNC:IMP:RANG " + range + "OHM";
        break;
    }
    case 140:
        command = "APER " + text(140, 6);
        break;
    default:
        return;
    }
    // Checked after all texts of the command have been read, so one bad text drops the command.
    if (DroppedForItsText(address, text))
        return;
    if (toFirstThree) {
        for (int q = 0; q < 3; ++q)
            Enqueue(q, command);
    } else {
        Enqueue(queue, std::move(command));
    }
}

void MeterComFun::BuildResistanceMeterCommand(int address)
{
    CommandTexts text(*this);
    std::string command;
    // For example, 3080 gives "COMP:RES " + text(3080, 8); other offsets queue nothing.
    switch (address % 1000) {
    case 80:
        command = "COMP:RES " + text(address, 8);
        break;
    case 120:
        command = "VOLT " + text(address, 6);
        break;
    case 130: {
        const std::string range = text(address, 6);
        command = IsAuto(range) ? "FUNC:RANG:AUTO on" : "FUNC:RANG " + range;
        break;
    }
    case 140:
        command = "APER " + text(address, 6);
        break;
    case 150:
        command = "STAT:" + text(address, 10);
        break;
    default:
        return;
    }
    if (DroppedForItsText(address, text))
        return;
    Enqueue(kResistanceQueue, std::move(command));
}

void MeterComFun::QueueInitialMeterSettings()
{
    // BuildMeterCommand checks MetersStarted again, but this early return also keeps "ERR:SHAK on"
    // off the queue.
    if (!host_.MetersStarted())
        return;
    for (const int address : {10, 30, 50})
        BuildMeterCommand(false, 0, std::uint16_t(address));
    // Offset 90 enqueues to all three first queues on every pass.
    for (const int d : {0, 1000, 2000})
        for (const int offset : {80, 90, 100, 110, 120})
            BuildMeterCommand(false, 0, std::uint16_t(d + offset));
    Enqueue(kResistanceQueue, "ERR:SHAK on");
    BuildMeterCommand(false, 0, 3080);
    BuildMeterCommand(false, 0, 3120);
}

void MeterComFun::ClearMeterStatistics()
{
    WordImage& image = links_.RegisterImage();
    // The ranges include the reading counters and histograms, such as 352, 400.., 1400..,
    // 3210/3211 and 3400...
    for (const auto& [first, last] : {std::pair{210, 700}, {1210, 1999}, {2210, 2999}, {3210, 3999}})
        for (int word = first; word <= last; ++word)
            image.set(kInstrumentArea, word, 0);
}

void MeterComFun::AddToCounter32(int word)
{
    WordImage& image = links_.RegisterImage();
    // The low word comes first; the value wraps at 2^32.
    std::uint32_t value = image.get(kInstrumentArea, word) | std::uint32_t(image.get(kInstrumentArea, word + 1)) << 16;
    ++value;
    image.set(kInstrumentArea, word, std::uint16_t(value & 0xFFFF));
    image.set(kInstrumentArea, word + 1, std::uint16_t(value >> 16));
}

void MeterComFun::AddToCounter16(int word)
{
    WordImage& image = links_.RegisterImage();
    // Wraps from 65535 to 0.
    image.set(kInstrumentArea, word, std::uint16_t(image.get(kInstrumentArea, word) + 1));
}

bool MeterComFun::CountDeviation(int mode, double measured, double nominal)
{
    if (!std::isfinite(measured) || !std::isfinite(nominal))
        return false;
    const double deviation = std::fabs(measured - nominal);
    const bool below = measured < nominal;
    // Relative to the nominal's size, so a negative nominal cannot turn a bin index around.
    const double scale = std::fabs(nominal);
    auto ratio = [&](double factor, int whenNoNominal) {
        if (scale == 0)
            return whenNoNominal;
        // The 1e6 cap keeps the ratio within RoundToInt's range.
        const double r = std::min(deviation * factor / scale, 1e6);
        return RoundToInt(r).value_or(1000000);
    };
    // For example, nominal 10 and measured 10.3 give p = 3, so word 286 here. They also give q =
    // 30, step 10 and word 558. Only the second word is pushed.
    if (mode == 1) {
        const int p = std::min(ratio(100, 5), 35);
        AddToCounter32(below ? 280 - 2 * p : 280 + 2 * p);
    }
    const int q = ratio(1000, 50);
    // Up to 5 counts as on target; above 115 everything shares step 46.
    const int step = q <= 5 ? 0 : q <= 115 ? 2 * ((q - 1) / 5) : 46;
    const int base = mode == 1 ? 546 : 646;
    const int word = below ? base - step : base + 2 + step;
    AddToCounter32(word);
    links_.Single_W_Register(kInstrumentArea, word, 2);
    return true;
}

bool MeterComFun::CountReading(int channel, double value)
{
    struct Histogram {
        int base, lastBin, counter;
    };
    static constexpr std::array<Histogram, 3> kHistograms{{{400, 80, 352}, {1400, 600, 1211}, {2400, 600, 2211}}};
    if (channel < 1 || channel > 3)
        return false;
    const Histogram& h = kHistograms[std::size_t(channel - 1)];
    // For example, 0.0012 gives bin 12 and word 412 for AUX1. Bins up to 50 past the last one are
    // counted in the last bin.
    const auto bin = RoundToInt(value * 10000);
    // Below the first bin there is nothing to count in; far above the last one the reading is rejected.
    if (!bin || *bin < 0 || *bin > h.lastBin + 50)
        return false;
    const int word = h.base + std::min(*bin, h.lastBin);
    AddToCounter16(word);
    AddToCounter16(h.counter);
    links_.Single_W_Register(kInstrumentArea, word, 1);
    return true;
}

bool MeterComFun::CountResistance(std::string_view text)
{
    if (text.empty())
        return false;
    // The last character is the prefix letter and the rest is the number.
    const char unit = text.back();
    const auto number = ParseNumber(text.substr(0, text.size() - 1));
    const auto r = number ? RoundToInt(*number) : std::nullopt;
    if (!r || *r < 0)
        return false;
    int bin = 0;
    switch (unit) {
    case 'K': bin = *r / 10; break;
    case 'M': bin = *r / 10 + 100; break;
    // For example, "52.3M" gives 52 and bin 105, word 3505. 50G gives bin 250 and 150G gives bin
    // 305. A text without a known letter goes to bin 0.
    case 'G': bin = *r <= 99 ? *r + 200 : (*r - 100) / 10 + 300; break;
    case 'T': bin = *r / 10 + 390; break;
    default: bin = 0; break;
    }
    // For example, 200T gives bin 410 and is rejected.
    if (bin > 400)
        return false;
    AddToCounter16(3400 + bin);
    // Word 3211 counts every resistance taken.
    AddToCounter16(3211);
    links_.Single_W_Register(kInstrumentArea, 3400 + bin, 1);
    return true;
}

} // namespace tarvo::meridan::instruments
