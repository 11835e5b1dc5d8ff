// The real TARVO against another program's locks and against things that take nothing: the lock on its data
// folder held while its record buffer records, the run memo's and the user database's write lock held while the
// operator saves, a label printer that answers no connect, and a server that pushes files of other bytes under a
// record buffer's name again and again. The window's event loop keeps turning (the probe's 20 ms timer fires),
// what was kept out is written once the lock is free, SIGTERM ends TARVO within 2 s, and the run directory stays
// within what it may hold from the server while the buffer goes on recording.
#include "protocol/record_buffer_files.h"
#include "protocol/word_frame.h"
#include "tests/fixtures/end_to_end_rig.h"
#include "tests/fixtures/held_locks.h"
#include "tests/fixtures/scripted_link_server.h"
#include "tools/kit/demo_project.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <iostream>

namespace tarvo {
namespace {

using fixtures::EndToEndRig;
using fixtures::WaitFor;

// A runtime that waits on its main thread for a printer took 4.7 s to end; one that does not, well under one.
constexpr int kEndLimitMs = 2000;

long long Ticks(EndToEndRig& rig)
{
    const QStringList w = rig.ask(QStringLiteral("ticks")).split(' ');
    return w.size() == 2 && w[0] == QLatin1String("ticks") ? w[1].toLongLong() : -1;
}

// The probe's timer fires again and again over a few tenths of a second.
void ExpectTheLoopTurns(EndToEndRig& rig)
{
    const long long before = Ticks(rig);
    ASSERT_GE(before, 0) << "the probe did not answer";
    QThread::msleep(400);
    const long long after = Ticks(rig);
    EXPECT_GE(after, before + 5) << "the main thread's timers stood still";
}

void Ask(EndToEndRig& rig, const QString& request)
{
    ASSERT_EQ(rig.ask(request).toStdString(), "ok") << request.toStdString();
}

bool Shown(EndToEndRig& rig, const QString& window)
{
    return WaitFor([&] { return rig.ask(QStringLiteral("windows")).split(' ').contains(window); }, 10000);
}

// The demo project with buffer 1 recording every second.
QByteArray Archive(const QString& folder)
{
    fixtures::ProjectBuilder project = fixtures::demo::DemoProject();
    fixtures::RecordBufferDefinition everySecond;
    everySecond.enabled = 1;
    everySecond.startWord = fixtures::demo::kTemperatureWord;
    everySecond.recordWords = 1000;
    everySecond.period = 1;
    project.recordBuffer(0, everySecond);
    const QString path = folder + QStringLiteral("/Scenbox.qz6");
    QString error;
    if (!project.writeArchive(path, &error))
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The records of a buffer file, read as another program reads it.
std::vector<records::BufferRecord> Records(const QString& path)
{
    std::vector<records::BufferRecord> out;
    const records::RecordFile file(QFile::encodeName(path).toStdString(), records::FileKind::Buffer);
    const auto range = file.ReadRange(0, 100000);
    if (range)
        for (const records::Bytes& r : range->records)
            out.push_back(records::DecodeBufferRecord(r));
    return out;
}

qint64 Seconds(const records::RecordTime& t)
{
    return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second)).toSecsSinceEpoch();
}

// The rows of a column of a table in a database file of the runtime's, read while nobody holds its lock.
QStringList Column(const QString& file, const QString& sql)
{
    QStringList values;
    const QString name = QStringLiteral("reader-%1").arg(reinterpret_cast<quintptr>(&values));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql))
                while (q.next())
                    values << q.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return values;
}

int Occurrences(const QByteArray& log, const QByteArray& text)
{
    int n = 0;
    for (qsizetype at = log.indexOf(text); at >= 0; at = log.indexOf(text, at + 1))
        ++n;
    return n;
}

