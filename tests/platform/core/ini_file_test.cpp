/*
 * Tests the INI reader and writer. Section and key names match regardless of case, and integer and
 * boolean reads fall back to the given default on bad or missing text. Writes edit the text in
 * place, keeping order, comments and the stored spelling. Files load from GBK or UTF-8 and save
 * back in the encoding they were read in.
 */
#include "platform/core/gbk_text.h"
#include "platform/core/ini_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tarvo::platform {
namespace {

TEST(IniFile, ReadsCaseInsensitiveWithTypedFallbacks)
{
    IniFile ini;
    // Values cover both hex forms ("$1F" is 31, "0x10" is 16), a trailing non-digit that makes
    // "12a" fall back, and surrounding spaces that are trimmed while inner ones stay.
    ini.parse("; comment\n[Configure]\nComPort1 = 3\nHex=$1F\nHex2=0x10\nBad=12a\nNeg=-5\n"
              "On=1\nOff=0\nT=True\nF=false\nJunk=yes\nText = 日 期 \n[configure]\nBeautify=0\n");
    EXPECT_TRUE(ini.sectionExists("CONFIGURE"));
    EXPECT_EQ(ini.readInteger("configure", "comport1", 0), 3);
    EXPECT_EQ(ini.readInteger("Configure", "Hex", 0), 31);
    EXPECT_EQ(ini.readInteger("Configure", "Hex2", 0), 16);
    EXPECT_EQ(ini.readInteger("Configure", "Bad", 7), 7);
    EXPECT_EQ(ini.readInteger("Configure", "Neg", 0), -5);
    EXPECT_EQ(ini.readInteger("Configure", "Missing", 42), 42);
    EXPECT_TRUE(ini.readBool("Configure", "On", false));
    EXPECT_FALSE(ini.readBool("Configure", "Off", true));
    EXPECT_TRUE(ini.readBool("Configure", "T", false));
    EXPECT_FALSE(ini.readBool("Configure", "F", true));
    // "yes" with a true fallback reads true, so this check does not tell a parsed value from the
    // fallback.
    EXPECT_TRUE(ini.readBool("Configure", "Junk", true));
    EXPECT_EQ(ini.readString("Configure", "Text", "x"), QString::fromUtf8("日 期"));
    // A section repeated in another spelling is the same section.
    EXPECT_FALSE(ini.readBool("Configure", "Beautify", true));
    EXPECT_FALSE(ini.sectionExists("AppInfo"));
}

TEST(IniFile, WritingKeepsOrderCommentsAndSpelling)
{
    IniFile ini;
    // The input uses CRLF line ends, but the text written back uses LF only.
    ini.parse("[AppInfo]\r\nEmail=a@b\r\n\r\n[Configure]\r\n; keep me\r\nZeta=1\r\nalpha=2\r\n\r\n[LanguageFont]\r\nMatching_0=x\r\n");
    ini.writeInteger("configure", "ALPHA", 5);
    ini.writeBool("Configure", "FullShow", true);
    ini.writeBool("Configure", "Beautify", false);
    ini.writeString("AnnalCap_CH", "Column_1", QString::fromUtf8("日 期"));
    ini.writeString("Configure", "LinkHost", "a\nb");
    // New keys go after the section's last key, before its blank line. "ALPHA" updates "alpha"
    // under its old spelling, a newline in a value becomes a space, and an unknown section is
    // appended at the end.
    EXPECT_EQ(ini.toText(), QString::fromUtf8("[AppInfo]\nEmail=a@b\n\n[Configure]\n; keep me\nZeta=1\nalpha=5\n"
                                              "FullShow=1\nBeautify=0\nLinkHost=a b\n\n[LanguageFont]\nMatching_0=x\n"
                                              "[AnnalCap_CH]\nColumn_1=日 期\n"));
    // Keys come back in file order, with the spelling each was first written in.
    EXPECT_EQ(ini.keys("CONFIGURE"), (QStringList{"Zeta", "alpha", "FullShow", "Beautify", "LinkHost"}));
    ini.deleteKey("Configure", "zeta");
    EXPECT_FALSE(ini.valueExists("Configure", "Zeta"));
}

TEST(IniFile, ReadsGbkAndUtf8FilesAndKeepsTheirEncoding)
{
    QTemporaryDir tmp;
    const QString gbkPath = tmp.path() + "/gbk.ini";
    {
        QFile f(gbkPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ToGbk(QString::fromUtf8("[AnnalCap_CH]\nColumn_1=时 间\n")));
    }
    IniFile gbk;
    ASSERT_TRUE(gbk.load(gbkPath));
    EXPECT_EQ(gbk.encoding(), IniFile::Encoding::Gbk);
    EXPECT_EQ(gbk.readString("annalcap_ch", "Column_1", ""), QString::fromUtf8("时 间"));
    // After a GBK load, save writes GBK again, so the bytes are decoded with FromGbk to compare.
    gbk.writeString("AnnalCap_CH", "Column_2", QString::fromUtf8("资料1"));
    ASSERT_TRUE(gbk.save(gbkPath));
    QFile f(gbkPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(FromGbk(f.readAll()), QString::fromUtf8("[AnnalCap_CH]\nColumn_1=时 间\nColumn_2=资料1\n"));

    const QString utfPath = tmp.path() + "/utf.ini";
    {
        QFile u(utfPath);
        ASSERT_TRUE(u.open(QIODevice::WriteOnly));
        // A UTF-8 byte order mark, with no newline at the end of the file.
        u.write("\xEF\xBB\xBF[A]\nk=");
        u.write(QString::fromUtf8("齿形码").toUtf8());
    }
    IniFile utf;
    ASSERT_TRUE(utf.load(utfPath));
    EXPECT_EQ(utf.encoding(), IniFile::Encoding::Utf8);
    EXPECT_EQ(utf.readString("a", "K", ""), QString::fromUtf8("齿形码"));

    IniFile missing;
    // A missing file fails to load, and saving into a directory that does not exist fails too.
    EXPECT_FALSE(missing.load(tmp.path() + "/none.ini"));
    EXPECT_FALSE(missing.save(tmp.path() + "/no/such/dir/x.ini"));
}

} // namespace
} // namespace tarvo::platform
