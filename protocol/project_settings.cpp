/*
 * Converts the recipe settings, the fast-poll table and the link configuration block between
 * structs and their little-endian byte layouts. Reads go through ByteAt and WordAt, which give
 * zero for any offset outside the span, so short or empty input decodes with missing fields zero.
 * Writes go through PutWord into fixed-size arrays at the header's offsets. ExtendSettings counts
 * its offsets from the recipe settings, so byte 0 of its body is Extend.bin byte 192.
 */
#include "protocol/project_settings.h"

#include <algorithm>

namespace tarvo::project {
namespace {

std::uint8_t ByteAt(std::span<const std::uint8_t> bytes, int at)
{
    return at >= 0 && static_cast<std::size_t>(at) < bytes.size() ? bytes[static_cast<std::size_t>(at)] : 0;
}

std::uint16_t WordAt(std::span<const std::uint8_t> bytes, int at)
{
    // Low byte first: the bytes 34 12 read as 0x1234.
    return static_cast<std::uint16_t>(ByteAt(bytes, at) | (ByteAt(bytes, at + 1) << 8));
}

void PutWord(std::span<std::uint8_t> out, int at, std::uint16_t value)
{
    // Unchecked: callers pass offsets that leave room for both bytes in out.
    out[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(value & 0xFF);
    out[static_cast<std::size_t>(at) + 1] = static_cast<std::uint8_t>(value >> 8);
}

} // namespace

RecipeSettings RecipeSettings::Decode(std::span<const std::uint8_t> bytes)
{
    RecipeSettings s;
    s.enabled = ByteAt(bytes, RecipeOffset::Enabled);
    s.mode = ByteAt(bytes, RecipeOffset::Mode);
    s.recordLength = WordAt(bytes, RecipeOffset::RecordLength);
    s.recordCount = WordAt(bytes, RecipeOffset::RecordCount);
    s.wordSize = WordAt(bytes, RecipeOffset::WordSize);
    s.writeAllowed = ByteAt(bytes, RecipeOffset::WriteAllowed);
    s.readAllowed = ByteAt(bytes, RecipeOffset::ReadAllowed);
    s.writeAddress = WordAt(bytes, RecipeOffset::WriteAddress);
    s.readAddress = WordAt(bytes, RecipeOffset::ReadAddress);
    return s;
}

std::array<std::uint8_t, RecipeOffset::Size> RecipeSettings::Encode() const
{
    std::array<std::uint8_t, RecipeOffset::Size> out{};
    out[RecipeOffset::Enabled] = enabled;
    out[RecipeOffset::Mode] = mode;
    PutWord(out, RecipeOffset::RecordLength, recordLength);
    PutWord(out, RecipeOffset::RecordCount, recordCount);
    PutWord(out, RecipeOffset::WordSize, wordSize);
    out[RecipeOffset::WriteAllowed] = writeAllowed;
    out[RecipeOffset::ReadAllowed] = readAllowed;
    PutWord(out, RecipeOffset::WriteAddress, writeAddress);
    PutWord(out, RecipeOffset::ReadAddress, readAddress);
    return out;
}

ExtendSettings ExtendSettings::Decode(std::span<const std::uint8_t> body)
{
    // Body offsets: the count is at 206 - 192 = 14 and the table at 208 - 192 = 16, so entry i
    // starts at 16 + 6i, and entry 49 ends at byte 315, the last byte of the 316-byte body.
    constexpr int count = ExtendOffset::FastPollCount - ExtendOffset::RecipeSettings;
    constexpr int table = ExtendOffset::FastPollTable - ExtendOffset::RecipeSettings;
    ExtendSettings s;
    // first() must not ask for more bytes than the span holds, hence the min; a shorter span
    // leaves the missing recipe fields zero.
    s.recipe = RecipeSettings::Decode(body.first(std::min<std::size_t>(body.size(), RecipeOffset::Size)));
    s.fastPollCount = ByteAt(body, count);
    for (int i = 0; i < kFastPollEntries; ++i) {
        const int at = table + i * kFastPollEntrySize;
        auto& e = s.fastPoll[static_cast<std::size_t>(i)];
        e.station = ByteAt(body, at);
        e.count = ByteAt(body, at + 1);
        e.source = WordAt(body, at + 2);
        e.destination = WordAt(body, at + 4);
    }
    return s;
}

std::array<std::uint8_t, kExtendSettingsSize> ExtendSettings::Encode() const
{
    constexpr int count = ExtendOffset::FastPollCount - ExtendOffset::RecipeSettings;
    constexpr int table = ExtendOffset::FastPollTable - ExtendOffset::RecipeSettings;
    std::array<std::uint8_t, kExtendSettingsSize> out{};
    const auto r = recipe.Encode();
    // The recipe fills body bytes 0..13; byte 15, the spare after the count, stays zero from
    // out{}.
    std::copy(r.begin(), r.end(), out.begin());
    out[count] = fastPollCount;
    for (int i = 0; i < kFastPollEntries; ++i) {
        const int at = table + i * kFastPollEntrySize;
        const auto& e = fastPoll[static_cast<std::size_t>(i)];
        out[static_cast<std::size_t>(at)] = e.station;
        out[static_cast<std::size_t>(at) + 1] = e.count;
        PutWord(out, at + 2, e.source);
        PutWord(out, at + 4, e.destination);
    }
    return out;
}

LinkConfigBlock LinkConfigBlock::FromHeader(std::span<const std::uint8_t, 128> header, std::uint16_t comPort1,
                                            std::uint16_t comPort2)
{
    LinkConfigBlock block;
    // Header bytes 2..127 become block bytes 0..125, which is why headerByte subtracts 2; the port
    // words then overwrite bytes 126..129.
    std::copy(header.begin() + 2, header.end(), block.bytes_.begin());
    PutWord(block.bytes_, ComPort1Offset, comPort1);
    PutWord(block.bytes_, ComPort2Offset, comPort2);
    return block;
}

LinkConfigBlock LinkConfigBlock::FromBody(std::span<const std::uint8_t, kLinkConfigSize> body)
{
    LinkConfigBlock block;
    // All 130 bytes are taken as they stand, port words included.
    std::copy(body.begin(), body.end(), block.bytes_.begin());
    return block;
}

} // namespace tarvo::project
