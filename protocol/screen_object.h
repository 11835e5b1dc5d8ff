// The decoded form of a page: its header, the 256 object slots and the short item texts of the list slots. The
// page record codec (page_record.h) fills it; the runtime's screen engine creates, draws and refreshes objects
// from it. Plain C++, no Qt.
// Texts stay as the project's bytes (GBK, or UTF-8 for a language whose font number is above 2); their caps
// count bytes. ProjectTextToUnicode (project_text.h) converts them when they are drawn.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarvo {

// A byte text of at most Cap bytes stored in place (no allocation). Longer input is cut at Cap bytes.
template <std::size_t Cap>
struct FixedText {
    static_assert(Cap <= 255, "the length is kept in one byte");
    static constexpr std::size_t Capacity = Cap;

    std::array<char, Cap> bytes{};
    std::uint8_t length = 0;

    std::string_view View() const { return {bytes.data(), length}; }
    std::size_t size() const { return length; }
    bool empty() const { return length == 0; }
    void Clear() { length = 0; }
    void Assign(std::string_view text)
    {
        length = 0;
        Append(text);
    }
    void Append(std::string_view text)
    {
        std::size_t n = text.size();
        if (n > Cap - length)
            n = Cap - length;
        for (std::size_t i = 0; i < n; ++i)
            bytes[length + i] = text[i];
        length = static_cast<std::uint8_t>(length + n);
    }
    friend bool operator==(const FixedText& a, std::string_view b) { return a.View() == b; }
};

// Object kinds 1..46; 0 is an empty slot.
enum ScreenObjectKind : std::uint8_t {
    skNone = 0,
    skText = 1,
    skRegister = 2,
    skLamp = 3,
    skLSTrend = 4,
    skVirgate = 5,
    skBmp = 6,
    skDText = 7,
    skFunKey = 8,
    skChText = 9,
    skDate = 10,
    skTime = 11,
    skBufferList = 12,
    skRecipeList = 13,
    skAlarmHistoryList = 14,
    skAlarmList = 15,
    skFlowBlock = 16,
    skKind17 = 17,
    skGif = 18,
    skMemo = 19,
    skDrawPicture20 = 20,
    skDrawPicture21 = 21,
    skDrawPicture22 = 22,
    skDrawPicture23 = 23,
    skDrawPicture24 = 24,
    skDrawPicture25 = 25,
    skDrawPicture26 = 26,
    skLine = 27,
    skDrawPicture28 = 28,
    skSSTrend = 29,
    skXYTrend = 30,
    skMonogram = 31,
    skMeter = 32,
    skGallopLamp = 33,
    skBitManipulation = 34,
    skGrid = 35,
    skDrawLED = 36,
    skHand = 37,
    skStaticText = 38,
    skTrackBar = 39,
    skDropDownBox = 40,
    skMultiStateSwitch = 41,
    skMultiStateDisplay = 42,
    skAlarmMessage = 43,
    skFan = 44,
    skSound = 45,
    skQRCode = 46,
};
inline constexpr int kLastScreenObjectKind = 46;

// Kinds that take list slots (135 upward) and, except the list views, keep texts in the short text table.
constexpr bool IsListKind(int kind)
{
    switch (kind) {
    case skDText: case skBufferList: case skRecipeList: case skAlarmHistoryList: case skAlarmList:
    case skMemo: case skGallopLamp: case skDropDownBox: case skMultiStateSwitch: case skMultiStateDisplay:
        return true;
    default:
        return false;
    }
}

// Slot ranges of a page.
inline constexpr int kScreenObjectSlots = 256;   // slots 0..255
inline constexpr int kFirstListSlot = 135;       // ordinary kinds take 0..134, list kinds 135 upward

using ObjectLongText = FixedText<50>;   // Text1, Text2
using ObjectShortText = FixedText<20>;  // Text3, Text4, page header texts
using ShortText = FixedText<30>;        // short text table entries

// One object slot. Which bytes of a record fill which field, per kind, is the page decoder's; the general use:
// Word2 is the style word (bits 0..3 user level, 4..7 alignment, 8..11 font size index, 12..15 mode), Word1 of
// numeric objects holds digits (high byte) and decimals (low byte), AreaFormat holds the area code (high
// nibble) and value format or bit number (low nibble).
struct ScreenObject {
    std::uint8_t Kind = skNone;
    ObjectLongText Text1;            // language-1 text, or hexadecimal parameter text
    ObjectLongText Text2;            // language-2 text, or hexadecimal parameter text
    ObjectShortText Text3;
    ObjectShortText Text4;
    std::uint16_t Left = 0;
    std::uint16_t Top = 0;
    std::uint16_t Width = 0;
    std::uint16_t Height = 0;
    std::uint8_t State = 0;          // set by the screen engine: 1 while highlighted for input
    std::uint32_t Color1 = 0;        // 0x00BBGGRR
    std::uint32_t Color2 = 0;
    std::uint16_t Address = 0;
    std::uint8_t AreaFormat = 0;
    std::uint8_t Flag1 = 0;          // 0 or 1
    std::uint8_t Flag2 = 0;
    std::uint8_t Flag3 = 0;
    std::int32_t Param1 = 0;         // limits of numeric objects; per kind otherwise
    std::int32_t Param2 = 0;
    std::uint16_t Word1 = 0;
    std::uint16_t Word2 = 0;
    std::uint16_t Word3 = 0;
    std::uint16_t Word4 = 0;
    std::uint8_t ByteParam = 0;
};

