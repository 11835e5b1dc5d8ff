// The demo project read back through the runtime's own readers: the archive, the header, every page, the alarm
// texts and Extend.bin; page 1 drawn offscreen with register values set; the runtime cycle pressing its
// buttons, following the controller's page requests and raising its alarms; the simulator's process.
#include "platform/core/gbk_text.h"
#include "protocol/project_settings.h"
#include "protocol/record_buffer_files.h"
#include "protocol/word_frame_decoder.h"
#include "runtime/engine/annal_buffer.h"
#include "runtime/engine/archive_extractor.h"
#include "runtime/engine/cycle_report.h"
#include "runtime/engine/cycle_window.h"
#include "runtime/engine/link_send_path.h"
#include "runtime/engine/login_state.h"
#include "runtime/engine/macro_engine.h"
#include "runtime/engine/page_decoder.h"
#include "runtime/engine/project_header.h"
#include "runtime/engine/project_language_texts.h"
#include "runtime/engine/project_text.h"
#include "runtime/engine/record_files.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/runtime_cycle.h"
#include "runtime/engine/screen_file_image.h"
#include "runtime/engine/shared_routines.h"
#include "runtime/screens/data_lists.h"
#include "runtime/screens/gauge_drawing.h"
#include "runtime/screens/object_image.h"
#include "runtime/screens/object_input.h"
#include "runtime/screens/page_form.h"
#include "runtime/screens/qr_code.h"
#include "runtime/screens/screen_context.h"
#include "runtime/screens/value_drawing.h"
#include "tests/fixtures/recording_screen_environment.h"
#include "tests/fixtures/scripted_notifier.h"
#include "tools/kit/demo_project.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <set>

using namespace tarvo;
namespace demo = tarvo::fixtures::demo;

namespace {

// The demo's screen in pixels; the header test matches the screen model's entry against it, and
// the layout test keeps every object inside it.
constexpr int kScreenWidth = 800, kScreenHeight = 480;

// The whole file, or an empty array when it cannot be opened, so a missing member shows up as a
// size or content failure.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Converts the project's coded text bytes to a QString through ProjectTextToUnicode, always with
// its flag false in this file.
QString Unicode(std::string_view bytes) { return ProjectTextToUnicode(bytes, false); }

// Pages are numbered from 1, titles from index 0; the page buttons carry these titles as their
// language-0 caption, which Button matches.
QString Zh(int page) { return QString::fromUtf16(demo::kPageTitles[static_cast<std::size_t>(page - 1)].chinese); }

// True when any character lies in the CJK Unified Ideographs block U+4E00..U+9FFF; ideographic
// punctuation and symbols such as "°" do not count.
bool HasChinese(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

// The demo project written to an archive, unpacked with the runtime's extractor, and its header and screen
// file prepared as the loader prepares them.
class DemoProjectTest : public ::testing::Test {
protected:
    // Builds everything from the archive the demo writes, in the loader's order: extract, read
    // GUI.bin, parse the header, take the screen image, then apply the header's font shift and
    // link types to the runtime.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        const QString archive = dir_.filePath(QStringLiteral("Scenbox.qz6"));
        QString error;
        ASSERT_TRUE(demo::DemoProject().writeArchive(archive, &error)) << qPrintable(error);
        run_ = dir_.filePath(QStringLiteral("run"));
        ASSERT_EQ(ExtractProjectArchive(archive, run_), ExtractResult::Ok);
        gui_ = ReadFile(run_ + QStringLiteral("/GUI.bin"));
        // The header is taken from the first ProjectHeader::Size bytes, so the file must be longer
        // than that.
        ASSERT_GT(gui_.size(), ProjectHeader::Size);
        header_ = ProjectHeader::FromBytes(gui_);
        ASSERT_TRUE(screen_.assign(gui_, QByteArray(), &error)) << qPrintable(error);
        runtime_.header = header_;
        // Must succeed before any page is decoded: Page passes sizeTables.second to DecodePage,
        // and the layout test measures with the second and third tables.
        ASSERT_TRUE(runtime_.sizeTables.ApplyFontShift(header_.fontShift()));
        runtime_.plcTypes.link1 = header_.plcTypeLink1();
        runtime_.plcTypes.link2 = header_.plcTypeLink2();
        // The records page's memo keeps its file in the run directory.
        runtime_.state.RunDirectory = run_;
    }

    // Decodes one page into a new model with the header's count of extra languages; a page that
    // does not decode gives null, as one past the last page does.
    std::unique_ptr<PageModel> Page(int number)
    {
        auto model = std::make_unique<PageModel>();
        if (!DecodePage(screen_.bytes(), number, header_.extraLanguages(), *model, runtime_.sizeTables.second))
            return nullptr;
        return model;
    }

    QTemporaryDir dir_;
    QString run_;
    QByteArray gui_;
    ProjectHeader header_;
    ScreenFileImage screen_;
    RuntimeContext runtime_;
    // Built over runtime_ and declared after it, so runtime_ is constructed first.
    ScreenContext screens_{runtime_};
};

std::vector<int> Slots(const PageModel& page)
{
    // Slot indices in ascending order; a slot whose Kind is skNone is empty and left out.
    std::vector<int> out;
    for (int slot = 0; slot < kScreenObjectSlots; ++slot)
        if (page.Objects[static_cast<std::size_t>(slot)].Kind != skNone)
            out.push_back(slot);
    return out;
}

// The slot of the page's object of a kind at an address, -1 for none.
int SlotOf(const PageModel& page, int kind, int address)
{
    // Slots come in ascending order, so when several objects match, the lowest slot is returned.
    for (int slot : Slots(page)) {
        const ScreenObject& o = page.Objects[static_cast<std::size_t>(slot)];
        if (o.Kind == kind && o.Address == address)
            return slot;
    }
    return -1;
}

// The texts of a bit switch in language 0 and 1, off and on: the Chinese ones without their line-number suffix.
std::vector<QString> SwitchTexts(const ScreenObject& o)
{
    // Cuts the last 8 bytes from Text1 and Text2 and converts Text3 and Text4 whole; the result
    // holds language 0 off and on, then language 1 off and on.
    const auto chinese = [](std::string_view coded) { return Unicode(coded.substr(0, coded.size() - 8)); };
    return {chinese(o.Text1.View()), chinese(o.Text2.View()), Unicode(o.Text3.View()), Unicode(o.Text4.View())};
}

// The text of state k of a multi-state object in language 0 or 1: its record after the line and picture numbers.
QString MultiStateText(const PageModel& page, int slot, int k, int language)
{
    // The slot's text block starts at ListTextBase, language 1 lies ListTextPerLanguage entries
    // further on, and +1 skips the block's first entry: state 2 in language 1 is base +
    // perLanguage + 3.
    const int entry = ListTextBase(slot) + (language == 1 ? ListTextPerLanguage(slot) : 0) + k + 1;
    const std::string_view record = page.ShortTexts[entry].View();
    // A record of 8 bytes or fewer gives an empty text, which the language checks then reject.
    return record.size() > 8 ? Unicode(record.substr(8)) : QString();
}

// The word-area objects of a page that read or write word address a of area 0.
int WordUsers(const PageModel& page, int address)
{
    // Each matching object adds the bool 1, so the result counts objects, not fields.
    int users = 0;
    for (int slot : Slots(page)) {
        const ScreenObject& o = page.Objects[static_cast<std::size_t>(slot)];
        // Each kind keeps its area and address in different fields: the high nibble of AreaFormat
        // for registers, LEDs, track bars, keys and texts; Word3 for the two text displays and the
        // low byte of Word3 for multi-state switches; Param2 for meters, whose address is Address;
        // function keys keep their word in Param1.
        switch (o.Kind) {
        case skRegister:
            users += (o.AreaFormat >> 4) == 0 && o.Address == address;
            break;
        case skDText: case skChText:
            users += o.Word3 == 0 && o.Address == address;
            break;
        case skFunKey:
            // A key counts only with bit 0x10 of Word3 set; its word is Param1's upper 16 bits, so
            // Param1 = 10 * 65536 + v names word 10 for any low half v.
            users += (o.Word3 & 0x10) && (o.AreaFormat >> 4) == 0 && o.Param1 / 65536 == address;
            break;
        case skText:
            // A text object counts only with Flag2 or Flag3 set; without both it neither reads nor
            // writes a word.
            users += (o.Flag2 || o.Flag3) && (o.AreaFormat >> 4) == 0 && o.Address == address;
            break;
        case skMeter:
            users += o.Param2 == 0 && o.Address == address;
            break;
        case skDrawLED: case skTrackBar:
            users += (o.AreaFormat >> 4) == 0 && o.Address == address;
            break;
        case skMultiStateSwitch:
            users += (o.Word3 & 0xFF) == 0 && o.Address == address;
            break;
        default:
            break;
        }
    }
    return users;
}

TEST_F(DemoProjectTest, ArchiveCarriesTheMembersAndHeader)
{
    // The archive's members must be present in the run directory after extraction.
    for (const char* member : {"GUI.bin", "Alarm.bin", "Extend.bin", "Link1.Dat"})
        EXPECT_TRUE(QFile::exists(run_ + '/' + member)) << member;
    // The state pictures: one picture a state, all of the object's size, no two alike.
    std::vector<QImage> pictures;
    for (int number : demo::kStatePictures) {
        const QImage picture(run_ + QStringLiteral("/%1.Bmp").arg(number));
        EXPECT_EQ(picture.size(), QSize(demo::kStatePictureSize, demo::kStatePictureSize)) << number;
        // Each picture is compared with every earlier one, so n pictures make n(n-1)/2 comparisons
        // and any equal pair fails.
        for (const QImage& other : pictures)
            EXPECT_NE(picture, other) << number;
        pictures.push_back(picture);
    }

    // The literals are the values the demo writes; the test only compares them with what the
    // header reads back.
    EXPECT_EQ(header_.plcTypeLink1(), 14);
    EXPECT_EQ(header_.byte(6), 1) << "station of link 1";
    EXPECT_EQ(header_.screenModel(), 5);
    EXPECT_EQ(runtime_.screenSizes.at(header_.screenModel()), (ScreenSize{kScreenWidth, kScreenHeight}));
    EXPECT_EQ(header_.firstPage(), demo::kFirstPage);
    EXPECT_EQ(header_.projectLanguage(), 0);
    EXPECT_EQ(header_.extraLanguages(), 0);
    EXPECT_TRUE(header_.pageChangeRegisterOn());
    EXPECT_EQ(header_.pageChangeAddress(), demo::kPageChangeWord);
    EXPECT_TRUE(header_.pageNumberRegisterOn());
    EXPECT_EQ(header_.pageNumberAddress(), demo::kPageNumberWord);
    // They must differ: the cycle clears the page-change word after taking a request, while the
    // page-number word keeps the page shown.
    EXPECT_NE(header_.pageChangeAddress(), header_.pageNumberAddress());
    EXPECT_NE(header_.alarmMode(), 0);
    EXPECT_NE(header_.alarmBitMode(), 0);
    EXPECT_EQ(header_.alarmAddress(), demo::kFirstAlarmCoil);
    EXPECT_EQ(header_.alarmCount(), demo::kAlarmCount);
    EXPECT_EQ(header_.triggerWordAddress(), demo::kTriggerWord);
}

// Every page must decode as a normal page ("N"), its jump keys must reach every page including
// itself, and the kinds used over all pages must be exactly the listed set.
TEST_F(DemoProjectTest, EveryPageDecodesWithTheDrawnKindsAndAWayToEveryPage)
{
    std::set<int> kindsUsed;
    for (int number = 1; number <= demo::kPageCount; ++number) {
        SCOPED_TRACE(number);
        const auto page = Page(number);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->Header.PageNumber, number);
        EXPECT_EQ(page->Header.WindowFlag, std::string_view("N"));
        std::set<int> pagesReached;
        for (int slot : Slots(*page)) {
            const ScreenObject& o = page->Objects[static_cast<std::size_t>(slot)];
            kindsUsed.insert(o.Kind);
            // A jump key has bit 0x04 of Word3 set and its target page in Param2's low 16 bits;
            // only positive targets count.
            if (o.Kind == skFunKey && (o.Word3 & 0x04) && o.Param2 % 65536 > 0)
                pagesReached.insert(o.Param2 % 65536);
        }
        std::set<int> allPages;
        for (int p = 1; p <= demo::kPageCount; ++p)
            allPages.insert(p);
        // allPages is the full set 1..kPageCount, so each page needs a jump key to every page.
        EXPECT_EQ(pagesReached, allPages);
    }
    // One page past the last does not decode, so Page gives null.
    EXPECT_EQ(Page(demo::kPageCount + 1), nullptr);
    // Every kind the page form draws, and nothing it would leave blank.
    EXPECT_EQ(kindsUsed, (std::set<int>{skText, skRegister, skLamp, skVirgate, skBmp, skDText, skFunKey, skChText,
                                        skDate, skTime, skFlowBlock, skLine, skMeter, skDrawLED,
                                        skBitManipulation, skMultiStateSwitch, skTrackBar, skAlarmMessage,
                                        skDrawPicture20, skDrawPicture21, skDrawPicture22, skDrawPicture25,
                                        skDrawPicture26, skDrawPicture28, skGrid, skQRCode, skLSTrend,
                                        skBufferList, skRecipeList, skAlarmHistoryList, skAlarmList, skMemo}));
}

