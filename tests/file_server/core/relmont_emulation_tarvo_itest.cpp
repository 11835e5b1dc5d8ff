// A real runtime in run mode 2 loads the demo project from Relmont's service (in this process, on the rig's
// file server port) and then receives the panel emulation's messages: a word block and a bit block land in its
// images, and a type-1 file in its run directory. The runtime is asked through its test probe.
#include "file_server/core/relmont_core.h"
#include "tests/fixtures/end_to_end_rig.h"
#include "tests/link_server/meridan_test_support.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::relmont;
using tarvo::meridan::testing::WaitUntil;

namespace {

TEST(RelmontEmulationTarvo, RuntimeInRunModeTwoReceivesEmulatedMessages)
{
    fixtures::EndToEndRig rig;
    QString error;
    ASSERT_TRUE(rig.writeProject(&error)) << error.toStdString();
    const QString registry = rig.location("registry") + "/HKLM/Software";
    QDir().mkpath(registry);
    {
        QFile key(registry + "/OPNVXr.ini");
        ASSERT_TRUE(key.open(QIODevice::WriteOnly));
        key.write(QStringLiteral("[General]\nFlag=2\nLinkServerPort=%1\nFileServerPort=%2\nListenAddress=127.0.0.1\n")
                      .arg(rig.linkServerPort())
                      .arg(rig.fileServerPort())
                      .toUtf8());
    }
    // Relmont's service in this process keeps its files where the rig's programs keep theirs.
    const std::pair<const char*, const char*> locations[] = {{"TARVO_REGISTRY_DIR", "registry"},
                                                             {"TARVO_SYSTEM_DIR", "system"},
                                                             {"TARVO_PROGRAM_DIR", "program"},
                                                             {"TARVO_DRIVE_C", "drive_c"},
                                                             {"TARVO_DOCUMENTS", "documents"}};
    for (const auto& [variable, sub] : locations)
        qputenv(variable, rig.location(sub).toUtf8());
    QDir().mkpath(rig.location("program"));
    RelmontCore core;
    QStringList log;
    QObject::connect(&core, &RelmontCore::logLine, [&](const QString& l) { log << l; });
    core.FormCreate();
    core.Timer1.stop();   // ticked by hand
    core.ClearFiles();
    core.AddFiles({rig.location("drive_c") + "/Scenbox.qz6"});
    ASSERT_TRUE(core.Listen(rig.fileServerPort()));

    ASSERT_TRUE(rig.startTarvo(&error)) << error.toStdString();
    ASSERT_TRUE(WaitUntil([&] { return log.contains("总转完毕！"); }, 60000)) << rig.tarvoLog().toStdString();

    EmulationValues& v = core.Emulation().values;
    v.tab = TabWords;
    v.sendWords = true;
    v.wordCount = 2;
    v.words = {4321, 77, 0, 0, 0, 0};
    core.Timer1Timer();
    v.sendWords = false;
    v.tab = TabBits;
    v.sendBits = true;
    v.bits[0] = true;
    core.Timer1Timer();
    v.sendBits = false;
    v.tab = TabFile;
    v.sendFile = true;
    v.fileId = 9;
    v.memo2 = {"memo"};
    core.Timer1Timer();

    const QString memoFile = rig.location("system") + "/OPNVXr/Run1/BW_9.txt";
    EXPECT_TRUE(WaitUntil([&] { return QFile(memoFile).size() == 10; }, 10000));
    auto answer = [&](const QString& request) {
        QString got;
        WaitUntil([&] { return (got = rig.ask(request)) != QString(); }, 3000);
        return got;
    };
    EXPECT_EQ(answer("word 0 2110"), "word 4321");
    EXPECT_EQ(answer("word 0 2111"), "word 77");
    EXPECT_EQ(answer("bit 0 10"), "bit 1");
    QFile memo(memoFile);
    ASSERT_TRUE(memo.open(QIODevice::ReadOnly));
    EXPECT_EQ(memo.readAll(), QByteArray::fromHex("FFFE" "6D00" "6500" "6D00" "6F00"));
    rig.stopTarvo(10000);
}

} // namespace
