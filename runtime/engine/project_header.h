// The project header (the first 128 bytes of GUI.bin) with named accessors for the bytes the runtime reads,
// and the size tables a loaded project sets: the screen size table (entry 15 is the project's custom size) and
// the three font size tables shifted by the header's font shift.
#pragma once

#include "protocol/page_record.h"
#include "protocol/project_settings.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <span>

namespace tarvo {

// Header byte offsets; multi-byte numbers are little-endian.
namespace HeaderOffset {
inline constexpr int ScreenModel = 4;          // & 0x3F: screen size index
inline constexpr int Language = 5;             // project language at load, 0..3
inline constexpr int PlcTypeLink1 = 12;
inline constexpr int Password = 13;            // 8 characters
inline constexpr int PasswordLength = 8;
inline constexpr int FirstPage = 21;
inline constexpr int HighlightColour = 27;     // 3 bytes, 0x00BBGGRR with byte 27 lowest
inline constexpr int PageChangeOn = 30;
inline constexpr int PageNumberOn = 31;
inline constexpr int PageChangeAddress = 32;   // 2 bytes
inline constexpr int PageNumberAddress = 34;   // 2 bytes
inline constexpr int FontShift = 36;
inline constexpr int PlcTypeLink2 = 59;
inline constexpr int TriggerWordAddress = 64;  // 2 bytes
inline constexpr int AlarmMode = 95;
inline constexpr int AlarmAddress = 96;        // 2 bytes
inline constexpr int AlarmBitMode = 98;
inline constexpr int AlarmCount = 99;
inline constexpr int SoundPeriod = 100;
inline constexpr int ExtraLanguages = 102;     // E: 0..2
inline constexpr int FontNumbers = 103;        // 4 bytes, one per project language
inline constexpr int CustomWidth = 109;        // 2 bytes
inline constexpr int CustomHeight = 111;       // 2 bytes
inline constexpr int FontAttributes = 113;     // 15 bytes
inline constexpr int FontAttributeCount = 15;
inline constexpr int Size = 128;
} // namespace HeaderOffset

class ProjectHeader {
public:
    static constexpr int Size = HeaderOffset::Size;

    ProjectHeader() { bytes_.fill(0); }
    // Takes the first 128 bytes; a shorter input leaves the rest zero.
    explicit ProjectHeader(std::span<const std::uint8_t> bytes);
    static ProjectHeader FromBytes(const QByteArray& bytes);

    std::uint8_t byte(int index) const
    {
        return index >= 0 && index < Size ? bytes_[static_cast<std::size_t>(index)] : 0;
    }
    std::uint16_t word(int index) const { return static_cast<std::uint16_t>(byte(index) | (byte(index + 1) << 8)); }
    const std::array<std::uint8_t, Size>& bytes() const { return bytes_; }

    int screenModel() const { return byte(HeaderOffset::ScreenModel) & 0x3F; }
    std::uint8_t projectLanguage() const { return byte(HeaderOffset::Language); }
    std::uint8_t plcTypeLink1() const { return byte(HeaderOffset::PlcTypeLink1); }
    std::uint8_t plcTypeLink2() const { return byte(HeaderOffset::PlcTypeLink2); }
    // The project's own password, 8 single-byte characters as stored.
    QByteArray password() const;
    std::uint8_t firstPage() const { return byte(HeaderOffset::FirstPage); }
    std::uint32_t highlightColour() const
    {
        return byte(HeaderOffset::HighlightColour) | (byte(HeaderOffset::HighlightColour + 1) << 8) |
               (static_cast<std::uint32_t>(byte(HeaderOffset::HighlightColour + 2)) << 16);
    }
    bool pageChangeRegisterOn() const { return byte(HeaderOffset::PageChangeOn) != 0; }
    bool pageNumberRegisterOn() const { return byte(HeaderOffset::PageNumberOn) != 0; }
    std::uint16_t pageChangeAddress() const { return word(HeaderOffset::PageChangeAddress); }
    std::uint16_t pageNumberAddress() const { return word(HeaderOffset::PageNumberAddress); }
    std::uint8_t fontShift() const { return byte(HeaderOffset::FontShift); }
    std::uint16_t triggerWordAddress() const { return word(HeaderOffset::TriggerWordAddress); }
    std::uint8_t alarmMode() const { return byte(HeaderOffset::AlarmMode); }
    std::uint16_t alarmAddress() const { return word(HeaderOffset::AlarmAddress); }
    std::uint8_t alarmBitMode() const { return byte(HeaderOffset::AlarmBitMode); }
    std::uint8_t alarmCount() const { return byte(HeaderOffset::AlarmCount); }
    std::uint8_t soundPeriod() const { return byte(HeaderOffset::SoundPeriod); }
    std::uint8_t extraLanguages() const { return byte(HeaderOffset::ExtraLanguages); }
    // Font number of project language 0..3 (0 keeps the object's own font).
    std::uint8_t fontNumber(int language) const
    {
        return language >= 0 && language < 4 ? byte(HeaderOffset::FontNumbers + language) : 0;
    }
    // A font number above 2 also marks the language texts in GUI.bin as UTF-8 (else GBK).
    bool utf8Texts(int language) const { return fontNumber(language) > 2; }
    std::uint16_t customWidth() const { return word(HeaderOffset::CustomWidth); }
    std::uint16_t customHeight() const { return word(HeaderOffset::CustomHeight); }
    // Font attribute entry 0..14 (indexed like the size tables): low four bits face, bit 4 italic, bit 5 bold.
    std::uint8_t fontAttribute(int index) const
    {
        return index >= 0 && index < HeaderOffset::FontAttributeCount ? byte(HeaderOffset::FontAttributes + index)
                                                                      : 0;
    }

