// The export request: hand-written request texts read by the parser (well-formed, cut short and malformed), and
// requests of every shape built and read back.
#include "protocol/export_request.h"

#include <gtest/gtest.h>

using namespace tarvo::exporting;

namespace {

// Joins each line with a CRLF after it. With finalBreak false the last CRLF is dropped, so
// {"a","b"} gives "a\r\nb". An empty list stays "" either way, because the emptiness check keeps
// resize from running on an empty string.
std::string Lines(std::initializer_list<std::string> lines, bool finalBreak = true)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    if (!finalBreak && !text.empty())
        text.resize(text.size() - 2);
    return text;
}

TEST(ExportRequestParse, RecordBufferSheetAsTheBufferWindowWritesIt)
{
    // The lines after the head are: title, data file, column count, list type and an empty line.
    // With list type "0", each column follows as three lines: colour, width and caption. Widths
    // are hex, so "58" reads as 0x58 and "0036" as 0x36.
    const std::string text = Lines({"OPExport#E0", "记录缓冲区[记录3]", "/data/RunDat/Buffer3.db", "3", "0", "",
                                    "000000", "58", "日 期", "0000FF", "36", "时 间", "FF0000", "0036", "资料1"});
    const ParseResult r = ParseRequest(text);
    ASSERT_EQ(r.status, ParseResult::Status::Request);
    EXPECT_EQ(r.request.mode, Mode::Sheet);
    EXPECT_EQ(r.request.languageDigit, 0);
    EXPECT_EQ(r.request.title, "记录缓冲区[记录3]");
    EXPECT_EQ(r.request.dataFile, "/data/RunDat/Buffer3.db");
    ASSERT_EQ(r.request.columns.size(), 3u);
    // The colour "000000" reads as 0, so the first column compares equal to {0, 0x58, caption}.
    EXPECT_EQ(r.request.columns[0], (Column{0, 0x58, "日 期"}));
    EXPECT_EQ(r.request.columns[1], (Column{0x0000FF, 0x36, "时 间"}));
    EXPECT_EQ(r.request.columns[2], (Column{0xFF0000, 0x36, "资料1"}));
    EXPECT_EQ(r.request.FormattedBuffer(), 0);
    // The text ends after the last caption, so no buffer number line is found. The request is
    // still a Request, but stoppedEarly is set and FormattedBuffer() falls back to 0.
    EXPECT_TRUE(r.stoppedEarly);   // no buffer number: the plain sheet
}

TEST(ExportRequestParse, FormattedBufferTail)
{
    // With list type "3", the single column ("00FF00", "0040", " Temp") is followed by the buffer
    // number 14, the buffer file and then the definition lines.
    std::initializer_list<std::string> head = {"OPExport#P1", "Line 4", "/d/Buffer2.db", "1", "3", "", "00FF00",
                                               "0040", " Temp", "14", "/d/Buffer2.db"};
    std::string text = Lines(head);
    for (int k = 1; k <= kDefinitionCount; ++k)
        text += (k == 5 ? "2000000000001" + std::string(40, 'x') : "def" + std::to_string(k)) + "\r\n";
    const ParseResult r = ParseRequest(text);
    ASSERT_EQ(r.status, ParseResult::Status::Request);
    EXPECT_FALSE(r.stoppedEarly);
    EXPECT_EQ(r.request.mode, Mode::ListReport);
    EXPECT_EQ(r.request.listType, "3");
    EXPECT_EQ(r.request.bufferNumber, 14);
    // Buffer number 14 is the second of the numbers 13 to 24, so FormattedBuffer() gives 2.
    EXPECT_EQ(r.request.FormattedBuffer(), 2);
    EXPECT_EQ(r.request.bufferFile, "/d/Buffer2.db");
    ASSERT_EQ(r.request.definitions.size(), std::size_t(kDefinitionCount));
    // The kept text is the 13 digits plus 17 'x', which makes 30 characters.
    EXPECT_EQ(r.request.definitions[4], "2000000000001" + std::string(17, 'x'));   // cut to 30 characters
    EXPECT_EQ(r.request.definitions[65], "def66");
}

TEST(ExportRequestParse, BufferNumbersNameTheTwelveRecordBuffers)
{
    struct Case {
        std::string number;
        int buffer;
    };
    // The numbers 13 to 24 map in order to buffers 1 to 12: 13 gives 1, 16 gives 4 and 24 gives
    // 12. Anything outside that range gives 0, as does non-numeric text such as "x".
    const Case cases[] = {{"13", 1}, {"16", 4}, {"17", 5}, {"24", 12}, {"12", 0}, {"25", 0}, {"0", 0}, {"x", 0}};
    for (const Case& c : cases) {
        const ParseResult r =
            ParseRequest(Lines({"OPExport#E0", "T", "/d/Buffer1.db", "1", "3", "", "000000", "0010", "A", c.number}));
        EXPECT_EQ(r.request.FormattedBuffer(), c.buffer) << c.number;
    }
}