// The records page reads back as it was meant: the trend and the record list on buffer 1's temperature, the
// recipe list's rows and stamp, the memo's default text.
TEST_F(DemoProjectTest, RecordsPageShowsBufferOneTheAlarmsTheRecipesAndAMemo)
{
    auto page = Page(demo::kRecordsPage);
    ASSERT_NE(page, nullptr);
    // emplace keeps the first slot met for each kind, so with two objects of a kind the lower slot
    // is used.
    std::map<int, int> slotOfKind;
    for (int slot : Slots(*page))
        slotOfKind.emplace(page->Objects[static_cast<std::size_t>(slot)].Kind, slot);
    for (int kind : {skLSTrend, skBufferList, skRecipeList, skAlarmHistoryList, skAlarmList, skMemo})
        ASSERT_TRUE(slotOfKind.count(kind)) << kind;

    // The trend's parameters are Text1 and Text2 joined as Latin-1 text; its fields are read from
    // it by position and length with HexTextToInt.
    const ScreenObject& trend = page->Objects[std::size_t(slotOfKind[skLSTrend])];
    const QString p = QString::fromLatin1(trend.Text1.View().data(), qsizetype(trend.Text1.size()))
        + QString::fromLatin1(trend.Text2.View().data(), qsizetype(trend.Text2.size()));
    EXPECT_EQ(trend.ByteParam, 0);
    EXPECT_EQ(HexTextToInt(p, 1, 1), 1);         // channel 1 a line
    EXPECT_EQ(HexTextToInt(p, 10, 8), 900);      // 90.0 degrees at the top
    EXPECT_EQ(HexTextToInt(p, 18, 4), 600);      // 60.0 at the bottom
    EXPECT_EQ(HexTextToInt(p, 22, 2), 0);        // record word 0: the temperature
    EXPECT_EQ(HexTextToInt(p, 29, 1), 0);
    EXPECT_EQ(HexTextToInt(p, 85, 8), 900);
    EXPECT_EQ(p.mid(98, 1), "0");                // the grid

    const int listSlot = slotOfKind[skBufferList];
    ScreenObject list = page->Objects[std::size_t(listSlot)];
    // The definition is read from the list object and the page's short texts: buffer 1, three
    // columns with the time shown, column 1 captioned in degrees, one and two decimals in columns
    // 1 and 2.
    const DataListDefinition records = ReadDataListDefinition(screens_, list, listSlot, page->ShortTexts);
    EXPECT_EQ(records.buffer, 1);
    EXPECT_EQ(list.Address, demo::kRecordCountWord);
    ASSERT_EQ(records.columns.size(), 3u);
    EXPECT_TRUE(records.cells.timeShown);
    EXPECT_EQ(records.columns[1].caption, QStringLiteral("温度 (°C)"));
    ASSERT_EQ(records.cells.columns.size(), 3u);
    EXPECT_EQ(records.cells.columns[1].format.decimals, 1);
    EXPECT_EQ(records.cells.columns[2].format.decimals, 2);

    const int recipeSlot = slotOfKind[skRecipeList];
    ScreenObject recipe = page->Objects[std::size_t(recipeSlot)];
    // The recipe list shows kRecipeListRows rows with stamp format 4.
    const DataListDefinition recipes = ReadDataListDefinition(screens_, recipe, recipeSlot, page->ShortTexts);
    EXPECT_EQ(recipes.recipeRows, demo::kRecipeListRows);
    EXPECT_EQ(recipes.stampFormat, 4);
    const int historySlot = slotOfKind[skAlarmHistoryList];
    ScreenObject history = page->Objects[std::size_t(historySlot)];
    // The result is dropped; only the history object's Address is checked after the call.
    ReadDataListDefinition(screens_, history, historySlot, page->ShortTexts);
    EXPECT_EQ(history.Address, demo::kAlarmCountWord);

    const int memoSlot = slotOfKind[skMemo];
    EXPECT_EQ(page->Objects[std::size_t(memoSlot)].Word1, demo::kMemoNumber);
    // The memo's default text is the GBK record right after the slot's base entry, decoded with
    // FromGbk rather than through Unicode.
    EXPECT_EQ(platform::FromGbk(QByteArray::fromStdString(std::string(page->ShortTexts[ListTextBase(memoSlot) + 1].View()))),
              QStringLiteral("交接班: 检查灌装阀"));
}

// The records page's trend as the page form draws it: its Y labels stand on the horizontal grid lines, one on each
// line above the plot's bottom edge, rather than crowding its top.
TEST_F(DemoProjectTest, RecordsTrendLabelsStandOnTheGridLines)
{
    auto page = Page(demo::kRecordsPage);
    ASSERT_NE(page, nullptr);
    int slot = -1;
    for (int s : Slots(*page))
        if (page->Objects[std::size_t(s)].Kind == skLSTrend)
            slot = s;
    ASSERT_GE(slot, 0);
    // No record buffers: frame, grid and labels over an empty file.
    TOPDisplay form(screens_, *page, nullptr);
    form.SetRefreshEnabled(false);
    // Converted to RGB32 so pixel() can be compared with qRgb values.
    const QImage picture = form.Image(slot)->picture().convertToFormat(QImage::Format_RGB32);
    const ScreenObject& o = page->Objects[std::size_t(slot)];
    // Colours are stored as BGR integers: the low byte is red and the high byte blue, so 0x0000FF
    // gives qRgb(255, 0, 0).
    const auto colour = [](std::uint32_t bgr) { return qRgb(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); };
    const QRgb background = colour(o.Color1), grid = colour(o.Color2);
    const int W = picture.width();

    // The plot's left edge: the first column of grid colour from the top down to the time row.
    const auto gridColumn = [&](int x) {
        for (int y = 0; y < picture.height() / 2; ++y)
            if (picture.pixel(x, y) != grid)
                return false;
        return true;
    };
    // The first grid column from the left; it must lie past column 0 so there is room for the
    // labels.
    int left = 0;
    while (left < W && !gridColumn(left))
        ++left;
    ASSERT_GT(left, 0) << "no Y label column";
    ASSERT_LT(left, W);

    // Rows of grid colour across the whole plot: the top edge, the lines, the bottom edge.
    std::vector<int> lines;
    // A row counts as a line when every pixel from the plot's left edge to the right border has
    // the grid colour: the top edge, the inner lines and the bottom edge.
    for (int y = 0; y < picture.height(); ++y) {
        bool across = true;
        for (int x = left; x < W && across; ++x)
            across = picture.pixel(x, y) == grid;
        if (across)
            lines.push_back(y);
    }
    // At least the top edge, one inner line and the bottom edge.
    ASSERT_GE(lines.size(), 3u);
    const int bottom = lines.back();

    // The labels' ink, band by band, in the column left of the plot.
    std::vector<std::pair<int, int>> bands;   // first and last row
    // Rows above the bottom edge with any non-background pixel left of the plot; adjacent rows
    // join into one band, so ink on rows 3..5 and 20..21 gives bands {3,5} and {20,21}.
    for (int y = 0; y < bottom; ++y) {
        bool ink = false;
        for (int x = 0; x < left && !ink; ++x)
            ink = picture.pixel(x, y) != background;
        if (!ink)
            continue;
        if (!bands.empty() && bands.back().second == y - 1)
            bands.back().second = y;
        else
            bands.push_back({y, y});
    }
    // One band for each line but the bottom: four lines give three bands.
    ASSERT_EQ(bands.size(), lines.size() - 1) << "a label on each line above the bottom edge";
    for (std::size_t i = 0; i < bands.size(); ++i) {
        SCOPED_TRACE(i);
        // A label's text hangs from its line: its ink starts just below it and ends before the next line.
        EXPECT_GE(bands[i].first, lines[i]);
        EXPECT_LE(bands[i].first, lines[i] + 5);
        EXPECT_LT(bands[i].second, lines[i + 1]);
    }
}

