// The link client as its senders see it: whether it is connected, the one send path (written at once, or queued
// while a file transfer runs), and the header of the last word block the receive thread stored.
#pragma once

#include "protocol/word_frame.h"
#include "runtime/engine/link_state.h"

#include <cstdint>

namespace tarvo {

class LinkSendPath {
public:
    virtual ~LinkSendPath() = default;
    virtual bool Connected() const = 0;
    // A whole message built by the word-frame codec.
    virtual void SendLinkMessage(const wire::Bytes& message) = 0;
    // Start and count of the last MsgWordBlock the receive thread stored; the thread writes them at any time.
    virtual BlockHeader LastReceivedBlock() const = 0;
    virtual void SetLastReceivedBlock(BlockHeader header) = 0;
};

} // namespace tarvo