TEST(ExportRequestParse, TwoLineColumnsThenCaptions)
{
    const ParseResult r = ParseRequest(
        Lines({"OPExport#E1", "Alarms", "/d/Alarm.db", "2", "1", "", "0000FF", "0050", "00FF00", "0030", "Time",
               "Text"}));
    ASSERT_EQ(r.status, ParseResult::Status::Request);
    ASSERT_EQ(r.request.columns.size(), 2u);
    EXPECT_EQ(r.request.columns[0], (Column{0xFF, 0x50, "Time"}));
    EXPECT_EQ(r.request.columns[1], (Column{0xFF00, 0x30, "Text"}));
    EXPECT_FALSE(r.stoppedEarly);
}

TEST(ExportRequestParse, Pictures)
{
    struct Case {
        std::string text;
        int width, height;
    };
    const Case cases[] = {
        {Lines({"OPExport#B0", "Page 1", "800", "600"}, false), 800, 600},
        {Lines({"OPExport#B1", "Title"}), 320, 240},
        {Lines({"OPExport#B1", "Title", "wide", "x"}), 320, 240},
        {Lines({"OPExport#B1", "Title", "-5", "0"}), 320, 240},
        {Lines({"OPExport#B1", "Title", "1024"}), 1024, 240},
    };
    for (const Case& c : cases) {
        const ParseResult r = ParseRequest(c.text);
        ASSERT_EQ(r.status, ParseResult::Status::Request) << c.text;
        EXPECT_EQ(r.request.mode, Mode::Picture);
        EXPECT_EQ(r.request.pictureWidth, c.width) << c.text;
        EXPECT_EQ(r.request.pictureHeight, c.height) << c.text;
    }
}

TEST(ExportRequestParse, HeadsThatAreNotRequestsOrBad)
{
    struct Case {
        std::string text;
        ParseResult::Status status;
    };
    const Case cases[] = {
        {"", ParseResult::Status::NotRequest},
        {"hello\r\nworld", ParseResult::Status::NotRequest},
        {" OPExport#E0\r\n", ParseResult::Status::NotRequest},
        {"OPEXPORT#E0\r\n", ParseResult::Status::NotRequest},
        {"OPExport#", ParseResult::Status::BadRequest},
        {"OPExport#X0\r\nTitle", ParseResult::Status::BadRequest},
        {"OPExport#e0\r\nTitle", ParseResult::Status::BadRequest},
        {"OPExport#E\r\nTitle", ParseResult::Status::BadRequest},
        {"OPExport#E7\r\nTitle", ParseResult::Status::BadRequest},
    };
    for (const Case& c : cases) {
        const ParseResult r = ParseRequest(c.text);
        EXPECT_EQ(r.status, c.status) << c.text;
        // An error text is present exactly when the status is BadRequest.
        EXPECT_EQ(r.error.empty(), c.status != ParseResult::Status::BadRequest) << c.text;
    }
}

// The longest request a writer can make (15 columns of three lines, its formats, every path as long as a path
// gets) is read whole; a text longer than the bound is refused by its head alone: a bad request when the head is
// a request's, nothing at all otherwise, whatever its lines.
TEST(ExportRequestParse, TheLongestRequestFitsAndALongerTextIsRefused)
{
    ExportRequest longest;
    longest.mode = Mode::Sheet;
    longest.listType = "3";
    longest.title = std::string(60, 't');
    longest.dataFile = "/" + std::string(kMaxFieldBytes - 1, 'd');
    for (int i = 0; i < kMaxColumns; ++i)
        longest.columns.push_back({0xFFFFFF, 0xFFFF, std::string(kMaxFieldBytes, 'c')});
    // kLastBufferNumber and kDefinitionChars fill the tail to its widest. The resulting text must
    // still fit within kMaxRequestBytes and read back equal to the request.
    longest.bufferNumber = kLastBufferNumber;
    longest.bufferFile = longest.dataFile;
    for (int k = 0; k < kDefinitionCount; ++k)
        longest.definitions.push_back(std::string(kDefinitionChars, 'f'));
    const std::string text = BuildRequest(longest);
    EXPECT_LE(text.size(), kMaxRequestBytes);
    const ParseResult whole = ParseRequest(text);
    ASSERT_EQ(whole.status, ParseResult::Status::Request);
    EXPECT_FALSE(whole.stoppedEarly);
    EXPECT_EQ(whole.request, longest);

    struct Case {
        std::string text;
        ParseResult::Status status;
    };
    const std::size_t over = kMaxRequestBytes + 1;
    // Each text is one byte over the bound. Only the head decides the outcome: even "OPExport#E0"
    // followed by spaces with no line break counts as a request head. Such a head gives
    // BadRequest, and any other start gives NotRequest.
    const Case cases[] = {
        {"OPExport#E0\r\n" + std::string(over, '\n'), ParseResult::Status::BadRequest},
        {"OPExport#B1\r\n" + std::string(over, 'x'), ParseResult::Status::BadRequest},
        {"OPExport#E0" + std::string(over, ' '), ParseResult::Status::BadRequest},
        {std::string(over, '\n'), ParseResult::Status::NotRequest},
        {"hello\r\n" + std::string(over, 'x'), ParseResult::Status::NotRequest},
    };
    for (const Case& c : cases) {
        const ParseResult r = ParseRequest(c.text);
        EXPECT_EQ(r.status, c.status) << c.text.substr(0, 16);
        // A refused text yields no columns at all, whatever its lines hold.
        EXPECT_TRUE(r.request.columns.empty());
        if (c.status == ParseResult::Status::BadRequest) {
            EXPECT_NE(r.error.find("longer than any request"), std::string::npos) << r.error;
        }
    }
}

