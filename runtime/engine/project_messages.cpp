/*
 * Turns a loaded project's link configuration block and the recipe part of Extend.bin into framed
 * messages by handing their bytes to the word-frame codec. Each builder then copies the codec's
 * byte vector into a QByteArray for the caller.
 */
#include "runtime/engine/project_messages.h"

#include "protocol/word_frame.h"

#include <algorithm>

namespace tarvo {
namespace {

QByteArray ToBytes(const wire::Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

} // namespace

QByteArray BuildLinkConfigMessage(const project::LinkConfigBlock& block)
{
    // The block size and the codec's payload size must agree at compile time, so changing either
    // one breaks the build instead of the framing.
    static_assert(wire::kLinkConfigBytes == project::kLinkConfigSize);
    return ToBytes(wire::BuildLinkConfig(block.bytes()));
}

QByteArray BuildExtendSettingsMessage(const QByteArray& extendBytes)
{
    static_assert(wire::kExtendSettingsBytes == project::kExtendSettingsSize);
    // The body is Extend.bin from byte 192; the two bytes before it are where the command word goes.
    std::array<std::uint8_t, wire::kExtendSettingsBytes> body{};
    // mid returns fewer bytes when the file ends early, and none when it is shorter than the
    // offset. Because body starts zeroed, the bytes that were not copied stay 0.
    const QByteArray part = extendBytes.mid(project::ExtendOffset::RecipeSettings, wire::kExtendSettingsBytes);
    std::copy(part.begin(), part.end(), body.begin());
    return ToBytes(wire::BuildExtendSettings(body));
}

QByteArray BuildTransferAckMessage()
{
    return ToBytes(wire::BuildTransferAck());
}

} // namespace tarvo
