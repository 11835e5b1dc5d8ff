// Seam between Meridan's core and its instrument side (the command layer and the six channels AUX1..AUX6).
// The core calls it on client word writes and on the information ids that start, stop and clear the instruments;
// all on the main thread.
#pragma once

#include "link_server/seams/link_scheduler.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <span>

namespace tarvo::meridan {

inline constexpr int kAuxChannels = 6;
inline constexpr int kAuxComItems = 8;  // "COM1".."COM8"
inline constexpr int kAuxBaudItems = 8; // "1200".."115200"

// Port and baud of one channel as item indexes of the "Assistant Fun" combos (registry values An_COM, An_Baud).
struct AuxPortSettings {
    int com = 0;
    int baud = 3; // "9600"
    friend bool operator==(const AuxPortSettings&, const AuxPortSettings&) = default;
};

// What the instrument side may use of the core besides the images and pushes of LinkHost.
class InstrumentHost {
public:
    virtual ~InstrumentHost() = default;
    virtual AuxPortSettings AuxSettings(int channel) const = 0; // 1..6
    // A line in the instrument log (Memo2).
    virtual void AuxLog(const QString& line) = 0;
    virtual void SetAuxLamp(int channel, LampColour colour) = 0;
    virtual void ToggleAuxLamp(int channel) = 0;
    // The red label beside a channel's lamp (A1Re_State..A6Re_State).
    virtual void SetAuxCounter(int channel, const QString& text) = 0;
    virtual bool MetersStarted() const = 0;
};

class InstrumentChannels {
public:
    virtual ~InstrumentChannels() = default;
    // Every client word write (message 3), also those to controller areas (register area, first address, data).
    // A write whose area modulo 8 is 1 lands in word area 1.
    virtual void BuildMeterCommand(bool clientWrite, int area, std::uint16_t address,
                                   std::span<const std::uint16_t> data) = 0;
    // Start AUX1..AUX4, and AUX5/AUX6 too when withAux56; then queue the initial settings.
    virtual void StartChannels(bool withAux56) = 0;
    // Close all six channels.
    virtual void CloseChannels() = 0;
    // Clear the instrument statistics and histograms.
    virtual void ClearMeterStatistics() = 0;
    // A right click on channel n's lamp (1..6): close it when open, open it otherwise.
    virtual void ToggleChannel(int channel) = 0;
    virtual bool ChannelOpen(int channel) const = 0;
};

// The instrument side of this build (instrument_channels_factory.cpp). Without instrument channels the result
// still copies client writes of the local areas into word area 1.
std::unique_ptr<InstrumentChannels> CreateInstrumentChannels(LinkHost& links, InstrumentHost& host);

} // namespace tarvo::meridan
