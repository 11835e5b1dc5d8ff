// Relmont standing in for an operator panel, in-process on a free loopback port, against a scripted downloader:
// the version answer, the chunk requests by file size, the received file byte-exact under its bare name, the
// log texts, the progress acknowledgement, and what it refuses.
#include "file_server/core/panel_receiver.h"
#include "file_server/core/relmont_core.h"
#include "protocol/panel_download.h"
#include "tests/file_server/scripted_downloader.h"
#include "platform/core/registry.h"
#include "tests/link_server/meridan_test_support.h"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::relmont;
using tarvo::meridan::testing::Q;
using tarvo::meridan::testing::TempLocations;
using tarvo::meridan::testing::WaitUntil;
using tarvo::relmont::testing::ScriptedDownloader;
namespace panel = tarvo::wire::panel;

namespace {

QByteArray Pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 256) & 0xFF);
    return bytes;
}

class RelmontPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core = std::make_unique<RelmontCore>();
        QObject::connect(core.get(), &RelmontCore::logLine, [this](const QString& l) { log << l; });
        QObject::connect(core.get(), &RelmontCore::progress, [this](qint64 v, qint64 max) {
            if (max == 100 && v > 0)
                percents << int(v);
        });
        core->FormCreate();
        ASSERT_TRUE(core->Listen(0));
    }
    QString Received(const QString& name) const { return loc.Path("drive_c") + "/收到" + name; }
    QByteArray ReadFile(const QString& path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    TempLocations loc;
    std::unique_ptr<RelmontCore> core;
    QStringList log;
    QList<int> percents;
};

// The version is the permission's index; a query registers the downloader as a client.
TEST_F(RelmontPanelTest, QueryAnswersThePermissionAndRegistersTheClient)
{
    ScriptedDownloader d(core->Port());
    d.Send(panel::BuildPanelQuery());
    EXPECT_EQ(d.NextAs<panel::PanelVersion>().version, 1);
    ASSERT_EQ(core->ClientList().size(), 1u);
    core->SetPanelUpdateIndex(0);
    d.Send(panel::BuildPanelQuery());
    EXPECT_EQ(d.NextAs<panel::PanelVersion>().version, 0);
    EXPECT_EQ(core->ClientList().size(), 1u);
}

// Files of the sizes that matter go in chunks of at most 2,048 bytes, never more than is missing, arrive
// byte-exact, and are acknowledged with 1..100; the same connection runs the sequence again.
TEST_F(RelmontPanelTest, DownloadsArriveByteExactInChunksAndAreAcknowledged)
{
    struct Case {
        int size;
        std::vector<int> lengths;
        std::uint16_t initialise;
    };
    const Case cases[] = {
        {0, {0}, 1}, {1, {1}, 0}, {2048, {2048}, 0}, {2049, {2048, 1}, 1}, {6144, {2048, 2048, 2048}, 0},
    };
    ScriptedDownloader d(core->Port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        log.clear();
        percents.clear();
        const QByteArray content = Pattern(c.size);
        d.Send(panel::BuildDownloadStart(c.initialise));
        EXPECT_EQ(d.NextAs<panel::DownloadAccept>(), panel::DownloadAccept{true});
        EXPECT_EQ(d.SendFile(content, "Scenbox.qz6"), c.lengths);
        for (int p = 1; p <= 100; ++p)
            ASSERT_EQ(d.NextAs<panel::DownloadProgress>().percent, p);
        EXPECT_EQ(ReadFile(Received("Scenbox.qz6")), content);
        const QString path = Received("Scenbox.qz6");
        EXPECT_EQ(log, (QStringList{"", "●更新程序", c.initialise ? "初始化数据　。。。" : "不初始化数据　。。。",
                                   "文件名: " + path, "文件大小: " + QString::number(c.size)}));
        EXPECT_EQ(percents.size(), 100);
    }
}