TEST_F(DemoProjectTest, ObjectsStayOnScreenApartAndTheirTextsFit)
{
    const QDate longDate(2026, 12, 30);   // a Wednesday: "星期三" is the longest weekday prefix
    const QTime longTime(23, 59, 59);
    // On every page lines stay on screen, other objects stay on screen without overlapping, their
    // texts fit, and no object covers a line.
    for (int number = 1; number <= demo::kPageCount; ++number) {
        const auto page = Page(number);
        ASSERT_NE(page, nullptr);
        std::vector<std::pair<int, QRect>> boxes;
        std::vector<std::pair<int, QRect>> lines;   // the page draws its lines under the objects
        for (int slot : Slots(*page)) {
            SCOPED_TRACE(testing::Message() << "page " << number << " slot " << slot);
            const ScreenObject& o = page->Objects[static_cast<std::size_t>(slot)];
            // A line keeps one end in Left/Top and the other in Width/Height, so each must be
            // below the screen's width or height.
            if (o.Kind == skLine) {
                for (int x : {o.Left, o.Width})
                    EXPECT_LT(x, kScreenWidth);
                for (int y : {o.Top, o.Height})
                    EXPECT_LT(y, kScreenHeight);
                // The line's box is grown by half its pen width Word2, taken as at least 1: a pen
                // of 5 grows it 2 pixels on each side, a pen of 0 or 1 by none.
                const int half = std::max<int>(o.Word2, 1) / 2;
                lines.emplace_back(slot, QRect(QPoint(o.Left, o.Top), QPoint(o.Width, o.Height))
                                             .normalized()
                                             .adjusted(-half, -half, half, half));
                continue;
            }
            // Any other object's box must lie inside the screen and miss every earlier box.
            const QRect box(o.Left, o.Top, o.Width, o.Height);
            EXPECT_TRUE(QRect(0, 0, kScreenWidth, kScreenHeight).contains(box));
            for (const auto& [other, otherBox] : boxes)
                EXPECT_FALSE(box.intersects(otherBox)) << "overlaps slot " << other;
            boxes.emplace_back(slot, box);

            if (o.Kind == skLamp || o.Kind == skVirgate || o.Kind == skBmp || o.Kind == skFlowBlock ||
                o.Kind == skDrawLED || o.Kind == skTrackBar || (o.Kind >= skDrawPicture20 && o.Kind <= skDrawPicture28) ||
                o.Kind == skGrid || o.Kind == skQRCode)
                continue;   // no text
            if (o.Kind == skLSTrend || (o.Kind >= skBufferList && o.Kind <= skAlarmList) || o.Kind == skMemo)
                continue;   // charts, lists and memos scroll or clip what they show
            if (o.Kind == skMeter) {
                // The dial's caption and labels are drawn in the meter's own font; the lower panel must stay.
                EXPECT_GT(o.Height, o.Width / 3 + 22);
                continue;
            }
            if (o.Kind == skAlarmMessage) {
                // The line scrolls any length of text; its height must take the text's size.
                EXPECT_LE(SizeTables::Entry(runtime_.sizeTables.third, o.Word1) + 4, o.Height);
                continue;
            }
            // The texts each language can show, in bytes as the drawing places them.
            std::vector<int> lengths;
            switch (o.Kind) {
            case skText:
            case skFunKey:
                // Both languages' texts in their stored bytes.
                lengths = {static_cast<int>(o.Text1.size()), static_cast<int>(o.Text2.size())};
                break;
            case skRegister:
                // Word1's high byte gives the digit count, plus one byte when its low byte is
                // non-zero: 0x0502 gives 6 bytes.
                lengths = {(o.Word1 >> 8) + ((o.Word1 & 0xFF) ? 1 : 0)};
                break;
            case skDText:
                // Each of the AreaFormat states in both languages, measured in GBK bytes as drawn.
                for (int k = 0; k < o.AreaFormat; ++k)
                    for (int language : {0, 1})
                        lengths.push_back(static_cast<int>(
                            platform::ToGbk(StateText(screens_, page->ShortTexts, slot, k, language)).size()));
                break;
            case skChText:
                // AreaFormat is taken as the text's length in bytes.
                lengths = {o.AreaFormat};
                break;
            case skBitManipulation:
                for (const QString& text : SwitchTexts(o))
                    lengths.push_back(static_cast<int>(platform::ToGbk(text).size()));
                break;
            case skMultiStateSwitch:
                for (int k = 0; k < o.AreaFormat; ++k)
                    for (int language : {0, 1})
                        lengths.push_back(static_cast<int>(
                            platform::ToGbk(MultiStateText(*page, slot, k, language)).size()));
                break;
            case skDate:
                for (int language : {0, 1})
                    lengths.push_back(static_cast<int>(
                        platform::ToGbk(FormatDateText(longDate, o.AreaFormat, o.Flag2, language)).size()));
                break;
            case skTime:
                lengths = {static_cast<int>(platform::ToGbk(FormatTimeText(longTime, o.AreaFormat)).size())};
                break;
            default:
                ADD_FAILURE() << "unexpected kind " << int(o.Kind);
            }
            // The font's cell width from the second table and height from the third, by the
            // object's font size index: 6 bytes in 8-pixel cells need a width of 54.
            const int cell = SizeTables::Entry(runtime_.sizeTables.second, FontSizeIndex(o));
            const int height = SizeTables::Entry(runtime_.sizeTables.third, FontSizeIndex(o));
            EXPECT_LE(height + 4, o.Height);
            for (int bytes : lengths) {
                // An empty text fails too.
                EXPECT_GT(bytes, 0);
                EXPECT_LE(bytes * cell + 6, o.Width) << bytes << " bytes of " << cell << " pixels";
            }
        }
        // Each line's grown box is checked against every object box of its page, since the page
        // draws lines under the objects.
        for (const auto& [line, lineBox] : lines)
            for (const auto& [slot, box] : boxes)
                EXPECT_FALSE(box.intersects(lineBox)) << "page " << number << " slot " << slot << " hides line " << line;
    }
}

TEST_F(DemoProjectTest, TextsAndButtonsSpeakBothLanguages)
{
    // Language 0 must be Chinese and language 1 not, for page captions, texts, state texts and
    // switch texts; keys need two different non-empty captions.
    for (int number = 1; number <= demo::kPageCount; ++number) {
        const auto page = Page(number);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(HasChinese(Unicode(page->Header.Caption1.View())));
        EXPECT_FALSE(HasChinese(Unicode(page->Header.Caption2.View())));
        for (int slot : Slots(*page)) {
            SCOPED_TRACE(testing::Message() << "page " << number << " slot " << slot);
            const ScreenObject& o = page->Objects[static_cast<std::size_t>(slot)];
            const QString chinese = Unicode(o.Text1.View()), english = Unicode(o.Text2.View());
            if (o.Kind == skText) {
                EXPECT_TRUE(HasChinese(chinese)) << qPrintable(chinese);
                EXPECT_FALSE(english.isEmpty());
                EXPECT_FALSE(HasChinese(english)) << qPrintable(english);
            } else if (o.Kind == skFunKey) {
                EXPECT_FALSE(chinese.isEmpty());
                EXPECT_FALSE(english.isEmpty());
                EXPECT_NE(chinese, english);
            } else if (o.Kind == skDText) {
                for (int k = 0; k < o.AreaFormat; ++k) {
                    EXPECT_TRUE(HasChinese(StateText(screens_, page->ShortTexts, slot, k, 0)));
                    const QString state = StateText(screens_, page->ShortTexts, slot, k, 1);
                    EXPECT_FALSE(state.isEmpty());
                    EXPECT_FALSE(HasChinese(state));
                }
            } else if (o.Kind == skMultiStateSwitch) {
                std::set<QString> states;
                for (int k = 0; k < o.AreaFormat; ++k) {
                    EXPECT_TRUE(HasChinese(MultiStateText(*page, slot, k, 0)));
                    const QString state = MultiStateText(*page, slot, k, 1);
                    EXPECT_FALSE(state.isEmpty());
                    EXPECT_FALSE(HasChinese(state));
                    states.insert(state);
                }
                // Equal English texts collapse in the set, so a shorter set means two states read
                // alike.
                EXPECT_EQ(states.size(), static_cast<std::size_t>(o.AreaFormat)) << "each state its own text";
            } else if (o.Kind == skBitManipulation) {
                const std::vector<QString> texts = SwitchTexts(o);
                EXPECT_TRUE(HasChinese(texts[0]) && HasChinese(texts[1]));
                EXPECT_FALSE(texts[2].isEmpty() || texts[3].isEmpty());
                EXPECT_FALSE(HasChinese(texts[2]) || HasChinese(texts[3]));
                EXPECT_NE(texts[0], texts[1]) << "off and on look different";
                EXPECT_NE(texts[2], texts[3]);
            }
        }
    }
}

