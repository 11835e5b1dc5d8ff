// Flashor downloading to the real Relmont program over loopback: Relmont runs as its own process on a free port,
// Flashor's window and client run in this one. Against Relmont (version 1) Flashor asks the low-version question;
// answered yes, the project arrives byte-exact as "收到Scenbox.qz6" in Relmont's drive "C:", the progress reaches
// 100 and both sides show their texts.
#include "downloader/downloader_window.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/scripted_notifier.h"
#include "tests/link_server/meridan_test_support.h"
#include "tools/kit/free_port.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <gtest/gtest.h>

using namespace tarvo;
using tarvo::meridan::testing::WaitUntil;

namespace {

// Fills each byte with (i * 131 + i / 977) & 0xFF, so a dropped, doubled or shifted byte changes
// the data Relmont receives: i = 0, 1, 2 give 0x00, 0x83, 0x06, and the i / 977 term breaks the
// 256-byte period.
QByteArray Pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 977) & 0xFF);
    return bytes;
}

// TARVO_BIN_DIR wins when set; otherwise the program is looked for in ../bin next to the test
// executable.
QString Program(const QString& name)
{
    QString bin = qEnvironmentVariable("TARVO_BIN_DIR");
    if (bin.isEmpty())
        bin = QCoreApplication::applicationDirPath() + "/../bin";
    return QDir(bin).absoluteFilePath(name);
}

TEST(FlashorRelmont, ProjectDownloadReachesRelmontByteExact)
{
    fixtures::TemporaryLocations locations;   // Flashor's
    QTemporaryDir relmontDir;                 // Relmont's
    // These subfolders are the ones the TARVO_* variables below point Relmont at, and the registry
    // one must exist before its key is written.
    for (const char* sub : {"registry/HKLM/Software", "system", "program", "drive_c", "documents"})
        QDir(relmontDir.path()).mkpath(sub);
    const quint16 port = fixtures::FreeTcpPort();
    ASSERT_NE(port, 0);
    {
        QFile key(relmontDir.path() + "/registry/HKLM/Software/OPNVXr.ini");
        ASSERT_TRUE(key.open(QIODevice::WriteOnly));
        // Relmont takes its file-server port and listen address from this key, so it serves on the
        // chosen free port and only on loopback.
        key.write(QStringLiteral("[General]\nFileServerPort=%1\nListenAddress=127.0.0.1\n").arg(port).toUtf8());
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child process gets none of the display variables of the test's environment.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    for (const auto& [name, sub] : std::initializer_list<std::pair<const char*, const char*>>{
             {"TARVO_REGISTRY_DIR", "registry"}, {"TARVO_SYSTEM_DIR", "system"}, {"TARVO_PROGRAM_DIR", "program"},
             {"TARVO_DRIVE_C", "drive_c"}, {"TARVO_DOCUMENTS", "documents"}})
        env.insert(name, relmontDir.path() + "/" + sub);
    QProcess relmont;
    relmont.setProcessEnvironment(env);
    // Standard error stays a channel of its own, because readiness and the final checks read
    // Relmont's log from it.
    relmont.setProcessChannelMode(QProcess::SeparateChannels);
    relmont.start(Program("Relmont"), {});
    ASSERT_TRUE(relmont.waitForStarted(5000));
    QByteArray relmontLog;
    // Each read drains the channel, so the text is kept in relmontLog for the checks after Relmont
    // stops.
    ASSERT_TRUE(WaitUntil([&] {
        relmontLog += relmont.readAllStandardError();
        return relmontLog.contains("serving on");
    }));

    // 100 * 1024 + 77 = 102,477 bytes, the size expected in " Send: 102477" and in Relmont's
    // "文件大小:" line.
    const QByteArray project = Pattern(100 * 1024 + 77);
    const QString projectPath = locations.path("drive_c") + "/Scenbox.qz6";
    QDir().mkpath(locations.path("drive_c"));
    {
        QFile f(projectPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(project);
    }
    fixtures::ScriptedNotifier notifier;
    // The one scripted answer says yes to the low-version question, which must be the only box
    // shown.
    notifier.answerNext(true);
    flashor::TMainForm form;
    // Stopped so the adapter search cannot replace and lock the address set below.
    form.Search().Timer5.stop();
    QStringList statuses;
    qint64 highest = 0;
    QObject::connect(&form.Client(), &flashor::DownloadClient::statusText, [&](const QString& s) { statuses << s; });
    QObject::connect(&form.Client(), &flashor::DownloadClient::progress, [&](qint64 value, qint64 maximum) {
        // Only progress out of 100 counts toward the percentage that must reach 100.
        if (maximum == 100)
            highest = std::max(highest, value);
    });
    form.ComboBox1->setEditText("127.0.0.1");
    // In remote mode the port is TCPPort0 + TCPPort1, so TCPPort1 = 0 makes it exactly Relmont's
    // port.
    form.LinkMode->setCurrentIndex(1);
    form.TCPPort0->setText(QString::number(port));
    form.TCPPort1->setText("0");
    form.BitBtn1Click();

    // Waits up to 20,000 ms, and on failure prints every status seen.
    EXPECT_TRUE(WaitUntil([&] { return statuses.contains(" 更新成功 ！"); }, 20000)) << statuses.join(" / ").toStdString();
    EXPECT_EQ(highest, 100);
    EXPECT_TRUE(statuses.contains(" 开始命令 。。。"));
    EXPECT_TRUE(statuses.contains(QString(" Send: %1").arg(project.size())));
    EXPECT_TRUE(statuses.contains(" Update: 100%"));
    EXPECT_TRUE(notifier.shown.size() == 1 && notifier.shown[0].caption == "Flashor") << "the low-version question";
    EXPECT_TRUE(form.Client().UpdateIgnore());

    const QString received = relmontDir.path() + "/drive_c/收到Scenbox.qz6";
    QFile file(received);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), project);

    // The log is read again after exit so that lines written last are checked too.
    relmont.terminate();
    ASSERT_TRUE(relmont.waitForFinished(5000));
    relmontLog += relmont.readAllStandardError();
    const QString log = QString::fromUtf8(relmontLog);
    for (const QString& line : {QStringLiteral("●更新程序"), QStringLiteral("不初始化数据　。。。"),
                                QStringLiteral("文件名: ") + received,
                                QStringLiteral("文件大小: %1").arg(project.size())})
        EXPECT_TRUE(log.contains(line)) << line.toStdString();
}

} // namespace
