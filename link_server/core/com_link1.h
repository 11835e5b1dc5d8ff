// Link 1's scheduler: the fast-poll table, stations derived from addresses (IDMode Extend), the extra bit entry
// of the project settings, and the received frames of the free protocol and of the Modbus master protocol.
#pragma once

#include "link_server/core/com_link.h"

namespace tarvo::meridan {

class TComLink1 final : public TComLink {
public:
    static constexpr int kExtendQuietTicks = 5;

    TComLink1(LinkHost& host, std::unique_ptr<plclink::LinkLibrary> library, std::shared_ptr<LinkWriteQueues> queues);

    // Serves one controller request of protocol 13 from the frame in word area 1 at 20,000.
    void RTUMaster_Send();

    int FastPollPos() const { return fastPollPos_; }
    int ExtendDelay() const { return extendDelay_; }

private:
    bool BeforeTick() override;
    void SendWrite(const WriteEntry& entry, int position) override;
    bool FastRequest() override;
    int PollStation(const PollEntry& entry) override;
    bool TakeFrame(int protocol) override;
    bool FrameProtocol(int protocol) const override;
    void AfterScheme() override;

    bool Extend() const { return host_.Config().idMode == 1; }
    int ExtendUnit() const { return std::max(host_.Config().exRUnit, 1); }

    int fastPollPos_ = 1;
    int extendDelay_ = 0;
};

} // namespace tarvo::meridan