TEST_F(DemoProjectTest, FirstPageKeepsTheCounterAndTheSetPointEntry)
{
    const auto page = Page(demo::kFirstPage);
    ASSERT_NE(page, nullptr);
    const ScreenObject* counter = nullptr;
    const ScreenObject* setPoint = nullptr;
    for (int slot : Slots(*page)) {
        const ScreenObject& o = page->Objects[static_cast<std::size_t>(slot)];
        // The counter is the area-0 register at word 0, the set point the one at word 10.
        if (o.Kind == skRegister && (o.AreaFormat >> 4) == 0 && o.Address == 0)
            counter = &o;
        if (o.Kind == skRegister && (o.AreaFormat >> 4) == 0 && o.Address == 10)
            setPoint = &o;
    }
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->Flag1, 0) << "no entry";
    EXPECT_EQ(counter->Word1 >> 8, 5) << "digits";
    EXPECT_EQ(counter->AreaFormat & 0x0F, 0) << "16 bits";
    EXPECT_EQ(counter->Flag2, 0) << "unsigned";
    ASSERT_NE(setPoint, nullptr);
    EXPECT_EQ(setPoint->Flag1, 1) << "entry";
    EXPECT_EQ(setPoint->Param2, 0) << "minimum";
    EXPECT_EQ(setPoint->Param1, 65535) << "maximum";
    EXPECT_EQ(setPoint->Flag3, 0) << "fixed maximum";
    EXPECT_EQ(setPoint->Word3 & 0x04, 0) << "fixed minimum";
    EXPECT_EQ(setPoint->AreaFormat & 0x0F, 0) << "16 bits";
    EXPECT_EQ(setPoint->Flag2, 0) << "unsigned";
    // Exactly one object on the page reads or writes each of the two words, so neither shares its
    // address.
    EXPECT_EQ(WordUsers(*page, 0), 1);
    EXPECT_EQ(WordUsers(*page, 10), 1);
}

// The runtime cycle around the demo's pages: it decodes them from the project's screen file and sends through a
// recorded link.
struct DemoWindow : CycleWindow, LoginStateView {
    // Keeps references to the runtime and the screen image, which must outlive the window; all
    // other window hooks do nothing, and the window is its own login view.
    DemoWindow(RuntimeContext& runtime, const ScreenFileImage& screen, int extraLanguages)
        : runtime(runtime), screen(screen), e(extraLanguages)
    {
    }
    bool DecodePage(int page) override
    {
        // Qualified because the member DecodePage hides the free function inside the class; the
        // page is decoded into runtime.pageModel, which the cycle and Button read.
        return tarvo::DecodePage(screen.bytes(), page, e, runtime.pageModel, runtime.sizeTables.second);
    }
    void SetPagePanelEnabled(bool) override {}
    void CloseMainWindow() override {}
    LoginStateView* LoginView() override { return this; }
    void ShowLoggedIn() override {}
    void ShowLoggedOut() override {}
    void SetVolumePosition(int) override {}
    void SetVolumeHint(const QString&) override {}
    void UpdateLanguageMenu() override {}
    void SaveRecipeFile() override {}
    void ShowToolbarClock(const QDateTime&) override {}
    void BlinkPanelLamps() override {}
    void ShowMarquee(const QString&) override {}
    void SetListRows(int, int) override {}
    CycleReport& Report() override { return report; }
    MessageBoxReport report;

    RuntimeContext& runtime;
    const ScreenFileImage& screen;
    int e;
};

// Always connected; each message sent is parsed back with ServerBoundDecoder and kept in send
// order, and a message that does not parse is dropped.
struct RecordedLink : LinkSendPath {
    bool Connected() const override { return true; }
    void SendLinkMessage(const wire::Bytes& message) override
    {
        wire::ServerBoundDecoder decoder;
        decoder.Feed(message.data(), message.size());
        // Next is called once per message, so a message holding more than one is recorded by its
        // first.
        if (auto parsed = decoder.Next())
            sent.push_back(*parsed);
    }
    BlockHeader LastReceivedBlock() const override { return {}; }
    void SetLastReceivedBlock(BlockHeader) override {}
    template <typename T>
    std::vector<T> All() const
    {
        // The recorded messages of one type, in send order.
        std::vector<T> out;
        for (const auto& m : sent)
            if (const T* p = std::get_if<T>(&m))
                out.push_back(*p);
        return out;
    }
    std::vector<wire::ServerBound> sent;
};

// Keeps alarm numbers in arrival order; clearing and buffer appends are ignored.
struct RecordedAlarms : RecordFiles {
    void Alarm_Append(int number) override { arrived.push_back(number); }
    void Alarm_Clear() override {}
    void AnnalsBuffer_Append(int) override {}
    std::vector<int> arrived;
};

class DemoCycleTest : public DemoProjectTest {
protected:
    void SetUp() override
    {
        DemoProjectTest::SetUp();
        runtime_.state.RunMode = 1;
        runtime_.state.UserLevel = -1;
        // Alarm texts come from the archive's Alarm.bin, as the alarm tests need them.
        runtime_.texts.setAlarmLines(DecodeTextLines(ReadFile(run_ + QStringLiteral("/Alarm.bin"))),
                                     header_.extraLanguages());
    }
    // The button of the shown page whose language-0 caption is given.
    const ScreenObject& Button(const QString& caption)
    {
        // Searches the shown page in runtime_.pageModel for the first key with that language-0
        // caption; on failure it records it and returns an empty static object so the test goes on
        // and fails on its later checks.
        static const ScreenObject none;
        for (const ScreenObject& o : runtime_.pageModel.Objects)
            if (o.Kind == skFunKey && Unicode(o.Text1.View()) == caption)
                return o;
        ADD_FAILURE() << "no button " << qPrintable(caption) << " on page " << runtime_.state.CurrentPage;
        return none;
    }

    fixtures::ScriptedNotifier notifier;
    RecordedLink link;
    RecordedAlarms alarms;
};

TEST_F(DemoCycleTest, ButtonsSwitchPagesAndWriteBitsAndWords)
{
    DemoWindow window(runtime_, screen_, header_.extraLanguages());
    RuntimeCycle cycle(runtime_, window, nullptr, &link, &alarms);
    cycle.ShowFirstPage(demo::kFirstPage);
    // Showing the first page already writes its number to the page-number word.
    EXPECT_EQ(runtime_.registers.get(0, demo::kPageNumberWord), demo::kFirstPage);

    // Every page reaches every page, and the controller learns the page shown.
    for (int from = 1; from <= demo::kPageCount; ++from) {
        for (int to = 1; to <= demo::kPageCount; ++to) {
            SCOPED_TRACE(testing::Message() << from << " to " << to);
            // Each pair starts on page from; the key to page to must switch there and send exactly
            // one word block: the page-number word set to to.
            cycle.ShowFirstPage(from);
            link.sent.clear();
            cycle.FunKeyManage(0, Button(Zh(to)));
            EXPECT_EQ(runtime_.state.CurrentPage, to);
            EXPECT_EQ(runtime_.pageModel.Header.PageNumber, to);
            EXPECT_EQ(link.All<wire::WordBlock>(),
                      (std::vector<wire::WordBlock>{{0, demo::kPageNumberWord, {static_cast<std::uint16_t>(to)}}}));
        }
    }

    struct Press {
        int page;
        const char16_t* caption;
        std::vector<wire::WordBlock> words;
        std::vector<wire::BitBlock> bits;
    };
    // A one-coil block in area 0; word builds the same for one word.
    const auto coil = [](int index, bool on) {
        return wire::BitBlock{0, static_cast<std::uint16_t>(index), {static_cast<std::uint16_t>(on)}};
    };
    const auto word = [](int address, int value) {
        return wire::WordBlock{0, static_cast<std::uint16_t>(address), {static_cast<std::uint16_t>(value)}};
    };
    // Alarm n sits at coil kFirstAlarmCoil + n - 1, so alarm 1 is the first coil.
    const int testCoil = demo::kFirstAlarmCoil + demo::kTestAlarm - 1;
    // In order: the light toggles on, then off.
    const Press presses[] = {
        {2, u"启动", {}, {coil(demo::kMotorCoil, true)}},
        {2, u"停止", {}, {coil(demo::kMotorCoil, false)}},
        {2, u"照明 开/关", {}, {coil(demo::kLightCoil, true)}},
        {2, u"照明 开/关", {}, {coil(demo::kLightCoil, false)}},
        {2, u"停", {word(demo::kSpeedWord, 0)}, {}},
        {2, u"低速 600", {word(demo::kSpeedWord, 600)}, {}},
        {2, u"高速 1200", {word(demo::kSpeedWord, 1200)}, {}},
        {3, u"触发测试报警", {}, {coil(testCoil, true)}},
        {3, u"清除测试报警", {}, {coil(testCoil, false)}},
    };
    for (const Press& p : presses) {
        const QString caption = QString::fromUtf16(p.caption);
        SCOPED_TRACE(qPrintable(caption));
        // Each press starts on its page with an empty record and must send exactly its listed
        // blocks, words and bits apart.
        cycle.ShowFirstPage(p.page);
        link.sent.clear();
        cycle.FunKeyManage(0, Button(caption));
        EXPECT_EQ(link.All<wire::WordBlock>(), p.words);
        EXPECT_EQ(link.All<wire::BitBlock>(), p.bits);
        EXPECT_EQ(runtime_.state.CurrentPage, p.page) << "the page stays";
    }
    EXPECT_TRUE(notifier.shown.empty()) << "no press is refused";

    // The language key switches between Chinese and English.
    for (int expected : {1, 0}) {
        // Each press flips the system language word, to 1 and then back to 0.
        cycle.FunKeyManage(0, Button(QStringLiteral("English")));
        EXPECT_EQ(runtime_.registers.get(SystemArea::Area, SystemArea::Language), expected);
    }
}

