// Reading files that must be plain files: a plain file is read (whole or its first bytes), a missing one is told
// apart, and a FIFO, a folder or a device under the name is refused with the reason and never waited on, nor is a
// picture read from one.
#include "platform/media/picture_file.h"
#include "platform/core/plain_file.h"
#include "tests/fixtures/fifo_watch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tarvo;

namespace {

TEST(PlainFile, ReadsPlainFilesAndRefusesTheRestWithoutWaiting)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plain = dir.filePath("TARVO.ini");
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Run]\nA=1\n");
    }
    const QString fifo = dir.filePath("Extend.bin");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = dir.filePath("RECIPE.bin");
    ASSERT_TRUE(QFile::link("/dev/zero", device));
    QDir(dir.path()).mkdir("GUI.bin");

    struct Case {
        QString path;
        qint64 maxBytes;
        bool read;
        QByteArray bytes;
        bool missing;
        const char* says;
    };
    const Case cases[] = {
        {plain, -1, true, "[Run]\nA=1\n", false, ""},
        {plain, 5, true, "[Run]", false, ""},
        {dir.filePath("missing.ini"), -1, false, "", true, "No such file"},
        {fifo, -1, false, "", false, "not a plain file but a FIFO"},
        {device, 16, false, "", false, "not a plain file but a character device"},
        {dir.filePath("GUI.bin"), -1, false, "", false, "not a plain file but a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QByteArray bytes;
        QString why;
        bool missing = !c.missing;
        bool read = false;
        ASSERT_TRUE(fixtures::EndsWithoutWaitingOn(QFile::encodeName(fifo).toStdString(), [&] {
            read = platform::ReadPlainFile(c.path, bytes, &why, &missing, c.maxBytes);
        }));
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(missing, c.missing);
        EXPECT_TRUE(why.contains(QLatin1String(c.says))) << why.toStdString();

        why.clear();
        ASSERT_TRUE(fixtures::EndsWithoutWaitingOn(QFile::encodeName(fifo).toStdString(), [&] {
            EXPECT_TRUE(platform::ReadPictureFile(c.path, &why).isNull());
        }));
        EXPECT_FALSE(why.isEmpty());
    }
}

} // namespace
