// The panel download protocol between the downloader (client) and an operator panel, or Relmont in its place
// (server): its command words, the messages of both directions, the header line, the version thresholds by
// which the downloader chooses what to send, and an incremental decoder of what the panel sends. Words are 16-bit
// little-endian; a check word is the XOR of a message's command word and its value word. The words the panel
// receives are decoded by the server link's ServerBoundDecoder, which shares the port.
#pragma once

#include "protocol/word_frame.h"
#include "protocol/word_frame_decoder.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tarvo::wire::panel {

namespace Cmd {
inline constexpr std::uint16_t Query = wire::Cmd::PanelQuery;        // client → panel, sent twice
inline constexpr std::uint16_t Version = 0x9797;                      // panel → client: V, check
inline constexpr std::uint16_t Start = wire::Cmd::DownloadStart;      // client → panel: I, check
inline constexpr std::uint16_t Accept = 0x9B9B;                       // panel → client, sent twice
inline constexpr std::uint16_t ChunkRequest = 0x9C9C;                 // panel → client: L, no check
inline constexpr std::uint16_t Progress = 0x9999;                     // panel → client: P, check
} // namespace Cmd

// The panel asks for at most this many bytes at a time.
inline constexpr int kMaxChunkBytes = 2048;
// The panel's listening port in local mode.
inline constexpr std::uint16_t kPanelPort = 6666;

Bytes BuildPanelQuery();
Bytes BuildPanelVersion(std::uint16_t version);
Bytes BuildDownloadStart(std::uint16_t initialise);
Bytes BuildDownloadAccept();
Bytes BuildPanelChunkRequest(std::uint16_t length);
Bytes BuildDownloadProgress(std::uint16_t percent);
// "size|name" and CR LF. The name is sent as it stands (bytes of 8-bit text, no folder).
Bytes BuildHeaderLine(std::int64_t size, std::string_view name);

// What the downloader does for a panel runtime version V (times 100, 561 = 5.61).
enum class VersionAction {
    Project,         // 561 and above: send the project archive
    RuntimeUpdate,   // 502 .. 560: send the panel runtime image
    Ask,             // below 502: ask the operator first
};
VersionAction ActionForVersion(std::uint16_t version);

// ---- Messages from the panel -----------------------------------------------------------------------------------

struct PanelVersion {
    std::uint16_t version = 0;
    bool operator==(const PanelVersion&) const = default;
};
// The accept word and the word after it; only a second 0x9B9B lets the file go.
struct DownloadAccept {
    bool confirmed = false;
    bool operator==(const DownloadAccept&) const = default;
};
struct PanelChunkRequest {
    std::uint16_t length = 0;
    bool operator==(const PanelChunkRequest&) const = default;
};
struct DownloadProgress {
    std::uint16_t percent = 0;   // 0: the update failed; 1..100
    bool operator==(const DownloadProgress&) const = default;
};
// A version or progress message whose check did not match: read whole and ignored.
struct PanelBadCheck {
    std::uint16_t command = 0;
    bool operator==(const PanelBadCheck&) const = default;
};

using FromPanel = std::variant<PanelVersion, DownloadAccept, PanelChunkRequest, DownloadProgress, PanelBadCheck>;

Bytes Build(const FromPanel& message);

// Fed the bytes the panel sends, yields its whole messages. Any other word is consumed alone and counted.
class PanelDecoder {
public:
    void Feed(const std::uint8_t* data, std::size_t size) { queue_.append(data, size); }
    std::optional<FromPanel> Next();
    std::uint64_t UnknownWords() const { return unknownWords_; }
    void Reset() { queue_.clear(); }

private:
    detail::ByteQueue queue_;
    std::uint64_t unknownWords_ = 0;
};

} // namespace tarvo::wire::panel