TEST_F(DemoCycleTest, TheControllerSwitchesPagesAndRaisesAlarmsWithTheirTexts)
{
    DemoWindow window(runtime_, screen_, header_.extraLanguages());
    RuntimeCycle cycle(runtime_, window, nullptr, &link, &alarms);
    cycle.ShowFirstPage(demo::kFirstPage);

    // A request for page 3 in the page-change word is taken on the next 100 ms tick.
    runtime_.registers.set(0, demo::kPageChangeWord, 3);
    link.sent.clear();
    cycle.Timer100msTimer();
    EXPECT_EQ(runtime_.state.CurrentPage, 3);
    EXPECT_EQ(runtime_.registers.get(0, demo::kPageChangeWord), 0) << "the request is taken";
    // Two blocks in this order: the request word cleared, then the page-number word set to the new
    // page.
    EXPECT_EQ(link.All<wire::WordBlock>(),
              (std::vector<wire::WordBlock>{{0, demo::kPageChangeWord, {0}}, {0, demo::kPageNumberWord, {3}}}));

    // The alarm coils, one after another: each arrival is recorded by its number, whose texts are its own.
    for (int alarm = 1; alarm <= demo::kAlarmCount; ++alarm) {
        SCOPED_TRACE(alarm);
        // Coils are raised one at a time while earlier ones stay on, so each tick must add exactly
        // one arrival.
        runtime_.relays.set(0, demo::kFirstAlarmCoil + alarm - 1, 1);
        cycle.Timer100msTimer();
        ASSERT_EQ(alarms.arrived.size(), static_cast<std::size_t>(alarm));
        const int number = alarms.arrived.back();
        const auto& texts = demo::kAlarms[static_cast<std::size_t>(alarm - 1)];
        EXPECT_EQ(runtime_.texts.alarmText(0, number), QString::fromUtf16(texts.chinese));
        EXPECT_EQ(runtime_.texts.alarmText(1, number), QString::fromUtf16(texts.english));
    }
    // Dropping and raising the first coil before the next tick means the scan never sees it off,
    // so no new arrival is recorded.
    runtime_.relays.set(0, demo::kFirstAlarmCoil, 0);
    runtime_.relays.set(0, demo::kFirstAlarmCoil, 1);
    cycle.Timer100msTimer();
    EXPECT_EQ(alarms.arrived.size(), static_cast<std::size_t>(demo::kAlarmCount)) << "a standing alarm comes once";
}

// The demo's record buffers and alarms land in their files: buffer 1 every five seconds, buffer 2 on each rise
// of the trigger bit into the day's file, and each alarm with its text.
TEST_F(DemoCycleTest, RecordBuffersAndAlarmsGoToTheirFiles)
{
    const QString dataDirectory = runtime_.state.DataDirectory;
    // The run directory holds Extend.bin; the data directory receives the buffer files and is put
    // back at the end.
    runtime_.state.RunDirectory = run_;
    runtime_.state.DataDirectory = dir_.filePath(QStringLiteral("data")) + '/';
    ASSERT_TRUE(QDir().mkpath(runtime_.state.DataDirectory));
    AnnalBuffer buffers(runtime_);
    // Posted messages go nowhere in this test.
    buffers.post = [](MainMessage, qintptr, qintptr) {};
    buffers.LoadExtendDat();
    // Extend.bin gives buffer 1 a period, so loading it turns the timer on.
    EXPECT_TRUE(buffers.TimerEnabled());
    // The clock words +3, +4 and +5 hold the year, month and day that name buffer 2's file for the
    // day.
    runtime_.registers.set(SystemArea::Area, SystemArea::Clock + 3, 2024);
    runtime_.registers.set(SystemArea::Area, SystemArea::Clock + 4, 3);
    runtime_.registers.set(SystemArea::Area, SystemArea::Clock + 5, 9);
    runtime_.registers.set(0, demo::kTemperatureWord, 253);
    // Buffer 1's period is 5, so ten timer calls give two records.
    for (int second = 0; second < 10; ++second)
        buffers.Timer1Timer();
    // The trigger word going from 0 to 1 is one rising edge: one record for buffer 2.
    runtime_.registers.set(0, demo::kTriggerWord, 1);
    buffers.Timer1Timer();
    const auto count = [](const QString& path, records::FileKind kind) {
        // -1 when the file cannot be counted.
        return records::RecordFile(QFile::encodeName(path).toStdString(), kind).Count().value_or(-1);
    };
    EXPECT_EQ(count(runtime_.state.DataDirectory + "Buffer1.db", records::FileKind::Buffer), 2);
    EXPECT_EQ(count(runtime_.state.DataDirectory + "Buffer2_20240309.db", records::FileKind::Buffer), 1);
    ASSERT_TRUE(buffers.Buffer_GetDispInfo(1, 0));
    // The first record's word 0 holds the temperature set before recording.
    EXPECT_EQ(buffers.BufferDisp().words[0], 253);

    DemoWindow window(runtime_, screen_, header_.extraLanguages());
    // The buffers take the cycle's alarm arrivals in place of RecordedAlarms.
    RuntimeCycle cycle(runtime_, window, nullptr, &link, &buffers);
    buffers.SetAlarmTextLanguage(&cycle);
    cycle.ShowFirstPage(demo::kFirstPage);
    // The coil one past the first is alarm 2, so the display shows number "2" with kAlarms[1]'s
    // text.
    runtime_.relays.set(0, demo::kFirstAlarmCoil + 1, 1);
    cycle.Timer100msTimer();
    ASSERT_TRUE(buffers.Alarm_GetDispInfo(0));
    EXPECT_EQ(buffers.AlarmDisp().number, "2");
    EXPECT_EQ(buffers.AlarmDisp().text, QString::fromUtf16(demo::kAlarms[1].chinese));
    runtime_.state.DataDirectory = dataDirectory;
}

TEST_F(DemoCycleTest, MacrosFillTheSystemPageAndSwitchTheCoolingCoil)
{
    // The words the system page shows in area 1 are the macros'.
    auto page = Page(4);
    ASSERT_TRUE(page);
    std::set<int> shown;
    for (const ScreenObject& o : page->Objects) {
        // A text display takes its area from Word3 >> 2 and a register from AreaFormat >> 4; both
        // must be 1 here.
        if (o.Kind == skChText && o.Word3 >> 2 == 1)
            shown.insert(o.Address);
        if (o.Kind == skRegister && o.AreaFormat >> 4 == 1)
            shown.insert(o.Address);
    }
    EXPECT_EQ(shown, (std::set<int>{demo::kMacroStatusWord, demo::kMacroSecondsWord, demo::kFahrenheitWord,
                                    demo::kMacroTimeWord}));

    MacroEngine engine(runtime_);
    engine.SetLink(&link);
    engine.SetClock([] { return QDateTime(QDate(2025, 6, 1), QTime(14, 5, 9)); });
    // Reads a macro file from the run directory into a slot; the test needs a positive result.
    const auto load = [&](int slot, const QString& name) {
        const QByteArray bytes = ReadFile(run_ + '/' + name);
        return engine.LoadMacro(slot, std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                static_cast<std::size_t>(bytes.size())));
    };
    ASSERT_GT(load(kInitialMacroSlot, QStringLiteral("Initial.bin")), 0);
    ASSERT_GT(load(kClockMacroSlot, QStringLiteral("Clock.bin")), 0);

    // The initial macro writes its status text to area 1 and the temperature set point to area 0,
    // and sends that one word.
    engine.RunMacro(kInitialMacroSlot);
    const WordImage& image = runtime_.registers;
    EXPECT_EQ(ReadTextFromRegisters(image, 1, demo::kMacroStatusWord, demo::kMacroStatusBytes), QByteArray("MACRO OK"));
    EXPECT_EQ(runtime_.registers.get(0, demo::kTemperatureSetWord), demo::kInitialTemperatureSet);
    ASSERT_EQ(link.All<wire::WordBlock>().size(), 1u);
    EXPECT_EQ(link.All<wire::WordBlock>()[0],
              (wire::WordBlock{0, demo::kTemperatureSetWord, {demo::kInitialTemperatureSet}}));

    // 80.0 degrees is above the set point: the coil goes on once, however many ticks see it.
    runtime_.registers.set(0, demo::kTemperatureWord, 800);
    for (int tick = 0; tick < 20; ++tick)
        engine.RunClockMacro();
    // 800 tenths is 80.0; times 9/5 gives 144.0, plus 32 gives 176.0, stored as 1760 tenths.
    EXPECT_EQ(runtime_.registers.get(1, demo::kFahrenheitWord), 1760);   // 176.0 °F
    // The seconds word holds the engine's tick count divided by 10, read as a long from area 1.
    EXPECT_EQ(ReadRegisterLong(image, runtime_.plcTypes, 1, demo::kMacroSecondsWord), engine.TickCounter() / 10);
    // The time text comes from the engine's fixed clock.
    EXPECT_EQ(ReadTextFromRegisters(image, 1, demo::kMacroTimeWord, demo::kMacroTimeBytes), QByteArray("14:05:09"));
    EXPECT_EQ(runtime_.relays.get(0, demo::kCoolingCoil), 1);
    // 70.0 degrees: off again.
    runtime_.registers.set(0, demo::kTemperatureWord, 700);
    engine.RunClockMacro();
    EXPECT_EQ(runtime_.relays.get(0, demo::kCoolingCoil), 0);
    const auto bits = link.All<wire::BitBlock>();
    // Twenty-one runs send only two bit blocks, on and then off, so the coil is sent only when it
    // changes.
    ASSERT_EQ(bits.size(), 2u);
    EXPECT_EQ(bits[0], (wire::BitBlock{0, demo::kCoolingCoil, {1}}));
    EXPECT_EQ(bits[1], (wire::BitBlock{0, demo::kCoolingCoil, {0}}));
}

