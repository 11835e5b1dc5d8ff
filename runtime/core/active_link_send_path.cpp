/*
 * Forwards each call to LinkClient::Active() as it stands at the time of the call, so the path
 * follows whichever client is current. With no client, Connected returns false, messages are
 * dropped, the last block reads as a default header and storing one does nothing.
 */
#include "runtime/core/active_link_send_path.h"

#include "runtime/core/link_client.h"

namespace tarvo {

bool ActiveLinkSendPath::Connected() const
{
    const LinkClient* client = LinkClient::Active();
    return client && client->Connected();
}

void ActiveLinkSendPath::SendLinkMessage(const wire::Bytes& message)
{
    if (LinkClient* client = LinkClient::Active())
        client->SendLinkMessage(message);
}

BlockHeader ActiveLinkSendPath::LastReceivedBlock() const
{
    LinkClient* client = LinkClient::Active();
    if (!client)
        return {};
    // Start and count are two separate relaxed loads, so they are not read as one atomic pair.
    return {client->State().LastBlockStart.load(std::memory_order_relaxed),
            client->State().LastBlockCount.load(std::memory_order_relaxed)};
}

void ActiveLinkSendPath::SetLastReceivedBlock(BlockHeader header)
{
    if (LinkClient* client = LinkClient::Active()) {
        client->State().LastBlockStart.store(header.start, std::memory_order_relaxed);
        client->State().LastBlockCount.store(header.count, std::memory_order_relaxed);
    }
}

} // namespace tarvo
