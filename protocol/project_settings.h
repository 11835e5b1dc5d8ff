// Project data that travels to the link server: the recipe settings and fast-poll table of Extend.bin (message
// 18), the link configuration block (message 21), and the byte layouts of Extend.bin and RECIPE.bin. Plain C++ so
// that the runtime and Meridan read them from one table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tarvo::project {

// Extend.bin: twelve record buffer definitions, then the recipe settings, the fast-poll count and table.
namespace ExtendOffset {
inline constexpr int BufferDefinitions = 0;   // 12 definitions of BufferDefinitionSize bytes
inline constexpr int BufferDefinitionSize = 16;
inline constexpr int BufferCount = 12;
inline constexpr int Message18Start = 190;    // the two bytes before the settings carry the command word on the wire
inline constexpr int RecipeSettings = 192;    // 14 bytes
inline constexpr int FastPollCount = 206;
inline constexpr int FastPollSpare = 207;
inline constexpr int FastPollTable = 208;     // 50 entries of 6 bytes, up to byte 507
inline constexpr int End = 508;
} // namespace ExtendOffset

// One record buffer definition inside Extend.bin (offsets within its 16 bytes).
namespace BufferDefinitionOffset {
inline constexpr int Enabled = 0;
inline constexpr int StartWord = 1;    // 2 bytes
inline constexpr int TriggerMode = 3;
inline constexpr int TriggerBit = 4;   // 2 bytes
inline constexpr int RecordWords = 7;  // m, int32
inline constexpr int StopWhenFull = 11;
inline constexpr int Period = 12;      // int32, seconds
} // namespace BufferDefinitionOffset

// RecipeSettings, 14 bytes (offsets within the record).
namespace RecipeOffset {
inline constexpr int Enabled = 0;
inline constexpr int Mode = 1;
inline constexpr int RecordLength = 2;   // 2 bytes, words
inline constexpr int RecordCount = 4;    // 2 bytes, only forwarded
inline constexpr int WordSize = 6;       // 2 bytes
inline constexpr int WriteAllowed = 8;
inline constexpr int ReadAllowed = 9;
inline constexpr int WriteAddress = 10;  // 2 bytes
inline constexpr int ReadAddress = 12;   // 2 bytes
inline constexpr int Size = 14;
} // namespace RecipeOffset

struct RecipeSettings {
    std::uint8_t enabled = 0;
    std::uint8_t mode = 0;
    std::uint16_t recordLength = 0;
    std::uint16_t recordCount = 0;
    std::uint16_t wordSize = 0;
    std::uint8_t writeAllowed = 0;
    std::uint8_t readAllowed = 0;
    std::uint16_t writeAddress = 0;
    std::uint16_t readAddress = 0;

    // Reads the 14 bytes; a shorter span leaves the missing fields zero.
    static RecipeSettings Decode(std::span<const std::uint8_t> bytes);
    std::array<std::uint8_t, RecipeOffset::Size> Encode() const;

    // Mode low nibble 2: write the current recipe to the controller once the project has been loaded.
    bool writeAfterLoad() const { return (mode & 0x0F) == 2; }
    // Words a record takes: doubled for 32-bit values.
    int recordWords() const { return wordSize > 1 ? 2 * recordLength : recordLength; }
    bool operator==(const RecipeSettings&) const = default;
};

inline constexpr int kFastPollEntries = 50;
inline constexpr int kFastPollEntrySize = 6;

struct FastPollEntry {
    std::uint8_t station = 0;
    std::uint8_t count = 0;
    std::uint16_t source = 0;       // controller address
    std::uint16_t destination = 0;  // word address in register area 0
    bool operator==(const FastPollEntry&) const = default;
};

// The 316-byte body of message 18: Extend.bin bytes 192..507.
inline constexpr int kExtendSettingsSize = ExtendOffset::End - ExtendOffset::RecipeSettings;

struct ExtendSettings {
    RecipeSettings recipe;
    std::uint8_t fastPollCount = 0;
    std::array<FastPollEntry, kFastPollEntries> fastPoll{};

    // Decodes the body; missing bytes count as zero.
    static ExtendSettings Decode(std::span<const std::uint8_t> body);
    std::array<std::uint8_t, kExtendSettingsSize> Encode() const;
};

// The 130-byte body of message 21: header bytes 2..127, then the item indexes of the two port boxes.
inline constexpr int kLinkConfigSize = 130;

class LinkConfigBlock {
public:
    static constexpr int HeaderBytes = 126;   // header bytes 2..127
    static constexpr int ComPort1Offset = 126;
    static constexpr int ComPort2Offset = 128;

    LinkConfigBlock() { bytes_.fill(0); }
    // header must hold the 128 header bytes.
    static LinkConfigBlock FromHeader(std::span<const std::uint8_t, 128> header, std::uint16_t comPort1,
                                      std::uint16_t comPort2);
    static LinkConfigBlock FromBody(std::span<const std::uint8_t, kLinkConfigSize> body);

    // Block byte k is header byte k + 2.
    std::uint8_t headerByte(int headerIndex) const
    {
        return headerIndex >= 2 && headerIndex < 128 ? bytes_[static_cast<std::size_t>(headerIndex - 2)] : 0;
    }
    std::uint16_t comPort1() const { return word(ComPort1Offset); }
    std::uint16_t comPort2() const { return word(ComPort2Offset); }
    const std::array<std::uint8_t, kLinkConfigSize>& bytes() const { return bytes_; }

private:
    std::uint16_t word(int at) const
    {
        return static_cast<std::uint16_t>(bytes_[static_cast<std::size_t>(at)] |
                                          (bytes_[static_cast<std::size_t>(at) + 1] << 8));
    }
    std::array<std::uint8_t, kLinkConfigSize> bytes_;
};

// RECIPE.bin: area 7 words 0..59,999 then area 15 words 0..31,135, no header.
namespace RecipeFile {
inline constexpr int TableArea = 7;
inline constexpr int TableWords = 60000;
inline constexpr int NameArea = 15;
inline constexpr int NameWords = 31136;
inline constexpr int Bytes = 2 * (TableWords + NameWords);   // 182,272
} // namespace RecipeFile

} // namespace tarvo::project