TEST_F(DemoProjectTest, AlarmTextsReadBackInBothLanguages)
{
    ProjectLanguageTexts texts;
    texts.setAlarmLines(DecodeTextLines(ReadFile(run_ + QStringLiteral("/Alarm.bin"))), header_.extraLanguages());
    // Bit i of the alarm coils is alarm i + 1; its text is line language x B + alarm.
    for (int alarm = 1; alarm <= demo::kAlarmCount; ++alarm) {
        const demo::AlarmText& a = demo::kAlarms[static_cast<std::size_t>(alarm - 1)];
        EXPECT_EQ(texts.alarmText(0, alarm), QString::fromUtf16(a.chinese));
        EXPECT_EQ(texts.alarmText(1, alarm), QString::fromUtf16(a.english));
    }
    // Alarm numbers reach the alarm file modulo B + 1, so every alarm must keep its own number.
    EXPECT_GE(texts.alarmBlockLength(), header_.alarmCount());
}

TEST_F(DemoProjectTest, ExtendBinHoldsTheRecordBuffersAndRecipeSettings)
{
    const QByteArray extend = ReadFile(run_ + QStringLiteral("/Extend.bin"));
    // The file is exactly as long as the layout's end offset.
    ASSERT_EQ(extend.size(), project::ExtendOffset::End);
    const auto byte = [&](int at) { return static_cast<std::uint8_t>(extend[at]); };
    // Little-endian: bytes 0x34 0x12 read as 0x1234, and i32 joins two such halves, low half
    // first.
    const auto u16 = [&](int at) { return byte(at) | byte(at + 1) << 8; };
    const auto i32 = [&](int at) { return static_cast<std::int32_t>(u16(at) | u16(at + 2) << 16); };
    struct Buffer {
        int index;
        int startWord;
        int triggerMode;
        int triggerBit;
        int maximum;
        int stopWhenFull;
        int period;
    };
    // Buffer n takes bytes 16 (n - 1) ..: enabled, start word, trigger mode, trigger bit, a spare byte, the
    // maximum record count, stop-when-full, the period.
    const Buffer buffers[] = {
        {0, demo::kTemperatureWord, 0, 0, 1000, 0, 5},
        {1, demo::kCounterWord, 1, 0, 0, 0, 0},
    };
    for (const Buffer& b : buffers) {
        SCOPED_TRACE(b.index + 1);
        const int at = 16 * b.index;
        // A non-zero first byte enables the buffer.
        EXPECT_NE(byte(at), 0);
        EXPECT_EQ(u16(at + 1), b.startWord);
        // Each buffer records ten words from its start word, so the start plus 9 must stay at or
        // below 65100.
        EXPECT_LE(u16(at + 1) + 9, 65100);
        EXPECT_EQ(byte(at + 3), b.triggerMode);
        EXPECT_EQ(u16(at + 4), b.triggerBit);
        EXPECT_EQ(i32(at + 7), b.maximum);
        EXPECT_EQ(byte(at + 11), b.stopWhenFull);
        EXPECT_EQ(i32(at + 12), b.period);
    }
    // Every buffer after the second is disabled.
    for (int unused = 2; unused < project::ExtendOffset::BufferCount; ++unused)
        EXPECT_EQ(byte(16 * unused), 0) << "buffer " << unused + 1;

    // A page polls only the words it shows: what the buffers record and buffer 2's trigger value are on the
    // fast-poll list, read from the controller (station 1) into the same words whichever page shows.
    const auto* raw = reinterpret_cast<const std::uint8_t*>(extend.constData());
    // Decoded from the same offset as the recipe settings, but over kExtendSettingsSize bytes.
    const project::ExtendSettings settings = project::ExtendSettings::Decode(
        std::span(raw + project::ExtendOffset::RecipeSettings, project::kExtendSettingsSize));
    const auto fastPolled = [&](int word) {
        for (int i = 0; i < settings.fastPollCount; ++i) {
            const project::FastPollEntry& e = settings.fastPoll[std::size_t(i)];
            // A word counts when an entry from station 1 copies to the same address and covers it:
            // source 100 with count 10 covers 100..109.
            if (e.station == 1 && e.source == e.destination && word >= e.source && word < e.source + e.count)
                return true;
        }
        return false;
    };
    for (const Buffer& b : buffers)
        for (int word = b.startWord; word < b.startWord + 10; ++word)
            EXPECT_TRUE(fastPolled(word)) << "buffer " << b.index + 1 << " word " << word;
    EXPECT_TRUE(fastPolled(demo::kTriggerWord));
    // The trigger value spans the trigger word and the next one.
    EXPECT_TRUE(fastPolled(demo::kTriggerWord + 1));

    const auto* bytes = reinterpret_cast<const std::uint8_t*>(extend.constData());
    const project::RecipeSettings recipes = project::RecipeSettings::Decode(
        std::span(bytes + project::ExtendOffset::RecipeSettings, project::RecipeOffset::Size));
    // Twenty records of ten one-word values, written to and read from the same address.
    EXPECT_TRUE(recipes.enabled);
    EXPECT_FALSE(recipes.writeAfterLoad());
    EXPECT_EQ(recipes.recordLength, 10);
    EXPECT_EQ(recipes.recordCount, 20);
    EXPECT_EQ(recipes.wordSize, 1);
    EXPECT_EQ(recipes.recordWords(), 10);
    EXPECT_TRUE(recipes.writeAllowed);
    EXPECT_TRUE(recipes.readAllowed);
    EXPECT_EQ(recipes.writeAddress, demo::kRecipeWord);
    EXPECT_EQ(recipes.readAddress, demo::kRecipeWord);
    // The recipe record must not run into the words the pages show.
    for (int word = recipes.writeAddress; word < recipes.writeAddress + recipes.recordWords(); ++word)
        for (int number = 1; number <= demo::kPageCount; ++number)
            EXPECT_EQ(WordUsers(*Page(number), word), 0) << "word " << word << " page " << number;
}

// The controller's page requests and the alarm coils reach the runtime only while the shown page polls them:
// every page's read scheme covers them, and the gauge page's what its dial, digits, switches and slider show.
TEST_F(DemoProjectTest, EveryPagePollsThePageRequestAndTheAlarmCoils)
{
    struct Shown {
        int kind; // 0 words, 1 coils
        int address;
    };
    const std::map<int, std::vector<Shown>> shownByPage = {
        {demo::kGaugePage,
         {{0, demo::kTemperatureWord}, {0, demo::kSpeedWord}, {0, demo::kModeWord}, {1, demo::kMotorCoil},
          {1, demo::kLightCoil}}},
        {demo::kFigurePage, {{0, demo::kBatchWord}, {0, demo::kBatchWord + demo::kBatchBytes / 2 - 1}, {1, demo::kMotorCoil}}},
    };
    runtime_.state.RunMode = 1;
    std::vector<wire::Bytes> sent;
    // Collects the raw messages the form sends; the page's read scheme is the last ReadScheme
    // among them.
    fixtures::RecordingPageLink link(&sent);
    screens_.environment.link = &link;
    for (int number = 1; number <= demo::kPageCount; ++number) {
        SCOPED_TRACE(number);
        sent.clear();
        auto model = Page(number);
        ASSERT_NE(model, nullptr);
        TOPDisplay form(screens_, *model, nullptr);
        form.SetRefreshEnabled(false);
        // One refresh, with the timer off, sends the page's read scheme.
        form.Timer1Timer();
        std::optional<wire::ReadScheme> scheme;
        for (const wire::Bytes& message : sent) {
            wire::ServerBoundDecoder decoder;
            decoder.Feed(message.data(), message.size());
            if (auto parsed = decoder.Next())
                if (const auto* s = std::get_if<wire::ReadScheme>(&*parsed))
                    scheme = *s;
        }
        ASSERT_TRUE(scheme.has_value());
        // True when a link-1 entry of the kind in area 0 covers the address in [address, address +
        // count).
        const auto covered = [&](int kind, int address) {
            for (const wire::ReadSchemeEntry& e : scheme->link1)
                if (e.kind == kind && e.area == 0 && address >= e.address && address < e.address + e.count)
                    return true;
            return false;
        };
        EXPECT_TRUE(covered(0, demo::kPageChangeWord));
        for (int alarm = 1; alarm <= demo::kAlarmCount; ++alarm)
            EXPECT_TRUE(covered(1, demo::kFirstAlarmCoil + alarm - 1)) << "alarm " << alarm;
        if (const auto shown = shownByPage.find(number); shown != shownByPage.end()) {
            for (const Shown& s : shown->second) {
                EXPECT_TRUE(covered(s.kind, s.address)) << "kind " << s.kind << " address " << s.address;
            }
        }
    }
}

