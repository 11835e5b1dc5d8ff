// The messages that carry a loaded project's data to the server: 21 (link configuration), 18 (recipe settings
// and fast-poll table) and the transfer acknowledgement 0xCCCC 0xCCCC.
#pragma once

#include "protocol/project_settings.h"

#include <QByteArray>

namespace tarvo {

inline constexpr std::uint16_t kMsgExtendSettings = 18;
inline constexpr std::uint16_t kMsgLinkConfig = 21;
inline constexpr std::uint16_t kMsgTransferAck = 0xCCCC;

// 21, the 65 words of the block, check: 134 bytes.
QByteArray BuildLinkConfigMessage(const project::LinkConfigBlock& block);
// extendBytes are Extend.bin as read; its bytes 190..507 travel with the first word replaced by 18 and the
// check appended: 320 bytes. Bytes missing from a short file are sent as zeros.
QByteArray BuildExtendSettingsMessage(const QByteArray& extendBytes);
// 0xCCCC, 0xCCCC.
QByteArray BuildTransferAckMessage();

} // namespace tarvo
