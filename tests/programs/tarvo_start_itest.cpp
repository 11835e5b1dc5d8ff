// The TARVO program itself: two runtimes started side by side take instance slots 1 and 2 with their own run
// directories, and create the registry key of a fresh machine.
#include "tests/fixtures/fake_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace tarvo {
namespace {

bool WaitFor(const std::function<bool()>& done, int ms = 15000)
{
    for (int waited = 0; waited < ms; waited += 50) {
        if (done())
            return true;
        QThread::msleep(50);
    }
    return done();
}

TEST(TarvoProgram, TwoRuntimesTakeTheirOwnSlotsAndRunDirectories)
{
    fixtures::TemporaryLocations locations;
    // The programs are built into bin/ beside the tests' folder.
    QString bin = qEnvironmentVariable("TARVO_BIN_DIR");
    if (bin.isEmpty())
        bin = QCoreApplication::applicationDirPath() + "/../bin";
    const QString program = QDir(bin).absoluteFilePath("TARVO");
    ASSERT_TRUE(QFile::exists(program)) << program.toStdString();

    // Without full-screen display the runtimes wait for the operator's connect instead of connecting at once.
    QDir().mkpath(locations.path("program"));
    {
        QFile ini(locations.path("program/TARVO.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Configure]\nFullShow=0\n");
    }
    std::vector<std::unique_ptr<QProcess>> runtimes;
    for (int n = 1; n <= 2; ++n) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(env);
        p->setProgram(program);
        p->start();
        ASSERT_TRUE(p->waitForStarted());
        const QString run = locations.path(QString("system/OPNVXr/Run%1").arg(n));
        EXPECT_TRUE(WaitFor([&] { return QDir(run).exists(); })) << run.toStdString();
        runtimes.push_back(std::move(p));
    }
    EXPECT_TRUE(QFile::exists(locations.path("registry/HKLM/Software/OPNVXr.ini")));
    for (auto& p : runtimes)
        EXPECT_EQ(p->state(), QProcess::Running) << p->readAllStandardError().toStdString();
    for (auto& p : runtimes) {
        p->kill();
        p->waitForFinished();
    }
}

} // namespace
} // namespace tarvo
