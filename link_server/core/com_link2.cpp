/*
 * Link 2's hooks. The received scheme is logged one entry per line. Writes go to the library with
 * no station change. The fast turn reads fLength words at fId, using it as both source and
 * destination. Protocol 22 replaces requests with eight-word frames: each frame's first word picks
 * a ten-word block in word area 1, and its other seven words are stored there and pushed to
 * clients.
 */
#include "link_server/core/com_link2.h"

#include <algorithm>

namespace tarvo::meridan {

namespace {
constexpr int kProtocolEightWord = 22;
}

TComLink2::TComLink2(LinkHost& host, std::unique_ptr<plclink::LinkLibrary> library,
                     std::shared_ptr<LinkWriteQueues> queues)
    : TComLink(2, host, std::move(library), std::move(queues))
{
}

void TComLink2::LogReceivedScheme(const std::vector<PollEntry>& received)
{
    // Each line holds kind, area, start and count; a dashed line closes the list.
    for (const PollEntry& e : received)
        host_.LinkLog(QStringLiteral("%1 %2 %3 %4").arg(e.kind).arg(e.area).arg(e.start).arg(e.count));
    host_.LinkLog(QStringLiteral("--------"));
}

void TComLink2::SendWrite(const WriteEntry& entry, int position)
{
    const QString pos = QStringLiteral(" @Pos:") + QString::number(position);
    if (entry.kind == 0) {
        // No station is set here, unlike link 1.
        library_->Write_W_register(entry.data, entry.address, entry.typeCode);
        host_.LinkLog(QStringLiteral("ComLink2.Send Word.Addr:%1").arg(entry.address) + pos);
    } else {
        library_->Write_B_relay(entry.data.empty() ? 0 : entry.data[0], entry.address, entry.typeCode);
        host_.LinkLog(QStringLiteral("ComLink2.Send Bit.Addr:%1").arg(entry.address) + pos);
    }
}

bool TComLink2::FastRequest()
{
    const LinkSettings& s = Settings();
    // An fLength of 0 turns the fast read off.
    if (s.fLength == 0 || !fastTurn_)
        return false;
    int count = s.fLength;
    if (s.protocol == 19)
        count = std::min(count, 26);
    else if (s.protocol != 0)
        count = std::min(count, 30);
    // Same count cap as link 1: 26 for protocol 19, 30 for other nonzero protocols.
    StartWordRead(s.fId, s.fId, count, 3);
    host_.SetLinkCounter(2, QStringLiteral("F"));
    if (!scheme_.empty())
        fastTurn_ = false;
    EndRequest();
    return true;
}

bool TComLink2::FrameProtocol(int protocol) const { return protocol == kProtocolEightWord; }

bool TComLink2::TakeFrame(int protocol)
{
    if (!FrameProtocol(protocol))
        return false;
    std::vector<std::uint16_t> frame(8);
    if (RetakeWords(frame)) {
        host_.ToggleLinkLamp(2);
        // Example: first word 305 gives 305 % 300 = 5 and base 50, so words 50..56 receive frame
        // words 1..7. The modulo keeps the base within 0..2990.
        const int base = (frame[0] % 300) * 10;
        WordImage& image = host_.RegisterImage();
        for (int i = 0; i < 7; ++i)
            image.set(1, base + i, frame[static_cast<std::size_t>(i + 1)]);
        host_.Single_W_Register(1, base, 7);
    }
    // ready_ is cleared on every call for protocol 22, frame or not.
    ready_ = false;
    return true;
}

} // namespace tarvo::meridan
