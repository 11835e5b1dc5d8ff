/*
 * Builds outgoing frames by passing each message struct to frames::Describe with a FrameWriter.
 * The writer turns every field into 16-bit little-endian words and keeps a running XOR of them for
 * the check word. Where the description asks for raw bytes or text lines, it appends them without
 * adding them to that XOR. The Build functions pack their arguments into the message structs, and
 * the variant overloads dispatch the same way, giving an empty frame for Dropped.
 * SplitFileHeaderLine and ParseFileHeaderLine read the "size|name" file header line in the other
 * direction.
 */
#include "protocol/word_frame.h"

#include "protocol/word_frame_messages.h"

#include <algorithm>
#include <charconv>
#include <type_traits>

namespace tarvo::wire {

namespace {

// Writes a message by walking its description (word_frame_messages.h).
class FrameWriter {
public:
    void Command(std::uint16_t command)
    {
        // The command is kept so that Twice can repeat it later in the frame.
        command_ = command;
        Put(command);
    }
    void Twice() { Put(command_); }
    template <class T>
    void Word(T value)
    {
        Put(static_cast<std::uint16_t>(value));
    }
    void Spare() { Put(0); }
    void Area(std::uint16_t area) { Put(area); }
    void Address(std::uint16_t address, int BlockLimits::*) { Put(address); }

    template <class T>
    void Count(const std::vector<T>& part, int most)
    {
        // The count is clamped to the limit and recorded for the matching Run; a 300-word part
        // with most 256 sends a count of 256 and only 256 words.
        const std::size_t n = std::min(part.size(), static_cast<std::size_t>(most));
        counts_[countsIn_++] = n;
        Put(static_cast<std::uint16_t>(n));
    }
    template <class T>
    void Count(const std::vector<T>& part, int BlockLimits::*most)
    {
        // The limit is read from a default-constructed BlockLimits through the member pointer.
        Count(part, BlockLimits{}.*most);
    }
    void ListWords(const std::vector<ReadSchemeEntry>& list, int)
    {
        // The entry count is recorded for Run, but the word count is sent, at four words per
        // entry; 3 entries send 12.
        counts_[countsIn_++] = list.size();
        Put(static_cast<std::uint16_t>(list.size() * 4));
    }

    void Run(const std::vector<std::uint16_t>& words)
    {
        // Runs take the recorded counts in the same order Count and ListWords stored them; counts_
        // has room for two variable parts.
        const std::size_t n = counts_[countsOut_++];
        for (std::size_t i = 0; i < n; ++i)
            Put(words[i]);
    }
    void Run(const std::vector<ReadSchemeEntry>& entries)
    {
        const std::size_t n = counts_[countsOut_++];
        for (std::size_t i = 0; i < n; ++i) {
            Put(entries[i].kind);
            Put(entries[i].area);
            Put(entries[i].address);
            Put(entries[i].count);
        }
    }
    void Run(const Bytes& bytes)
    {
        const std::size_t n = counts_[countsOut_++];
        // Raw bytes are appended as they are and do not enter the check word.
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    }

