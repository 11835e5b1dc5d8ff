// Rich-text files of the memo pop-up: documents as word processors write them read as their text, our own
// documents read back the same and read the same in an independent reader (pandoc).
#include "runtime/screens/rtf_text.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarvo;

namespace {

// A word processor's document with a LibreOffice-like head: font table with a nested alternative name, colour
// table, style sheet, generator, information group and page styles before the body.
const char* const kOfficeLikeDocument = R"({\rtf1\ansi\deff4\adeflang1025
{\fonttbl{\f0\froman\fprq2\fcharset0 Times New Roman;}{\f1\froman\fprq2\fcharset2 Symbol;}{\f2\fswiss\fprq2\fcharset0 Arial;}{\f3\froman\fprq2\fcharset0 Liberation Serif{\*\falt Times New Roman};}{\f4\fnil\fprq2\fcharset134 Noto Sans CJK SC;}}
{\colortbl;\red0\green0\blue0;\red0\green0\blue255;}
{\stylesheet{\s0\snext0\dbch\af5\langfe2052\dbch\af6\afs24\loch\f3\fs24\lang2057 Default Paragraph Style;}
{\s15\sbasedon0\snext16\sb240\sa120\keepn\loch\f4\fs28 Heading;}
}{\*\generator LibreOffice/7.4.7.2$Linux_X86_64 LibreOffice_project/40$Build-2}{\info{\title Memo}{\creatim\yr2024\mo1\dy5\hr8\min0}{\revtim\yr2024\mo1\dy5\hr8\min1}}{\*\userprops}\deftab709
\hyphauto1\viewscale100
{\*\pgdsctbl
{\pgdsc0\pgdscuse451\pgwsxn11906\pghsxn16838\marglsxn1134\margrsxn1134\pgdscnxt0 Default Page Style;}}
\formshade\paperh16838\paperw11906\margl1134\margr1134\margt1134\margb1134\sectd\sbknone\pgndec\sftnnar
{\*\ftnsep\chftnsep}\pgndec\pard\plain \s0\ql\widctlpar\hyphpar0\ltrpar\cf0\dbch\af5\langfe2052\afs24\loch\f3\hich\af3\fs24\lang2057{\loch
Caf\'e9 line}
\par \pard\plain \s0\ql\widctlpar{\dbch\af4\loch\f3\hich\af3\uc2 \u28201\'ce\'c2\u24230\'b6\'c8{\b 38}}{\loch\f3 \{ok\} a\\b}\tab x
\par }
)";

TEST(RtfReader, WordProcessorDocumentsReadAsTheirText)
{
    const struct {
        const char* name;
        const char* rtf;
        const char* text;
    } cases[] = {
        {"office-like head and body", kOfficeLikeDocument, "Café line\n温度38{ok} a\\b\tx"},
        // A Chinese editor's document: the font name and the text in GBK escapes, \ansicpg936.
        {"gbk escapes",
         "{\\rtf1\\ansi\\ansicpg936\\deff0\\deflang1033\\deflangfe2052{\\fonttbl{\\f0\\fnil\\fprq2\\fcharset134 "
         "\\'cb\\'ce\\'cc\\'e5;}}\r\n{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n\\pard\\sa200\\sl276"
         "\\slmult1\\f0\\fs22\\lang2052\\'d6\\'d0\\'ce\\'c4 abc\\par\r\nline2\\par\r\n}\r\n",
         "中文 abc\nline2"},
        {"gbk is the default code page", "{\\rtf1 \\'d6\\'d0}", "中"},
        {"a declared code page", "{\\rtf1\\ansi\\ansicpg1252 caf\\'e9}", "café"},
        {"a font's character set over the document's",
         "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset134 SimSun;}}\\f0 caf\\'e9 \\f1\\'d6\\'d0"
         "\\plain\\'e9}",
         "café 中é"},
        // \ucN: the bytes after \uN that a reader without Unicode would show are skipped, escapes counting as one.
        {"no fallback", "{\\rtf1\\uc0\\u20013\\u25991}", "中文"},
        {"two-byte fallback", "{\\rtf1\\uc2\\u20013\\'d6\\'d0\\u25991\\'ce\\'c4!}", "中文!"},
        {"literal fallback", "{\\rtf1\\uc3\\u20013 abcd}", "中d"},
        {"a group ends the fallback", "{\\rtf1\\u20013{\\b x}}", "中x"},
        {"the skip count is the group's", "{\\rtf1{\\uc2 \\u20013??}\\u25991?}", "中文"},
        {"surrogate pairs and negative values", "{\\rtf1\\u-10179?\\u-8704?\\u-3?}", "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
        {"escaped characters and symbols",
         "{\\rtf1 \\{a\\}\\\\b\\tab c\\line d\\~e\\-f\\_g\\emdash\\ldblquote q\\rdblquote}",
         "{a}\\b\tc\nd\xC2\xA0" "ef\xE2\x80\x91g\xE2\x80\x94\xE2\x80\x9Cq\xE2\x80\x9D"},
        {"line ends in the source are not text", "{\\rtf1 a\r\nb\nc\\\nd}", "abc\nd"},
        {"skipped destinations",
         "{\\rtf1{\\colortbl;\\red1\\green2\\blue3;}{\\header head}{\\footer foot}{\\*\\unknown x}{\\info{\\author A}}"
         "body{\\footnote note}}",
         "body"},
        {"a field shows its result", "{\\rtf1 see {\\field{\\*\\fldinst {HYPERLINK \"x\"}}{\\fldrslt {link}}}.}",
         "see link."},
        {"binary data may hold braces", "{\\rtf1 a{\\*\\blipuid 1}{\\pict\\bin5 }{}\\{}b}", "ab"},
        {"the last paragraph mark gives no line end", "{\\rtf1 a\\par\\par}", "a\n"},
        {"a document that never closes", "{\\rtf1 abc\\par def", "abc\ndef"},
        {"what follows the document is not read", "{\\rtf1 a}b", "a"},
    };
    for (const auto& c : cases) {
        QString error;
        // The error argument can be left out, as the deep-nesting read does; here it is passed so
        // that a refused case can say why.
        const auto text = ReadRtfText(QByteArray(c.rtf), &error);
        ASSERT_TRUE(text.has_value()) << c.name << ": " << error.toStdString();
        EXPECT_EQ(*text, QString::fromUtf8(c.text)) << c.name;
    }
}

TEST(RtfReader, RefusesWhatIsNotAnRtfDocument)
{
    // Each refusal must come with an error message: an empty input, plain text, a cut-off header
    // and bytes that do not start with a brace.
    for (const char* bytes : {"", "hello", "{\\rt", "\xFF\xFE{\0\\\0"}) {
        QString error;
        EXPECT_FALSE(ReadRtfText(QByteArray(bytes), &error).has_value()) << bytes;
        EXPECT_FALSE(error.isEmpty());
    }
    // Spaces and line ends before the opening brace still count as RTF.
    EXPECT_TRUE(LooksLikeRtf(" \r\n{\\rtf1}"));
    // Groups nested deeper than any document stays readable and bounded.
    const QByteArray deep = "{\\rtf1 a" + QByteArray(100000, '{') + "b" + QByteArray(100000, '}') + "c}";
    // 100000 levels of braces around b must leave abc. value_or turns a refused read into a failed
    // comparison instead of dereferencing an empty optional.
    EXPECT_EQ(ReadRtfText(deep).value_or(QString()), QStringLiteral("abc"));
}

// Empty text, Chinese lines, leading spaces and tabs, an empty line, characters RTF must escape, a
// trailing line end, and characters beyond the Basic Multilingual Plane must all come back
// unchanged.
const char* const kRoundTrip[] = {
    "",
    "a",
    "中文\n第二行",
    "  lead\ttab\n\nafter an empty line",
    "{braces} \\back\\slash\\par",
    "trailing line end\n",
    "\xC3\x84\xC3\x96\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80",   // Latin letters, euro, an emoji
};

TEST(RtfWriter, ReadsBackTheSameTextInSevenBitBytes)
{
    for (const char* t : kRoundTrip) {
        const QString text = QString::fromUtf8(t);
        const QByteArray rtf = WriteRtfText(text);
        // Every document starts with the code-page-936 header and uses only bytes below 0x80, so
        // each non-ASCII character has to be written as an escape.
        EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg936")) << t;
        EXPECT_TRUE(std::all_of(rtf.begin(), rtf.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            << t;
        // "(none)" equals none of the texts, so a refused read fails the comparison.
        EXPECT_EQ(ReadRtfText(rtf).value_or(QStringLiteral("(none)")), text) << t;
    }
}

TEST(RtfWriter, AnIndependentReaderSeesTheSameText)
{
    const QString pandoc = QStandardPaths::findExecutable(QStringLiteral("pandoc"));
    // Where pandoc is not on the path, the test is skipped rather than failed.
    if (pandoc.isEmpty())
        GTEST_SKIP() << "pandoc is not installed (scripts/install-deps installs it)";
    // pandoc's plain text puts an empty line between paragraphs and drops empty ones.
    const QStringList lines{QStringLiteral("温度记录 Line 1"), QStringLiteral("{braces} and \\backslash"),
                            QStringLiteral("第三行: 100%")};
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("memo.rtf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(WriteRtfText(lines.join(QLatin1Char('\n'))));
    file.close();
    QProcess process;
    // --wrap=none keeps pandoc from breaking long lines, so each paragraph comes out as one line.
    process.start(pandoc, {QStringLiteral("-f"), QStringLiteral("rtf"), QStringLiteral("-t"), QStringLiteral("plain"),
                           QStringLiteral("--wrap=none"), file.fileName()});
    // pandoc gets up to 60 seconds to finish before the test fails.
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // trimmed drops any whitespace around pandoc's output, such as a final line end, before
    // comparing.
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), lines.join(QStringLiteral("\n\n")));
}

} // namespace
