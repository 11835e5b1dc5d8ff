// Seam between Meridan's core and its instrument side (the command layer and the six channels AUX1..AUX6).
// The core calls it on client word writes and on the main-window commands 2022..2024; all on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace tarvo::meridan {

class LinkHost;

inline constexpr int kAuxChannels = 6;

class InstrumentChannels {
public:
    virtual ~InstrumentChannels() = default;
    // Every client word write (message 3), also those to controller areas. A write whose area modulo 8 is 1
    // lands in word area 1.
    virtual void BuildMeterCommand(bool clientWrite, std::uint16_t areaAndCount, std::uint16_t address,
                                   std::span<const std::uint16_t> data) = 0;
    // 2022: start AUX1..AUX4, and AUX5/AUX6 too when withAux56; then queue the initial settings.
    virtual void StartChannels(bool withAux56) = 0;
    // 2023: close all six channels.
    virtual void CloseChannels() = 0;
    // 2024: clear the instrument statistics and histograms.
    virtual void ClearMeterStatistics() = 0;
    // A right click on channel n's lamp (1..6): close it when open, open it otherwise.
    virtual void ToggleChannel(int channel) = 0;
    virtual bool ChannelOpen(int channel) const = 0;
};

// The instrument side of this build (instrument_channels_factory.cpp). Without instrument channels the result
// still copies client writes of the local areas into word area 1.
std::unique_ptr<InstrumentChannels> CreateInstrumentChannels(LinkHost& host);

} // namespace tarvo::meridan
