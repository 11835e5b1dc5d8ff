// TAT682: the insulation-resistance meter channel AUX4. Its cycle sets the meter up, reads the resistance limit,
// test voltage, range, aperture and status once, then only readings; block 3000 of word area 1.
#pragma once

#include "link_server/instruments/instrument_channel.h"

namespace tarvo::meridan::instruments {

// "Ω" as the register texts carry it (GBK).
inline constexpr std::string_view kOhmSign = "\xA6\xB8";

class TAT682 final : public TInstrumentChannel {
public:
    static constexpr int kChannel = 4;
    static constexpr int kLastPosition = 12;
    static constexpr std::uint16_t kAllSettingsAnswered = 0x0FFF; // positions 0..11
    // The meter is given 100 ms after each set-up command.
    static constexpr int kSetupPauseTicks = 4;

    TAT682(MeterComFun& commands, LinkHost& links, InstrumentHost& host, std::unique_ptr<InstrumentLine> line);

protected:
    int StartState() const override { return 0; }
    int FirstPosition(std::uint16_t replyMask) const override;
    int LastPosition() const override { return kLastPosition; }
    std::string_view Query(int state) const override;
    Answer HandleAnswer(int s, std::string_view answer) override;
    void ResetReadings() override { resistances_.Clear(); }

private:
    Answer TakeReading(std::string_view answer);
    ReadingHistory resistances_{50};
};

} // namespace tarvo::meridan::instruments
