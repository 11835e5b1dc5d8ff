// Flashor's download client against a scripted fake panel on 127.0.0.1: the version thresholds, the question,
// the runtime image (the watchdog waiting for its dialog), bad checks, a wrong accept word, odd and empty chunk
// requests, progress without a transfer, a dropped connection and the watchdog, project files of the sizes that
// matter with their names in GBK, and connects that fail.
#include "downloader/download_client.h"
#include "platform/core/gbk_text.h"
#include "tests/link_server/meridan_test_support.h"

#include <QTcpServer>
#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::flashor;
using tarvo::meridan::testing::Q;
using tarvo::meridan::testing::TempLocations;
using tarvo::meridan::testing::WaitUntil;
namespace panel = tarvo::wire::panel;

namespace {

// The panel's side: accepts one connection and reads what the client sends as the panel would.
class FakePanel {
public:
    FakePanel() { EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0)); }
    quint16 Port() const { return server.serverPort(); }
    bool Accept()
    {
        if (!WaitUntil([&] { return server.hasPendingConnections(); }))
            return false;
        socket = server.nextPendingConnection();
        return socket != nullptr;
    }
    void Send(const wire::Bytes& bytes)
    {
        socket->write(Q(bytes));
        socket->flush();
    }
    // Waits for `n` bytes from the client (false when they do not come).
    bool Read(qsizetype n, QByteArray& out, int timeoutMs = 5000)
    {
        const bool ok = WaitUntil(
            [&] {
                buffer += socket->readAll();
                return buffer.size() >= n;
            },
            timeoutMs);
        if (!ok)
            return false;
        out = buffer.left(n);
        buffer.remove(0, n);
        return true;
    }
    QByteArray ReadBytes(qsizetype n)
    {
        QByteArray out;
        EXPECT_TRUE(Read(n, out)) << "expected " << n << " bytes";
        return out;
    }
    QByteArray ReadLine()
    {
        QByteArray line;
        WaitUntil([&] {
            buffer += socket->readAll();
            return buffer.contains('\n');
        });
        const qsizetype lf = buffer.indexOf('\n');
        if (lf < 0)
            return {};
        line = buffer.left(lf + 1);
        buffer.remove(0, lf + 1);
        return line;
    }
    // Nothing more arrives within the time given.
    bool Quiet(int ms = 200)
    {
        WaitUntil([] { return false; }, ms);
        buffer += socket->readAll();
        return buffer.isEmpty();
    }
    // The query, then the version; returns what follows the version (the start message, 6 bytes), if anything.
    QByteArray AnswerVersion(std::uint16_t version)
    {
        EXPECT_EQ(ReadBytes(4), Q(panel::BuildPanelQuery()));
        Send(panel::BuildPanelVersion(version));
        QByteArray start;
        Read(6, start, 1000);
        return start;
    }
    // Asks for the file as a panel does, in chunks of at most `chunk` bytes, and returns it (what came, when the
    // client stops sending).
    QByteArray Receive(qsizetype size, int chunk = panel::kMaxChunkBytes)
    {
        QByteArray file;
        do {
            const auto length = std::uint16_t(std::min<qsizetype>(chunk, size - file.size()));
            Send(panel::BuildPanelChunkRequest(length));
            QByteArray part;
            if (!Read(length, part)) {
                ADD_FAILURE() << "expected " << length << " bytes";
                break;
            }
            file += part;
        } while (file.size() < size);
        return file;
    }

    QTcpServer server;
    QTcpSocket* socket = nullptr;
    QByteArray buffer;
};

QByteArray Pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + 7) & 0xFF);
    return bytes;
}

