// The page lists' hand-over to the report program: each list kind becomes the request the report program reads
// back the same way, and the lists it cannot read give none.
#include "runtime/screens/list_export.h"

#include <gtest/gtest.h>

using namespace tarvo;

namespace {

PageListExport List(int kind, const QString& file, int buffer = 0)
{
    PageListExport e;
    e.mode = QLatin1Char('E');
    e.languageDigit = 1;
    e.title = QStringLiteral("Line 4");
    e.listKind = kind;
    e.dataFile = file;
    e.buffer = buffer;
    e.columns = {{0x0000FF, 120, QStringLiteral("Time")}, {0x00FF00, 60, QStringLiteral("Temp")}};
    for (int k = 1; k <= 66; ++k)
        e.parameters << QStringLiteral("P%1").arg(k);
    return e;
}

TEST(PageListRequest, RecordListsCarryTheirFormats)
{
    for (const int buffer : {1, 4, 5, 12}) {
        PageListExport e = List(12, QStringLiteral("/d/RunDat/Buffer7.db"), buffer);
        e.parameters[7] = QStringLiteral("0000") + QChar(0xC4) + QStringLiteral("52\r0000FF00402\n1");   // P8
        const auto r = PageListRequest(e);
        ASSERT_TRUE(r.has_value());
        const exporting::ParseResult back = exporting::ParseRequest(exporting::BuildRequest(*r));
        ASSERT_EQ(back.status, exporting::ParseResult::Status::Request);
        EXPECT_EQ(back.request.mode, exporting::Mode::Sheet);
        EXPECT_EQ(back.request.languageDigit, 1);
        EXPECT_EQ(back.request.title, "Line 4");
        EXPECT_EQ(back.request.FormattedBuffer(), buffer);
        EXPECT_EQ(back.request.bufferFile, "/d/RunDat/Buffer7.db");
        ASSERT_EQ(back.request.definitions.size(), 66u);
        // Only the column definitions go over, each byte in its place: a byte that is not printable ASCII
        // becomes "?", so no field moves.
        EXPECT_EQ(back.request.definitions[4], "P5");
        EXPECT_EQ(back.request.definitions[7], "0000?52?0000FF00402?1");
        EXPECT_EQ(back.request.definitions[46], "P47");
        EXPECT_EQ(back.request.definitions[2], "");    // a caption
        EXPECT_EQ(back.request.definitions[47], "");
        ASSERT_EQ(back.request.columns.size(), 2u);
        EXPECT_EQ(back.request.columns[1], (exporting::Column{0x00FF00, 60, "Temp"}));
    }
}

TEST(PageListRequest, AlarmListsAndListsWithoutAFile)
{
    PageListExport alarms = List(14, QStringLiteral("/d/RunDat/Alarm.db"));
    alarms.mode = QLatin1Char('P');
    const auto r = PageListRequest(alarms);
    ASSERT_TRUE(r.has_value());
    const exporting::ParseResult back = exporting::ParseRequest(exporting::BuildRequest(*r));
    EXPECT_EQ(back.request.mode, exporting::Mode::ListReport);
    EXPECT_EQ(back.request.dataFile, "/d/RunDat/Alarm.db");
    EXPECT_EQ(back.request.listType, "2");
    EXPECT_EQ(back.request.FormattedBuffer(), 0);
    ASSERT_EQ(back.request.columns.size(), 2u);
    EXPECT_EQ(back.request.columns[0].caption, "Time");

    // What cannot be handed over says why, in the operator's words for the command pressed.
    const struct {
        PageListExport list;
        char mode;
        const char* why;
    } refused[] = {
        {List(13, QString()), 'E', "配方列表的数据不在记录文件中,不能输出 ！"},
        {List(13, QString()), 'P', "配方列表的数据不在记录文件中,不能打印 ！"},
        {List(0, QString()), 'P', "没有选中数据列表,请先点击要打印的列表 ！"},
        {List(12, QString(), 3), 'E', "该列表没有记录文件,不能输出 ！"},
        {List(12, QStringLiteral("/d/RunDat/Buffer1.db"), 13), 'P', "该列表没有记录文件,不能打印 ！"},
    };
    for (auto c : refused) {
        c.list.mode = QLatin1Char(c.mode);
        QString why;
        EXPECT_FALSE(PageListRequest(c.list, &why).has_value()) << c.list.listKind;
        EXPECT_EQ(why, QString::fromUtf8(c.why));
    }
}

} // namespace
