/*
 * Builds the six channels and passes the seam's calls on to them. Each channel has its own line
 * from the factory, and all of them share one command layer. Word writes and statistics go to the
 * command layer; opening and closing go to the channels. Channel TAT682::kChannel gets a TAT682,
 * and every other channel gets a TTH2817A.
 */
#include "link_server/instruments/aux_channels.h"

#include "link_server/instruments/insulation_meter_channel.h"
#include "link_server/instruments/lcr_meter_channel.h"

namespace tarvo::meridan::instruments {

// commands_ is declared before channels_, so it exists before the channels take a reference to it,
// and on destruction it outlives them.
AuxChannels::AuxChannels(LinkHost& links, InstrumentHost& host, const InstrumentLineFactory& lines)
    : commands_(links, host)
{
    for (int channel = 1; channel <= kAuxChannels; ++channel) {
        auto& slot = channels_[std::size_t(channel - 1)];
        if (channel == TAT682::kChannel)
            slot = std::make_unique<TAT682>(commands_, links, host, lines());
        else
            slot = std::make_unique<TTH2817A>(channel, commands_, links, host, lines());
    }
}

AuxChannels::~AuxChannels() = default;

void AuxChannels::BuildMeterCommand(bool clientWrite, int area, std::uint16_t address,
                                    std::span<const std::uint16_t> data)
{
    commands_.BuildMeterCommand(clientWrite, area, address, data);
}

void AuxChannels::StartChannels(bool withAux56)
{
    for (int channel = 1; channel <= (withAux56 ? 6 : 4); ++channel)
        Channel(channel).LinkInitialize();
    commands_.QueueInitialMeterSettings();
}

void AuxChannels::CloseChannels()
{
    for (auto& channel : channels_)
        channel->ComLinkClose();
}

void AuxChannels::ClearMeterStatistics() { commands_.ClearMeterStatistics(); }

void AuxChannels::ToggleChannel(int channel)
{
    // Channels outside 1..6 are ignored. An open channel is closed, and a closed one is opened
    // with the host's current settings.
    if (channel < 1 || channel > kAuxChannels)
        return;
    if (Channel(channel).Open())
        Channel(channel).ComLinkClose();
    else
        Channel(channel).LinkInitialize();
}

bool AuxChannels::ChannelOpen(int channel) const
{
    return channel >= 1 && channel <= kAuxChannels && channels_[std::size_t(channel - 1)]->Open();
}

} // namespace tarvo::meridan::instruments