// Named readings of packed fields that several units share.
constexpr int AreaOf(const ScreenObject& o) { return o.AreaFormat >> 4; }       // area code: the high nibble
constexpr int FormatOf(const ScreenObject& o) { return o.AreaFormat & 0x0F; }   // value format or bit number
// A button whose function works on a register block: the block's address is Param1's high word (kind 8).
constexpr bool FunKeyWorksOnBlock(const ScreenObject& o) { return (o.Word3 & 0x10) != 0; }
// The number of bits a lamp shows (kind 3): ByteParam's high nibble + 1.
constexpr int LampBitWidth(const ScreenObject& o) { return o.ByteParam / 16 + 1; }
// A lamp shown only while relay bit Word2 is 1 (kind 3).
constexpr bool LampHasVisibilityBit(const ScreenObject& o) { return (o.ByteParam & 0x08) != 0; }
// A numeric object whose lower limit is the register at Param2's low word, not Param2 itself (kind 2).
constexpr bool NumericMinimumInRegister(const ScreenObject& o) { return (o.Word3 & 0x04) != 0; }
// A numeric object shown with leading zeros (kind 2).
constexpr bool NumericLeadingZeros(const ScreenObject& o) { return (o.Word3 & 0x10) != 0; }
// The register or bit address a function-key button writes and its read scheme polls: the high word of Param1,
// unsigned (0..65535), so a button at 32768 or above is both polled and written (kind 8).
constexpr int ButtonAddress(const ScreenObject& button)
{
    return static_cast<int>(static_cast<std::uint32_t>(button.Param1) >> 16);
}

// The decoded page header. The window values are decimal texts and are set only for window pages.
struct PageHeader {
    std::uint8_t PageNumber = 0;
    ObjectShortText Caption1;        // "page name": caption in project language 1
    ObjectShortText Caption2;        // "page title": caption in project language 2
    ObjectShortText PageColor;       // decimal text of the 24-bit page colour
    ObjectShortText WindowFlag;      // "Y" for a window page, "N" for a full-screen page
    ObjectShortText WindowMode;
    ObjectShortText WindowWidth;
    ObjectShortText WindowHeight;
    ObjectShortText WindowLeft;
    ObjectShortText WindowTop;
    ObjectShortText WindowStyle;
    std::array<std::uint8_t, 40> PageKeyTargets{};   // function key k = 1..40 is element k - 1; 0 = none
};

// Short item texts of the list slots, entries 0..7,210 of at most 30 bytes.
struct ShortTextTable {
    static constexpr int kEntries = 7211;
    std::array<ShortText, kEntries> Entries{};

    const ShortText& operator[](int entry) const { return Entries[static_cast<std::size_t>(entry)]; }
    ShortText& operator[](int entry) { return Entries[static_cast<std::size_t>(entry)]; }
    bool Valid(int entry) const { return entry >= 0 && entry < kEntries; }
};

// The table block of list slot L: entries ListTextBase(L) + 1 .. ListTextBase(L) + ListTextBlockSize(L).
// Kinds 7 and 40..42 keep language-1 items from base + 1 and language-2 items from base + S + 1, where
// S = ListTextPerLanguage(L). The block of slot 255 lies past the table's end.
constexpr int ListTextBase(int slot)
{
    return slot < 150 ? (slot - kFirstListSlot) * 200 : 3010 + (slot - 150) * 40;
}
constexpr int ListTextPerLanguage(int slot) { return slot < 150 ? 100 : 20; }
constexpr int ListTextBlockSize(int slot) { return 2 * ListTextPerLanguage(slot); }

// Everything one decoded page consists of, plus the two slot cursors left where the decoder stopped.
struct PageModel {
    PageHeader Header;
    std::array<ScreenObject, kScreenObjectSlots> Objects{};
    ShortTextTable ShortTexts;
    int CurrentObject = 0;           // the ordinary slot cursor; the screen engine sets it before each object
    int ListCursor = kFirstListSlot; // the list slot cursor
};

} // namespace tarvo
