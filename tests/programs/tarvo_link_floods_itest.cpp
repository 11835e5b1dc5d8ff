// TARVO in run mode 2 against a server that floods it with what the runtime must act on: port errors (each a box),
// page changes (each a page built) and file headers it cannot use (each a log line). The window keeps one box,
// keeps answering and ends on SIGTERM; the page ends on the last change without building every one before it; the
// link's log stays within its budget and says how much it left out.
#include "protocol/word_frame.h"
#include "protocol/word_frame_decoder.h"
#include "tests/fixtures/end_to_end_rig.h"
#include "tests/fixtures/scripted_link_server.h"
#include "tests/fixtures/window_answers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

namespace tarvo {
namespace {

using fixtures::EndToEndRig;
using fixtures::ExpectEndsOnSigterm;
using fixtures::ExpectTheLoopTurns;
using fixtures::ScriptedLinkServer;

wire::Bytes Repeated(const wire::Bytes& message, int times)
{
    wire::Bytes out;
    out.reserve(message.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), message.begin(), message.end());
    return out;
}

class TarvoLinkFloods : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Listening()); }

    // TARVO connects to the scripted server, with the registry lines given besides the rig's own.
    void Connect(const QByteArray& registryLines = {})
    {
        QString error;
        ASSERT_TRUE(rig.useFileServerPort(static_cast<quint16>(server.Port()), &error)) << error.toStdString();
        if (!registryLines.isEmpty()) {
            QFile ini(rig.location(QStringLiteral("registry")) + QStringLiteral("/HKLM/Software/OPNVXr.ini"));
            ASSERT_TRUE(ini.open(QIODevice::Append));
            ini.write(registryLines);
        }
        // Without TARVO.ini full-screen display is on: the runtime connects as soon as it has started.
        ASSERT_TRUE(rig.startTarvo(&error)) << error.toStdString();
        ASSERT_TRUE(server.Accept(15000)) << rig.tarvoLog().toStdString();
        ASSERT_EQ(server.Read(), std::optional<wire::ServerBound>(wire::TransferRequest{}));
    }

    // Serves the demo project and ends the transfer; the runtime shows its first page.
    void LoadDemoProject()
    {
        QString error;
        ASSERT_TRUE(rig.writeProject(&error)) << error.toStdString();
        QFile archive(rig.location(QStringLiteral("drive_c/Scenbox.qz6")));
        ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
        const QByteArray bytes = archive.readAll();
        ASSERT_TRUE(server.ServeFile("Scenbox.qz6", wire::Bytes(bytes.begin(), bytes.end())));
        ASSERT_TRUE(server.Write(wire::BuildTransferEnd()));
        ASSERT_TRUE(rig.waitForAnswer(QStringLiteral("page"), QStringLiteral("page 1"), 20000))
            << rig.tarvoLog().toStdString();
    }

    // A marker block after everything written: once it is in the image the receive thread has read the rest.
    void Sync(std::uint16_t marker)
    {
        const std::uint16_t word[] = {marker};
        ASSERT_TRUE(server.Write(wire::BuildWordBlock(15, 65000, word)));
        ASSERT_TRUE(rig.waitForAnswer(QStringLiteral("word 15 65000"), QStringLiteral("word %1").arg(marker), 60000))
            << rig.tarvoLog().right(4000).toStdString();
    }

    ScriptedLinkServer server;
    EndToEndRig rig;
};

TEST_F(TarvoLinkFloods, AHundredThousandPortErrorsShowOneBoxAndTheWindowStillEnds)
{
    Connect();
    // 600 KB, far faster than anyone closes a box.
    ASSERT_TRUE(server.Write(Repeated(wire::BuildPortError(3), 100000)));
    Sync(1);
    ASSERT_TRUE(rig.waitForAnswer(QStringLiteral("windows"), QStringLiteral("windows QMessageBox"), 10000))
        << rig.ask(QStringLiteral("windows")).toStdString();
    // What was still waiting has been handed over by now: the box stays one.
    QThread::msleep(500);
    EXPECT_EQ(rig.ask(QStringLiteral("windows")), QStringLiteral("windows QMessageBox"));
    ExpectTheLoopTurns(rig);
    ExpectEndsOnSigterm(rig, "100,000 port errors");
    // The repeats are counted in one line, written when the box closed.
    EXPECT_TRUE(rig.tarvoLog().contains("the port error of port 3 came 99999 more times while its box was open"))
        << rig.tarvoLog().right(4000).toStdString();
}