TEST(ExportRequestParse, ListsThatStopEarlyKeepWhatWasRead)
{
    // Cut after the second column's width: the first column stays, the title and file too.
    const ParseResult r = ParseRequest(Lines(
        {"OPExport#E0", "T", "/d/Buffer1.db", "3", "0", "", "000000", "0058", "Date", "0000FF", "0036"}));
    ASSERT_EQ(r.status, ParseResult::Status::Request);
    EXPECT_TRUE(r.stoppedEarly);
    EXPECT_EQ(r.request.title, "T");
    EXPECT_EQ(r.request.dataFile, "/d/Buffer1.db");
    ASSERT_EQ(r.request.columns.size(), 1u);
    EXPECT_EQ(r.request.columns[0].caption, "Date");

    // A bare head with no line break is still a Request. Its mode comes from the letter P, and
    // stoppedEarly is set with nothing else read.
    const ParseResult head = ParseRequest("OPExport#P1");
    ASSERT_EQ(head.status, ParseResult::Status::Request);
    EXPECT_TRUE(head.stoppedEarly);
    EXPECT_EQ(head.request.mode, Mode::ListReport);
    EXPECT_TRUE(head.request.columns.empty());
}

TEST(ExportRequestParse, ColumnCountsAreClamped)
{
    // Count 0 and "abc" read one column; 40 reads fifteen and finds the buffer number after the fifteenth.
    for (const std::string count : {"0", "abc", "-3"}) {
        const ParseResult r =
            ParseRequest(Lines({"OPExport#E0", "T", "f", count, "0", "", "000000", "0010", "A", "13", "g"}));
        ASSERT_EQ(r.request.columns.size(), 1u) << count;
        EXPECT_EQ(r.request.bufferNumber, 13) << count;
        EXPECT_EQ(r.request.bufferFile, "g") << count;
    }
    std::string text = Lines({"OPExport#E0", "T", "f", "40", "0", ""});
    // This adds sixteen column groups, one more than the clamped count of fifteen.
    for (int i = 0; i < 16; ++i)
        text += Lines({"000000", "0010", std::string("C").append(std::to_string(i))});
    const ParseResult r = ParseRequest(text);
    ASSERT_EQ(r.request.columns.size(), std::size_t(kMaxColumns));
    EXPECT_EQ(r.request.columns.back().caption, "C14");
    // The lines are found by the clamped count: the sixteenth group is read as the tail.
    EXPECT_EQ(r.request.bufferNumber, 0);
    EXPECT_EQ(r.request.bufferFile, "0010");
}

TEST(ExportRequestParse, ListTypesWithoutColumnLines)
{
    // List types other than the ones the earlier tests use (empty, "7", "x1") read no column
    // lines. The type text itself is kept as given.
    for (const std::string type : {"", "7", "x1"}) {
        const ParseResult r =
            ParseRequest(Lines({"OPExport#E0", "T", "f", "2", type, "", "000000", "0010", "A"}));
        ASSERT_EQ(r.status, ParseResult::Status::Request);
        EXPECT_TRUE(r.request.columns.empty()) << type;
        EXPECT_EQ(r.request.listType, type);
    }
}