TEST(TarvoLockWaits, RecordsTheDataFolderLockKeepsOutAreWrittenInOrderOnceItIsFree)
{
    EndToEndRig rig;
    QString error;
    QTemporaryDir scratch;
    const QByteArray archive = Archive(scratch.path());
    ASSERT_FALSE(archive.isEmpty());
    ASSERT_TRUE(rig.writeProject(&error, archive)) << error.toStdString();
    ASSERT_TRUE(rig.startFileServer(&error)) << error.toStdString();
    ASSERT_TRUE(rig.startTarvo(&error)) << error.toStdString();
    ASSERT_TRUE(rig.waitForAnswer("page", "page 1", 30000)) << rig.tarvoLog().toStdString();
    // In run mode 2 the record files live in the run directory.
    const QString run = rig.location("system/OPNVXr/Run1");
    const QString buffer = run + QStringLiteral("/Buffer1.db");
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(buffer).size() >= 3 * 32; }, 15000)) << rig.tarvoLog().toStdString();

    qint64 held = 0;
    {
        fixtures::FolderLockHolder other(run);
        ASSERT_TRUE(other.Held());
        held = QFileInfo(buffer).size();
        for (int round = 0; round < 4; ++round) {
            ExpectTheLoopTurns(rig);
            QThread::msleep(800);
        }
        EXPECT_EQ(QFileInfo(buffer).size(), held) << "a record was written past the lock";
    }
    const qsizetype heldRecords = held / 32 - 1;
    ASSERT_TRUE(WaitFor([&] { return qsizetype(Records(buffer).size()) >= heldRecords + 6; }, 15000));
    // Every second of the hold has its record, in order: none was lost, none came out of turn.
    const std::vector<records::BufferRecord> written = Records(buffer);
    for (std::size_t i = 1; i < written.size(); ++i) {
        const qint64 step = Seconds(written[i].time) - Seconds(written[i - 1].time);
        EXPECT_GE(step, 0) << "record " << i;
        EXPECT_LE(step, 3) << "record " << i << ": records lost while the lock was held";
    }
    const QByteArray log = rig.tarvoLog();
    EXPECT_EQ(Occurrences(log, "another program holds the lock on the data folder"), 1) << log.toStdString();
    EXPECT_TRUE(rig.stopTarvo(5000)) << rig.tarvoLog().toStdString();
}

