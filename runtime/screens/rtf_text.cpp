#include "runtime/screens/rtf_text.h"

#include "platform/core/gbk_text.h"

#include <QStringDecoder>

#include <charconv>
#include <map>
#include <string_view>
#include <vector>

namespace tarvo {
namespace {

constexpr int kDefaultCodePage = 936;
// Groups nested deeper than this share the state of the deepest one (no word processor nests this far).
constexpr std::size_t kMaxDepth = 1024;

// Destinations whose content is not the document's text.
constexpr std::string_view kSkippedDestinations[] = {
    "colortbl", "stylesheet", "listtable", "listoverridetable", "revtbl", "rsidtbl", "info", "pict", "object",
    "header", "headerl", "headerr", "headerf", "footer", "footerl", "footerr", "footerf", "footnote", "annotation",
    "atnid", "atnauthor", "atndate", "atnref", "fldinst", "xmlnstbl", "themedata", "colorschememapping",
    "latentstyles", "datastore", "generator", "filetbl", "pgdsctbl", "mmathPr", "private", "shp", "shpinst",
    "nonshppict", "template", "docvar", "userprops", "bkmkstart", "bkmkend", "pn", "xe", "tc", "txe",
};

// Control words that stand for characters of the text.
struct TextWord {
    std::string_view word;
    char16_t text;
};
constexpr TextWord kTextWords[] = {
    {"par", u'\n'},       {"line", u'\n'},      {"row", u'\n'},       {"tab", u'\t'},       {"cell", u'\t'},
    {"emdash", u'\u2014'}, {"endash", u'\u2013'}, {"emspace", u'\u2003'}, {"enspace", u'\u2002'},
    {"qmspace", u'\u2005'}, {"bullet", u'\u2022'}, {"lquote", u'\u2018'}, {"rquote", u'\u2019'},
    {"ldblquote", u'\u201C'}, {"rdblquote", u'\u201D'}, {"zwj", u'\u200D'}, {"zwnj", u'\u200C'},
};

// The code page of a font's character set (\fcharsetN); 0 when the set names none.
int CodePageOfCharset(int charset)
{
    static const std::map<int, int> pages{{0, 1252},   {77, 10000}, {128, 932},  {129, 949},  {130, 1361},
                                          {134, 936},  {136, 950},  {161, 1253}, {162, 1254}, {163, 1258},
                                          {177, 1255}, {178, 1256}, {186, 1257}, {204, 1251}, {222, 874},
                                          {238, 1250}, {255, 850}};
    // Charsets not in the table return 0, so \fcharset leaves that font without a page and it
    // falls back to the document's page.
    const auto it = pages.find(charset);
    return it == pages.end() ? 0 : it->second;
}

QString DecodeCodePage(QByteArrayView bytes, int codePage)
{
    // 936 and 65001 bypass QStringDecoder. The other pages are mapped to codec names, with
    // "windows-N" as the default, for example 1252 giving "windows-1252".
    if (codePage == 936)
        return platform::FromGbk(bytes);
    if (codePage == 65001)
        return QString::fromUtf8(bytes);
    QByteArray name;
    switch (codePage) {
    case 932: name = "Shift_JIS"; break;
    case 949: name = "windows-949"; break;
    case 950: name = "Big5"; break;
    case 10000: name = "macintosh"; break;
    case 437: name = "IBM437"; break;
    case 850: name = "IBM850"; break;
    default: name = "windows-" + QByteArray::number(codePage); break;
    }
    QStringDecoder decoder(name.constData());
    if (!decoder.isValid())
        return platform::FromGbk(bytes);   // a code page this system cannot decode: the memo's own
    return decoder.decode(bytes);
}

class RtfReader {
public:
    explicit RtfReader(QByteArrayView rtf) : in_(rtf) {}

    QString Read()
    {
        // This base state sits below the document's own group. Closing back down to it ends the
        // read, and it is never popped.
        groups_.push_back({});   // the state outside the document's group
        while (i_ < in_.size() && !done_) {
            const char c = in_[i_++];
            switch (c) {
            case '{': OpenGroup(); break;
            case '}': CloseGroup(); break;
            case '\\': ControlSequence(); break;
            case '\r':
            case '\n': break;
            // Other raw bytes are unescaped text; Byte drops those below 0x20 except tab.
            default: Byte(static_cast<unsigned char>(c), false); break;
            }
        }
        Flush();
        // Removes the trailing \par; for example "{\rtf1 A\par}" reads as "A".
        if (text_.endsWith(QLatin1Char('\n')))
            text_.chop(1);   // the last paragraph's mark
        return text_;
    }

private:
    struct Group {
        bool skip = false;        // a destination whose content is not text
        bool fontTable = false;   // the font table: fonts and their character sets, no text
        int uc = 1;               // bytes of fallback that follow a \uN
        int font = -1;            // -1: the document's default font
    };

