// The messages that carry a loaded project's data to the server: 21 (link configuration), 18 (recipe settings
// and fast-poll table) and the transfer acknowledgement 0xCCCC 0xCCCC, framed by the word-frame codec.
#pragma once

#include "protocol/project_settings.h"

#include <QByteArray>

namespace tarvo {

// 21, the 65 words of the block, check: 134 bytes.
QByteArray BuildLinkConfigMessage(const project::LinkConfigBlock& block);
// extendBytes are Extend.bin as read; its bytes 192..507 travel after the command word 18, then the
// check: 320 bytes. Bytes missing from a short file are sent as zeros.
QByteArray BuildExtendSettingsMessage(const QByteArray& extendBytes);
// 0xCCCC, 0xCCCC.
QByteArray BuildTransferAckMessage();

} // namespace tarvo
