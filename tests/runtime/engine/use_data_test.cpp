/*
 * Tests UseDataDb over a file in a temporary directory: a newly created file has password
 * management 0, no server rows and no read access for group or others; an existing file readable
 * by group and others loses that access when opened; and server rows are appended only for names
 * not yet stored.
 */
#include "runtime/engine/use_data.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(UseDataDb, FreshFileShipsWithPasswordManagementOffAndPrivateMode)
{
    QTemporaryDir dir;
    // The RunDat folder does not exist yet; ensureCreated makes it along with the file.
    tarvo::UseDataDb db(dir.path() + "/RunDat/UseData.mdb");
    ASSERT_TRUE(db.ensureCreated());
    EXPECT_EQ(db.passwordManagement(), 0);
    EXPECT_TRUE(db.serverNames().isEmpty());
    EXPECT_EQ(QFile::permissions(db.path()) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
}

TEST(UseDataDb, AnExistingFileReadableByOthersIsMadePrivateWhenOpened)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/UseData.mdb";
    {
        tarvo::UseDataDb db(path);
        ASSERT_TRUE(db.ensureCreated());
    }
    // Copied in by hand, or left by an older version.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    tarvo::UseDataDb db(path);
    EXPECT_EQ(db.passwordManagement(), 0);
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
}

TEST(UseDataDb, ServerRowsLookUpByNameAndAppendOnlyUnknownHosts)
{
    QTemporaryDir dir;
    tarvo::UseDataDb db(dir.path() + "/UseData.mdb");
    // true when a row is appended, false for a name already stored.
    EXPECT_TRUE(db.addServerIfUnknown("192.168.0.7"));
    EXPECT_FALSE(db.addServerIfUnknown("192.168.0.7"));
    // A name with quote characters is a value, never SQL.
    EXPECT_TRUE(db.addServerIfUnknown("x' OR '1'='1"));
    EXPECT_EQ(db.serverNames(), QStringList({"192.168.0.7", "x' OR '1'='1"}));
    // A row added this way returns its own name as the IP.
    EXPECT_EQ(db.serverIpForName("192.168.0.7"), QString("192.168.0.7"));
    EXPECT_FALSE(db.serverIpForName("nobody").has_value());
}
