// The instrument side of Meridan: the command layer and the six channels AUX1..AUX6 (five LCR meters and the
// insulation meter AUX4) behind the core's InstrumentChannels seam.
#pragma once

#include "link_server/seams/instrument_channels.h"
#include "link_server/instruments/instrument_channel.h"
#include "link_server/instruments/meter_com_fun.h"

#include <array>
#include <memory>

namespace tarvo::meridan::instruments {

class AuxChannels final : public InstrumentChannels {
public:
    // Each channel gets its serial line from the factory.
    AuxChannels(LinkHost& links, InstrumentHost& host, const InstrumentLineFactory& lines = CreateSerialLine);
    ~AuxChannels() override;

    void BuildMeterCommand(bool clientWrite, int area, std::uint16_t address,
                           std::span<const std::uint16_t> data) override;
    void StartChannels(bool withAux56) override;
    void CloseChannels() override;
    void ClearMeterStatistics() override;
    void ToggleChannel(int channel) override;
    bool ChannelOpen(int channel) const override;

    TInstrumentChannel& Channel(int channel) { return *channels_[std::size_t(channel - 1)]; } // 1..6
    MeterComFun& Commands() { return commands_; }

private:
    MeterComFun commands_;
    std::array<std::unique_ptr<TInstrumentChannel>, kAuxChannels> channels_;
};

} // namespace tarvo::meridan::instruments
