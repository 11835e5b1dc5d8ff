// The real Relmont program serving two real runtimes in run mode 2 at once: both receive the project archive and
// the record files byte for byte, load the project and acknowledge it. Every location lies in a temporary folder
// and Relmont listens on a free port named by the registry value FileServerPort.
#include "protocol/record_buffer_files.h"
#include "tools/kit/free_port.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <csignal>

namespace {

using namespace tarvo;

QString Program(const QString& name)
{
    QString bin = qEnvironmentVariable("TARVO_BIN_DIR");
    if (bin.isEmpty())
        bin = QCoreApplication::applicationDirPath() + "/../bin";
    return QDir(bin).absoluteFilePath(name);
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A record buffer file of n records.
QByteArray BufferFile(int n, int seed)
{
    records::Bytes bytes = records::FileHeader(records::FileKind::Buffer);
    for (int i = 0; i < n; ++i) {
        records::BufferRecord r;
        r.sequence = i;
        r.time = {2024, 1, 5, 8, std::uint8_t(i % 60), 0};
        r.words[0] = std::uint16_t(i * seed);
        const records::Bytes record = records::EncodeBufferRecord(r);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

class RelmontTarvo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const char* sub : {"registry", "system", "program", "drive_c", "documents", "config"})
            QDir(dir.path()).mkpath(sub);
        env = QProcessEnvironment::systemEnvironment();
        env.insert("TARVO_REGISTRY_DIR", Path("registry"));
        env.insert("TARVO_SYSTEM_DIR", Path("system"));
        env.insert("TARVO_PROGRAM_DIR", Path("program"));
        env.insert("TARVO_DRIVE_C", Path("drive_c"));
        env.insert("TARVO_DOCUMENTS", Path("documents"));
        env.insert("XDG_CONFIG_HOME", Path("config"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        port = fixtures::FreeTcpPort();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(WriteAll(Path("registry") + "/HKLM/Software/OPNVXr.ini",
                             QStringLiteral("[General]\nFlag=2\nFileServerPort=%1\n").arg(port).toUtf8()));
    }
    void TearDown() override
    {
        for (QProcess* p : {&tarvo[0], &tarvo[1], &relmont})
            if (p->state() != QProcess::NotRunning) {
                ::kill(pid_t(p->processId()), SIGTERM);
                if (!p->waitForFinished(10000)) {
                    p->kill();
                    p->waitForFinished(3000);
                }
            }
    }
    QString Path(const QString& sub) const { return dir.path() + '/' + sub; }
    QString RelmontLog() const { return QString::fromUtf8(ReadAll(Path("relmont.log"))); }

    QTemporaryDir dir;
    QProcessEnvironment env;
    quint16 port = 0;
    QProcess relmont;
    QProcess tarvo[2];
};

TEST_F(RelmontTarvo, TwoRuntimesReceiveTheProjectAndTheRecordFilesAndLoadIt)
{
    QProcess maker;
    maker.setProcessEnvironment(env);
    maker.start(Program("make_demo_project"), {Path("drive_c") + "/Scenbox.qz6"});
    ASSERT_TRUE(maker.waitForFinished(30000) && maker.exitCode() == 0) << maker.readAllStandardError().toStdString();
    const QByteArray archive = ReadAll(Path("drive_c") + "/Scenbox.qz6");
    ASSERT_FALSE(archive.isEmpty());
    const QString data = Path("program") + "/RunDat/";
    // Buffer 1 of the demo keeps 1,000 records, so one of 900 only grows at its end while the test looks. The
    // alarm history is large enough that the two transfers overlap; in run mode 2 no alarm comes to change it.
    const QByteArray buffer1 = BufferFile(900, 3);
    const QByteArray buffer2 = BufferFile(5, 7);
    records::Bytes alarmBytes = records::FileHeader(records::FileKind::Alarm);
    for (int i = 0; i < 15000; ++i) {
        const records::Bytes record = records::EncodeAlarmRecord({i, {2024, 1, 5, 8, 0, 0}, 3, u"Overheat"});
        alarmBytes.insert(alarmBytes.end(), record.begin(), record.end());
    }
    const QByteArray alarms(reinterpret_cast<const char*>(alarmBytes.data()), qsizetype(alarmBytes.size()));
    ASSERT_TRUE(WriteAll(data + "Buffer1.db", buffer1));
    ASSERT_TRUE(WriteAll(data + "Buffer2.db", buffer2));
    ASSERT_TRUE(WriteAll(data + "Alarm.db", alarms));

    relmont.setProcessEnvironment(env);
    relmont.setStandardOutputFile(Path("relmont.out"));
    relmont.setStandardErrorFile(Path("relmont.log"));
    relmont.start(Program("Relmont"), {});
    ASSERT_TRUE(relmont.waitForStarted(5000));
    QElapsedTimer clock;
    clock.start();
    while (!RelmontLog().contains("serving on") && clock.elapsed() < 15000 && relmont.state() == QProcess::Running)
        QThread::msleep(50);
    ASSERT_TRUE(RelmontLog().contains(QStringLiteral("port %1").arg(port))) << RelmontLog().toStdString();

    for (int i = 0; i < 2; ++i) {
        tarvo[i].setProcessEnvironment(env);
        tarvo[i].setProcessChannelMode(QProcess::MergedChannels);
        tarvo[i].setStandardOutputFile(Path(QStringLiteral("tarvo%1.log").arg(i + 1)));
        tarvo[i].start(Program("TARVO"), {});
        ASSERT_TRUE(tarvo[i].waitForStarted(5000));
    }
    // Each runtime acknowledges the project it has loaded; Relmont logs each acknowledgement.
    clock.restart();
    while (RelmontLog().count(QStringLiteral("总转完毕！")) < 2 && clock.elapsed() < 90000)
        QThread::msleep(100);
    ASSERT_EQ(RelmontLog().count(QStringLiteral("总转完毕！")), 2)
        << RelmontLog().toStdString() << ReadAll(Path("tarvo1.log")).toStdString()
        << ReadAll(Path("tarvo2.log")).toStdString();

    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        const QString run = Path("system") + QStringLiteral("/OPNVXr/Run%1/").arg(n);
        EXPECT_EQ(ReadAll(run + "Scenbox.qz6"), archive);
        // The runtime writes its own records into the files it received: what arrived stays at their start.
        EXPECT_EQ(ReadAll(run + "Buffer1.db").left(buffer1.size()), buffer1);
        EXPECT_EQ(ReadAll(run + "Buffer2.db").left(buffer2.size()), buffer2);
        EXPECT_EQ(ReadAll(run + "Alarm.db").left(alarms.size()), alarms);
        EXPECT_FALSE(QFileInfo::exists(run + "Buffer3.db"));
    }
    EXPECT_TRUE(RelmontLog().contains("Buffer3.db"));
}

} // namespace