    Group& State() { return groups_.back(); }

    void OpenGroup()
    {
        Flush();
        fallback_ = 0;
        // Past the depth limit only a counter grows. Matching closes decrement it first, so the
        // stack stays balanced.
        if (groups_.size() >= kMaxDepth)
            ++excessDepth_;
        else
            groups_.push_back(groups_.back());
    }

    void CloseGroup()
    {
        Flush();
        fallback_ = 0;
        if (excessDepth_ > 0) {
            --excessDepth_;
            return;
        }
        if (groups_.size() > 1)
            groups_.pop_back();
        if (groups_.size() == 1)
            done_ = true;   // the document's own group has ended; what follows is not part of it
    }

    void ControlSequence()
    {
        if (i_ >= in_.size())
            return;
        const char c = in_[i_];
        if (IsLetter(c)) {
            ControlWord();
            return;
        }
        ++i_;
        // \'hh needs two hex digits; otherwise the escape is dropped and what follows is read as
        // text. It is checked before the fallback test because Byte itself consumes fallback.
        if (c == '\'') {
            unsigned value = 0;
            const char* hex = in_.data() + i_;
            if (in_.size() - i_ < 2 || std::from_chars(hex, hex + 2, value, 16).ptr != hex + 2)
                return;
            i_ += 2;
            Byte(static_cast<unsigned char>(value), true);
            return;
        }
        // Every other control symbol counts as one fallback unit and is otherwise ignored.
        if (fallback_ > 0) {
            --fallback_;
            return;
        }
        switch (c) {
        case '\\':
        case '{':
        case '}': Byte(static_cast<unsigned char>(c), false); break;
        // This marks the current group, which also holds the destination word that follows.
        case '*': State().skip = true; break;          // a destination this reader need not know
        case '~': Text(u'\u00A0'); break;             // non-breaking space
        case '_': Text(u'\u2011'); break;             // non-breaking hyphen
        case '\r':
        case '\n': Text(u'\n'); break;                // a backslash before a line end is a paragraph mark
        default: break;                               // optional hyphen and the like
        }
    }

    void ControlWord()
    {
        const qsizetype start = i_;
        // Letters are capped at 32; a longer run is read as further words.
        while (i_ < in_.size() && IsLetter(in_[i_]) && i_ - start < 32)
            ++i_;
        const std::string_view word(in_.data() + start, static_cast<std::size_t>(i_ - start));
        bool hasParameter = false;
        long long parameter = 0;
        bool negative = false;
        // A minus sign is part of the parameter only when a digit follows it.
        if (i_ < in_.size() && in_[i_] == '-' && i_ + 1 < in_.size() && IsDigit(in_[i_ + 1])) {
            negative = true;
            ++i_;
        }
        for (int digits = 0; i_ < in_.size() && IsDigit(in_[i_]); ++i_) {
            // Only the first 10 digits count, which keeps the value in range; the rest are still
            // consumed.
            if (++digits <= 10)
                parameter = parameter * 10 + (in_[i_] - '0');
            hasParameter = true;
        }
        if (negative)
            parameter = -parameter;
        if (i_ < in_.size() && in_[i_] == ' ')
            ++i_;   // the delimiter belongs to the word

        if (word == "bin") {
            // Raw bytes follow, whatever group they stand in.
            if (hasParameter && parameter > 0)
                i_ += std::min<qsizetype>(static_cast<qsizetype>(parameter), in_.size() - i_);
            return;
        }
        if (fallback_ > 0) {
            --fallback_;
            return;
        }
        Group& g = State();
        const int value = static_cast<int>(parameter);
        if (word == "fonttbl") {
            // The font groups nested inside inherit this flag, because OpenGroup copies the parent
            // state.
            g.fontTable = true;
            return;
        }
        // Inside the table, only \f, \fcharset and \cpg matter. tableFont_ names the font being
        // described, and whichever page word comes last for it wins.
        if (g.fontTable && !g.skip) {
            if (word == "f" && hasParameter)
                tableFont_ = value;
            else if (word == "fcharset" && hasParameter && CodePageOfCharset(value) != 0)
                fontCodePages_[tableFont_] = CodePageOfCharset(value);
            else if (word == "cpg" && hasParameter && value > 0)
                fontCodePages_[tableFont_] = value;
            return;
        }
        for (const std::string_view skipped : kSkippedDestinations)
            if (word == skipped) {
                g.skip = true;
                return;
            }
        if (g.skip)
            return;
        if (word == "u" && hasParameter) {
            long long unit = parameter < 0 ? parameter + 65536 : parameter;
            if (unit >= 0 && unit <= 0xFFFF)
                Text(static_cast<char16_t>(unit));
            fallback_ = g.uc;
            return;
        }
        if (word == "uc" && hasParameter) {
            g.uc = std::max(value, 0);
        } else if (word == "ansicpg" && hasParameter && value > 0) {
            documentCodePage_ = value;
        } else if (word == "mac") {
            documentCodePage_ = 10000;
        } else if (word == "pc") {
            documentCodePage_ = 437;
        } else if (word == "pca") {
            documentCodePage_ = 850;
        } else if (word == "deff" && hasParameter) {
            defaultFont_ = value;
        } else if (word == "f" && hasParameter) {
            g.font = value;
        } else if (word == "plain") {
            // \plain returns to -1, which CodePage resolves through \deff.
            g.font = -1;
        } else {
            // Listed words append their characters; unknown words are ignored.
            for (const TextWord& t : kTextWords)
                if (word == t.word) {
                    Text(t.text);
                    return;
                }
        }
    }

