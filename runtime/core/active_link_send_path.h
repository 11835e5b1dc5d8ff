// The send path of whichever link client is active (LinkClient::Active()), for units that outlive or precede
// the client: not connected and nothing sent while there is none.
#pragma once

#include "runtime/core/link_send_path.h"

namespace tarvo {

class ActiveLinkSendPath final : public LinkSendPath {
public:
    bool Connected() const override;
    void SendLinkMessage(const wire::Bytes& message) override;
    BlockHeader LastReceivedBlock() const override;
    void SetLastReceivedBlock(BlockHeader header) override;
};

} // namespace tarvo
