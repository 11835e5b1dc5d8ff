// Picks the instrument side of this build. Until the channels exist, only the local-area copy of client writes
// is done here, so a runtime's writes to word areas 1 and 9 still reach the image and come back in pushes.
#include "link_server/instrument_channels.h"

namespace tarvo::meridan {
namespace {

class LocalWordsOnly : public InstrumentChannels {
public:
    explicit LocalWordsOnly(LinkHost& host) : host_(host) {}

    void BuildMeterCommand(bool clientWrite, std::uint16_t areaAndCount, std::uint16_t address,
                           std::span<const std::uint16_t> data) override
    {
        const int area = areaAndCount & 0xFF;
        const int count = areaAndCount >> 8;
        if (!clientWrite || area % 8 != 1)
            return;
        WordImage& image = host_.RegisterImage();
        for (int i = 0; i < count && i < int(data.size()); ++i)
            image.set(1, address + i, data[i]);
    }
    void StartChannels(bool) override {}
    void CloseChannels() override {}
    void ClearMeterStatistics() override {}
    void ToggleChannel(int) override {}
    bool ChannelOpen(int) const override { return false; }

private:
    LinkHost& host_;
};

} // namespace

std::unique_ptr<InstrumentChannels> CreateInstrumentChannels(LinkHost& host, InstrumentHost&)
{
    return std::make_unique<LocalWordsOnly>(host);
}

} // namespace tarvo::meridan
