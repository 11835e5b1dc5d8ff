// A test process killed without warning (SIGKILL, as a CTest time-out or a sanitizer's abort ends one) leaves none
// of the programs it started running, nor the folders it worked in: here a test that started plcsim and TARVO,
// which started Meridan, is killed while they all run, and every one of them must be gone soon after, its
// temporary folders too.
#include "tests/fixtures/end_to_end_rig.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStringList>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>

namespace tarvo {
namespace {

using fixtures::EndToEndRig;
using fixtures::WaitFor;

// Every process the killed test starts carries this variable, with a value of this run's own.
constexpr char kMarkVariable[] = "TARVO_KILLED_TEST_MARK";

// The live processes whose environment carries the mark, as "program (pid)". A zombie has no environment left
// to read: it has ended.
QStringList MarkedPrograms(const QByteArray& mark)
{
    QStringList found;
    const QByteArray wanted = QByteArray(kMarkVariable) + '=' + mark;
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        entry.toInt(&ok);
        if (!ok)
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
        if (!environ.open(QIODevice::ReadOnly) || !environ.readAll().split('\0').contains(wanted))
            continue;
        const QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).canonicalFilePath();
        found << QStringLiteral("%1 (%2)").arg(QFileInfo(program).fileName(), entry);
    }
    return found;
}

// Runs only as the child of the test below: starts the programs, says so, and waits to be killed.
TEST(KilledTestChild, StartsProgramsAndWaitsToBeKilled)
{
    if (!qEnvironmentVariableIsSet(kMarkVariable))
        GTEST_SKIP() << "runs only as the child of KilledTest.LeavesNoProgramOfItsRunning";
    auto* rig = new EndToEndRig; // never ended: the process is killed with it
    QString error;
    ASSERT_TRUE(rig->startSimulator(&error)) << error.toStdString();
    ASSERT_TRUE(rig->writeProject(&error)) << error.toStdString();
    ASSERT_TRUE(rig->startTarvo(&error)) << error.toStdString();
    ASSERT_TRUE(WaitFor([&] { return !rig->meridans().empty(); }, 30000)) << rig->tarvoLog().toStdString();
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        QThread::sleep(1);
}

TEST(KilledTest, LeavesNoProgramOfItsRunning)
{
    const QByteArray mark = QByteArray::number(QCoreApplication::applicationPid()) + '-' +
                            QByteArray::number(QRandomGenerator::global()->generate64());
    // The killed test makes a TMPDIR of its own in this test's, which must be gone with it.
    const auto tmpEntries = [] {
        return QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    };
    const QStringList tmpBefore = tmpEntries();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kMarkVariable), QString::fromLatin1(mark));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=KilledTestChild.StartsProgramsAndWaitsToBeKilled")});
    ASSERT_TRUE(child.waitForStarted(5000));
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    while (!output.contains("ready\n") && child.state() != QProcess::NotRunning && clock.elapsed() < 120000) {
        child.waitForReadyRead(200);
        output += child.readAll();
    }
    const QStringList before = MarkedPrograms(mark);
    const auto cleanUp = [&] {
        for (const QString& program : MarkedPrograms(mark))
            ::kill(program.section('(', 1).chopped(1).toInt(), SIGKILL);
    };
    if (!output.contains("ready\n")) {
        child.kill();
        child.waitForFinished(5000);
        cleanUp();
        FAIL() << "the child test did not start its programs:\n" << output.toStdString();
    }
    for (const char* program : {"plcsim (", "TARVO (", "Meridan ("})
        EXPECT_EQ(before.filter(QString::fromLatin1(program)).size(), 1)
            << program << " is not running under the child test: " << before.join(", ").toStdString();

    EXPECT_NE(tmpEntries(), tmpBefore) << "the child test made no TMPDIR of its own";

    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(5000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(WaitFor([&] { return MarkedPrograms(mark).isEmpty(); }, 20000))
        << "still running after the test that started them was killed: "
        << MarkedPrograms(mark).join(", ").toStdString();
    EXPECT_TRUE(WaitFor([&] { return tmpEntries() == tmpBefore; }, 20000))
        << "left by the killed test: " << tmpEntries().join(", ").toStdString();
    cleanUp();
}

} // namespace
} // namespace tarvo