// Page 1 drawn by the page form: each value object shows what its register holds.
TEST_F(DemoProjectTest, FirstPageDrawsTheRegisterValues)
{
    // RunMode 0, with the language word at 0, for these drawing tests.
    runtime_.state.RunMode = 0;
    runtime_.registers.set(SystemArea::Area, SystemArea::Language, 0);
    screens_.environment.now = [] { return QDateTime(QDate(2026, 3, 9), QTime(8, 5, 30)); };
    runtime_.state.RunDirectory = run_;   // where the state pictures are

    struct Shown {
        int kind;
        int address;
        std::int32_t tag;
    };
    // Sets the registers, the batch text and the motor coil, decodes a fresh model and builds a
    // form over it, refreshes once and shows it; the model is returned with the form so it lives
    // as long as the form.
    const auto draw = [&](std::uint16_t counter, std::uint16_t setPoint, std::uint16_t state, const QString& batch,
                          bool motor) {
        runtime_.registers.set(0, demo::kCounterWord, counter);
        runtime_.registers.set(0, demo::kSetPointWord, setPoint);
        runtime_.registers.set(0, demo::kMachineStateWord, state);
        WriteTextToRegisters(runtime_.registers, 0, batch, demo::kBatchWord, demo::kBatchBytes);
        runtime_.relays.set(0, demo::kMotorCoil, motor);
        auto model = Page(demo::kFirstPage);
        auto form = std::make_unique<TOPDisplay>(screens_, *model, nullptr);
        form->SetRefreshEnabled(false);
        form->Timer1Timer();
        form->show();
        QApplication::processEvents();
        return std::pair{std::move(model), std::move(form)};
    };

    auto [model, form] = draw(12345, 4321, 1, QStringLiteral("LOT-7"), true);
    const QImage screen = form->grab().toImage();
    // The grabbed form fills the screen.
    EXPECT_EQ(screen.size(), QSize(kScreenWidth, kScreenHeight));
    const Shown shown[] = {
        {skRegister, demo::kCounterWord, 12345},
        {skRegister, demo::kSetPointWord, 4321},
        {skDText, demo::kMachineStateWord, 1},
        {skText, demo::kMotorCoil, 1},
    };
    for (const Shown& s : shown) {
        SCOPED_TRACE(testing::Message() << "kind " << s.kind << " address " << s.address);
        const int slot = SlotOf(*model, s.kind, s.address);
        ASSERT_GE(slot, 0);
        ObjectImage* image = form->Image(slot);
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(image->isVisible());
        // The tag holds the value the object shows.
        EXPECT_EQ(image->tag(), s.tag);
        // What the screen shows at the object's place is the object's picture.
        const ScreenObject& o = model->Objects[static_cast<std::size_t>(slot)];
        // The screen at the object's rectangle equals the object's own picture, so each picture
        // sits at its object's place.
        EXPECT_EQ(screen.copy(o.Left, o.Top, o.Width, o.Height).convertToFormat(QImage::Format_RGB32),
                  image->picture().convertToFormat(QImage::Format_RGB32));
    }
    const int batch = SlotOf(*model, skChText, demo::kBatchWord);
    ASSERT_GE(batch, 0);
    // The batch text shows as the object's hint.
    EXPECT_EQ(form->Image(batch)->hint(), QStringLiteral("LOT-7"));
    const int state = SlotOf(*model, skDText, demo::kMachineStateWord);
    EXPECT_EQ(StateText(screens_, model->ShortTexts, state, 1, 0), QStringLiteral("运行"));
    // The state picture shows the picture file of state 1.
    const int symbol = SlotOf(*model, skBmp, demo::kMachineStateWord);
    ASSERT_GE(symbol, 0);
    // kStatePictures is indexed by state, so state 1 draws the file of entry 1.
    const QImage running(run_ + QStringLiteral("/%1.Bmp").arg(demo::kStatePictures[1]));
    EXPECT_EQ(form->Image(symbol)->picture().convertToFormat(QImage::Format_RGB32),
              running.convertToFormat(QImage::Format_RGB32));

    // Other values draw other pictures; the same values draw the same ones.
    auto [otherModel, otherForm] = draw(54321, 4321, 3, QStringLiteral("LOT-8"), false);
    auto [sameModel, sameForm] = draw(12345, 4321, 1, QStringLiteral("LOT-7"), true);
    const std::map<int, bool> changed = {
        {SlotOf(*model, skRegister, demo::kCounterWord), true},
        {SlotOf(*model, skRegister, demo::kSetPointWord), false},
        {state, true},
        {symbol, true},
        {batch, true},
        {SlotOf(*model, skText, demo::kMotorCoil), true},
    };
    for (const auto& [slot, differs] : changed) {
        SCOPED_TRACE(slot);
        const QImage& first = form->Image(slot)->picture();
        // The set point is 4321 in both draws, so only its picture must stay the same; every other
        // listed object must change.
        EXPECT_EQ(otherForm->Image(slot)->picture() != first, differs);
        // Equal values draw pixel-equal pictures.
        EXPECT_EQ(sameForm->Image(slot)->picture(), first);
    }
}

// The figure page drawn by the page form: the QR Code shows the batch name the controller writes, and the motor
// light shows only while the motor runs.
TEST_F(DemoProjectTest, FigurePageShowsTheBatchAsQRCode)
{
    runtime_.state.RunMode = 0;
    runtime_.registers.set(SystemArea::Area, SystemArea::Language, 0);
    // The batch text is written before the page is decoded and refreshed, and must show up in the
    // QR Code's bytes.
    WriteTextToRegisters(runtime_.registers, 0, QStringLiteral("BATCH-0815"), demo::kBatchWord, demo::kBatchBytes);
    auto model = Page(demo::kFigurePage);
    ASSERT_NE(model, nullptr);
    TOPDisplay form(screens_, *model, nullptr);
    form.SetRefreshEnabled(false);
    form.Timer1Timer();
    int codeSlot = -1, lightSlot = -1;
    for (int slot : Slots(*model)) {
        const ScreenObject& o = model->Objects[static_cast<std::size_t>(slot)];
        if (o.Kind == skQRCode)
            codeSlot = slot;
        if (o.Kind == skDrawPicture26)
            lightSlot = slot;
    }
    ASSERT_GE(codeSlot, 0);
    ASSERT_GE(lightSlot, 0);
    auto* code = form.findChild<TQRCode*>(QStringLiteral("NewQRCode%1").arg(codeSlot));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->CodeBytes(), "BATCH-0815");
    EXPECT_TRUE(code->SymbolDisped());
    // The QR Code of this text is version 3 and fills the object's box.
    EXPECT_EQ(code->Version(), 3);
    const ScreenObject& box = model->Objects[static_cast<std::size_t>(codeSlot)];
    EXPECT_EQ(code->geometry(), QRect(box.Left, box.Top, box.Width, box.Height));
    // The light is hidden while the motor coil is off and shows after it is set and the page
    // refreshes.
    EXPECT_TRUE(form.Image(lightSlot)->isHidden());
    runtime_.relays.set(0, demo::kMotorCoil, true);
    WriteTextToRegisters(runtime_.registers, 0, QStringLiteral("BATCH-0816"), demo::kBatchWord, demo::kBatchBytes);
    form.Timer1Timer();
    EXPECT_FALSE(form.Image(lightSlot)->isHidden());
    EXPECT_EQ(code->CodeBytes(), "BATCH-0816");
}

// The gauge page drawn by the page form: the dial, the digits, the switches and the slider follow their registers
// and coils, and the screen shows their pictures.
TEST_F(DemoProjectTest, GaugePageFollowsTheProcess)
{
    runtime_.state.RunMode = 0;
    runtime_.registers.set(SystemArea::Area, SystemArea::Language, 0);
    screens_.environment.now = [] { return QDateTime(QDate(2026, 3, 9), QTime(8, 5, 30)); };

    struct Values {
        std::uint16_t temperature;
        std::uint16_t speed;
        std::uint16_t mode;
        bool motor;
        bool light;
    };
    // The same steps as on the first page: values in, a fresh model and form, one refresh, shown
    // and painted.
    const auto draw = [&](const Values& v) {
        runtime_.registers.set(0, demo::kTemperatureWord, v.temperature);
        runtime_.registers.set(0, demo::kSpeedWord, v.speed);
        runtime_.registers.set(0, demo::kModeWord, v.mode);
        runtime_.relays.set(0, demo::kMotorCoil, v.motor);
        runtime_.relays.set(0, demo::kLightCoil, v.light);
        auto model = Page(demo::kGaugePage);
        auto form = std::make_unique<TOPDisplay>(screens_, *model, nullptr);
        form->SetRefreshEnabled(false);
        form->Timer1Timer();
        form->show();
        QApplication::processEvents();
        return std::pair{std::move(model), std::move(form)};
    };

    // The two value sets differ in every field, so every object in the list must draw differently.
    const Values cool{612, 0, 0, false, false}, hot{785, 1200, 2, true, true};
    auto [model, form] = draw(hot);
    const QImage screen = form->grab().toImage();
    struct Shown {
        int kind;
        int address;
        std::int32_t tag;
    };
    const Shown shown[] = {
        {skMeter, demo::kTemperatureWord, 785},
        {skDrawLED, demo::kTemperatureWord, 785},
        {skBitManipulation, demo::kMotorCoil, 1},
        {skBitManipulation, demo::kLightCoil, 1},
        {skMultiStateSwitch, demo::kModeWord, 2},
        {skTrackBar, demo::kSpeedWord, 1200},
    };
    std::vector<int> drawn;
    for (const Shown& s : shown) {
        SCOPED_TRACE(testing::Message() << "kind " << s.kind << " address " << s.address);
        const int slot = SlotOf(*model, s.kind, s.address);
        ASSERT_GE(slot, 0);
        drawn.push_back(slot);
        ObjectImage* image = form->Image(slot);
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(image->isVisible());
        EXPECT_EQ(image->tag(), s.tag);
        const ScreenObject& o = model->Objects[static_cast<std::size_t>(slot)];
        EXPECT_EQ(screen.copy(o.Left, o.Top, o.Width, o.Height).convertToFormat(QImage::Format_RGB32),
                  image->picture().convertToFormat(QImage::Format_RGB32));
    }
    // 78.5 degrees of a 0.0 .. 100.0 dial: the needle stands at 78.5 % of its 120 degrees from the left end.
    EXPECT_NEAR(form->Image(drawn[0])->hint().toDouble(), 30 + 120 * 0.785, 1e-9);

    // Other values draw other pictures; the same values draw the same ones.
    auto [coolModel, coolForm] = draw(cool);
    auto [sameModel, sameForm] = draw(hot);
    for (int slot : drawn) {
        SCOPED_TRACE(slot);
        const QImage& first = form->Image(slot)->picture();
        EXPECT_NE(coolForm->Image(slot)->picture(), first);
        EXPECT_EQ(sameForm->Image(slot)->picture(), first);
    }
    // 61.2 of 100.0 puts the needle at 30 + 120 * 0.612 = 103.44 degrees.
    EXPECT_NEAR(coolForm->Image(drawn[0])->hint().toDouble(), 30 + 120 * 0.612, 1e-9);
}

