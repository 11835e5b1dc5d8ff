// Seam between Meridan's core and its two PLC link schedulers (TComLink1, TComLink2).
// The core opens, closes and prepares a LinkScheduler and hands it the clients' word and bit writes; a scheduler
// reaches back into the core only through LinkHost. Everything runs on the main thread.
#pragma once

#include "protocol/project_settings.h"
#include "protocol/register_image.h"

#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tarvo::meridan {

// One entry of a runtime's read scheme (message 20). For link 2 the area is already within the link (0 means
// register area 8).
struct PollEntry {
    std::uint8_t kind = 0; // 0 words, 1 bits
    std::uint8_t area = 0;
    std::uint16_t start = 0;
    std::uint16_t count = 0;
    friend bool operator==(const PollEntry&, const PollEntry&) = default;
};

// One row of the fast-poll table (message 18), polled on link 1: station, count, controller source address,
// destination address in word area 0.
using FastPollEntry = project::FastPollEntry;
using project::kFastPollEntries;

struct FastPollTable {
    int count = 0; // 0..50
    std::array<FastPollEntry, kFastPollEntries> entries{};
};

// The settings of one link on the "Link Configure" tab, as combo item indexes and numbers. Message 21 sets them;
// the window shows and edits them.
struct LinkSettings {
    int protocol = 0; // 0..22, the protocol index handed to the link library
    int com = 0;      // 0 = "COM1" .. 7 = "COM8"
    int id = 100;     // station 0..255
    int baud = 3;     // item of "1200" .. "921600" (12 items), default "9600"
    int parity = 0;   // 0 "NONE", 1 "ODD", 2 "EVEN"
    int dataBits = 2; // 0 "6 b", 1 "7 b", 2 "8 b"
    int stopBits = 0; // 0 "1 b", 1 "2 b"
    int fId = 0;      // "Swiftn. D:" 0..64,900
    int fLength = 0;  // "Length:" 0..100
    friend bool operator==(const LinkSettings&, const LinkSettings&) = default;
};

inline constexpr int kLinkProtocols = 23;
inline constexpr int kLinkBaudItems = 12;
inline constexpr int kLinkMaxFId = 64900;
inline constexpr int kLinkMaxFLength = 100;

// The 130 bytes of the last accepted message 21 and the values taken out of it.
struct LinkConfig {
    std::array<std::uint8_t, 130> block{};
    int idMode = 0;     // IDMode: 1 = Extend (stations derived from addresses)
    int exStaId = 0;    // ExSta_ID
    int exRUnit = 100;  // ExR_Unit
    std::uint8_t byte(int i) const { return i >= 0 && i < int(block.size()) ? block[i] : 0; }
};

enum class LampColour { Grey, Lime, Inverted };

struct LinkWriteQueues; // link_write_queue.h

// A client's write (message 3 or 4): register area 0..15, the first address and the data words as received.
struct ClientWrite {
    int area = 0;
    std::uint16_t start = 0;
    std::span<const std::uint16_t> data;
};

// What a scheduler may use of the core.
class LinkHost {
public:
    virtual ~LinkHost() = default;
    virtual WordImage& RegisterImage() = 0;
    virtual BitImage& RelayImage() = 0;
    virtual const LinkSettings& Settings(int link) const = 0; // link 1 or 2
    virtual const std::vector<PollEntry>& PollList(int link) const = 0;
    virtual const FastPollTable& FastPolls() const = 0;
    virtual const LinkConfig& Config() const = 0;
    virtual bool LinkOpen(int link) const = 0;
    virtual void SetLinkOpen(int link, bool open) = 0;
    // Pushes count values of an image area from start to every client, in list order; the block is clipped to
    // the area and goes out in messages of at most 255 values.
    virtual void Single_W_Register(int area, int start, int count) = 0;
    virtual void Single_B_Register(int area, int start, int count) = 0;
    // MsgPortError (DBDB, port, port ^ DBDB) to every client; port is 1-based.
    virtual void SendPortError(int port) = 0;
    // A line in the link log (Memo1).
    virtual void LinkLog(const QString& line) = 0;
    virtual void SetLinkLamp(int link, LampColour colour) = 0;
    virtual void ToggleLinkLamp(int link) = 0;
    // The small red counter label beside a link's lamp (L1Re_State / L2Re_State).
    virtual void SetLinkCounter(int link, const QString& text) = 0;
};

// One link's scheduler, driven by the core's main-window commands.
class LinkScheduler {
public:
    virtual ~LinkScheduler() = default;
    virtual void LinkInitialize() = 0;
    virtual void ComLinkClose() = 0;
    virtual void CommunicationsScheme() = 0;
    // A client's word write to one of the link's eight areas (link 1: 0..7, link 2: 8..15); the core hands the
    // local word areas 1 and 9 to neither. At most 255 words. A write to another link's area is ignored.
    virtual void SenderWRegister(const ClientWrite& write) = 0;
    // A client's bit write to one of the link's areas: its first data word sets the bit.
    virtual void SenderBRegister(const ClientWrite& write) = 0;
};

// Creates the scheduler of link 1 or 2, or nothing when this build has no scheduler for it. Both take the same
// queues: each fills and drains its own, and a word write to an area without a type code of its own takes the
// last word write's code, whichever link that went to. This is the one place
// that picks the schedulers (link_scheduler_factory.cpp).
std::unique_ptr<LinkScheduler> CreateLinkScheduler(int link, LinkHost& host, std::shared_ptr<LinkWriteQueues> queues);

} // namespace tarvo::meridan
