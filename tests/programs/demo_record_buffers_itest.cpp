// The demo's record buffers with the real programs: the controller simulator, TARVO in run mode 1 with the demo
// project and the Meridan it starts. On a page that shows none of their words, buffer 1 still records the
// controller's temperature of the moment, and buffer 2 still sees its trigger bit rise and records the counters.
#include "protocol/record_buffer_files.h"
#include "tests/fixtures/end_to_end_rig.h"
#include "tools/kit/demo_project.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <optional>

namespace tarvo {
namespace {

namespace demo = fixtures::demo;
using fixtures::EndToEndRig;
using fixtures::WaitFor;

// The last record of the first file in folder that matches pattern, if it has one.
std::optional<records::BufferRecord> LastRecord(const QString& folder, const QString& pattern)
{
    const QStringList files = QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        return std::nullopt;
    const records::RecordFile file(QFile::encodeName(QDir(folder).filePath(files.front())).toStdString(),
                                   records::FileKind::Buffer);
    const auto count = file.Count();
    if (!count || *count < 1)
        return std::nullopt;
    const auto bytes = file.Read(*count - 1);
    if (!bytes)
        return std::nullopt;
    return records::DecodeBufferRecord(*bytes);
}

TEST(DemoRecordBuffers, RecordTheControllersValuesOnAPageThatShowsNoneOfThem)
{
    EndToEndRig rig;
    QString error;
    ASSERT_TRUE(rig.startSimulator(&error)) << error.toStdString();
    ASSERT_TRUE(rig.writeProject(&error)) << error.toStdString();
    ASSERT_TRUE(rig.startTarvo(&error)) << error.toStdString();
    ASSERT_TRUE(rig.waitForAnswer("page", "page 1", 30000)) << rig.tarvoLog().toStdString();

    // The figures page shows neither the counters, the temperature nor the trigger value.
    ASSERT_EQ(rig.simulator(QStringLiteral("set hr %1 %2").arg(demo::kPageChangeWord).arg(demo::kFigurePage))
                  .toStdString(),
              "ok");
    ASSERT_TRUE(rig.waitForAnswer("page", QStringLiteral("page %1").arg(demo::kFigurePage), 10000));
    for (const int word : {demo::kCounterWord, demo::kTemperatureWord, demo::kTriggerWord})
        ASSERT_EQ(rig.slotOf(2, 0, word), -1) << "word " << word;
    // Meridan leaves the first page's polls once it has taken the figures page's read scheme (its log, which
    // reaches TARVO's output, says so).
    ASSERT_TRUE(WaitFor(
        [&] {
            const QByteArray log = rig.tarvoLog();
            const qsizetype page = log.lastIndexOf(QByteArray("Page:") + QByteArray::number(demo::kFigurePage));
            return page >= 0 && log.indexOf("Link1.Scheme", page) >= 0;
        },
        10000))
        << rig.tarvoLog().toStdString();

    // The recorded words reach TARVO first, then the trigger bit rises.
    ASSERT_EQ(rig.simulator(QStringLiteral("set hr %1 4242").arg(demo::kCounterWord)).toStdString(), "ok");
    ASSERT_EQ(rig.simulator(QStringLiteral("set hr %1 555").arg(demo::kTemperatureWord)).toStdString(), "ok");
    EXPECT_TRUE(rig.waitForAnswer(QStringLiteral("word 0 %1").arg(demo::kCounterWord), "word 4242", 15000));
    EXPECT_TRUE(rig.waitForAnswer(QStringLiteral("word 0 %1").arg(demo::kTemperatureWord), "word 555", 5000));
    ASSERT_EQ(rig.simulator(QStringLiteral("set hr %1 1").arg(demo::kTriggerWord)).toStdString(), "ok");
    EXPECT_TRUE(rig.waitForAnswer(QStringLiteral("word 0 %1").arg(demo::kTriggerWord), "word 1", 15000))
        << "the trigger value never reached TARVO";

    const QString data = rig.location("program") + "/RunDat";
    std::optional<records::BufferRecord> counters;
    EXPECT_TRUE(WaitFor(
        [&] {
            counters = LastRecord(data, QStringLiteral("Buffer2_*.db"));
            return counters.has_value();
        },
        10000))
        << "buffer 2 took no record";
    if (counters) {
        EXPECT_EQ(counters->words[0], 4242);
    }

    // Buffer 1 takes a record every five seconds.
    std::optional<records::BufferRecord> process;
    EXPECT_TRUE(WaitFor(
        [&] {
            process = LastRecord(data, QStringLiteral("Buffer1.db"));
            return process && process->words[0] == 555;
        },
        15000))
        << "buffer 1 records " << (process ? process->words[0] : -1);

    ASSERT_TRUE(rig.stopTarvo(15000)) << rig.tarvoLog().toStdString();
    EXPECT_TRUE(WaitFor([&] { return rig.meridans().empty(); }, 10000)) << "Meridan is still running";
}

} // namespace
} // namespace tarvo
