// Two complete set-ups on one machine at once, each with its own controller simulator, TARVO and Meridan on
// ports of its own: each controller sees only its own runtime's keypad entries and each page only its own
// controller's values.
#include "tests/fixtures/end_to_end_rig.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <array>
#include <functional>
#include <gtest/gtest.h>

namespace tarvo {
namespace {

using fixtures::EndToEndRig;
using fixtures::WaitFor;

TEST(TwoSetUps, EachControllerSeesOnlyItsOwnRuntimesWrites)
{
    std::array<EndToEndRig, 2> rigs;
    ASSERT_NE(rigs[0].linkServerPort(), rigs[1].linkServerPort());
    QString error;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(rigs[i].startSimulator(&error)) << error.toStdString();
        ASSERT_EQ(rigs[i].simulator(QStringLiteral("set hr 0 %1").arg(100 + i)).toStdString(), "ok");
        ASSERT_TRUE(rigs[i].writeProject(&error)) << error.toStdString();
        ASSERT_TRUE(rigs[i].startTarvo(&error)) << error.toStdString();
    }
    std::array<int, 2> entry{};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EndToEndRig& rig = rigs[i];
        ASSERT_TRUE(rig.waitForAnswer("page", "page 1", 30000)) << rig.tarvoLog().toStdString();
        // Each page shows its own controller's value.
        ASSERT_TRUE(rig.waitForAnswer("word 0 0", QStringLiteral("word %1").arg(100 + i), 30000))
            << rig.tarvoLog().toStdString();
        ASSERT_TRUE(WaitFor([&] { return (entry[i] = rig.slotOf(2, 0, 10)) >= 0; }, 30000))
            << "the entry object is not shown";
        ASSERT_EQ(rig.meridans().size(), 1u) << "each set-up runs its own Meridan";
    }

    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(rigs[i].ask(QStringLiteral("enter %1 %2").arg(entry[i]).arg(1000 + i), 15000).toStdString(), "ok");
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(WaitFor([&] { return rigs[i].simulatorRegister(10) == 1000 + i; }, 5000))
            << rigs[i].tarvoLog().toStdString();
    }
    // And nothing of the other one arrives later.
    QThread::msleep(1000);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rigs[i].simulatorRegister(10), 1000 + i);
        EXPECT_EQ(rigs[i].ask("word 0 0"), QStringLiteral("word %1").arg(100 + i));
    }

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(rigs[i].stopTarvo(15000)) << rigs[i].tarvoLog().toStdString();
        EXPECT_TRUE(WaitFor([&] { return rigs[i].meridans().empty(); }, 10000)) << "Meridan is still running";
        EXPECT_FALSE(QFileInfo::exists(rigs[i].location("registry") + "/Meridan.lock")) << "Meridan left its lock";
    }
}

} // namespace
} // namespace tarvo