    project::LinkConfigBlock linkConfig(std::uint16_t comPort1, std::uint16_t comPort2) const
    {
        return project::LinkConfigBlock::FromHeader(std::span<const std::uint8_t, Size>(bytes_), comPort1, comPort2);
    }

private:
    std::array<std::uint8_t, Size> bytes_;
};

struct ScreenSize {
    int width = 0;
    int height = 0;
    bool operator==(const ScreenSize&) const = default;
};

inline constexpr int kScreenSizeCount = 16;
inline constexpr std::array<ScreenSize, kScreenSizeCount> kDefaultScreenSizes{{
    {320, 240}, {480, 272}, {272, 480}, {480, 320}, {480, 800}, {800, 480}, {800, 600}, {1024, 768},
    {1024, 600}, {600, 1024}, {1366, 768}, {768, 1366}, {920, 600}, {1152, 768}, {1266, 702}, {1426, 802},
}};

// Screen sizes by model index 0..15; entry 15 is replaced by the project's custom size when it loads.
class ScreenSizeTable {
public:
    ScreenSizeTable() : entries_(kDefaultScreenSizes) {}
    static bool ValidIndex(int index) { return index >= 0 && index < kScreenSizeCount; }
    // An index outside 0..15 gives entry 0 (the model byte allows up to 63; only 16 models exist).
    ScreenSize at(int index) const { return entries_[static_cast<std::size_t>(ValidIndex(index) ? index : 0)]; }
    void setCustom(ScreenSize size) { entries_[kScreenSizeCount - 1] = size; }

private:
    std::array<ScreenSize, kScreenSizeCount> entries_;
};

// The three fixed 15-entry tables the font shift selects from: text heights, the second table (alarm line
// step and text offsets) and the third.
inline constexpr int kMaxFontShift = 6;
inline constexpr std::array<int, kSizeTableEntries> kFixedFontSizes{4, 6, 7, 9, 11, 12, 19, 24, 36, 48, 72, 98, 146,
                                                                   196, 246};
inline constexpr std::array<int, kSizeTableEntries> kFixedThirdSizes{6, 8, 10, 12, 14, 16, 24, 32, 48, 64, 96, 128,
                                                                    192, 256, 320};

// The runtime's size tables. They start as the fixed tables (which is also what a shift of 6 gives), so a
// position a smaller shift does not reach keeps a sensible size.
struct SizeTables {
    std::array<int, kSizeTableEntries> font = kFixedFontSizes;
    std::array<int, kSizeTableEntries> second = kFixedSecondSizes;
    std::array<int, kSizeTableEntries> third = kFixedThirdSizes;

    // Copies fixed entries 6 - s .. 14 to positions 0.. of each table; other positions keep their values.
    // False (and nothing changed) for s above 6.
    bool ApplyFontShift(int s);

    // Entry n of a table, 0 outside 0..14.
    static int Entry(const std::array<int, kSizeTableEntries>& table, int n)
    {
        return n >= 0 && n < kSizeTableEntries ? table[static_cast<std::size_t>(n)] : 0;
    }
};

} // namespace tarvo
