// The charts: a record buffer trend over a file the record buffers wrote (points ten pixels apart, the scroll
// rule, the cursor), sample and X/Y trends drawn from their register blocks, and what their refresh polls and
// keys.
#include "protocol/word_frame.h"
#include "runtime/engine/annal_buffer.h"
#include "runtime/engine/project_header.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/screens/object_image.h"
#include "runtime/screens/page_form.h"
#include "runtime/screens/screen_context.h"
#include "runtime/screens/system_colors.h"
#include "runtime/screens/trend_charts.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/recording_screen_environment.h"

#include <QDir>
#include <algorithm>
#include <cmath>
#include <QScrollBar>
#include <gtest/gtest.h>
#include <memory>

using namespace tarvo;

namespace {

constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kBlue = 0xFF0000;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;

TEST(TrendLabels, YLabelsRunFromTopToBottomWithTheirDecimals)
{
    EXPECT_EQ(TrendYLabelTexts(1000, 0, 5, 1), (QStringList{"100.0", "75.0", "50.0", "25.0", "0.0"}));
    // A value shorter than its decimals keeps them.
    EXPECT_EQ(TrendYLabelTexts(5, 0, 2, 2), (QStringList{"0.05", "0.00"}));
    EXPECT_EQ(TrendYLabelTexts(0, -15, 2, 1), (QStringList{"0.0", "-1.5"}));
    EXPECT_TRUE(TrendYLabelTexts(100, 0, 1, 0).isEmpty());
}

class TrendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime_.state.RunDirectory = locations_.path(QStringLiteral("run"));
        runtime_.state.DataDirectory = locations_.path(QStringLiteral("data")) + '/';
        runtime_.state.RunMode = 1;
        QDir().mkpath(runtime_.state.DataDirectory);
        model_ = std::make_unique<PageModel>();
        model_->Header.WindowFlag.Assign("N");
        model_->Header.PageColor.Assign("16777215");
        screens_.environment.recordBuffers = &buffers_;
        screens_.environment.link = &link_;
        buffers_.post = [](MainMessage, qintptr, qintptr) {};
        std::array<records::RecordBufferDef, records::kBufferCount> defs{};
        defs[0].enabled = true;
        defs[0].start = 10;
        defs[0].maxRecords = 1000;
        defs[0].period = 1;
        buffers_.SetDefinitions(defs, true);
    }
    void TearDown() override { form_.reset(); }

    void Records(int count, std::uint16_t step)
    {
        for (int i = 0; i < count; ++i) {
            runtime_.registers.set(0, 10, std::uint16_t(i * step));
            buffers_.AnnalsBuffer_Append(1);
        }
    }
    // A record buffer trend of buffer 1 without labels or time row: channel 1 in red from word 0, 0..100.
    ScreenObject& AddLSTrend(int slot, int width, int height)
    {
        ScreenObject& o = model_->Objects[std::size_t(slot)];
        o = ScreenObject();
        o.Kind = skLSTrend;
        o.Left = 0;
        o.Top = 0;
        o.Width = std::uint16_t(width);
        o.Height = std::uint16_t(height);
        o.Color1 = kWhite;
        o.Color2 = kBlack;
        o.Flag1 = 1;
        o.Flag2 = 1;
        o.Flag3 = 1;
        o.ByteParam = 0;
        // kind 1, red, solid, width 1, maximum 100, minimum 0, record field 0; the grid off.
        const std::string first = "10000FF01" "00000064" "0000" "00";
        o.Text1.Assign(first + std::string(50 - first.size(), '0'));
        o.Text2.Assign(std::string(98 - 50, '0') + "1");
        return o;
    }
    TOPDisplay& Show()
    {
        form_ = std::make_unique<TOPDisplay>(screens_, *model_, nullptr);
        form_->SetRefreshEnabled(false);
        return *form_;
    }
    QImage Picture(int slot) { return form_->Image(slot)->picture(); }
    QScrollBar* Bar(int slot) { return form_->findChild<QScrollBar*>("NScroll" + QString::number(slot)); }
    TrendRecord& Record(int slot) { return buffers_.TrendData(form_->Image(slot)->tag()); }

    RuntimeContext runtime_;
    ScreenContext screens_{runtime_};
    fixtures::RecordingPageLink link_;
    fixtures::TemporaryLocations locations_;
    AnnalBuffer buffers_{runtime_};
    std::unique_ptr<PageModel> model_;
    std::unique_ptr<TOPDisplay> form_;
};

TEST_F(TrendTest, ShortFileIsDrawnFromThePlotsLeftEdgeTenPixelsAPoint)
{
    Records(5, 10);   // 0, 10, 20, 30, 40
    AddLSTrend(3, 200, 122);   // plot height 100
    Show();
    const QImage img = Picture(3);
    // y = 99 - round(v * 99 / 100) at x = 10 i.
    const QColor red = ProjectColor(kRed);
    EXPECT_EQ(img.pixelColor(10, 89), red);
    EXPECT_EQ(img.pixelColor(20, 79), red);
    EXPECT_EQ(img.pixelColor(30, 69), red);
    EXPECT_EQ(img.pixelColor(39, 60), red);   // the step to the last point
    EXPECT_EQ(img.pixelColor(15, 84), red);   // half-way between two points
    // Nothing past the fifth point.
    for (int y = 1; y < 100; ++y)
        ASSERT_NE(img.pixelColor(45, y), red) << y;
    EXPECT_EQ(model_->Objects[3].Param1, 5);
    EXPECT_EQ(Record(3)[6], 5);
}

