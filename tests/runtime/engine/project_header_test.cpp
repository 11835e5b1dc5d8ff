/*
 * Checks that a 128-byte project header is read field by field from fixed byte offsets. It also
 * checks that the screen size table swaps a custom size into entry 15 and that a font shift copies
 * upper table entries to the front. The last test lays out the simulation window around the page
 * panel. Every input is built by hand and every expectation is an exact number, so the offsets and
 * sizes here fix the layouts the engine code must keep.
 */
#include "runtime/engine/project_header.h"

#include <gtest/gtest.h>

using namespace tarvo;

TEST(ProjectHeaderBytes, HandAssembledHeaderReadsEveryField)
{
    // Zero-initialised, so any offset not set below must read back as 0, which is what the
    // fontNumber(4) and fontAttribute(15) checks rely on.
    std::array<std::uint8_t, 128> b{};
    b[4] = 0xC7;                                  // model 7 with the two top bits set
    b[5] = 2;
    b[12] = 12;
    const char password[] = "AB12cd!?";
    std::copy(password, password + 8, b.begin() + 13);
    b[21] = 9;
    // Three bytes read little-endian: 0x11, 0x22, 0x33 become highlightColour 0x332211.
    b[27] = 0x11; b[28] = 0x22; b[29] = 0x33;
    b[30] = 1; b[31] = 0;
    b[32] = 0x10; b[33] = 0x27;                   // 10000
    b[34] = 0xFF; b[35] = 0x00;
    b[36] = 4;
    b[59] = 5;
    b[64] = 0x34; b[65] = 0x12;
    // Alarm fields: mode at 95, address at 96..97 little-endian (0x03E8 = 1000), bit mode at 98,
    // count at 99, sound period at 100.
    b[95] = 2; b[96] = 0xE8; b[97] = 0x03; b[98] = 1; b[99] = 21; b[100] = 3;
    b[102] = 1;
    b[103] = 0; b[104] = 1; b[105] = 3; b[106] = 2;
    b[109] = 0x90; b[110] = 0x01; b[111] = 0x2C; b[112] = 0x01;   // 400 x 300
    // fontAttribute(i) reads byte 113 + i, so index 14 is byte 127, the last header byte; index 15
    // lies past the header and is expected to give 0.
    b[113] = 0x31; b[127] = 0x02;

    const ProjectHeader h(b);
    EXPECT_EQ(h.screenModel(), 7);
    EXPECT_EQ(h.projectLanguage(), 2);
    EXPECT_EQ(h.plcTypeLink1(), 12);
    EXPECT_EQ(h.plcTypeLink2(), 5);
    EXPECT_EQ(h.password(), QByteArray("AB12cd!?"));
    EXPECT_EQ(h.firstPage(), 9);
    EXPECT_EQ(h.highlightColour(), 0x332211u);
    EXPECT_TRUE(h.pageChangeRegisterOn());
    EXPECT_FALSE(h.pageNumberRegisterOn());
    EXPECT_EQ(h.pageChangeAddress(), 10000);
    EXPECT_EQ(h.pageNumberAddress(), 255);
    EXPECT_EQ(h.fontShift(), 4);
    EXPECT_EQ(h.triggerWordAddress(), 0x1234);
    EXPECT_EQ(h.alarmMode(), 2);
    EXPECT_EQ(h.alarmAddress(), 1000);
    EXPECT_EQ(h.alarmBitMode(), 1);
    EXPECT_EQ(h.alarmCount(), 21);
    EXPECT_EQ(h.soundPeriod(), 3);
    EXPECT_EQ(h.extraLanguages(), 1);
    EXPECT_FALSE(h.utf8Texts(1));
    EXPECT_TRUE(h.utf8Texts(2));
    EXPECT_EQ(h.fontNumber(3), 2);
    EXPECT_EQ(h.fontNumber(4), 0);
    EXPECT_EQ(h.customWidth(), 400);
    EXPECT_EQ(h.customHeight(), 300);
    EXPECT_EQ(h.fontAttribute(0), 0x31);
    EXPECT_EQ(h.fontAttribute(14), 0x02);
    EXPECT_EQ(h.fontAttribute(15), 0);

    // The block holds header bytes from offset 2 on, so block byte 10 is header byte 12 (PLC type
    // 12) and 57 is header byte 59 (5). Byte 126 carries the first port index passed here, 1.
    const auto block = h.linkConfig(1, 0);
    EXPECT_EQ(block.bytes()[10], 12);
    EXPECT_EQ(block.bytes()[57], 5);
    EXPECT_EQ(block.bytes()[126], 1);
}

