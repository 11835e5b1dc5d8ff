// The word-frame server link protocol between a runtime (client) and Meridan or Relmont (server): command words,
// message builders and the parsed message types of both directions. Words are 16-bit little-endian; most messages
// end with a check word, the XOR of every word before it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo::wire {

using Bytes = std::vector<std::uint8_t>;

// Command words. Some numbers mean different messages in the two directions (1 is the information id towards
// the server and the file header towards the client).
namespace Cmd {
inline constexpr std::uint16_t PageNotice = 0;        // to server
inline constexpr std::uint16_t InformationId = 1;     // to server
inline constexpr std::uint16_t FileHeader = 1;        // to client
inline constexpr std::uint16_t TimePulse = 2;         // to server (never sent by the runtime)
inline constexpr std::uint16_t WordBlock = 3;         // both ways
inline constexpr std::uint16_t BitBlock = 4;          // both ways
inline constexpr std::uint16_t MemoText = 5;          // to server
inline constexpr std::uint16_t ListRowDelete = 5;     // to client: a panel runtime deletes a row of a list
inline constexpr std::uint16_t ListRowAdd = 6;        // to client: a panel runtime adds a row to a list
inline constexpr std::uint16_t ListClear = 7;         // to client: a panel runtime clears a list
inline constexpr std::uint16_t ExtendSettings = 18;   // to server
inline constexpr std::uint16_t ReadScheme = 20;       // to server
inline constexpr std::uint16_t LinkConfig = 21;       // to server
inline constexpr std::uint16_t TransferRequest = 0xC8C8; // to server, sent twice
inline constexpr std::uint16_t TransferEnd = 0xCACA;     // to client, sent twice
inline constexpr std::uint16_t TransferAck = 0xCCCC;     // to server, sent twice
inline constexpr std::uint16_t ChunkRequest = 0xCECE;    // to server, no check
inline constexpr std::uint16_t PageChange = 0xCBCB;      // to client
inline constexpr std::uint16_t PortError = 0xDBDB;       // to client
inline constexpr std::uint16_t CurveRequest = 0xCFCF;    // to server: a panel runtime asks for curve data
inline constexpr std::uint16_t CurveData = 0xD0D0;       // to client: the curve data reply
// The panel download protocol shares the port; its words are in protocol/panel_download.h.
inline constexpr std::uint16_t PanelQuery = 0x9696;      // to server, sent twice
inline constexpr std::uint16_t DownloadStart = 0x9898;   // to server: value and check
} // namespace Cmd

// Sizes fixed by the protocol.
inline constexpr int kMaxBlockWords = 5000;         // data words of one word or bit block
inline constexpr int kMaxChunkBytes = 2048;         // one file chunk
inline constexpr int kMaxMemoBytes = 9000;          // text of one memo message
inline constexpr int kExtendSettingsBytes = 316;    // body of message 18
inline constexpr int kLinkConfigBytes = 130;        // body of message 21
inline constexpr int kMaxFileHeaderLine = 1024;     // longest header line kept; a longer one is dropped
inline constexpr int kMaxReadSchemeWords = 5000;    // entry words of one read scheme (w1 + w2)
inline constexpr int kMaxRowTextWords = 0xFFFF;     // text words of one list row added
inline constexpr int kMaxCurvePoints = 5000;        // points of each series of a curve reply
// Words between a curve reply's length word and its check: the time, the interval, a spare word, three series.
inline constexpr int kMaxCurveDataWords = 8 + 3 * kMaxCurvePoints;
// The largest message the runtime sends: a memo of 9,000 bytes behind its four words.
inline constexpr int kMaxClientMessageBytes = 8 + kMaxMemoBytes;

// XOR of words.
std::uint16_t CheckWord(std::span<const std::uint16_t> words);

// One entry of a page's read scheme (message 20): what the server polls for the page.
struct ReadSchemeEntry {
    std::uint16_t kind = 0;     // 0 words, 1 bits
    std::uint16_t area = 0;     // 0..7 within the entry's link
    std::uint16_t address = 0;
    std::uint16_t count = 0;
    bool operator==(const ReadSchemeEntry&) const = default;
};

// ---- Parsed messages -------------------------------------------------------------------------------------------

