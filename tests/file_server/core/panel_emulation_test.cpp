// Relmont's panel emulation without a window: hand-assembled bytes of the typed messages and the curve reply,
// what each tick builds by tab, the one-shot boxes, the row-add interval, the type-1 files, and "CHR".
#include "tests/fixtures/hex_bytes.h"
#include "file_server/core/panel_emulation.h"
#include "tests/fixtures/fake_platform.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::relmont;

namespace {

wire::Bytes Hex(std::string_view text) { return fixtures::HexBytes(text); }

TEST(PanelEmulation, MessagesMatchHandAssembledBytes)
{
    struct Case {
        const char* name;
        wire::Bytes built;
        const char* hex;
    };
    const Case cases[] = {
        // 2, 15*256+1 = 0x0F01, 5, 30, check 2^0x0F01^5^0x1E = 0x0F18
        {"time pulse", BuildTimePulseMessage(15, 1, 5, 30), "02 00 01 0F 05 00 1E 00 18 0F"},
        // 3, Link 2 "T" = 10, count 2, start 2110 = 0x083E, 7, 8; check 3^10^2^0x83E^7^8 = 0x083A
        {"word block", BuildRegisterMessage(3, 1, 2, 2110, {7, 8}), "03 00 0A 00 02 00 3E 08 07 00 08 00 3A 08"},
        {"bit block", BuildRegisterMessage(4, 0, 5, 10, {1}), "04 00 05 00 01 00 0A 00 01 00 0B 00"},
        // 5, kind 1, 17*256+1 = 0x1101, row 0x00012345 low/high
        {"row delete", BuildRowDeleteMessage(1, 17, 1, 0x12345), "05 00 01 00 01 11 45 23 01 00 41 32"},
        // "abc": m = 2, words 0x6261, 0x0063
        {"row add", BuildRowAddMessage(0, 17, 1, "abc"), "06 00 00 00 01 11 02 00 61 62 63 00 07 73"},
        {"list clear", BuildListClearMessage(3, 17, 2), "07 00 03 00 02 11 06 11"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.built, Hex(c.hex)) << c.name;
}

// The reply's layout, the channel's spin edit taking w3, the series and the check; the tick waits while it is
// built.
TEST(PanelEmulation, CurveReplyCarriesThreeSeries)
{
    PanelEmulation emulation;
    const QDateTime now(QDate(2024, 3, 9), QTime(14, 5, 6));
    int draws = 0;
    const wire::Bytes reply = emulation.CurveReply({2, 0, 4, 300, 0, 0, 0, 0}, now, [&] { return 900 + draws++; });
    ASSERT_EQ(reply.size(), 6u * 4 + 24);
    std::vector<std::uint16_t> w(reply.size() / 2);
    for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = std::uint16_t(reply[2 * i] | reply[2 * i + 1] << 8);
    const std::vector<std::uint16_t> head{0xD0D0, 2, 20, 2024, 3, 9, 14, 5, 6, 1000, 0};
    EXPECT_EQ(std::vector<std::uint16_t>(w.begin(), w.begin() + 11), head);
    // i = 1 < 4 div 2 takes the spin edit, the rest are random.
    EXPECT_EQ(std::vector<std::uint16_t>(w.begin() + 11, w.begin() + 15), (std::vector<std::uint16_t>{300, 900, 901, 902}));
    EXPECT_EQ(std::vector<std::uint16_t>(w.begin() + 15, w.begin() + 19), std::vector<std::uint16_t>(4, 400));
    EXPECT_EQ(std::vector<std::uint16_t>(w.begin() + 19, w.begin() + 23), std::vector<std::uint16_t>(4, 500));
    EXPECT_EQ(w.back(), wire::CheckWord(std::span(w).first(w.size() - 1)));
    EXPECT_EQ(emulation.values.words[1], 300);
    EXPECT_FALSE(emulation.curveBusy);
    emulation.curveBusy = true;
    emulation.values.tab = TabWords;
    emulation.values.sendWords = true;
    EXPECT_FALSE(emulation.Tick().has_value());
}

// One-shot boxes uncheck themselves, blocks repeat while checked, only the selected tab sends, "总传" and "退出"
// send nothing; automatic increment stops at 65,535.
TEST(PanelEmulation, TicksBuildOneMessageForTheSelectedTab)
{
    PanelEmulation emulation;
    EmulationValues& v = emulation.values;
    v.sendTimePulse = v.sendWords = v.sendBits = v.sendRowDelete = v.sendListClear = true;
    for (int tab : {TabWhole, TabExit})
        EXPECT_FALSE((v.tab = tab, emulation.Tick()).has_value());
    struct Case {
        int tab;
        std::uint8_t type;
        bool repeats;
    };
    for (const Case& c : {Case{TabTimePulse, 2, false}, Case{TabWords, 3, true}, Case{TabBits, 4, true},
                          Case{TabRowDelete, 5, false}, Case{TabListClear, 7, false}}) {
        v.tab = c.tab;
        const auto first = emulation.Tick();
        ASSERT_TRUE(first.has_value()) << c.tab;
        EXPECT_EQ(first->words.at(0), c.type);
        EXPECT_EQ(emulation.Tick().has_value(), c.repeats) << c.tab;
    }
    v.tab = TabWords;
    v.wordCount = 2;
    v.words = {65534, 7, 0, 0, 0, 0};
    v.autoIncrement = true;
    emulation.Tick();
    const auto out = emulation.Tick();
    EXPECT_EQ(v.words[0], 65535);
    EXPECT_EQ(out->words, BuildRegisterMessage(3, 0, 0, 2110, {65535, 9}));
}

// The row add arms once per interval, counts up its memo lines, and waits for its tab.
TEST(PanelEmulation, RowAddFollowsItsInterval)
{
    PanelEmulation emulation;
    EmulationValues& v = emulation.values;
    v.sendRowAdd = true;
    v.addInterval = 300;
    v.addCounterLine = 2;   // the line after it: index 3, "ABS小马车玩具", no number
    v.tab = TabWhole;
    emulation.Tick();
    emulation.Tick();
    EXPECT_EQ(v.memo3[1], "1");
    EXPECT_FALSE(emulation.Tick().has_value());
    EXPECT_EQ(v.memo3, (QStringList{"4", "2", "1", "1", "2008-05-05"}));
    v.sendRowAdd = false;
    v.tab = TabRowAdd;
    const auto out = emulation.Tick();
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->words, BuildRowAddMessage(0, 17, 1, "4\r\n2\r\n1\r\n1\r\n2008-05-05"));
    EXPECT_FALSE(emulation.Tick().has_value());
}

TEST(PanelEmulation, TypeOneFilesAndChr)
{
    fixtures::TemporaryLocations locations;
    const QString folder = locations.path("program");
    QDir().mkpath(folder);
    PanelEmulation emulation;
    emulation.fileFolder = folder;
    QStringList errors;
    emulation.onError = [&](const QString& e) { errors << e; };
    EmulationValues& v = emulation.values;
    v.tab = TabFile;
    v.sendFile = true;
    v.fileId = 7;
    v.memo2 = {"a", "备"};
    auto out = emulation.Tick();
    ASSERT_TRUE(out.has_value());
    EXPECT_FALSE(v.sendFile);
    EXPECT_EQ(out->file, folder + "/BW_7.txt");
    QFile memo(out->file);
    ASSERT_TRUE(memo.open(QIODevice::ReadOnly));
    EXPECT_EQ(memo.readAll(), QByteArray::fromHex("FFFE" "6100" "0D000A00" "0759"));

    v.fileKind = kFileKindCurve;
    emulation.ComboBox1Change();
    EXPECT_EQ(v.memo2.size(), 37);
    EXPECT_TRUE(emulation.PageEnabled());
    v.memo2 = {"08", "666"};
    v.filePage = 3;
    const auto curve = emulation.BuildFile(folder);
    ASSERT_TRUE(curve.has_value());
    EXPECT_EQ(*curve, folder + "/QX_3_7.Dat");
    QFile dat(*curve);
    ASSERT_TRUE(dat.open(QIODevice::ReadOnly));
    EXPECT_EQ(dat.readAll(), QByteArray::fromHex("0800" "9A02"));

    v.memo2 = {"1", "x"};
    v.sendFile = true;
    EXPECT_FALSE(emulation.Tick().has_value());
    EXPECT_EQ(errors.size(), 1);

    v.chrText = "ABC";
    v.words = {9, 9, 9, 9, 9, 9};
    emulation.BitBtn2Click();
    EXPECT_EQ(v.words, (std::array<int, 6>{0x4241, 0x0043, 9, 9, 9, 9}));
}

} // namespace