TEST(TarvoLockWaits, AMemoAndAUserSavedWhileTheirDatabaseIsLockedAreWrittenOnceItIsFree)
{
    // A station that answers no connect: the runtime stays connecting and needs no project for these windows.
    fixtures::UnansweringListener station;
    ASSERT_TRUE(station.Ready());
    EndToEndRig rig;
    QString error;
    ASSERT_TRUE(rig.useFileServerPort(static_cast<quint16>(station.Port()), &error)) << error.toStdString();
    ASSERT_TRUE(rig.startTarvo(&error)) << error.toStdString();
    ASSERT_TRUE(rig.waitForAnswer(QStringLiteral("link"), QStringLiteral("link connecting"), 10000));
    const QString memo = rig.location("program/RunDat/RunMemo.mdb");
    const QString users = rig.location("program/RunDat/UseData.mdb");
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(memo) && QFileInfo::exists(users); }, 10000));

    Ask(rig, QStringLiteral("key F4"));
    ASSERT_TRUE(Shown(rig, QStringLiteral("BWLFrm"))) << rig.ask(QStringLiteral("windows")).toStdString();
    Ask(rig, QStringLiteral("type BWLFrm DBEdit3 Wang"));
    Ask(rig, QStringLiteral("type BWLFrm DBMemo1 valve-7-replaced"));
    {
        fixtures::DatabaseLockHolder other(memo);
        ASSERT_TRUE(other.Held());
        // "添加" stores the entry typed and starts the next one.
        Ask(rig, QStringLiteral("click BWLFrm 添加"));
        ExpectTheLoopTurns(rig);
        ExpectTheLoopTurns(rig);
    }
    EXPECT_TRUE(WaitFor(
        [&] {
            return Column(memo, QStringLiteral("SELECT 内容 FROM BWL WHERE 记录员 = 'Wang'")) ==
                   QStringList{QStringLiteral("valve-7-replaced")};
        },
        10000))
        << Column(memo, QStringLiteral("SELECT 记录员 FROM BWL")).join(',').toStdString();
    Ask(rig, QStringLiteral("click BWLFrm 关闭"));
    ASSERT_TRUE(WaitFor([&] { return !rig.ask(QStringLiteral("windows")).contains(QLatin1String("BWLFrm")); }, 10000));

    Ask(rig, QStringLiteral("command UserManage"));
    ASSERT_TRUE(Shown(rig, QStringLiteral("UserTabFrm"))) << rig.ask(QStringLiteral("windows")).toStdString();
    Ask(rig, QStringLiteral("type UserTabFrm Edit_N_username neu"));
    Ask(rig, QStringLiteral("type UserTabFrm Edit_N_userpassword p1"));
    Ask(rig, QStringLiteral("type UserTabFrm Edit_N_userpassword_A p1"));
    {
        fixtures::DatabaseLockHolder other(users);
        ASSERT_TRUE(other.Held());
        Ask(rig, QStringLiteral("click UserTabFrm 提交"));
        ExpectTheLoopTurns(rig);
        ExpectTheLoopTurns(rig);
    }
    EXPECT_TRUE(WaitFor(
        [&] {
            return Column(users, QStringLiteral("SELECT \"用户名\" FROM UserT")) == QStringList{QStringLiteral("neu")};
        },
        10000))
        << rig.tarvoLog().toStdString();
    EXPECT_TRUE(rig.stopTarvo(5000)) << rig.tarvoLog().toStdString();
}