// Client to server.
struct TransferRequest {
    bool operator==(const TransferRequest&) const = default;
};
struct ChunkRequest {
    std::uint16_t length = 0;
    bool operator==(const ChunkRequest&) const = default;
};
struct TransferAck {
    bool operator==(const TransferAck&) const = default;
};
struct PageNotice {
    std::uint16_t page = 0;
    bool operator==(const PageNotice&) const = default;
};
struct InformationId {
    std::uint16_t page = 0;
    std::int16_t id = 0;        // a button's key number; -6 .. -3 are commands to Meridan
    bool operator==(const InformationId&) const = default;
};
struct TimePulse {
    std::uint16_t pageAndId = 0;   // page * 256 + id
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    bool operator==(const TimePulse&) const = default;
};
struct MemoText {
    std::uint16_t memoId = 0;
    Bytes text;                 // UTF-8, at most 9,000 bytes
    bool operator==(const MemoText&) const = default;
};
struct ExtendSettings {
    std::array<std::uint8_t, kExtendSettingsBytes> body{};
    bool operator==(const ExtendSettings&) const = default;
};
struct ReadScheme {
    std::vector<ReadSchemeEntry> link1;
    std::vector<ReadSchemeEntry> link2;
    bool operator==(const ReadScheme&) const = default;
};
struct LinkConfig {
    std::array<std::uint8_t, kLinkConfigBytes> block{};
    bool operator==(const LinkConfig&) const = default;
};
// A downloader asks the panel (or Relmont in its place) for its runtime version.
struct PanelQuery {
    bool operator==(const PanelQuery&) const = default;
};
// A downloader starts a download; initialise = 1 clears the panel's data first.
struct DownloadStart {
    std::uint16_t initialise = 0;
    bool operator==(const DownloadStart&) const = default;
};
// A panel runtime asks for curve data: eight words behind the command word, then the check.
struct CurveRequest {
    std::array<std::uint16_t, 8> words{};
    bool operator==(const CurveRequest&) const = default;
};
// What the server asked for with ExpectLine / ExpectRaw during a panel download: the header line (without its
// line end) and the raw file bytes.
struct PanelHeaderLine {
    std::string line;
    bool operator==(const PanelHeaderLine&) const = default;
};
struct PanelFileBytes {
    Bytes data;
    bool operator==(const PanelFileBytes&) const = default;
};

// Both ways.
struct WordBlock {
    std::uint16_t area = 0;
    std::uint16_t address = 0;
    std::vector<std::uint16_t> words;
    bool operator==(const WordBlock&) const = default;
};
struct BitBlock {
    std::uint16_t area = 0;
    std::uint16_t address = 0;
    std::vector<std::uint16_t> words;   // one word a bit; only the low byte counts
    bool operator==(const BitBlock&) const = default;
    bool bit(std::size_t i) const { return (words[i] & 0xFF) != 0; }
};

// Server to client.
struct FileHeader {
    std::string line;           // the header text without its line end ("%d|%s")
    bool operator==(const FileHeader&) const = default;
};
struct FileChunk {
    Bytes data;                 // the raw bytes the client asked for with ExpectRaw
    bool operator==(const FileChunk&) const = default;
};
struct TransferEnd {
    bool operator==(const TransferEnd&) const = default;
};
struct PageChange {
    std::uint16_t page = 0;
    bool operator==(const PageChange&) const = default;
};
struct PortError {
    std::uint16_t port = 0;     // 1-based COM number
    bool operator==(const PortError&) const = default;
};

// Server to a panel runtime (Relmont's panel emulation); a runtime does not read them.
// A list's page and id travel as one word, page * 256 + id.
struct ListRowDelete {
    std::uint16_t listKind = 0;    // 0 recipe, 1 history, 2 alarm, 3 change record
    std::uint16_t pageAndList = 0;
    std::uint32_t rowId = 0;       // low word first
    bool operator==(const ListRowDelete&) const = default;
};
struct ListRowAdd {
    std::uint16_t listKind = 0;
    std::uint16_t pageAndList = 0;
    std::vector<std::uint16_t> text; // the row's UTF-8 bytes two to a word, low byte first
    bool operator==(const ListRowAdd&) const = default;
};
struct ListClear {
    std::uint16_t listKind = 0;
    std::uint16_t pageAndList = 0;
    bool operator==(const ListClear&) const = default;
};
// The curve data reply: the channel, then a length word counting the words up to the check (the time, the
// interval, a spare word and the three series).
struct CurveData {
    std::uint16_t channel = 0;
    std::vector<std::uint16_t> body;
    bool operator==(const CurveData&) const = default;
};

// A message the receiver read whole and dropped. Word and bit blocks carry their header, so a receiver can still
// remember the start and count of the last block header it saw.
struct Dropped {
    enum class Reason {
        BadCheck,       // check word did not match
        OutOfLimits,    // block area/address/count, memo length or read scheme size outside the limits
        Unpaired,       // a paired command word followed by another word
        Malformed,      // a read scheme whose list lengths are not whole entries, an over-long header line
    };
    Reason reason = Reason::BadCheck;
    std::uint16_t command = 0;
    std::uint16_t area = 0;
    std::uint16_t count = 0;
    std::uint16_t address = 0;
    bool operator==(const Dropped&) const = default;
};