TEST_F(TarvoLinkFloods, AFloodOfPageChangesEndsOnTheLastPageWithoutBuildingEveryOne)
{
    Connect();
    LoadDemoProject();
    // 200,000 page changes between pages 2 and 3 over about two seconds, the last one to page 4.
    constexpr int kChanges = 200000;
    constexpr int kBatch = 2000;
    std::atomic<bool> flooding = true;
    QElapsedTimer flood;
    flood.start();
    std::thread writer([&] {
        for (int sent = 0; sent < kChanges; sent += kBatch) {
            wire::Bytes batch;
            for (int i = sent; i < sent + kBatch; ++i) {
                const wire::Bytes change = wire::BuildPageChange(i == kChanges - 1 ? 4 : 2 + i % 2);
                batch.insert(batch.end(), change.begin(), change.end());
            }
            if (!server.Write(batch))
                break;
            QThread::msleep(20);
        }
        flooding = false;
    });
    // The window answers while the flood comes.
    while (flooding) {
        ExpectTheLoopTurns(rig);
        if (::testing::Test::HasFailure())
            break;
    }
    writer.join();
    const qint64 floodMs = flood.elapsed();
    Sync(2);
    EXPECT_TRUE(rig.waitForAnswer(QStringLiteral("page"), QStringLiteral("page 4"), 5000))
        << rig.ask(QStringLiteral("page")).toStdString();
    QThread::msleep(1000);
    EXPECT_EQ(rig.ask(QStringLiteral("page")), QStringLiteral("page 4")) << "pages still change after the flood";

    // Every page shown is announced to the server: at most one a tenth of a second came of the flood.
    int shown = 0;
    while (auto message = server.Read(500))
        if (std::holds_alternative<wire::PageNotice>(*message))
            ++shown;
    const int limit = static_cast<int>(floodMs / 100) + 10;
    EXPECT_GE(shown, 1);
    EXPECT_LE(shown, limit) << "over " << floodMs << " ms of changes";
    ExpectEndsOnSigterm(rig, "page changes");
}

TEST_F(TarvoLinkFloods, TheLinksLogStaysWithinItsBudgetAndCountsWhatItLeftOut)
{
    constexpr int kLines = 4;
    constexpr int kBytes = 1024;
    Connect(QStringLiteral("LinkLogLinesPerSecond=%1\nLinkLogBytesPerSecond=%2\n").arg(kLines).arg(kBytes).toUtf8());
    QElapsedTimer clock;
    clock.start();
    // 200,000 headers without a usable size, then 50,000 whose 300-byte names no file can have.
    constexpr int kUnusable = 200000;
    constexpr int kLongNames = 50000;
    wire::Bytes unusable = wire::BuildFileHeader(0, "x");
    const std::string line = "x|a\r\n";
    unusable.resize(2);
    unusable.insert(unusable.end(), line.begin(), line.end());
    ASSERT_TRUE(server.Write(Repeated(unusable, kUnusable)));
    Sync(3);
    // A second later the budget has room again for the next kind.
    QThread::msleep(1100);
    ASSERT_TRUE(server.Write(Repeated(wire::BuildFileHeader(1, std::string(300, 'n')), kLongNames)));
    Sync(4);
    // The count of what was left out goes out once its second is over.
    QThread::msleep(1600);
    ExpectEndsOnSigterm(rig, "log flood");
    const double seconds = std::ceil(clock.elapsed() / 1000.0) + 1;

    qint64 shownLines = 0, shownBytes = 0, leftOut = 0, summaries = 0;
    bool sawUnusable = false, sawCannotCreate = false;
    const QRegularExpression summary(QStringLiteral("^server link: (\\d+) log lines \\((\\d+) bytes\\) were not shown"));
    for (const QByteArray& raw : rig.tarvoLog().split('\n')) {
        const QString text = QString::fromUtf8(raw);
        if (!text.startsWith(QLatin1String("server link:")))
            continue;
        if (const auto m = summary.match(text); m.hasMatch()) {
            ++summaries;
            leftOut += m.captured(1).toLongLong();
            continue;
        }
        ++shownLines;
        shownBytes += raw.size() + 1;
        sawUnusable = sawUnusable || text.contains(QLatin1String("has no usable size"));
        sawCannotCreate = sawCannotCreate || text.contains(QLatin1String("cannot create"));
    }
    EXPECT_TRUE(sawUnusable);
    EXPECT_TRUE(sawCannotCreate);
    EXPECT_LE(shownLines, kLines * seconds) << "over " << seconds << " s";
    EXPECT_LE(shownBytes, kBytes * seconds);
    EXPECT_GE(summaries, 1);
    EXPECT_LE(summaries, seconds);
    // Every line the flood caused was either written or counted.
    EXPECT_GE(shownLines + leftOut, kUnusable + kLongNames);
}

} // namespace
} // namespace tarvo