TEST(ExportRequestText, HexSubValue)
{
    // HexSubValue(text, start, count) reads count hex digits starting at the 1-based position
    // start. Any non-hex digit makes the result 0. For example, "0012000A" from position 5 gives
    // "000A", which is 10.
    EXPECT_EQ(HexSubValue("FF", 1, 2), 255u);
    EXPECT_EQ(HexSubValue("0000FF", 1, 6), 255u);
    EXPECT_EQ(HexSubValue("58", 1, 4), 0x58u);         // fewer digits than asked: those there are
    EXPECT_EQ(HexSubValue("zz", 1, 2), 0u);
    EXPECT_EQ(HexSubValue("12G4", 1, 4), 0u);
    EXPECT_EQ(HexSubValue("0012000A", 5, 4), 10u);
    EXPECT_EQ(HexSubValue("12", 3, 2), 0u);           // starts past the end
    EXPECT_EQ(HexSubValue("12", 0, 2), 0u);
    // ColourDigits keeps the low 24 bits as six hex digits, so 0x1FF0000 becomes "FF0000".
    // WidthDigits writes four digits and caps the value at "FFFF". The value 70000 is 0x11170, so
    // it becomes "FFFF" rather than "1170".
    EXPECT_EQ(ColourDigits(0x1FF0000), "FF0000");
    EXPECT_EQ(WidthDigits(88), "0058");
    EXPECT_EQ(WidthDigits(70000), "FFFF");
}

TEST(ExportRequestRoundTrip, EveryShape)
{
    ExportRequest buffer;
    buffer.mode = Mode::ListReport;
    buffer.languageDigit = 1;
    buffer.title = "AnnalBuffer[3]";
    buffer.dataFile = "/data/RunDat/Buffer3_20240105.db";
    for (int i = 0; i < 12; ++i)
        buffer.columns.push_back({std::uint32_t(0x10203 * i), 36 + i, "Data" + std::to_string(i)});

    ExportRequest formatted = buffer;
    formatted.mode = Mode::Sheet;
    formatted.listType = "3";
    // Buffer number 16 makes this the formatted tail for buffer 4. Each seventh definition,
    // starting at index 0, is left empty, so round trips must keep empty definition lines in
    // place.
    formatted.bufferNumber = 16;
    formatted.bufferFile = "/data/RunDat/Buffer4.db";
    for (int k = 0; k < kDefinitionCount; ++k)
        formatted.definitions.push_back(k % 7 ? "00120A3" : "");

    ExportRequest alarms;
    alarms.listType = "2";
    alarms.title = "报警";
    alarms.dataFile = "/data/Alarm.db";
    alarms.columns = {{0xFF, 100, "时间"}, {0xFF00, 40, "号"}, {0xFF0000, 300, "内容"}};

    ExportRequest picture;
    picture.mode = Mode::Picture;
    picture.title = "主画面";
    picture.pictureWidth = 1024;
    picture.pictureHeight = 768;

    for (const ExportRequest& request : {buffer, formatted, alarms, picture}) {
        const ParseResult r = ParseRequest(BuildRequest(request));
        ASSERT_EQ(r.status, ParseResult::Status::Request) << BuildRequest(request);
        EXPECT_EQ(r.request, request) << BuildRequest(request);
    }
    // The picture's built text ends with the height and no final CRLF.
    EXPECT_TRUE(BuildRequest(picture).ends_with("1024\r\n768"));
}

TEST(ExportRequestRoundTrip, FieldsCannotShiftLines)
{
    ExportRequest request;
    request.title = "two\r\nlines";
    request.dataFile = "/d/Buffer1.db";
    request.columns = {{0, 10, "a\nb"}, {0, 10, "c"}};
    const ParseResult r = ParseRequest(BuildRequest(request));
    // CR and LF are each replaced by a space. So "two\r\nlines" reads back as "two  lines" with
    // two spaces, and no field can spill onto the next line.
    EXPECT_EQ(r.request.title, "two  lines");
    ASSERT_EQ(r.request.columns.size(), 2u);
    EXPECT_EQ(r.request.columns[0].caption, "a b");
    EXPECT_EQ(r.request.columns[1].caption, "c");

    request.columns.assign(20, Column{0, 10, "x"});
    // Twenty columns read back as kMaxColumns.
    EXPECT_EQ(ParseRequest(BuildRequest(request)).request.columns.size(), std::size_t(kMaxColumns));

    // No columns: one empty column keeps the buffer number and file where the reader looks for them.
    request.columns.clear();
    request.bufferNumber = 15;
    request.bufferFile = "/d/Buffer3.db";
    // With no columns, the built text still carries one empty column. The buffer number and file
    // then sit where the reader looks for them, and the reader returns that empty column as
    // Column{}.
    const ParseResult empty = ParseRequest(BuildRequest(request));
    ASSERT_EQ(empty.request.columns.size(), 1u);
    EXPECT_EQ(empty.request.columns[0], Column{});
    EXPECT_EQ(empty.request.bufferNumber, 15);
    EXPECT_EQ(empty.request.bufferFile, "/d/Buffer3.db");
}

} // namespace