// An input host that records what a press sends: the words given, and the relay values the image holds then.
struct RecordedInput : ObjectInputHost {
    // Holds a reference to the relay image, which must outlive the host.
    explicit RecordedInput(const BitImage& relayImage) : relays(relayImage) {}
    bool LinkConnected() const override { return true; }
    void SendWordBlock(int area, int address, std::span<const std::uint16_t> sent) override
    {
        // A block of n words at address a becomes n entries for a..a+n-1.
        for (std::size_t k = 0; k < sent.size(); ++k)
            words.push_back({area, address + static_cast<int>(k), sent[k]});
    }
    void SendBitBlock(int relayArea, int index) override
    {
        // A bit block carries no value, so the value recorded is what the image holds when the
        // press sends it.
        bits.push_back({relayArea, index, relays.get(relayArea, index)});
    }
    void RedrawObject(int) override {}
    void ShowPressedLook(int) override {}
    void PostFunctionKey(int) override {}
    void SetObjectHint(int, const QString&) override {}
    void StartHighlightTimer() override {}
    void EndHighlight() override {}
    // The dialog hooks answer empty: no keypad outcome, no drop-down choice, no keyboard text.
    NumericEntryOutcome RunNumericKeypad(const NumericEntryTarget&) override { return {}; }
    void RunClockInput(int, int) override {}
    std::optional<int> RunDropDown(const DropDownSource&, int, const QRect&) override { return std::nullopt; }
    std::vector<std::uint16_t> RunTextKeyboard(int) override { return {}; }
    void LSTrendRefresh(int) override {}
    QPoint ObjectScreenOrigin(int) const override { return {}; }
    QStringList ExtraLanguageLines(int) const override { return {}; }
    bool LanguageIsUtf8(int) const override { return false; }
    std::uint64_t PageSerial() const override { return 0; }

    struct Sent {
        int area;
        int address;
        int value;
        bool operator==(const Sent&) const = default;
    };
    const BitImage& relays;
    std::vector<Sent> words, bits;
};

// The control page's batch name takes the operator's text: a press opens the text keyboard and sends the whole
// field afterwards; the other pages only show it.
TEST_F(DemoProjectTest, ControlPageBatchNameTakesAnEntry)
{
    runtime_.state.RunMode = 1;
    runtime_.state.UserLevel = -1;
    fixtures::ScriptedNotifier notifier;
    int entries = 0;
    for (int number = 1; number <= demo::kPageCount; ++number) {
        auto model = Page(number);
        ASSERT_NE(model, nullptr);
        for (int slot : Slots(*model)) {
            const ScreenObject& o = model->Objects[static_cast<std::size_t>(slot)];
            if (o.Kind != skChText || o.Address != demo::kBatchWord)
                continue;
            SCOPED_TRACE(number);
            // Only the control page's batch text takes entry.
            EXPECT_EQ(o.Flag1, number == demo::kControlPage ? 1 : 0);
            if (!o.Flag1)
                continue;
            ++entries;
            struct KeyboardHost : RecordedInput {
                using RecordedInput::RecordedInput;
                // Records which slot asked for the keyboard and returns no text.
                std::vector<std::uint16_t> RunTextKeyboard(int slot) override
                {
                    keyboards.push_back(slot);
                    return {};
                }
                std::vector<int> keyboards;
            } host{runtime_.relays};
            ObjectInput input(runtime_, *model, host);
            // A mouse down alone opens the keyboard; the whole field, kBatchBytes / 2 words from
            // kBatchWord, is sent afterwards even with an empty answer.
            input.OrganOnMouseDown(slot, InputPress{});
            EXPECT_EQ(host.keyboards, std::vector<int>{slot});
            ASSERT_EQ(host.words.size(), static_cast<std::size_t>(demo::kBatchBytes / 2));
            EXPECT_EQ(host.words.front().address, demo::kBatchWord);
        }
    }
    // Exactly one page takes the entry.
    EXPECT_EQ(entries, 1);
}

// Presses on the gauge page: the switches toggle their coils, the mode switch steps round its three states and
// the slider writes the speed where it is pressed.
TEST_F(DemoProjectTest, GaugePageSwitchesAndSliderWriteTheirAddresses)
{
    runtime_.state.RunMode = 1;
    runtime_.state.UserLevel = -1;
    fixtures::ScriptedNotifier notifier;
    auto model = Page(demo::kGaugePage);
    ASSERT_NE(model, nullptr);
    RecordedInput host(runtime_.relays);
    ObjectInput input(runtime_, *model, host);
    const auto find = [&](int kind, int address) {
        const int slot = SlotOf(*model, kind, address);
        if (slot < 0)
            ADD_FAILURE() << "no kind " << kind << " at " << address;
        return slot;
    };
    // Each press clears the records and sends a mouse down and up at a point within the object.
    const auto press = [&](int slot, QPoint at) {
        host.words.clear();
        host.bits.clear();
        InputPress p;
        p.pos = at;
        input.OrganOnMouseDown(slot, p);
        input.OrganOnMouseUp(slot, p);
    };
    using Sent = RecordedInput::Sent;

    const int motor = find(skBitManipulation, demo::kMotorCoil);
    const int light = find(skBitManipulation, demo::kLightCoil);
    struct Toggle {
        int slot;
        int coil;
        int value;
    };
    // Each press flips the coil's present value; mixing the two switches shows each keeps its own
    // coil.
    const Toggle toggles[] = {
        {motor, demo::kMotorCoil, 1}, {motor, demo::kMotorCoil, 0}, {light, demo::kLightCoil, 1},
        {motor, demo::kMotorCoil, 1}, {light, demo::kLightCoil, 0},
    };
    for (const Toggle& t : toggles) {
        press(t.slot, QPoint(10, 10));
        EXPECT_EQ(host.bits, (std::vector<Sent>{{0, t.coil, t.value}})) << "coil " << t.coil;
        EXPECT_TRUE(host.words.empty());
    }

    const int mode = find(skMultiStateSwitch, demo::kModeWord);
    // The mode word starts at 0 and steps 1, 2, then wraps to 0, then 1.
    for (int expected : {1, 2, 0, 1}) {
        press(mode, QPoint(10, 10));
        EXPECT_EQ(host.words, (std::vector<Sent>{{0, demo::kModeWord, expected}}));
    }

    // The thumb's travel starts half a thumb and 5 pixels in from either end.
    const int slider = find(skTrackBar, demo::kSpeedWord);
    ASSERT_GE(slider, 0);
    const ScreenObject& track = model->Objects[static_cast<std::size_t>(slider)];
    // With a width of 200 and a thumb of 20 the travel runs from 15 to 185.
    const int start = track.Word2 / 2 + 5, end = track.Width - track.Word2 / 2 - 5;
    struct Slide {
        int x;
        int low;
        int high;
    };
    // Presses before the travel's start give 0, past its end the maximum, and the middle lies
    // within 10 of half the maximum.
    const Slide slides[] = {
        {0, 0, 0},
        {start, 0, 0},
        {(start + end) / 2, demo::kMaximumSpeed / 2 - 10, demo::kMaximumSpeed / 2 + 10},
        {end, demo::kMaximumSpeed, demo::kMaximumSpeed},
        {track.Width - 1, demo::kMaximumSpeed, demo::kMaximumSpeed},
    };
    for (const Slide& s : slides) {
        SCOPED_TRACE(s.x);
        press(slider, QPoint(s.x, track.Height / 2));
        ASSERT_EQ(host.words.size(), 1u);
        EXPECT_EQ(host.words[0].address, demo::kSpeedWord);
        EXPECT_GE(host.words[0].value, s.low);
        EXPECT_LE(host.words[0].value, s.high);
    }
    EXPECT_TRUE(notifier.shown.empty()) << "no press is refused";
}

// A minute of the simulated process, tick by tick: what the pages and the alarm scan get to see.
TEST(DemoProcess, AlarmsComeAndGoAndEveryValueFitsItsObject)
{
    // The process is a function of time in tenths of a second: 600 steps make a minute, each
    // compared with the step before.
    std::map<const char*, int> arrivals, departures;
    std::set<int> states;
    int triggerEdges = 0;
    demo::ProcessState last = demo::ProcessAt(0);
    for (int tenths = 1; tenths <= 600; ++tenths) {
        const demo::ProcessState p = demo::ProcessAt(tenths);
        SCOPED_TRACE(tenths);
        const std::pair<const char*, std::pair<bool, bool>> alarms[] = {
            {"overheat", {last.overheat, p.overheat}},
            {"low pressure", {last.lowPressure, p.lowPressure}},
            {"door open", {last.doorOpen, p.doorOpen}},
        };
        for (const auto& [name, change] : alarms) {
            // A bool added as 0 or 1: a rise counts as an arrival, a fall as a departure.
            arrivals[name] += !change.first && change.second;
            departures[name] += change.first && !change.second;
        }
        // Rising edges of the trigger bit, which buffer 2 records on.
        triggerEdges += !last.trigger && p.trigger;
        states.insert(p.machineState);
        if (p.doorOpen) {
            EXPECT_EQ(p.machineState, 3) << "an open door is shown as a fault";
        }
        // Five digits with one and two decimals: 0.0 .. 150.0 degrees and 0.00 .. 9.99 bar are plausible.
        EXPECT_LE(p.temperature, 1500);
        EXPECT_LT(p.pressure, 1000);
        last = p;
    }
    for (const char* name : {"overheat", "low pressure", "door open"}) {
        EXPECT_GE(arrivals[name], 1) << name;
        EXPECT_GE(departures[name], 1) << name;
    }
    // Each state names a state text of page 1's four.
    EXPECT_EQ(states, (std::set<int>{0, 1, 2, 3}));
    // Record buffer 2 records on each rising edge of the trigger bit.
    EXPECT_GE(triggerEdges, 2);
}

} // namespace
