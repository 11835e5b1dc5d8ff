// The real Meridan program with a FIFO under the project archive's name (the first file of its download list):
// the transfer sends it empty with a log line instead of waiting in its open, and the next runtime is served.
#include "platform/core/registry.h"
#include "tests/link_server/meridan_test_support.h"
#include "tools/kit/free_port.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

using namespace tarvo;
using tarvo::meridan::testing::HeadlessEnvironment;
using tarvo::meridan::testing::MeridanProgram;
using tarvo::meridan::testing::ScriptedClient;
using tarvo::meridan::testing::ServedOn;
using tarvo::meridan::testing::ServerProcess;
using tarvo::meridan::testing::TempLocations;

namespace {

TEST(MeridanSpecialFiles, AFifoUnderAListedNameGoesOutEmptyAndHoldsNobody)
{
    ASSERT_TRUE(QFileInfo::exists(MeridanProgram())) << MeridanProgram().toStdString();
    TempLocations loc;
    const QString fifo = loc.Path("drive_c") + "/Scenbox.qz6";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const quint16 port = fixtures::FreeTcpPort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(platform::OpnvxrKey().writeInt("LinkServerPort", port));
    ServerProcess meridan;
    ASSERT_TRUE(meridan.Start(MeridanProgram(), HeadlessEnvironment(), QString("Open TCP%1 PortSucceed").arg(port)))
        << meridan.Log().toStdString();

    ScriptedClient runtime(port);
    EXPECT_EQ(runtime.Transfer(), (std::vector<std::pair<std::string, QByteArray>>{{"Scenbox.qz6", QByteArray()}}));
    EXPECT_TRUE(ServedOn(port)) << meridan.Log().toStdString();
    const QString log = meridan.Log();
    EXPECT_TRUE(log.contains(fifo) && log.contains("not a plain file but a FIFO")) << log.toStdString();
}

} // namespace