    template <std::size_t N>
    void Body(const std::array<std::uint8_t, N>& body)
    {
        static_assert(N % 2 == 0);
        // Byte pairs become little-endian words, so {0x34, 0x12} is sent as 0x1234.
        for (std::size_t i = 0; i < N; i += 2)
            Put(static_cast<std::uint16_t>(body[i] | (body[i + 1] << 8)));
    }
    template <std::size_t N>
    void Words(const std::array<std::uint16_t, N>& words)
    {
        for (auto w : words)
            Put(w);
    }
    // Writes the XOR of every word put so far; putting it also folds it into check_, which leaves
    // check_ at 0, so a later check covers only the words after this one.
    void Check() { Put(check_); }
    void HeaderCheck() { Put(check_); }
    void Line(const std::string& line)
    {
        // A text line goes in as raw bytes ended by CR LF and, like Raw, stays out of the check
        // word.
        bytes_.insert(bytes_.end(), line.begin(), line.end());
        bytes_.push_back('\r');
        bytes_.push_back('\n');
    }
    void Raw(const Bytes& bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

    Bytes Take() { return std::move(bytes_); }

private:
    void Put(std::uint16_t w)
    {
        bytes_.push_back(static_cast<std::uint8_t>(w & 0xFF));
        bytes_.push_back(static_cast<std::uint8_t>(w >> 8));
        // Every word that passes through Put enters the running check.
        check_ ^= w;
    }

    Bytes bytes_;
    std::uint16_t command_ = 0;
    std::uint16_t check_ = 0;
    std::array<std::size_t, 2> counts_{};   // the variable parts' counts, in the order the description names them
    std::size_t countsIn_ = 0;
    std::size_t countsOut_ = 0;
};

template <class Message>
Bytes Write(const Message& message)
{
    FrameWriter writer;
    // Descriptions take the message by reference for the reading direction; the writer only reads it.
    frames::Describe(writer, const_cast<Message&>(message));
    return writer.Take();
}

} // namespace

std::uint16_t CheckWord(std::span<const std::uint16_t> words)
{
    // XOR of all the words, 0 for an empty span.
    std::uint16_t x = 0;
    for (auto w : words)
        x ^= w;
    return x;
}

Bytes BuildTransferRequest() { return Write(TransferRequest{}); }
Bytes BuildChunkRequest(std::uint16_t length) { return Write(ChunkRequest{length}); }
Bytes BuildTransferAck() { return Write(TransferAck{}); }
Bytes BuildPageNotice(std::uint16_t page) { return Write(PageNotice{page}); }
Bytes BuildInformationId(std::uint16_t page, std::int16_t id) { return Write(InformationId{page, id}); }

Bytes BuildTimePulse(std::uint16_t pageAndId, std::uint16_t hour, std::uint16_t minute)
{
    return Write(TimePulse{pageAndId, hour, minute});
}

Bytes BuildMemoText(std::uint16_t memoId, std::span<const std::uint8_t> text)
{
    return Write(MemoText{memoId, Bytes(text.begin(), text.end())});
}

Bytes BuildExtendSettings(std::span<const std::uint8_t, kExtendSettingsBytes> body)
{
    ExtendSettings m;
    std::copy(body.begin(), body.end(), m.body.begin());
    return Write(m);
}

Bytes BuildReadScheme(std::span<const ReadSchemeEntry> link1, std::span<const ReadSchemeEntry> link2)
{
    return Write(ReadScheme{{link1.begin(), link1.end()}, {link2.begin(), link2.end()}});
}

Bytes BuildLinkConfig(std::span<const std::uint8_t, kLinkConfigBytes> block)
{
    LinkConfig m;
    std::copy(block.begin(), block.end(), m.block.begin());
    return Write(m);
}

Bytes BuildCurveRequest(const std::array<std::uint16_t, 8>& words) { return Write(CurveRequest{words}); }

Bytes BuildWordBlock(std::uint16_t area, std::uint16_t address, std::span<const std::uint16_t> words)
{
    return Write(WordBlock{area, address, {words.begin(), words.end()}});
}

Bytes BuildBitBlock(std::uint16_t area, std::uint16_t address, std::span<const std::uint16_t> words)
{
    return Write(BitBlock{area, address, {words.begin(), words.end()}});
}

Bytes BuildFileHeader(std::int64_t size, std::string_view name)
{
    // The header text is the decimal size, a bar, then the name, for example 1024 and "a.bin" give
    // "1024|a.bin".
    return Write(FileHeader{std::to_string(size) + "|" + std::string(name)});
}

Bytes BuildTransferEnd() { return Write(TransferEnd{}); }
Bytes BuildPageChange(std::uint16_t page) { return Write(PageChange{page}); }
Bytes BuildPortError(std::uint16_t port) { return Write(PortError{port}); }

Bytes BuildListRowDelete(std::uint16_t listKind, std::uint16_t pageAndList, std::uint32_t rowId)
{
    return Write(ListRowDelete{listKind, pageAndList, rowId});
}

Bytes BuildListRowAdd(std::uint16_t listKind, std::uint16_t pageAndList, std::span<const std::uint8_t> text)
{
    ListRowAdd m{listKind, pageAndList, {}};
    // Text is packed two bytes per little-endian word, and an odd last byte gets a zero high byte,
    // so 3 bytes make 2 words.
    m.text.reserve((text.size() + 1) / 2);
    for (std::size_t i = 0; i < text.size(); i += 2)
        m.text.push_back(static_cast<std::uint16_t>(text[i] | (i + 1 < text.size() ? text[i + 1] << 8 : 0)));
    return Write(m);
}

Bytes BuildListClear(std::uint16_t listKind, std::uint16_t pageAndList) { return Write(ListClear{listKind, pageAndList}); }

Bytes BuildCurveData(std::uint16_t channel, const std::array<std::uint16_t, 6>& time, std::uint16_t intervalMs,
                     std::span<const std::uint16_t> series1, std::span<const std::uint16_t> series2,
                     std::span<const std::uint16_t> series3)
{
    // The body is the six time words, the interval, a zero word, then series 1, 2 and 3 back to
    // back.
    CurveData m{channel, {time.begin(), time.end()}};
    m.body.push_back(intervalMs);
    m.body.push_back(0);
    for (const auto series : {series1, series2, series3})
        m.body.insert(m.body.end(), series.begin(), series.end());
    return Write(m);
}

namespace {
template <class Variant>
Bytes WriteAny(const Variant& message)
{
    return std::visit(
        [](const auto& m) {
            // A Dropped message produces no bytes at all.
            if constexpr (std::is_same_v<std::decay_t<decltype(m)>, Dropped>)
                return Bytes{};
            else
                return Write(m);
        },
        message);
}
} // namespace

Bytes Build(const ServerBound& message) { return WriteAny(message); }
Bytes Build(const ClientBound& message) { return WriteAny(message); }

FileHeaderParts SplitFileHeaderLine(std::string_view line)
{
    FileHeaderParts parts;
    // Trailing CR and LF are stripped before the line is split.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    const auto bar = line.find('|');
    if (bar == std::string_view::npos)
        return parts;
    const std::string_view sizeText = line.substr(0, bar);
    // Only plain decimal digits are accepted, and at most 10 of them, so from_chars cannot
    // overflow int64; a value above 0x7FFFFFFF such as 9999999999 leaves size unset.
    if (!sizeText.empty() && sizeText.size() <= 10 &&
        std::all_of(sizeText.begin(), sizeText.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::int64_t size = 0;
        std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
        if (size <= 0x7FFFFFFF)
            parts.size = size;
    }

    std::string_view name = line.substr(bar + 1);
    // The name is 8-bit text (GBK): a "\\" byte that is the second byte of a double-byte character is part of that
    // character, not a folder separator.
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size();) {
        const auto b = static_cast<unsigned char>(name[i]);
        const auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
        // A GBK lead byte (0x81..0xFE) followed by a valid trail byte is skipped as one character,
        // so in the pair 0x81 0x5C the 0x5C is not taken as a separator.
        if (b >= 0x81 && b <= 0xFE && next >= 0x40 && next <= 0xFE && next != 0x7F) {
            i += 2;
            continue;
        }
        // The name starts after the last slash or backslash, so "dir\\sub/f.txt" keeps "f.txt".
        if (b == '/' || b == '\\')
            start = i + 1;
        ++i;
    }
    name = name.substr(start);
    // An empty, "." or ".." name or one with control bytes leaves name unset, while a size parsed
    // above is still returned.
    if (name.empty() || name == "." || name == "..")
        return parts;
    if (std::any_of(name.begin(), name.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return parts;
    parts.name = std::string(name);
    return parts;
}

std::optional<FileHeaderInfo> ParseFileHeaderLine(std::string_view line)
{
    FileHeaderParts parts = SplitFileHeaderLine(line);
    // A header is usable only when both the size and the name were accepted.
    if (!parts.size || !parts.name)
        return std::nullopt;
    return FileHeaderInfo{*parts.size, std::move(*parts.name)};
}

} // namespace tarvo::wire
