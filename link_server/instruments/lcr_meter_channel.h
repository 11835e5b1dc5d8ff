// TTH2817A: an LCR-meter channel (AUX1, AUX2, AUX3, AUX5, AUX6). Its cycle reads the comparator mode, the
// three tolerance bins, the secondary limit, the nominal value, function, frequency, level, range and aperture
// once, then only readings; it mirrors all of it into its block of word area 1 with the channel's statistics.
#pragma once

#include "link_server/instruments/instrument_channel.h"

#include <cmath>

namespace tarvo::meridan::instruments {

class TTH2817A final : public TInstrumentChannel {
public:
    static constexpr int kLastPosition = 17;
    static constexpr std::uint16_t kAllSettingsAnswered = 0xFFF8; // positions 3..15

    // channel 1, 2, 3, 5 or 6.
    TTH2817A(int channel, MeterComFun& commands, LinkHost& links, InstrumentHost& host,
             std::unique_ptr<InstrumentLine> line);

    // First word of the channel's block in word area 1.
    static int BlockBase(int channel);
    double NominalValue() const { return nominal_; }

protected:
    int StartState() const override { return 3; }
    int FirstPosition(std::uint16_t replyMask) const override;
    int LastPosition() const override { return kLastPosition; }
    std::string_view Query(int state) const override;
    Answer HandleAnswer(int s, std::string_view answer) override;
    void ResetReadings() override;

private:
    Answer TakeBin(int s, std::string_view answer);
    Answer TakeLevel(std::string_view answer);
    Answer TakeReading(std::string_view answer);
    // AUX1's process indexes from the mean of its primary readings (words 356..358).
    void ProcessIndexes(double mean);

    const int d_;
    double nominal_ = 0;
    double binFirst_ = 0;
    double binSecond_ = 0;
    ReadingHistory primary_{30};
    ReadingHistory secondary_{50};
};

} // namespace tarvo::meridan::instruments