// Names are reduced to their last part; a header without a decimal size creates nothing and is not answered; a file
// above the cap and any download while updates are not allowed are answered as failed.
TEST_F(RelmontPanelTest, HostileHeadersAndRefusals)
{
    ScriptedDownloader d(core->Port());
    d.Send(panel::BuildDownloadStart(0));
    d.NextAs<panel::DownloadAccept>();
    d.SendFile("abc", "../../etc/evil.qz6");
    d.NextAs<panel::DownloadProgress>();
    EXPECT_EQ(ReadFile(Received("evil.qz6")), "abc");

    const std::vector<std::string> bad{"x|a.qz6", "|a.qz6", "no bar", "-3|a.qz6", "99999999999|a.qz6"};
    for (const std::string& line : bad) {
        SCOPED_TRACE(line);
        d.Send(panel::BuildDownloadStart(0));
        EXPECT_EQ(d.NextAs<panel::DownloadAccept>(), panel::DownloadAccept{true});
        wire::Bytes bytes(line.begin(), line.end());
        bytes.push_back('\n');
        d.Send(bytes);
        EXPECT_FALSE(d.Next(200).has_value()) << "nothing is requested";
    }

    d.Send(panel::BuildDownloadStart(0));
    d.NextAs<panel::DownloadAccept>();
    d.Send(panel::BuildHeaderLine(kMaxPanelFileBytes + 1, "big.qz6"));
    EXPECT_EQ(d.NextAs<panel::DownloadProgress>().percent, 0);

    core->SetPanelUpdateIndex(0);
    d.Send(panel::BuildDownloadStart(1));
    EXPECT_EQ(d.NextAs<panel::DownloadProgress>().percent, 0);
    // A start with a bad check is ignored.
    core->SetPanelUpdateIndex(1);
    d.Send({0x98, 0x98, 0x01, 0x00, 0x00, 0x00});
    EXPECT_FALSE(d.Next(200).has_value());

    EXPECT_EQ(QDir(loc.Path("drive_c")).entryList(QDir::Files), QStringList{"收到evil.qz6"});
}

// The downloader names the file in GBK: "记录.qz6", and "乗.qz6" whose second byte is "\\".
TEST_F(RelmontPanelTest, AFileNamedInGbkIsKeptUnderItsCharacters)
{
    ScriptedDownloader d(core->Port());
    const std::pair<std::string, QString> names[] = {{"\xBC\xC7\xC2\xBC.qz6", QStringLiteral("记录.qz6")},
                                                     {"\x81\x5C.qz6", QStringLiteral("乗.qz6")}};
    for (const auto& [wireName, name] : names) {
        d.Send(panel::BuildDownloadStart(0));
        d.NextAs<panel::DownloadAccept>();
        d.SendFile("abc", wireName);
        EXPECT_EQ(d.NextAs<panel::DownloadProgress>().percent, 1);
        EXPECT_EQ(ReadFile(Received(name)), "abc") << name.toStdString();
    }
}