using ServerBound =
    std::variant<TransferRequest, ChunkRequest, TransferAck, PageNotice, InformationId, TimePulse, WordBlock, BitBlock,
                 MemoText, ExtendSettings, ReadScheme, LinkConfig, PanelQuery, DownloadStart, CurveRequest,
                 PanelHeaderLine, PanelFileBytes, Dropped>;
using ClientBound =
    std::variant<FileHeader, FileChunk, TransferEnd, WordBlock, BitBlock, PageChange, PortError, Dropped>;

// ---- Builders --------------------------------------------------------------------------------------------------
// Each returns the message's bytes exactly as they go on the wire.

// Client to server.
Bytes BuildTransferRequest();
Bytes BuildChunkRequest(std::uint16_t length);
Bytes BuildTransferAck();
Bytes BuildPageNotice(std::uint16_t page);
Bytes BuildInformationId(std::uint16_t page, std::int16_t id);
Bytes BuildTimePulse(std::uint16_t pageAndId, std::uint16_t hour, std::uint16_t minute);
// text: at most kMaxMemoBytes bytes (longer text is cut there).
Bytes BuildMemoText(std::uint16_t memoId, std::span<const std::uint8_t> text);
Bytes BuildExtendSettings(std::span<const std::uint8_t, kExtendSettingsBytes> body);
Bytes BuildReadScheme(std::span<const ReadSchemeEntry> link1, std::span<const ReadSchemeEntry> link2);
Bytes BuildLinkConfig(std::span<const std::uint8_t, kLinkConfigBytes> block);
Bytes BuildCurveRequest(const std::array<std::uint16_t, 8>& words);

// Both ways. words: at most kMaxBlockWords (longer is cut there).
Bytes BuildWordBlock(std::uint16_t area, std::uint16_t address, std::span<const std::uint16_t> words);
Bytes BuildBitBlock(std::uint16_t area, std::uint16_t address, std::span<const std::uint16_t> words);

// Server to client.
Bytes BuildFileHeader(std::int64_t size, std::string_view name);
Bytes BuildTransferEnd();
Bytes BuildPageChange(std::uint16_t page);
Bytes BuildPortError(std::uint16_t port);

// Server to a panel runtime.
Bytes BuildListRowDelete(std::uint16_t listKind, std::uint16_t pageAndList, std::uint32_t rowId);
// text: packed two bytes a word, low byte first; an odd last byte has 0 above it.
Bytes BuildListRowAdd(std::uint16_t listKind, std::uint16_t pageAndList, std::span<const std::uint8_t> text);
Bytes BuildListClear(std::uint16_t listKind, std::uint16_t pageAndList);
// time: year, month, day, hour, minute, second; the three series of equal length (at most kMaxCurveDataWords
// words together with the eight before them).
Bytes BuildCurveData(std::uint16_t channel, const std::array<std::uint16_t, 6>& time, std::uint16_t intervalMs,
                     std::span<const std::uint16_t> series1, std::span<const std::uint16_t> series2,
                     std::span<const std::uint16_t> series3);

// Builders of the parsed types, so a receiver's output can be sent on as it stands.
Bytes Build(const ServerBound& message);

// The last branch of a visitor over ServerBound or ClientBound: static_assert(kUnhandledMessage<T>) there makes a
// message kind that no branch names a compile error.
template <class Message>
inline constexpr bool kUnhandledMessage = false;
Bytes Build(const ClientBound& message);

// ---- File header line ------------------------------------------------------------------------------------------

struct FileHeaderInfo {
    std::int64_t size = 0;
    std::string name;           // a bare file name in GBK bytes: no directories
};

// Reads "%d|%s": the size must be a non-negative decimal (digits only, below 2^31), the name (GBK bytes) is reduced
// to the part after its last "/" or "\" that is not the second byte of a double-byte character. Nothing when the
// size is not such a number or the name is empty, ".", "..", or holds a control character, so a peer can never
// make the receiver write outside its directory.
std::optional<FileHeaderInfo> ParseFileHeaderLine(std::string_view line);

// The two halves of a header line, each checked as ParseFileHeaderLine checks it, so a receiver can tell a line
// without a size from a size with no usable name: the size when the text before the first "|" is such a number,
// the bare name when the text after it reduces to one.
struct FileHeaderParts {
    std::optional<std::int64_t> size;
    std::optional<std::string> name;
};
FileHeaderParts SplitFileHeaderLine(std::string_view line);

} // namespace tarvo::wire
