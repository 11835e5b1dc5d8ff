/*
 * Link 1's request turns, as overrides of TComLink's hooks. They append the optional extra bit
 * entry to the read scheme and hold ticks back with a quiet delay in Extend mode. They also send
 * queued writes, step through the fast-poll table and map poll addresses to stations. In Extend
 * mode (idMode 1) a word address picks station exStaId plus the address divided by ExtendUnit, and
 * the remainder is the address sent. Protocols 8 and 13 take frames from word area 1 instead of
 * sending requests; RTUMaster_Send serves protocol 13 frames by copying between the images or
 * answering the controller.
 */
#include "link_server/core/com_link1.h"

#include <algorithm>

namespace tarvo::meridan {

namespace {

constexpr int kProtocolFree = 8;
constexpr int kProtocolModbusMaster = 13;
// Size of the frame area in word area 1 that TakeFrame reads into.
constexpr int kFrameWords = 120;
constexpr int kSlaveReplyType = 170;
constexpr int kSlaveMaxReply = 52;
// Data words after the three header words (code, count, address) that RTUMaster_Send reads: 120 -
// 3 = 117.
constexpr int kFrameMaxData = kFrameWords - 3;

// The extra bit entry of the project settings (message 21 bytes 93..97).
constexpr int kExtraBitFlag = 93;
constexpr int kExtraBitStartLow = 94;
constexpr int kExtraBitStartHigh = 95;
constexpr int kExtraBitOn = 96;
constexpr int kExtraBitCount = 97;

} // namespace

TComLink1::TComLink1(LinkHost& host, std::unique_ptr<plclink::LinkLibrary> library,
                     std::shared_ptr<LinkWriteQueues> queues)
    : TComLink(1, host, std::move(library), std::move(queues))
{
}

void TComLink1::AfterScheme()
{
    const LinkConfig& config = host_.Config();
    // The entry is added only when byte 93 is nonzero and byte 96 is exactly 1; any other
    // combination leaves the scheme unchanged.
    if (config.byte(kExtraBitFlag) != 0 && config.byte(kExtraBitOn) == 1) {
        PollEntry extra;
        extra.kind = 1;
        extra.area = 0;
        // The start address spans two bytes, low byte first: low 0x10 and high 0x02 give 16 + 512
        // = 528.
        extra.start = static_cast<std::uint16_t>(config.byte(kExtraBitStartLow) + 256 * config.byte(kExtraBitStartHigh));
        extra.count = config.byte(kExtraBitCount);
        scheme_.push_back(extra);
    }
    // Setting the quiet count to its full value lets the first tick after a new scheme go ahead at
    // once in Extend mode.
    fastPollPos_ = 1;
    extendDelay_ = kExtendQuietTicks;
}

bool TComLink1::BeforeTick()
{
    // Without Extend mode every tick may send.
    if (!Extend())
        return true;
    // Each station gets a few quiet ticks after its reply.
    if (ready_ && extendDelay_ < kExtendQuietTicks) {
        // While ready_ is set, the counter climbs 0 to 5 over five calls that each return false;
        // the sixth call resets it and lets the request go.
        ++extendDelay_;
        return false;
    }
    extendDelay_ = 0;
    return true;
}

void TComLink1::SendWrite(const WriteEntry& entry, int position)
{
    const QString pos = QStringLiteral(" @Pos:") + QString::number(position);
    if (entry.kind == 0) {
        int station = Settings().id;
        int address = entry.address;
        if (Extend()) {
            // ExtendUnit is at least 1, so the division is never by zero. Example with exStaId 1
            // and unit 1000: address 2345 goes to station 1 + 2 = 3 at address 345.
            station = host_.Config().exStaId + address / ExtendUnit();
            address %= ExtendUnit();
        }
        library_->SetDeviceID(station);
        library_->Write_W_register(entry.data, address, entry.typeCode);
        if (Extend())
            host_.LinkLog(QStringLiteral("ComLink1.Send PLC_ID:%1 Word.Addr:%2").arg(station).arg(address) + pos);
        else
            host_.LinkLog(QStringLiteral("ComLink1.Send Word.Addr:%1").arg(address) + pos);
    } else {
        // Bit writes are not split by address: in Extend mode they always go to station exStaId.
        library_->SetDeviceID(Extend() ? host_.Config().exStaId : Settings().id);
        // An empty data vector writes 0.
        library_->Write_B_relay(entry.data.empty() ? 0 : entry.data[0], entry.address, entry.typeCode);
        host_.LinkLog(QStringLiteral("ComLink1.Send Bit.Addr:%1").arg(entry.address) + pos);
    }
}

bool TComLink1::FastRequest()
{
    const FastPollTable& table = host_.FastPolls();
    // Clamping the row count to 0..kFastPollEntries keeps a bad count from indexing past the
    // table.
    const int n = std::clamp(table.count, 0, kFastPollEntries);
    // fastTurn_ is cleared after a fast request only when a scheme exists; with an empty scheme
    // every turn stays a fast poll.
    if (n == 0 || !fastTurn_)
        return false;
    // Positions are 1-based, and passing the last row wraps to the first: with 3 rows, position 4
    // becomes 1.
    if (fastPollPos_ > n)
        fastPollPos_ = 1;
    const FastPollEntry& entry = table.entries[static_cast<std::size_t>(fastPollPos_ - 1)];
    if (entry.count == 0) {
        // An empty row would hold the fast poll at its place for good; the rows after it still get their turn.
        ++fastPollPos_;
        return false;
    }
    int count = entry.count;
    // Word count cap: 26 for protocol 19, 30 for any other nonzero protocol, and the row's own
    // count for protocol 0.
    if (Protocol() == 19)
        count = std::min(count, 26);
    else if (Protocol() != 0)
        count = std::min(count, 30);
    library_->SetDeviceID(entry.station);
    StartWordRead(entry.source, entry.destination, count, 3);
    // The counter label shows the row just read, such as F2, before the position advances.
    host_.SetLinkCounter(1, QStringLiteral("F") + QString::number(fastPollPos_));
    ++fastPollPos_;
    if (!scheme_.empty())
        fastTurn_ = false;
    EndRequest();
    return true;
}

int TComLink1::PollStation(const PollEntry& entry)
{
    // Returns the address to put in the request and sets the station as a side effect. Without
    // Extend mode the station is Settings().id. Bit entries go to exStaId with the start
    // unchanged. Word entries are split as in SendWrite.
    if (!Extend()) {
        library_->SetDeviceID(Settings().id);
        return entry.start;
    }
    if (entry.kind != 0) {
        library_->SetDeviceID(host_.Config().exStaId);
        return entry.start;
    }
    library_->SetDeviceID(host_.Config().exStaId + entry.start / ExtendUnit());
    return entry.start % ExtendUnit();
}

bool TComLink1::FrameProtocol(int protocol) const
{
    return protocol == kProtocolFree || protocol == kProtocolModbusMaster;
}

bool TComLink1::TakeFrame(int protocol)
{
    if (!FrameProtocol(protocol))
        return false;
    // These protocols look for a frame on every tick; a request goes out only when the wait expires.
    if (TakeFrameInto(kFrameBufferWord, kFrameWords)) {
        host_.ToggleLinkLamp(1);
        if (protocol == kProtocolModbusMaster)
            RTUMaster_Send();
        else
            host_.Single_W_Register(1, kFrameBufferWord, host_.RegisterImage().get(1, kFrameBufferWord) & 0xFF);
    }
    // ready_ is cleared on every call for these protocols, whether or not a frame came.
    ready_ = false;
    return true;
}

void TComLink1::RTUMaster_Send()
{
    WordImage& words = host_.RegisterImage();
    BitImage& bits = host_.RelayImage();
    // Frame layout in word area 1: code, count, address, then data from kFrameBufferWord + 3.
    const int code = words.get(1, kFrameBufferWord);
    const int count = words.get(1, kFrameBufferWord + 1);
    const int address = words.get(1, kFrameBufferWord + 2);
    const int data = kFrameBufferWord + 3;

    switch (code) {
    case 1: {
        // Code 1 copies up to 117 data words into word area 0 at the address and pushes them to
        // clients.
        const int n = std::min(count, kFrameMaxData);
        for (int i = 0; i < n; ++i)
            words.set(0, address + i, words.get(1, data + i));
        host_.Single_W_Register(0, address, n);
        return;
    }
    case 2:
        // Code 2 sets one bit in relay area 0 according to whether the first data word is nonzero;
        // the push uses the frame's count rather than 1.
        bits.set(0, address, words.get(1, data) != 0);
        host_.Single_B_Register(0, address, count);
        return;
    case 3:
    case 4:
    case 5:
    case 6: {
        // Codes 3..6 collect up to 52 values: code 3 from word area 0, 4 from word area 2, 5 from
        // bit area 0, 6 from bit area 1. They go back through the library with the code where a
        // write passes its address, and reply type 170.
        const int n = std::min(count, kSlaveMaxReply);
        std::vector<std::uint16_t> values(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            switch (code) {
            case 3: values[static_cast<std::size_t>(i)] = words.get(0, address + i); break;
            case 4: values[static_cast<std::size_t>(i)] = words.get(2, address + i); break;
            case 5: values[static_cast<std::size_t>(i)] = bits.get(0, address + i); break;
            default: values[static_cast<std::size_t>(i)] = bits.get(1, address + i); break;
            }
        }
        library_->Write_W_register(values, code, kSlaveReplyType);
        return;
    }
    // Any other code is ignored.
    default: return;
    }
}

} // namespace tarvo::meridan
