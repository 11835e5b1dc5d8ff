/*
 * Checks that registry keys are stored as INI files under a root directory taken from
 * TARVO_REGISTRY_DIR, with one folder per hive such as HKLM or HKCU, and that typed values read
 * back as written. Each test gets its own empty temporary root from the fixture. A value that is
 * absent or cannot be parsed reads as an empty optional, and the server port helpers fall back to
 * their defaults in those cases.
 */
#include "platform/core/registry.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using tarvo::platform::Hive;
using tarvo::platform::RegistryKey;

class RegistryTest : public ::testing::Test {
protected:
    // The variable must be set before any key is built, because filePath is expected to sit under
    // this directory.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qputenv("TARVO_REGISTRY_DIR", dir.path().toUtf8());
    }
    QTemporaryDir dir;
};

TEST_F(RegistryTest, KeyIsAFileUnderTheRootAndExistsOnceCreated)
{
    const auto key = tarvo::platform::OpnvxrKey();
    EXPECT_EQ(key.filePath(), dir.path() + "/HKLM/Software/OPNVXr.ini");
    // Before create() nothing is on disk, so the key does not exist and every read comes back
    // empty.
    EXPECT_FALSE(key.exists());
    EXPECT_FALSE(key.readInt("Flag").has_value());
    ASSERT_TRUE(key.create());
    EXPECT_TRUE(key.exists());
    EXPECT_FALSE(key.hasValue("Flag"));
}

TEST_F(RegistryTest, ValuesRoundTripInTheirWrittenForm)
{
    const auto key = tarvo::platform::OpnvxrKey();
    ASSERT_TRUE(key.writeInt("Flag", 2));
    ASSERT_TRUE(key.writeBool("Chinese", true));
    // A comma inside a string value must come back as one string, not be split.
    ASSERT_TRUE(key.writeString("ApplicationPath", "/opt/tarvo/, with comma/"));
    EXPECT_EQ(key.readInt("Flag"), 2);
    EXPECT_EQ(key.readBool("Chinese"), true);
    EXPECT_EQ(key.readString("ApplicationPath"), QString("/opt/tarvo/, with comma/"));

    QFile f(key.filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // The file keeps plain text forms: the values sit in the [General] section as "2" and "true".
    EXPECT_TRUE(text.contains("[General]"));
    EXPECT_TRUE(text.contains("Flag=2"));
    EXPECT_TRUE(text.contains("Chinese=true"));
}

TEST_F(RegistryTest, MalformedValuesReadAsMissing)
{
    const auto key = tarvo::platform::OpnvxrKey();
    // Writing strings puts text that cannot be parsed where an int or a bool is expected.
    ASSERT_TRUE(key.writeString("Flag", "one"));
    ASSERT_TRUE(key.writeString("Chinese", "maybe"));
    EXPECT_FALSE(key.readInt("Flag").has_value());
    EXPECT_FALSE(key.readBool("Chinese").has_value());
}

TEST_F(RegistryTest, KeyPathCannotLeaveTheRoot)
{
    // Parts that are ".." are dropped and backslashes become slashes, so the key stays under the
    // HKCU folder.
    RegistryKey key(Hive::CurrentUser, "\\..\\..\\etc\\passwd");
    EXPECT_EQ(key.filePath(), dir.path() + "/HKCU/etc/passwd.ini");
    const auto autorun = tarvo::platform::AutorunKey();
    EXPECT_EQ(autorun.filePath(), dir.path() + "/HKCU/software/microsoft/windows/CurrentVersion/run.ini");
    ASSERT_TRUE(autorun.writeString("TARVO", "/usr/bin/TARVO"));
    ASSERT_TRUE(autorun.deleteValue("TARVO"));
    EXPECT_FALSE(autorun.hasValue("TARVO"));
}

TEST_F(RegistryTest, ServerPortsComeFromTheKeyWithTheirDefaultsForMissingOrBadValues)
{
    using tarvo::platform::FileServerPort;
    using tarvo::platform::LinkServerPort;
    EXPECT_EQ(LinkServerPort(), 36502); // no key at all
    EXPECT_EQ(FileServerPort(), 6666);
    const auto key = tarvo::platform::OpnvxrKey();
    struct Case {
        const char* written;
        quint16 link;
        quint16 file;
    };
    // Both ports get the same text in each case. 1 and 65535 are kept as the edges of the valid
    // range. 0, 65536, -5, "port" and "" all fall back to 36502 for the link port and 6666 for the
    // file port.
    for (const Case& c : {Case{"40001", 40001, 40001}, Case{"1", 1, 1}, Case{"65535", 65535, 65535},
                          Case{"0", 36502, 6666}, Case{"65536", 36502, 6666}, Case{"-5", 36502, 6666},
                          Case{"port", 36502, 6666}, Case{"", 36502, 6666}}) {
        ASSERT_TRUE(key.writeString("LinkServerPort", c.written));
        ASSERT_TRUE(key.writeString("FileServerPort", c.written));
        EXPECT_EQ(LinkServerPort(), c.link) << c.written;
        EXPECT_EQ(FileServerPort(), c.file) << c.written;
    }
}
