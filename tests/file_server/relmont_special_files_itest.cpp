// The real Relmont program with a FIFO under a listed file name (RunDat/Alarm.db made by mkfifo): the transfer
// leaves it out with a log line instead of waiting in its open, every other client is served, and Relmont ends
// on SIGTERM.
#include "platform/core/registry.h"
#include "tests/link_server/meridan_test_support.h"
#include "tools/kit/free_port.h"

#include <QProcess>
#include <gmock/gmock.h>
#include <sys/stat.h>

using namespace tarvo;
using tarvo::meridan::testing::HeadlessEnvironment;
using tarvo::meridan::testing::ScriptedClient;
using tarvo::meridan::testing::ServedOn;
using tarvo::meridan::testing::ServerProcess;
using tarvo::meridan::testing::TempLocations;

namespace {

QString RelmontProgram() { return QFileInfo(tarvo::meridan::testing::MeridanProgram()).dir().absoluteFilePath("Relmont"); }

TEST(RelmontSpecialFiles, AFifoUnderAListedNameIsLeftOutAndHoldsNobody)
{
    ASSERT_TRUE(QFileInfo::exists(RelmontProgram())) << RelmontProgram().toStdString();
    TempLocations loc;
    const QString data = loc.Path("program") + "/RunDat/";
    QDir().mkpath(data);
    loc.WriteFile(loc.Path("drive_c") + "/Scenbox.qz6", QByteArray(5000, 'p'));
    loc.WriteFile(data + "Buffer1.db", QByteArray(64, 'b'));
    const QString fifo = data + "Alarm.db";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const quint16 port = fixtures::FreeTcpPort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(platform::OpnvxrKey().writeInt(platform::kFileServerPortValue, port));
    ServerProcess relmont;
    ASSERT_TRUE(relmont.Start(RelmontProgram(), HeadlessEnvironment(), QString("port %1").arg(port)))
        << relmont.Log().toStdString();

    {
        ScriptedClient runtime(port);
        const auto files = runtime.Transfer();
        EXPECT_EQ(files, (std::vector<std::pair<std::string, QByteArray>>{{"Scenbox.qz6", QByteArray(5000, 'p')},
                                                                          {"Buffer1.db", QByteArray(64, 'b')}}));
    }
    // Another client at the same time as one in the middle of a transfer, and one after.
    ScriptedClient asking(port);
    asking.Send(wire::BuildTransferRequest());
    EXPECT_TRUE(ServedOn(port)) << relmont.Log().toStdString();
    const QString log = relmont.Log();
    EXPECT_TRUE(log.contains(fifo) && log.contains("not a plain file but a FIFO")) << log.toStdString();
    EXPECT_TRUE(QFileInfo(fifo).exists()) << "the FIFO is Relmont's to leave alone";

    relmont.process.terminate();
    EXPECT_TRUE(relmont.process.waitForFinished(5000)) << "Relmont did not end on SIGTERM";
}

} // namespace
