/*
 * Builds the byte messages that carry a loaded project's link configuration and extended settings
 * to the server, and the transfer acknowledgement. Every word goes low byte first. The two
 * settings messages end in a check word, the XOR of all 16-bit words before it, so the check has
 * to be appended last.
 */
#include "runtime/core/project_messages.h"

namespace tarvo {
namespace {

// Appends the XOR of all words so far as the check word.
void AppendCheck(QByteArray& message)
{
    std::uint16_t check = 0;
    // Bytes are paired from the start, so an odd trailing byte would not enter the check.
    for (qsizetype i = 0; i + 1 < message.size(); i += 2)
        check ^= static_cast<std::uint16_t>(static_cast<std::uint8_t>(message[i]) |
                                            (static_cast<std::uint8_t>(message[i + 1]) << 8));
    message.append(static_cast<char>(check & 0xFF));
    message.append(static_cast<char>(check >> 8));
}

void AppendWord(QByteArray& message, std::uint16_t word)
{
    message.append(static_cast<char>(word & 0xFF));
    message.append(static_cast<char>(word >> 8));
}

} // namespace

QByteArray BuildLinkConfigMessage(const project::LinkConfigBlock& block)
{
    QByteArray message;
    message.reserve(2 + project::kLinkConfigSize + 2);
    AppendWord(message, kMsgLinkConfig);
    message.append(reinterpret_cast<const char*>(block.bytes().data()), project::kLinkConfigSize);
    AppendCheck(message);
    return message;
}

QByteArray BuildExtendSettingsMessage(const QByteArray& extendBytes)
{
    constexpr int start = project::ExtendOffset::Message18Start;
    // mid returns fewer bytes for a file shorter than 508 bytes, and none below 190; the padding
    // makes all 318 bytes exist before the first word is overwritten.
    constexpr int length = project::ExtendOffset::End - start;   // 318
    QByteArray message = extendBytes.mid(start, length);
    message.append(QByteArray(length - message.size(), '\0'));
    // The slice's own first two bytes give way to message number 18, low byte first.
    message[0] = static_cast<char>(kMsgExtendSettings & 0xFF);
    message[1] = static_cast<char>(kMsgExtendSettings >> 8);
    AppendCheck(message);
    return message;
}

QByteArray BuildTransferAckMessage()
{
    QByteArray message;
    // No check word here: the acknowledgement is the word 0xCCCC twice.
    AppendWord(message, kMsgTransferAck);
    AppendWord(message, kMsgTransferAck);
    return message;
}

} // namespace tarvo
