// The whole road with the real programs: the controller simulator on a pseudo-terminal, TARVO in run mode 1 with
// the demo project, and the Meridan that TARVO starts. A value set in the controller reaches TARVO's register
// image and its page; a keypad entry on the page reaches the controller; ending TARVO ends Meridan a second
// later, with the register image saved and no process left behind.
#include "protocol/register_data_file.h"
#include "tests/fixtures/end_to_end_rig.h"

#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

namespace tarvo {
namespace {

using fixtures::EndToEndRig;
using fixtures::WaitFor;

TEST(EndToEnd, ControllerValuesReachThePageAndKeypadEntriesReachTheController)
{
    EndToEndRig rig;
    QString error;
    ASSERT_TRUE(rig.startSimulator(&error)) << error.toStdString();
    ASSERT_EQ(rig.simulator("set hr 0 1111").toStdString(), "ok");
    ASSERT_TRUE(rig.writeProject(&error)) << error.toStdString();
    ASSERT_TRUE(rig.startTarvo(&error)) << error.toStdString();

    // TARVO starts Meridan, receives the project from it and shows the first page; the first poll brings the
    // controller's value.
    ASSERT_TRUE(rig.waitForAnswer("page", "page 1", 30000)) << rig.tarvoLog().toStdString();
    const int display = rig.slotOf(2, 0, 0);
    const int entry = rig.slotOf(2, 0, 10);
    ASSERT_GE(display, 0);
    ASSERT_GE(entry, 0);
    const QString shown = QStringLiteral("shown %1").arg(display);
    ASSERT_TRUE(rig.waitForAnswer(shown, "shown 1111 0", 30000)) << rig.tarvoLog().toStdString();
    EXPECT_FALSE(rig.meridans().empty());

    // Each change in the controller is in TARVO's image and drawn on its page within a second.
    for (const int value : {4321, 0, 65535, 7}) {
        SCOPED_TRACE(value);
        ASSERT_EQ(rig.simulator(QStringLiteral("set hr 0 %1").arg(value)).toStdString(), "ok");
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(rig.waitForAnswer("word 0 0", QStringLiteral("word %1").arg(value), 1000));
        const int left = 1000 - static_cast<int>(clock.elapsed());
        EXPECT_TRUE(left > 0 && rig.waitForAnswer(shown, QStringLiteral("shown %1 0").arg(value), left))
            << "after " << clock.elapsed() << " ms the page shows " << rig.ask(shown).toStdString();
    }

    // An operator's keypad entry goes through the link to the controller.
    ASSERT_EQ(rig.simulatorRegister(10), 0);
    ASSERT_EQ(rig.ask(QStringLiteral("enter %1 2468").arg(entry)).toStdString(), "ok");
    EXPECT_TRUE(WaitFor([&] { return rig.simulatorRegister(10) == 2468; }, 5000)) << rig.tarvoLog().toStdString();
    // A poll answered just before the write landed may still bring the old value once; the next one settles it.
    EXPECT_TRUE(rig.waitForAnswer("word 0 10", "word 2468", 2000));
    EXPECT_TRUE(rig.waitForAnswer(QStringLiteral("shown %1").arg(entry), "shown 2468 0", 2000));

    // Ending TARVO from outside closes it in order; its Meridan follows about a second later.
    ASSERT_TRUE(rig.stopTarvo(15000)) << rig.tarvoLog().toStdString();
    QElapsedTimer ending;
    ending.start();
    EXPECT_TRUE(WaitFor([&] { return rig.meridans().empty(); }, 10000)) << "Meridan is still running";
    RecordProperty("meridan_end_ms", static_cast<int>(ending.elapsed()));

    WordImage saved;
    const auto load = project::LoadRegisterDataFile((rig.location("program") + "/Link1.Dat").toStdString(), saved,
                                                    project::kLink1Base);
    EXPECT_EQ(load.status, project::RegisterDataStatus::Loaded);
    EXPECT_EQ(saved.get(0, 0), 7);
    EXPECT_EQ(saved.get(0, 10), 2468);
}

} // namespace
} // namespace tarvo