    // A byte of text in the current font's code page (a literal or a \'hh escape).
    void Byte(unsigned char b, bool escaped)
    {
        if (fallback_ > 0) {
            --fallback_;
            return;
        }
        const Group& g = State();
        // Font names in the table and text in skipped destinations are dropped.
        if (g.skip || g.fontTable)
            return;
        // Raw control bytes are dropped, but escaped ones are kept as text bytes.
        if (!escaped && b < 0x20 && b != '\t')
            return;
        const int codePage = CodePage(g);
        // A change of page decodes the pending bytes first, so each run is decoded with its own
        // page.
        if (!bytes_.isEmpty() && codePage != bytesCodePage_)
            Flush();
        bytesCodePage_ = codePage;
        bytes_.append(static_cast<char>(b));
    }

    void Text(char16_t ch)
    {
        if (State().skip || State().fontTable)
            return;
        // Flushing before the append keeps decoded bytes and direct characters in input order.
        Flush();
        text_.append(QChar(ch));
    }

    // Bytes are gathered until something else comes, so a double-byte character split over two escapes
    // decodes whole.
    void Flush()
    {
        if (bytes_.isEmpty())
            return;
        text_ += DecodeCodePage(bytes_, bytesCodePage_);
        bytes_.clear();
    }

    int CodePage(const Group& g) const
    {
        // Uses the group's font, or the \deff font for -1. When that font has no page, the
        // document's page is used.
        const auto it = fontCodePages_.find(g.font >= 0 ? g.font : defaultFont_);
        return it != fontCodePages_.end() ? it->second : documentCodePage_;
    }

    static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    QByteArrayView in_;
    qsizetype i_ = 0;
    bool done_ = false;
    std::vector<Group> groups_;
    std::size_t excessDepth_ = 0;
    int fallback_ = 0;   // fallback bytes of the last \uN still to skip
    int documentCodePage_ = kDefaultCodePage;
    int defaultFont_ = -1;
    int tableFont_ = -1;
    std::map<int, int> fontCodePages_;
    QByteArray bytes_;
    int bytesCodePage_ = kDefaultCodePage;
    QString text_;
};

} // namespace

bool LooksLikeRtf(QByteArrayView bytes)
{
    qsizetype i = 0;
    // Leading spaces, tabs and line ends are skipped before the prefix test.
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    return bytes.sliced(i).startsWith("{\\rtf");
}

std::optional<QString> ReadRtfText(QByteArrayView rtf, QString* error)
{
    if (!LooksLikeRtf(rtf)) {
        if (error)
            *error = QStringLiteral("the file is not a rich-text document (it does not begin with {\\rtf)");
        return std::nullopt;
    }
    return RtfReader(rtf).Read();
}

QByteArray WriteRtfText(const QString& text)
{
    // The header declares code page 936 and charset 134, which CodePageOfCharset maps back to 936,
    // so the reader decodes this output with the same page.
    QByteArray out("{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}}\r\n\\uc1\\pard\\f0 ");
    out.reserve(out.size() + text.size() * 2 + 16);
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == u'\n')
            out += "\\par\r\n";
        else if (u == u'\t')
            out += "\\tab ";
        else if (u == u'\\' || u == u'{' || u == u'}')
            out.append('\\').append(static_cast<char>(u));
        else if (u >= 0x20 && u < 0x7F)
            out.append(static_cast<char>(u));
        else if (u >= 0x80)
            out += "\\u" + QByteArray::number(static_cast<qint16>(u)) + "\\'3f";
        // other control characters have no place in a memo's text
    }
    // The closing \par is removed again by Read, so "A" round-trips as "A" and "A\n" as "A\n".
    out += "\\par\r\n}\r\n";
    return out;
}

} // namespace tarvo
