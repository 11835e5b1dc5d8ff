// Picks the instrument side of this build: the command layer and the six channels over real serial ports.
#include "link_server/seams/instrument_channels.h"
#include "link_server/instruments/aux_channels.h"

namespace tarvo::meridan {

std::unique_ptr<InstrumentChannels> CreateInstrumentChannels(LinkHost& links, InstrumentHost& host)
{
    return std::make_unique<instruments::AuxChannels>(links, host);
}

} // namespace tarvo::meridan