class DownloadClientTest : public ::testing::Test {
protected:
    DownloadClientTest()
    {
        QObject::connect(&client, &DownloadClient::statusText, [this](const QString& s) { statuses << s; });
        QObject::connect(&client, &DownloadClient::closeWanted, [this] { closeWanted = true; });
        QObject::connect(&client, &DownloadClient::adapterSearchWanted, [this] { ++searches; });
        client.askLowVersion = [this](const QString& caption, const QString&) {
            questions << caption;
            return answer;
        };
        client.showBox = [this](const QString& caption, const QString& text, bool) { boxes << caption + ": " + text; };
        client.chooseRuntimeImage = [this]() -> std::optional<QString> { return runtimeImage; };
        client.autoDownload = [this] { return autoDownload; };
    }
    void Start(const QByteArray& project, std::uint16_t initialise = 0, const QString& host = "127.0.0.1",
               const QString& name = "Scenbox.qz6")
    {
        client.Start(host, panel.Port(), project, name, initialise);
    }
    // Runs the events that are due, as the window's event loop does between two watchdog seconds.
    void Second()
    {
        client.Tick();
        WaitUntil([] { return false; }, 20);
    }
    // Connected, project mode, the header line read: the panel is about to ask for the file.
    void UpToTheHeader(const QByteArray& project)
    {
        Start(project);
        ASSERT_TRUE(Connected());
        ASSERT_EQ(panel.AnswerVersion(561), Q(panel::BuildDownloadStart(0)));
        panel.Send(panel::BuildDownloadAccept());
        ASSERT_EQ(panel.ReadLine(), QByteArray::number(project.size()) + "|Scenbox.qz6\r\n");
    }
    bool Connected()
    {
        return panel.Accept() && WaitUntil([&] { return client.Connected(); });
    }

    TempLocations loc;
    FakePanel panel;
    DownloadClient client;
    QStringList statuses, questions, boxes;
    bool answer = true;
    bool autoDownload = false;
    bool closeWanted = false;
    int searches = 0;
    std::optional<QString> runtimeImage;
};

