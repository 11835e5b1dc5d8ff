/*
 * Writes and reads the export request text. BuildRequest passes each field through OneLine so no
 * field adds a line, and picks the layout from the mode and list type; ParseRequest checks the
 * head, mode letter, language digit and total length first, then pulls lines through NextLine only
 * as needed, setting stoppedEarly and keeping what it has once the text runs out.
 */
#include "protocol/export_request.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace tarvo::exporting {
namespace {

constexpr std::string_view kCrLf = "\r\n";

// A field on one line: CR and LF become blanks.
std::string OneLine(std::string_view text)
{
    std::string out(text);
    std::replace_if(out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return out;
}

// The first count code points of a UTF-8 text.
std::string CutCodePoints(std::string_view text, int count)
{
    std::size_t at = 0;
    // A code point is counted at each lead byte (not 10xxxxxx), and the loop stops at the lead
    // byte of code point count + 1, so the last one kept keeps its continuation bytes: "héllo"
    // with count 2 stops at the first 'l' and gives "hé"; count 0 gives nothing.
    for (int seen = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if ((byte & 0xC0) != 0x80 && seen++ == count)
            break;
    }
    return std::string(text.substr(0, at));
}

// The line that starts at `at`, its end (CR LF, CR or LF) left out; `at` moves past it. Nothing once the text
// has ended: a line end at the very end of the text starts no further line.
std::optional<std::string_view> NextLine(std::string_view text, std::size_t& at)
{
    if (at >= text.size())
        return std::nullopt;
    // find_first_of gives npos when no line end follows; min turns that into the text's end.
    const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    const std::string_view line = text.substr(at, end - at);
    at = end;
    if (at < text.size()) {
        const char ending = text[at++];
        if (ending == '\r' && at < text.size() && text[at] == '\n')
            ++at;
    }
    return line;
}

// A decimal number with optional blanks around it, as the reader's number conversion takes it.
std::optional<int> Decimal(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    int value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes no '+', so a single leading plus is stepped over; a minus goes to
    // from_chars as the sign.
    const auto [ptr, ec] = std::from_chars(text.data() + (!text.empty() && text.front() == '+'), end, value);
    // An empty or all-blank text, a value outside int, or trailing characters as in "12a" give
    // nothing.
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

} // namespace

bool ExportRequest::ThreeLineColumns() const { return listType.starts_with('0') || listType.starts_with('3'); }

std::string ColourDigits(std::uint32_t colour)
{
    char buf[16];
    // The top byte is dropped and the digits are zero-padded to six: 0x12345678 writes "345678",
    // 0xFF writes "0000FF".
    std::snprintf(buf, sizeof buf, "%.6X", static_cast<unsigned>(colour & 0xFFFFFF));
    return buf;
}

std::string WidthDigits(int width)
{
    char buf[16];
    // Widths are clamped first, so -5 writes "0000" and 70000 writes "FFFF".
    std::snprintf(buf, sizeof buf, "%.4X", static_cast<unsigned>(std::clamp(width, 0, 0xFFFF)));
    return buf;
}

std::uint32_t HexSubValue(std::string_view text, int from, int count)
{
    // from is 1-based; a zero or negative start or count, or a start past the text, gives 0.
    if (from < 1 || count < 1 || std::size_t(from) > text.size())
        return 0;
    const std::string_view digits = text.substr(std::size_t(from - 1), std::size_t(count));
    std::uint32_t value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    // A character that is not a hexadecimal digit, or a value too large for 32 bits, gives 0.
    return ec == std::errc() && ptr == digits.data() + digits.size() ? value : 0;
}

std::string BuildRequest(const ExportRequest& request)
{
    std::string text = kHead;
    text += static_cast<char>(request.mode);
    text += request.languageDigit == 0 ? '0' : '1';
    text += kCrLf;
    text += OneLine(request.title);
    text += kCrLf;
    if (!request.IsList()) {
        // A picture job ends after its height, with no line end after the last line.
        text += std::to_string(request.pictureWidth) + std::string(kCrLf) + std::to_string(request.pictureHeight);
        return text;
    }
    // The reader takes at least one column, so a list without columns is written with one empty column, and
    // the lines after the columns stay where the reader looks for them.
    const std::size_t n = std::clamp<std::size_t>(request.columns.size(), 1, kMaxColumns);
    // Positions past the request's own columns read as empty Column values, which fills the
    // one-empty-column case.
    auto column = [&request](std::size_t i) { return i < request.columns.size() ? request.columns[i] : Column{}; };
    auto line = [&text](std::string_view value) {
        text += OneLine(value);
        text += kCrLf;
    };
    line(request.dataFile);
    line(std::to_string(n));
    line(request.listType);
    line("");
    if (request.listType.empty())
        return text;
    if (request.ThreeLineColumns()) {
        for (std::size_t i = 0; i < n; ++i) {
            line(ColourDigits(column(i).colour));
            line(WidthDigits(column(i).width));
            line(column(i).caption);
        }
        // Only bufferNumber 0 leaves out the format tail; any other number writes it, also outside
        // 13 .. 24.
        if (request.bufferNumber == 0)
            return text;
        line(std::to_string(request.bufferNumber));
        line(request.bufferFile);
        // Exactly 66 definition lines are written, missing ones empty, so the parser finds every
        // later line by count.
        for (int k = 0; k < kDefinitionCount; ++k)
            line(std::size_t(k) < request.definitions.size()
                     ? CutCodePoints(request.definitions[std::size_t(k)], kDefinitionChars)
                     : std::string());
        return text;
    }
    // Every other list type, not only "1" and "2", is written as colour and width pairs followed
    // by the captions.
    for (std::size_t i = 0; i < n; ++i) {
        line(ColourDigits(column(i).colour));
        line(WidthDigits(column(i).width));
    }
    for (std::size_t i = 0; i < n; ++i)
        line(column(i).caption);
    return text;
}

ParseResult ParseRequest(std::string_view text)
{
    ParseResult result;
    std::size_t next = 0;
    const auto first = NextLine(text, next);
    // An empty text or one without the head keeps the default NotRequest status and no error.
    if (!first || !first->starts_with(kHead))
        return result;
    const std::string_view head = *first;
    // sizeof kHead counts its terminating zero, so at is 9, the position of the mode letter.
    constexpr std::size_t at = sizeof kHead - 1;
    const char letter = head.size() > at ? head[at] : '\0';
    const char digit = head.size() > at + 1 ? head[at + 1] : '\0';
    if (letter != 'E' && letter != 'P' && letter != 'B') {
        result.status = ParseResult::Status::BadRequest;
        result.error = letter ? std::string("unknown export mode '") + letter + "'" : "no export mode";
        return result;
    }
    if (digit != '0' && digit != '1') {
        result.status = ParseResult::Status::BadRequest;
        result.error = digit ? std::string("unknown language digit '") + digit + "'" : "no language digit";
        return result;
    }
    // The length is checked only after the head, so an over-long text without the head stays
    // NotRequest.
    if (text.size() > kMaxRequestBytes) {
        result.status = ParseResult::Status::BadRequest;
        result.error = "the request is longer than any request (" + std::to_string(kMaxRequestBytes) +
                       " bytes at most)";
        return result;
    }
    result.status = ParseResult::Status::Request;
    ExportRequest& r = result.request;
    r.mode = static_cast<Mode>(letter);
    r.languageDigit = digit - '0';
    if (r.IsList())
        r.listType.clear();

    // The next line, or nothing when the text has ended (which ends the reading).
    auto take = [&]() -> std::optional<std::string_view> {
        const auto line = NextLine(text, next);
        if (!line)
            result.stoppedEarly = true;
        return line;
    };
    const auto title = take();
    if (!title)
        return result;
    r.title = std::string(*title);

    if (!r.IsList()) {
        // A size that is missing, not a number or not above 0 takes the default.
        const auto w = take();
        // The height is read only when a width line exists; a width "abc" and a height " 200 "
        // give 320 by 200, and a missing line also sets stoppedEarly.
        const auto h = w ? take() : std::nullopt;
        const int width = w ? Decimal(*w).value_or(0) : 0;
        const int height = h ? Decimal(*h).value_or(0) : 0;
        r.pictureWidth = width > 0 ? width : kDefaultPictureWidth;
        r.pictureHeight = height > 0 ? height : kDefaultPictureHeight;
        return result;
    }

    const auto file = take();
    if (!file)
        return result;
    r.dataFile = std::string(*file);
    const auto count = take();
    if (!count)
        return result;
    // A count "20" reads 15, "0", "-3" or "x" read 1; the lines after are located by this clamped
    // count.
    const int n = std::clamp(Decimal(*count).value_or(1), 1, kMaxColumns);
    const auto type = take();
    if (!type)
        return result;
    r.listType = std::string(*type);
    if (!take())   // the unused line 5
        return result;
    if (r.listType.empty())
        return result;

    // Colour and width take at most the first six or four characters; an unreadable one reads 0
    // instead of ending the parse.
    auto readColour = [](std::string_view line) { return HexSubValue(line, 1, 6); };
    auto readWidth = [](std::string_view line) { return static_cast<int>(HexSubValue(line, 1, 4)); };
    if (r.ThreeLineColumns()) {
        for (int i = 0; i < n; ++i) {
            const auto colour = take();
            const auto width = colour ? take() : std::nullopt;
            const auto caption = width ? take() : std::nullopt;
            // A group cut short adds no column at all, not even its colour and width.
            if (!caption)
                return result;
            r.columns.push_back({readColour(*colour), readWidth(*width), std::string(*caption)});
        }
        const auto buffer = take();
        if (!buffer)
            return result;
        // A buffer line that is not a number counts as 1, which FormattedBuffer takes as no
        // buffer.
        r.bufferNumber = Decimal(*buffer).value_or(1);
        const auto bufferFile = take();
        if (!bufferFile)
            return result;
        r.bufferFile = std::string(*bufferFile);
        for (int k = 0; k < kDefinitionCount; ++k) {
            const auto definition = take();
            if (!definition)
                return result;
            r.definitions.push_back(CutCodePoints(*definition, kDefinitionChars));
        }
        return result;
    }
    if (!r.listType.starts_with('1') && !r.listType.starts_with('2'))
        return result;
    for (int i = 0; i < n; ++i) {
        const auto colour = take();
        const auto width = colour ? take() : std::nullopt;
        if (!width)
            return result;
        // Captions follow all the pairs, so each column starts with an empty caption that the next
        // loop fills.
        r.columns.push_back({readColour(*colour), readWidth(*width), {}});
    }
    for (int i = 0; i < n; ++i) {
        const auto caption = take();
        if (!caption)
            return result;
        r.columns[std::size_t(i)].caption = std::string(*caption);
    }
    return result;
}

} // namespace tarvo::exporting