// A name that is not clean GBK, no name a file can have (empty, "..", a folder, a control character) or too long for
// a file name beside its part file is answered as failed before a byte of the file is asked for, with a line saying
// why; the longest name that fits is taken.
TEST_F(RelmontPanelTest, NamesThatCannotBeFileNamesAreRefusedBeforeTheirBytes)
{
    const struct {
        const char* what;
        std::string name;
        const char* reason; // nothing: the name is taken
    } cases[] = {
        {"a lone lead byte", "\x81", "文件名不是有效的GBK文本: 81"},
        {"a lead byte before a dot", "a\x81.bin", "文件名不是有效的GBK文本"},
        {"a user-defined character", "\xAA\xA1.bin", "文件名不是有效的GBK文本"},
        {"blanks only", "   ", "文件名为空"},
        {"empty", "", "文件名无效"},
        {"dot dot", "..", "文件名无效: 2e 2e"},
        {"a folder", "sub/", "文件名无效: 73 75 62 2f"},
        {"a folder in a folder", "../..", "文件名无效"},
        {"a control character", "a\x01.qz6", "文件名无效"},
        {"300 bytes", std::string(300, 'n'), "文件名过长: 300字节"},
        {"242 bytes", std::string(242, 'n'), "文件名过长: 242字节"},
        {"120 double-byte characters", [] {
             std::string n;
             for (int i = 0; i < 120; ++i)
                 n += "\xBC\xC7";
             return n;
         }(), "文件名过长: 240字节"},
        {"241 bytes", std::string(241, 'n'), nullptr},
    };
    ScriptedDownloader d(core->Port());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        d.Send(panel::BuildDownloadStart(0));
        d.NextAs<panel::DownloadAccept>();
        if (!c.reason) {
            d.SendFile("abc", c.name);
            EXPECT_EQ(d.NextAs<panel::DownloadProgress>().percent, 1);
            EXPECT_EQ(ReadFile(Received(QString::fromStdString(c.name))), "abc");
            continue;
        }
        d.Send(panel::BuildHeaderLine(3, c.name));
        const auto answer = d.Next();
        ASSERT_TRUE(answer && std::holds_alternative<panel::DownloadProgress>(*answer)) << "the file is asked for";
        EXPECT_EQ(std::get<panel::DownloadProgress>(*answer).percent, 0);
        EXPECT_EQ(log.filter(QStringLiteral("更新失败: ") + QString::fromUtf8(c.reason)).size(), 1) << log.join('\n').toStdString();
        EXPECT_TRUE(QDir(loc.Path("drive_c")).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

// A downloader that goes away in the middle leaves the file that was there before.
TEST_F(RelmontPanelTest, BrokenDownloadKeepsThePreviousFile)
{
    loc.WriteFile(Received("Scenbox.qz6"), "old");
    {
        ScriptedDownloader d(core->Port());
        d.Send(panel::BuildDownloadStart(0));
        d.NextAs<panel::DownloadAccept>();
        d.Send(panel::BuildHeaderLine(5000, "Scenbox.qz6"));
        d.NextAs<panel::PanelChunkRequest>();
        d.socket.write(Pattern(2048));
        d.socket.flush();
        d.NextAs<panel::PanelChunkRequest>();
        d.socket.abort();
    }
    EXPECT_TRUE(WaitUntil([&] { return core->ConnectionCount() == 0; }));
    EXPECT_EQ(ReadFile(Received("Scenbox.qz6")), "old");
}

// The received files stay within their count: the files there at start count, a download under a new name
// beyond the count is answered as failed with a line saying so, a replacement counts once. A file removed by hand
// is seen at the next listing, which a refusal asks for once the last one is a few seconds old.
TEST_F(RelmontPanelTest, TheFileCountHoldsAndAFileRemovedByHandIsSeenAtTheNextListing)
{
    loc.WriteFile(Received("a.bin"), "old");
    ASSERT_TRUE(platform::OpnvxrKey().writeInt(kReceiveMaxFilesValue, 3));
    core = std::make_unique<RelmontCore>();
    QObject::connect(core.get(), &RelmontCore::logLine, [this](const QString& l) { log << l; });
    core->FormCreate();
    ASSERT_TRUE(core->Listen(0));
    QElapsedTimer sinceListing;
    sinceListing.start();
    ScriptedDownloader d(core->Port());
    // The first answer to a download of that name: 1 when it was taken, 0 when refused.
    auto download = [&](const std::string& name) {
        d.Send(panel::BuildDownloadStart(0));
        // The progress of the download before may still be on its way.
        for (auto m = d.Next(); !m || !std::holds_alternative<panel::DownloadAccept>(*m); m = d.Next())
            if (!m)
                return -1;
        d.Send(panel::BuildHeaderLine(1, name));
        const auto answer = d.Next();
        if (answer && std::holds_alternative<panel::PanelChunkRequest>(*answer)) {
            d.socket.write("x");
            d.socket.flush();
            return int(d.NextAs<panel::DownloadProgress>().percent);
        }
        return answer && std::holds_alternative<panel::DownloadProgress>(*answer)
                   ? int(std::get<panel::DownloadProgress>(*answer).percent)
                   : -1;
    };
    EXPECT_EQ(download("b.bin"), 1);
    EXPECT_EQ(download("c.bin"), 1);
    EXPECT_EQ(download("d.bin"), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("更新失败: 收到的文件已有3个，达到限额3个"))) << log.join('\n').toStdString();
    EXPECT_EQ(download("a.bin"), 1) << "a replacement counts once";
    EXPECT_EQ(ReadFile(Received("a.bin")), "x");

    ASSERT_TRUE(QFile::remove(Received("c.bin")));
    if (sinceListing.elapsed() < ReceivedFiles::kRelistMs - 500) {
        EXPECT_EQ(download("d.bin"), 0) << "the tally holds until the next listing";
    }
    WaitUntil([] { return false; }, int(std::max<qint64>(0, ReceivedFiles::kRelistMs - sinceListing.elapsed())) + 100);
    EXPECT_EQ(download("d.bin"), 1);
    EXPECT_EQ(QDir(loc.Path("drive_c")).entryList({"收到*"}, QDir::Files),
              (QStringList{"收到a.bin", "收到b.bin", "收到d.bin"}));
}

} // namespace