// What each version leads to: the start message at once (project or runtime), the question first, or nothing.
TEST_F(DownloadClientTest, VersionThresholdsDecideWhatHappens)
{
    const QString image = loc.Path("documents") + "/Kestor.BIN";
    loc.WriteFile(image, Pattern(3000));
    runtimeImage = image;
    struct Case {
        std::uint16_t version;
        bool updateIgnore;
        bool answer;
        bool started;
        bool runtimeMode;
        int questions;
    };
    const Case cases[] = {
        {561, false, true, true, false, 0}, {560, false, true, true, true, 0},  {502, false, true, true, true, 0},
        {501, false, true, true, false, 1}, {501, false, false, false, false, 1}, {501, true, false, true, false, 0},
        {0, false, true, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        questions.clear();
        statuses.clear();
        answer = c.answer;
        client.SetUpdateIgnore(c.updateIgnore);
        Start("abc", 1);
        ASSERT_TRUE(Connected());
        const QByteArray start = panel.AnswerVersion(c.version);
        EXPECT_EQ(start, c.started ? Q(panel::BuildDownloadStart(1)) : QByteArray());
        EXPECT_EQ(client.RuntimeMode(), c.runtimeMode);
        EXPECT_EQ(questions.size(), c.questions);
        if (c.questions > 0) {
            EXPECT_EQ(questions.front(), "Flashor");
        }
        if (c.version == 560) {
            EXPECT_TRUE(statuses.contains(" Kestor版本过低: V560 现在升级！"));
        }
        if (c.questions > 0 && c.answer) {
            EXPECT_TRUE(client.UpdateIgnore()) << "a yes turns the low-version download on";
        }
        if (!c.started) {
            EXPECT_EQ(statuses.back(), "Kestor版本低于 V5.02 请U盘升级后再试！");
            EXPECT_TRUE(client.ButtonEnabled());
        }
        panel.socket->abort();
        panel.buffer.clear();
    }
}

// Project files of every size that matters arrive byte-exact in the chunks asked for; progress 50 only moves
// the bar, 100 reports success, enables the button and, with automatic download on, asks to close 2 s later.
TEST_F(DownloadClientTest, ProjectFilesArriveByteExactAndProgressEndsTheDownload)
{
    autoDownload = true;
    for (int size : {0, 1, 2048, 2049, 6144}) {
        SCOPED_TRACE(size);
        const QByteArray project = Pattern(size);
        Start(project);
        ASSERT_TRUE(Connected());
        EXPECT_EQ(panel.AnswerVersion(561), Q(panel::BuildDownloadStart(0)));
        panel.Send(panel::BuildDownloadAccept());
        EXPECT_EQ(panel.ReadLine(), QByteArray::number(size) + "|Scenbox.qz6\r\n");
        EXPECT_EQ(statuses.back(), QString(" Send: %1").arg(size));
        EXPECT_EQ(panel.Receive(size, size == 2049 ? 1000 : 2048), project);
        panel.Send(panel::BuildDownloadProgress(50));
        EXPECT_TRUE(WaitUntil([&] { return statuses.back() == " Update: 50%"; }));
        EXPECT_FALSE(client.ButtonEnabled());
        panel.Send(panel::BuildDownloadProgress(100));
        EXPECT_TRUE(WaitUntil([&] { return statuses.back() == " 更新成功 ！"; }));
        EXPECT_TRUE(client.ButtonEnabled());
        panel.socket->abort();
        panel.buffer.clear();
    }
    EXPECT_TRUE(WaitUntil([&] { return closeWanted; }, 3000));
}

// The panel reads the header line as 8-bit text of the system's code page: a Chinese name goes out in GBK.
TEST_F(DownloadClientTest, HeaderLineCarriesTheNameInGbk)
{
    const QString name = QString::fromUtf8("工程一.qz6");
    Start(Pattern(3), 0, "127.0.0.1", name);
    ASSERT_TRUE(Connected());
    panel.AnswerVersion(561);
    panel.Send(panel::BuildDownloadAccept());
    // 工 程 一 in GBK, not the nine bytes of UTF-8.
    const QByteArray gbkName = QByteArray("\xB9\xA4\xB3\xCC\xD2\xBB.qz6");
    EXPECT_EQ(platform::ToGbk(name), gbkName);
    EXPECT_EQ(panel.ReadLine(), "3|" + gbkName + "\r\n");
}

// A request for nothing while bytes are missing is no progress: it does not re-arm the watchdog, the panel's
// words after it wait for the next watchdog second (a flood of them stays with the panel instead of keeping
// Flashor busy), and a real request after it is still served.
TEST_F(DownloadClientTest, EmptyChunkRequestsAreNoProgress)
{
    const QByteArray project = Pattern(6000);
    UpToTheHeader(project);
    panel.Send(panel::BuildPanelChunkRequest(2048));
    EXPECT_EQ(panel.ReadBytes(2048), project.left(2048));
    EXPECT_EQ(client.Watchdog(), 20);

    // Two empty requests, then a real one: served after two seconds, and only it re-arms the watchdog.
    panel.Send(panel::BuildPanelChunkRequest(0));
    panel.Send(panel::BuildPanelChunkRequest(0));
    panel.Send(panel::BuildPanelChunkRequest(2048));
    WaitUntil([] { return false; }, 100);
    EXPECT_TRUE(panel.Quiet());
    Second();
    EXPECT_EQ(client.Watchdog(), 19);
    Second();
    EXPECT_EQ(panel.ReadBytes(2048), project.mid(2048, 2048));
    EXPECT_EQ(client.Watchdog(), 20);

    // A flood of empty requests is left in the panel's socket.
    const QByteArray flood = Q(panel::BuildPanelChunkRequest(0)).repeated(8 * 1024 * 1024);
    panel.socket->write(flood);
    WaitUntil([] { return false; }, 500);
    EXPECT_GT(panel.socket->bytesToWrite(), 0) << "Flashor read the flood as fast as it came";

    // One empty request a second, none of which re-arms the watchdog: it ends the attempt.
    for (int s = 0; s < 20; ++s) {
        Second();
        ASSERT_FALSE(client.ButtonEnabled()) << s;
    }
    Second();
    EXPECT_TRUE(client.ButtonEnabled());
    EXPECT_EQ(statuses.back(), " 上载失败，请稍后重试 ！");
    EXPECT_TRUE(WaitUntil([&] { return panel.socket->state() != QAbstractSocket::ConnectedState; }));
}

// Progress reports a panel sends before the whole project went out are not this download's: no " Update",
// no success, the button stays disabled. Only after the last byte does 100 end the download.
TEST_F(DownloadClientTest, ProgressCountsOnlyAfterTheWholeFile)
{
    const QByteArray project = Pattern(3000);
    Start(project);
    ASSERT_TRUE(Connected());
    panel.AnswerVersion(561);
    panel.Send(panel::BuildDownloadProgress(100));
    EXPECT_TRUE(panel.Quiet());
    panel.Send(panel::BuildDownloadAccept());
    EXPECT_EQ(panel.ReadLine(), "3000|Scenbox.qz6\r\n");
    panel.Send(panel::BuildPanelChunkRequest(2048));
    EXPECT_EQ(panel.ReadBytes(2048), project.left(2048));
    panel.Send(panel::BuildDownloadProgress(50));
    panel.Send(panel::BuildDownloadProgress(100));
    EXPECT_TRUE(panel.Quiet());
    EXPECT_FALSE(statuses.contains(" 更新成功 ！"));
    EXPECT_FALSE(statuses.contains(" Update: 50%"));
    EXPECT_FALSE(client.ButtonEnabled());

    panel.Send(panel::BuildPanelChunkRequest(952));
    EXPECT_EQ(panel.ReadBytes(952), project.mid(2048));
    panel.Send(panel::BuildDownloadProgress(100));
    EXPECT_TRUE(WaitUntil([&] { return statuses.back() == " 更新成功 ！"; }));
    EXPECT_TRUE(client.ButtonEnabled());
}

// Bad checks are ignored, a wrong accept word sends nothing, P = 0 reports the failure; a panel asking for more
// than is missing ends the download as failed instead of sending bytes that are not there.
TEST_F(DownloadClientTest, BadWordsAreIgnoredAndAnOverlongRequestAborts)
{
    Start(Pattern(100));
    ASSERT_TRUE(Connected());
    EXPECT_EQ(panel.ReadBytes(4), Q(panel::BuildPanelQuery()));
    panel.Send({0x97, 0x97, 0x31, 0x02, 0x00, 0x00});   // version 561, bad check
    EXPECT_TRUE(panel.Quiet());
    panel.Send({0x34, 0x12});                           // an unknown word
    panel.Send(panel::BuildPanelVersion(561));
    EXPECT_EQ(panel.ReadBytes(6), Q(panel::BuildDownloadStart(0)));
    panel.Send({0x9B, 0x9B, 0x00, 0x00});               // accept, wrong second word
    EXPECT_TRUE(panel.Quiet());
    panel.Send({0x99, 0x99, 0x00, 0x00, 0x00, 0x00});   // failed, bad check
    EXPECT_TRUE(panel.Quiet());
    EXPECT_FALSE(client.ButtonEnabled());
    panel.Send(panel::BuildDownloadProgress(0));
    EXPECT_TRUE(WaitUntil([&] { return statuses.back() == " 更新失败，请稍后重试 ！"; }));
    EXPECT_TRUE(client.ButtonEnabled());

    panel.Send(panel::BuildDownloadAccept());
    EXPECT_EQ(panel.ReadLine(), "100|Scenbox.qz6\r\n");
    panel.Send(panel::BuildPanelChunkRequest(99));
    EXPECT_EQ(panel.ReadBytes(99), Pattern(100).left(99));
    panel.Send(panel::BuildPanelChunkRequest(2));
    EXPECT_TRUE(WaitUntil([&] { return panel.socket->state() != QAbstractSocket::ConnectedState; }));
    EXPECT_EQ(statuses.back(), " 上载失败，请稍后重试 ！");
    EXPECT_TRUE(client.ButtonEnabled());
}

// A panel that goes away mid-file: the watchdog ends the attempt after 20 silent seconds; the question holds it
// off for 50.
TEST_F(DownloadClientTest, WatchdogEndsASilentAttempt)
{
    Start(Pattern(5000));
    ASSERT_TRUE(Connected());
    panel.AnswerVersion(561);
    panel.Send(panel::BuildDownloadAccept());
    panel.ReadLine();
    panel.Send(panel::BuildPanelChunkRequest(2048));
    panel.ReadBytes(2048);
    panel.socket->abort();
    EXPECT_TRUE(WaitUntil([&] { return !client.Connected(); }));
    for (int s = 0; s < 20; ++s)
        client.Tick();
    EXPECT_FALSE(client.ButtonEnabled());
    client.Tick();
    EXPECT_TRUE(client.ButtonEnabled());
    EXPECT_EQ(statuses.back(), " 上载失败，请稍后重试 ！");

    // While the question is open the counter stands at 50; after it the connection is checked again.
    int watchdogDuringQuestion = 0;
    client.askLowVersion = [&](const QString&, const QString&) {
        watchdogDuringQuestion = client.Watchdog();
        for (int s = 0; s <= 50; ++s)
            client.Tick();
        return true;
    };
    Start(Pattern(10));
    ASSERT_TRUE(Connected());
    EXPECT_EQ(panel.AnswerVersion(1), QByteArray()) << "nothing goes out on a connection the watchdog closed";
    EXPECT_EQ(watchdogDuringQuestion, 50);
}

// The runtime image: the one the operator chose, sent 1 s after the accept as "Kestor.BIN"; success only after
// its last byte went out. The watchdog waits while the operator chooses, however long it takes. Without a chosen
// image nothing is sent.
TEST_F(DownloadClientTest, RuntimeUpdateSendsTheChosenImage)
{
    const QByteArray image = Pattern(4097);
    loc.WriteFile(loc.Path("documents") + "/chosen.bin", image);
    bool heldWhileChoosing = true;
    client.chooseRuntimeImage = [&]() -> std::optional<QString> {
        // A minute in the dialog.
        for (int s = 0; s < 60; ++s) {
            heldWhileChoosing = heldWhileChoosing && client.WatchdogHeld();
            client.Tick();
        }
        return loc.Path("documents") + "/chosen.bin";
    };
    Start(Pattern(10));
    ASSERT_TRUE(Connected());
    EXPECT_EQ(panel.AnswerVersion(502), Q(panel::BuildDownloadStart(0)));
    EXPECT_TRUE(heldWhileChoosing);
    EXPECT_FALSE(client.WatchdogHeld());
    EXPECT_EQ(client.Watchdog(), 20);
    panel.Send(panel::BuildDownloadAccept());
    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(panel.ReadLine(), "4097|Kestor.BIN\r\n");
    EXPECT_GE(waited.elapsed(), 900);
    EXPECT_EQ(panel.Receive(image.size()), image);
    EXPECT_TRUE(WaitUntil([&] { return statuses.back() == " Kestor更新成功 ！"; }));
    EXPECT_EQ(boxes, QStringList{"升级: Kestor更新成功 ！\n请等候HMI重启后再次下载工程！"});
    EXPECT_TRUE(client.ButtonEnabled());
    panel.socket->abort();

    client.chooseRuntimeImage = [] { return std::optional<QString>(); };
    Start(Pattern(10));
    ASSERT_TRUE(Connected());
    EXPECT_EQ(panel.AnswerVersion(560), QByteArray());
    EXPECT_TRUE(client.ButtonEnabled());
}

// A panel that asks for a whole 32 MB project at once and reads none of it gets no more than the unsent bound
// written ahead: its further requests wait unread. Once it reads, the rest is served and arrives byte-exact.
TEST_F(DownloadClientTest, APanelThatDoesNotReadIsWrittenNoMoreThanTheUnsentBound)
{
    const QByteArray project = Pattern(32 * 1024 * 1024);
    UpToTheHeader(project);
    panel.socket->setReadBufferSize(4096);
    QByteArray asks;
    for (qsizetype at = 0; at < project.size(); at += panel::kMaxChunkBytes)
        asks += Q(panel::BuildPanelChunkRequest(panel::kMaxChunkBytes));
    panel.socket->write(asks);
    WaitUntil([] { return false; }, 1000);
    EXPECT_GT(client.UnsentBytes(), kMaxUnsentBytes / 2) << "the panel took what it was sent after all";
    EXPECT_LE(client.UnsentBytes(), kMaxUnsentBytes + panel::kMaxChunkBytes);

    panel.socket->setReadBufferSize(0);
    QByteArray received;
    ASSERT_TRUE(panel.Read(project.size(), received, 30000));
    EXPECT_TRUE(received == project);
    EXPECT_EQ(client.UnsentBytes(), 0);
}

// A panel that repeats its version gets one answer an attempt: one question (or one choice of the runtime image),
// never a box inside a box, one download start; repeated accepts in runtime-update mode send one header line.
TEST_F(DownloadClientTest, ARepeatingPanelGetsOneAnswerAndOneBoxAtATime)
{
    const QString image = loc.Path("documents") + "/Kestor.BIN";
    loc.WriteFile(image, Pattern(3000));
    int open = 0, deepest = 0, shown = 0;
    // A box runs the event loop while it is open, as a modal one does.
    auto box = [&] {
        ++shown;
        deepest = std::max(deepest, ++open);
        WaitUntil([] { return false; }, 300);
        --open;
    };
    client.askLowVersion = [&](const QString&, const QString&) {
        box();
        return true;
    };
    client.chooseRuntimeImage = [&]() -> std::optional<QString> {
        box();
        return image;
    };
    for (const std::uint16_t version : {501, 560}) {
        SCOPED_TRACE(version);
        shown = deepest = 0;
        Start(Pattern(10));
        ASSERT_TRUE(Connected());
        ASSERT_EQ(panel.ReadBytes(4), Q(panel::BuildPanelQuery()));
        panel.socket->write(Q(panel::BuildPanelVersion(version)).repeated(20));
        EXPECT_EQ(panel.ReadBytes(6), Q(panel::BuildDownloadStart(0)));
        EXPECT_TRUE(panel.Quiet(700)) << "a repeated version was answered";
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(deepest, 1);
        if (version == 560) {
            panel.socket->write(Q(panel::BuildDownloadAccept()).repeated(50));
            EXPECT_EQ(panel.ReadLine(), "3000|Kestor.BIN\r\n");
            EXPECT_TRUE(panel.Quiet(1500)) << "a repeated accept sent the header again";
        }
        panel.socket->abort();
        panel.buffer.clear();
    }
}

// Connects that fail: a host that is not loopback is refused under tests; the first two failures ask for the
// adapter search, the third shows the no-terminal box.
TEST_F(DownloadClientTest, FailedConnectsCountAndTheThirdShowsTheBox)
{
    client.SetEnglish(true);
    Start("x", 0, "192.168.1.230");
    EXPECT_TRUE(client.ButtonEnabled());
    EXPECT_EQ(statuses.back(), " Port not configured, automatic configuration... ");
    EXPECT_EQ(searches, 1);
    panel.server.close();
    Start("x");   // nothing listens any more
    EXPECT_TRUE(WaitUntil([&] { return client.FailedConnects() == 2; }));
    Start("x", 0, "222.222.222.222");
    EXPECT_EQ(client.FailedConnects(), 3);
    EXPECT_EQ(statuses.back(), " Ready ");
    EXPECT_EQ(boxes, QStringList{"Updating: No terminal found, please close and try again!"});
    EXPECT_FALSE(client.ConnectedOnce());
}

} // namespace
