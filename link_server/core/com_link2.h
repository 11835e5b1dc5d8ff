// Link 2's scheduler: a fixed extra read ("Swiftn. D:"/"Length:") in place of the fast poll, and the eight-word
// frames of protocol 22. It never changes the station set when the link opened.
#pragma once

#include "link_server/core/com_link.h"

namespace tarvo::meridan {

class TComLink2 final : public TComLink {
public:
    TComLink2(LinkHost& host, std::unique_ptr<plclink::LinkLibrary> library, std::shared_ptr<LinkWriteQueues> queues);

private:
    void SendWrite(const WriteEntry& entry, int position) override;
    bool FastRequest() override;
    bool TakeFrame(int protocol) override;
    bool FrameProtocol(int protocol) const override;
    void LogReceivedScheme(const std::vector<PollEntry>& received) override;
};

} // namespace tarvo::meridan