TEST(TarvoLockWaits, APrinterThatAnswersNoConnectDoesNotHoldUpTheEnd)
{
    fixtures::UnansweringListener station;
    ASSERT_TRUE(station.Ready());
    EndToEndRig rig;
    QString error;
    ASSERT_TRUE(rig.useFileServerPort(static_cast<quint16>(station.Port()), &error)) << error.toStdString();
    ASSERT_TRUE(QDir().mkpath(rig.location("program")));
    QFile settings(rig.location("program/TSCCtrl.TSC"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(QStringLiteral("[Configure]\nBAR_E0=tcp://127.0.0.1:%1\nBAR_E5=12345678\n")
                       .arg(station.Port())
                       .toUtf8());
    settings.close();
    ASSERT_TRUE(rig.startTarvo(&error)) << error.toStdString();
    ASSERT_TRUE(rig.waitForAnswer(QStringLiteral("link"), QStringLiteral("link connecting"), 10000));
    Ask(rig, QStringLiteral("command TscItem"));
    ASSERT_TRUE(Shown(rig, QStringLiteral("TSCCtrlFrm"))) << rig.ask(QStringLiteral("windows")).toStdString();
    Ask(rig, QStringLiteral("click TSCCtrlFrm 手动打印"));
    // The job waits for the printer's answer to its connect.
    ExpectTheLoopTurns(rig);

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(rig.stopTarvo(kEndLimitMs)) << "still running " << clock.elapsed() << " ms after SIGTERM\n"
                                            << rig.tarvoLog().toStdString();
    std::cout << "printer that answers no connect: ended " << clock.elapsed() << " ms after SIGTERM\n";
}

// One file pushed over the link, answering the runtime's chunk requests and passing over whatever else it sends.
bool Push(fixtures::ScriptedLinkServer& server, const std::string& name, const wire::Bytes& contents)
{
    if (!server.Write(wire::BuildFileHeader(static_cast<std::int64_t>(contents.size()), name)))
        return false;
    std::size_t sent = 0;
    while (sent < contents.size()) {
        const auto message = server.Read(10000);
        if (!message)
            return false;
        const auto* request = std::get_if<wire::ChunkRequest>(&*message);
        if (!request)
            continue;
        const std::size_t n = std::min<std::size_t>(request->length, contents.size() - sent);
        if (!server.Write(wire::Bytes(contents.begin() + static_cast<std::ptrdiff_t>(sent),
                                      contents.begin() + static_cast<std::ptrdiff_t>(sent + n))))
            return false;
        sent += n;
    }
    return true;
}

qint64 FolderBytes(const QString& folder, int* setAside = nullptr)
{
    qint64 bytes = 0;
    if (setAside)
        *setAside = 0;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
         it.hasNext();) {
        it.next();
        bytes += it.fileInfo().size();
        if (setAside && it.fileName().contains(QLatin1String(".bad")))
            ++*setAside;
    }
    return bytes;
}

TEST(TarvoLockWaits, RepeatedPushesOfAFileOfOtherBytesUnderABuffersNameKeepTheRunDirectoryWithinItsBound)
{
    fixtures::ScriptedLinkServer server;
    ASSERT_TRUE(server.Listening());
    EndToEndRig rig;
    QString error;
    QTemporaryDir scratch;
    const QByteArray archive = Archive(scratch.path());
    ASSERT_FALSE(archive.isEmpty());
    ASSERT_TRUE(rig.useFileServerPort(static_cast<quint16>(server.Port()), &error)) << error.toStdString();
    // What the run directory may hold from the server: the project and three of the pushed files.
    constexpr qint64 kPushed = 256 * 1024;
    const qint64 bound = archive.size() + 3 * kPushed;
    {
        QFile key(rig.location("registry/HKLM/Software/OPNVXr.ini"));
        ASSERT_TRUE(key.open(QIODevice::Append));
        key.write(QStringLiteral("MaxReceivedBytes=%1\n").arg(bound).toUtf8());
    }
    ASSERT_TRUE(rig.startTarvo(&error)) << error.toStdString();
    ASSERT_TRUE(server.Accept(15000)) << rig.tarvoLog().toStdString();
    ASSERT_TRUE(server.Read());   // the transfer request
    ASSERT_TRUE(Push(server, "Scenbox.qz6", wire::Bytes(archive.begin(), archive.end())));
    ASSERT_TRUE(server.Write(wire::BuildTransferEnd()));
    ASSERT_TRUE(rig.waitForAnswer("page", "page 1", 30000)) << rig.tarvoLog().toStdString();
    const QString run = rig.location("system/OPNVXr/Run1");
    const QString buffer = run + QStringLiteral("/Buffer1.db");
    ASSERT_TRUE(WaitFor([&] { return Records(buffer).size() >= 1; }, 15000)) << rig.tarvoLog().toStdString();
    const qint64 loaded = FolderBytes(run);

    const wire::Bytes junk(kPushed, 0);
    for (int push = 0; push < 9; ++push) {
        SCOPED_TRACE(push);
        ASSERT_TRUE(Push(server, "Buffer1.db", junk)) << rig.tarvoLog().toStdString();
        QThread::msleep(1200);
        int setAside = 0;
        const qint64 grown = FolderBytes(run, &setAside) - loaded;
        EXPECT_LE(grown, bound - archive.size() + 64 * 1024) << "the run directory grew past its bound";
        EXPECT_LE(setAside, 1);
    }
    // The buffer still records: its file is a record file again, and gains records.
    std::size_t now = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            now = Records(buffer).size();
            return now >= 1;
        },
        10000));
    EXPECT_TRUE(WaitFor([&] { return Records(buffer).size() >= now + 2; }, 10000)) << rig.tarvoLog().toStdString();
    EXPECT_EQ(Occurrences(rig.tarvoLog(), "moved aside to Buffer1.db.bad"), 1) << rig.tarvoLog().toStdString();
    EXPECT_TRUE(rig.stopTarvo(5000)) << rig.tarvoLog().toStdString();
}

} // namespace
} // namespace tarvo