TEST_F(TrendTest, ScrolledBackTrendCreepsForwardAndFollowsTheEndWithinTenRecords)
{
    Records(100, 1);
    AddLSTrend(3, 191, 122);
    TOPDisplay& form = Show();
    QScrollBar* bar = Bar(3);
    ASSERT_TRUE(bar);
    const int page = bar->pageStep();
    // Shown afresh: the newest page at once.
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 100 - page);
    EXPECT_EQ(Record(3)[15], 100 - page);
    EXPECT_EQ(Record(3)[15 + page - 1], 99);

    bar->setValue(50);
    form.DrawObject(3);
    EXPECT_EQ(bar->value(), 51);
    EXPECT_EQ(Record(3)[15], 51);
    form.DrawObject(3);
    EXPECT_EQ(bar->value(), 52);

    // Within ten records of the end the page jumps to the newest records.
    bar->setValue(100 - page - 10);
    form.DrawObject(3);
    EXPECT_EQ(bar->value(), 100 - page + 1);
    EXPECT_EQ(Record(3)[15 + page - 1], 99);

    // The cursor index is the cursor's distance from the plot's left edge in points.
    model_->Objects[3].Address = 35;
    Records(1, 0);
    form.DrawObject(3);
    EXPECT_EQ(Record(3)[10], Record(3)[15 + 3]);
}

TEST_F(TrendTest, SampleTrendReadsEachChannelsOwnBlockAndClampsToThePlot)
{
    ScreenObject& o = model_->Objects[4];
    o.Kind = skSSTrend;
    o.Width = 101;
    o.Height = 60;
    o.Color1 = kWhite;
    o.Color2 = kBlack;
    o.Flag2 = 1;      // no Y labels; an X row without labels
    o.AreaFormat = 0x30;   // area 3, 16-bit
    o.Address = 100;
    // Channel 1 red 0..100, channel 2 off, channel 3 blue 0..100; five samples a channel.
    std::string p = "10000FF01" "00000064" "0000" "05" "0000";
    p += std::string(28 - p.size(), '0');
    p += "0" + std::string(27, '0');
    p += "1FF000001" "00000064" "0000";
    o.Text1.Assign(p.substr(0, 50));
    o.Text2.Assign(p.substr(50) + std::string(98 - p.size(), '0') + "1");
    const std::uint16_t first[] = {200, 50, 50, 0, 0};   // above the maximum, then below the minimum at the end
    for (int i = 0; i < 5; ++i)
        runtime_.registers.set(3, 100 + i, first[i]);
    for (int i = 0; i < 5; ++i)
        runtime_.registers.set(3, 110 + i, 25);   // channel 3's block: words 10..14 from the address
    Show();
    const int Hp = 60 - (SizeTables::Entry(runtime_.sizeTables.third, 0) + 2);
    QImage img = Picture(4);
    EXPECT_EQ(img.pixelColor(0, 0), ProjectColor(kRed)) << "above the maximum: the top";
    EXPECT_EQ(img.pixelColor(85, Hp), ProjectColor(kRed)) << "below the minimum: the bottom line";
    const int quarter = Hp - int(std::nearbyint(25.0 * Hp / 100));
    EXPECT_EQ(img.pixelColor(60, quarter), ProjectColor(kBlue)) << "channel 3 from its own block";

    // The refresh polls channel 3's block where it is drawn from, and a change that keeps the sum redraws.
    std::vector<TrendWordBlock> blocks = TrendWordBlocks(screens_, o);
    EXPECT_EQ(blocks, (std::vector<TrendWordBlock>{{3, 100, 5}, {3, 110, 5}}));
    form_->SetSchemeWanted();
    form_->Timer1Timer();
    const auto& scheme = form_->ReadSchemeList1();
    EXPECT_NE(std::find(scheme.begin(), scheme.end(), wire::ReadSchemeEntry{0, 3, 110, 5}), scheme.end());
    runtime_.registers.set(3, 110, 0);
    runtime_.registers.set(3, 111, 50);   // the block's sum stays the same
    form_->Timer1Timer();
    img = Picture(4);
    EXPECT_EQ(img.pixelColor(0, Hp), ProjectColor(kBlue)) << "channel 3 drawn again from its first sample at 0";
}

TEST_F(TrendTest, XYCurveIsDrawnFromItsXAndYBlocks)
{
    ScreenObject& o = model_->Objects[5];
    o.Kind = skXYTrend;
    o.Width = 100;
    o.Height = 100;
    o.Color1 = kWhite;
    o.Color2 = kBlack;
    o.AreaFormat = 0x20;
    o.Address = 0;
    o.Param1 = 3;
    // Curve 1: line, red, X and Y from 0 to 100.
    o.Text1.Assign("10000FF01" "0064" "0000" "0064" "0000");
    const std::uint16_t xs[] = {0, 50, 100};
    const std::uint16_t ys[] = {0, 50, 100};
    for (int i = 0; i < 3; ++i) {
        runtime_.registers.set(2, i, xs[i]);
        runtime_.registers.set(2, 3 + i, ys[i]);
    }
    Show();
    const QImage img = Picture(5);
    EXPECT_EQ(img.pixelColor(25, 75), ProjectColor(kRed));
    EXPECT_EQ(img.pixelColor(60, 40), ProjectColor(kRed));
    EXPECT_EQ(TrendWordBlocks(screens_, o), (std::vector<TrendWordBlock>{{2, 0, 3}, {2, 3, 3}}));

    // One point makes no curve.
    o.Param1 = 1;
    form_->DrawObject(5);
    const QImage single = Picture(5);
    for (int x = 1; x < 99; ++x)
        ASSERT_NE(single.pixelColor(x, 100 - x), ProjectColor(kRed)) << x;
}

} // namespace