TEST(ScreenSizeTableEntries, CustomSizeReplacesOnlyEntry15)
{
    ScreenSizeTable table;
    EXPECT_EQ(table.at(0), (ScreenSize{320, 240}));
    EXPECT_EQ(table.at(14), (ScreenSize{1266, 702}));
    EXPECT_EQ(table.at(15), (ScreenSize{1426, 802}));
    // Only entry 15 changes; entry 14 and the default for index 63 stay as they were.
    table.setCustom({400, 300});
    EXPECT_EQ(table.at(15), (ScreenSize{400, 300}));
    EXPECT_EQ(table.at(14), (ScreenSize{1266, 702}));
    EXPECT_EQ(table.at(63), (ScreenSize{320, 240}));
}

TEST(FontShiftTables, ShiftCopiesTheUpperEntriesToTheFrontAndKeepsTheRest)
{
    // s is the shift; the other fields are the expected font[0], second[0], third[8] and font[14]
    // after applying it. font[14] is 246 in every case.
    struct Case { int s; int font0; int second0; int third8; int font14; };
    // s = 0: entries 6..14 move to 0..8, positions 9..14 keep the previous (fixed) values.
    for (const auto& c : {Case{0, 19, 14, 320, 246}, Case{6, 4, 3, 48, 246}, Case{3, 9, 6, 128, 246}}) {
        SizeTables t;
        ASSERT_TRUE(t.ApplyFontShift(c.s));
        EXPECT_EQ(t.font[0], c.font0) << c.s;
        EXPECT_EQ(t.second[0], c.second0) << c.s;
        EXPECT_EQ(t.third[8], c.third8) << c.s;
        EXPECT_EQ(t.font[14], c.font14) << c.s;
    }
    SizeTables t;
    t.ApplyFontShift(0);
    EXPECT_EQ(t.font[9], 48);   // untouched position keeps its earlier value
    // An out-of-range shift returns false and leaves the tables alone, so font[0] still holds 19
    // from the shift of 0.
    EXPECT_FALSE(t.ApplyFontShift(7));
    EXPECT_EQ(t.font[0], 19);
    // Entry with index 15 returns 0 rather than reading past the table.
    EXPECT_EQ(SizeTables::Entry(t.second, 15), 0);
}

#include "runtime/engine/simulation_window.h"

TEST(SimulationWindowGeometry, PanelShapedWindowAroundThePage)
{
    // Traced for 800 x 480: panel is 807 x 487 and window 867 x 547 (panel plus 30 on each side).
    // x = (1920 - 867) / 2 = 526, and y = 266 - 50 = 216. thirdLampButtonX is panel width - 20,
    // e.g. 807 - 20 = 787.
    struct Case { ScreenSize model; QRect window; QRect panel; int third; };
    const Case cases[] = {
        // 800 x 480 on 1920 x 1080: panel 807 x 487 below 600, so 50 above centre.
        {{800, 480}, QRect(526, 216, 867, 547), QRect(30, 30, 807, 487), 787},
        // 1024 x 768: panel taller than 600, 5 from the top.
        {{1024, 768}, QRect(414, 5, 1091, 835), QRect(30, 30, 1031, 775), 1011},
    };
    for (const auto& c : cases) {
        const auto layout = LayoutSimulationWindow(c.model, QSize(1920, 1080));
        EXPECT_EQ(layout.window, c.window);
        EXPECT_EQ(layout.pagePanel, c.panel);
        EXPECT_EQ(layout.thirdLampButtonX, c.third);
        EXPECT_EQ(layout.cornerSize, QSize(98, 98));
    }
    // PagePanelSize adds 7 to each side of the model size: 320 x 240 gives 327 x 247.
    EXPECT_EQ(PagePanelSize({320, 240}), QSize(327, 247));
}
