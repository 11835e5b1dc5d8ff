// Flashor's window: its settings key (fresh, unreadable, stopped by a bad value, saved at close), the port
// fields, the automatic download and the language switch, the driver help pages, and the adapter search with its
// address setting through recording fakes (the real runner refuses under tests).
#include "downloader/adapter_windows.h"
#include "downloader/downloader_window.h"
#include "platform/registry.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/scripted_notifier.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::flashor;

namespace {

struct Calls {
    std::vector<std::pair<QString, quint16>> connects;
    std::vector<QStringList> commands;
    std::vector<AdapterInfo> adapters;
    int exitCode = 0;
    // What the adapters look like once a command ran.
    std::vector<AdapterInfo> afterCommand;
};

class RecordingConnector : public PanelConnector {
public:
    explicit RecordingConnector(Calls& calls) : calls_(calls) {}
    bool Connect(QTcpSocket&, const QString& host, quint16 port) override
    {
        calls_.connects.emplace_back(host, port);
        return false;
    }
    Calls& calls_;
};

class FakeAdapters : public AdapterSource {
public:
    explicit FakeAdapters(Calls& calls) : calls_(calls) {}
    std::vector<AdapterInfo> Adapters() override { return calls_.adapters; }
    Calls& calls_;
};

class RecordingRunner : public AddressRunner {
public:
    explicit RecordingRunner(Calls& calls) : calls_(calls) {}
    void Run(const QString& program, const QStringList& arguments, std::function<void(int)> done) override
    {
        calls_.commands.push_back(QStringList{program} + arguments);
        calls_.adapters = calls_.afterCommand;
        done(calls_.exitCode);
    }
    Calls& calls_;
};

class FlashorWindowTest : public ::testing::Test {
protected:
    std::unique_ptr<TMainForm> Open()
    {
        auto form = std::make_unique<TMainForm>(std::make_unique<RecordingConnector>(calls),
                                                std::make_unique<FakeAdapters>(calls),
                                                std::make_unique<RecordingRunner>(calls));
        form->Search().nmcliPath = "/usr/bin/nmcli";
        form->Search().ipPath = "/usr/sbin/ip";
        return form;
    }
    QString KeyFile() const { return locations.path("registry") + "/HKLM/Software/Flashor.ini"; }
    void WriteKey(const QByteArray& text)
    {
        QDir().mkpath(locations.path("registry") + "/HKLM/Software");
        QFile f(KeyFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[General]\n" + text);
    }

    fixtures::TemporaryLocations locations;
    fixtures::ScriptedNotifier notifier;
    Calls calls;
};

TEST_F(FlashorWindowTest, FreshInstallationStartsWithoutAutomaticDownloadAndSavesAtClose)
{
    {
        auto form = Open();
        EXPECT_EQ(form->windowTitle(), "Flashor V5.61");
        EXPECT_TRUE(QFile::exists(KeyFile())) << "the key is created";
        EXPECT_FALSE(form->CheckBox1->isChecked());
        EXPECT_EQ(form->ComboBox1->count(), 4);
        EXPECT_EQ(form->ComboBox1->currentText(), "192.168.1.230");
        EXPECT_EQ(form->Edit2->text(), locations.path("drive_c") + "/Scenbox.qz6");
        EXPECT_FALSE(form->TCPPort0->isEnabled()) << "local mode";
        form->LinkMode->setCurrentIndex(1);
        EXPECT_TRUE(form->TCPPort0->isEnabled());
        form->TCPPort0->setText("123");
        form->CheckBox1->click();
        form->EnglishE1Click();
        form->N7Click();
        form->close();
    }
    platform::RegistryKey key(platform::Hive::LocalMachine, "Software\\Flashor");
    EXPECT_EQ(key.readString("LinkMode"), "1");
    EXPECT_EQ(key.readString("RUN_Updating"), "YES");
    EXPECT_EQ(key.readString("TCPPort0"), "123");
    EXPECT_EQ(key.readString("TCPPort1"), "50000");
    EXPECT_EQ(key.readBool("Update_Ignore"), true);
    EXPECT_EQ(key.readBool("EnglishE1"), true);
    auto again = Open();
    EXPECT_TRUE(again->CheckBox1->isChecked());
    EXPECT_EQ(again->BitBtn1->text(), "Down.");
    EXPECT_TRUE(again->Client().UpdateIgnore());
}

TEST_F(FlashorWindowTest, UnreadableKeysAreHandled)
{
    // A bad LinkMode stops the reading: the address is taken, the automatic download is not.
    WriteKey("IP=10.0.0.5\nLinkMode=abc\nRUN_Updating=YES\n");
    {
        auto form = Open();
        EXPECT_EQ(form->ComboBox1->currentText(), "10.0.0.5");
        EXPECT_FALSE(form->CheckBox1->isChecked());
    }
    // A key that cannot be created: the box, no extra addresses, nothing written at close.
    QFile::remove(KeyFile());
    QDir(locations.path("registry")).removeRecursively();
    QFile blocker(locations.path("registry"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto form = Open();
    EXPECT_TRUE(notifier.sawText("CreateKey Fail!"));
    EXPECT_EQ(form->ComboBox1->count(), 1);
    EXPECT_FALSE(form->SettingsSaved());
    form->close();
    EXPECT_FALSE(QFile::exists(KeyFile()));
}

TEST_F(FlashorWindowTest, PortFieldsDecideThePort)
{
    auto form = Open();
    const QString project = locations.path("drive_c") + "/Scenbox.qz6";
    QDir().mkpath(locations.path("drive_c"));
    QFile f(project);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("qz6");
    f.close();

    form->BitBtn1Click();
    ASSERT_EQ(calls.connects.size(), 1u);
    EXPECT_EQ(calls.connects.back(), (std::pair<QString, quint16>{"192.168.1.230", 6666}));

    form->LinkMode->setCurrentIndex(1);
    form->TCPPort0->setText("15536");
    form->BitBtn1Click();
    EXPECT_EQ(calls.connects.size(), 1u) << "65,536 is refused";
    EXPECT_TRUE(notifier.sawText("远程路由器转发起始端口号 + 转发端口号大于 65535 ！"));
    form->TCPPort0->setText("15535");
    form->BitBtn1Click();
    EXPECT_EQ(calls.connects.back().second, 65535);

    // Only digits go in, at most five.
    form->TCPPort0->clear();
    QTest::keyClicks(form->TCPPort0, "1a2-345678");
    EXPECT_EQ(form->TCPPort0->text(), "12345");

    QFile::remove(project);
    notifier.shown.clear();
    form->BitBtn1Click();
    EXPECT_EQ(notifier.shown.size(), 1);
    EXPECT_TRUE(form->BitBtn1->isEnabled());
}

// Showing the window with a "192.168." address and automatic download on arms the download; switching the
// language keeps the choices and never arms it.
TEST_F(FlashorWindowTest, AutomaticDownloadAndLanguageSwitch)
{
    WriteKey("IP=192.168.1.230\nLinkMode=1\nRUN_Updating=YES\nFileName=x\nTCPPort0=0\nTCPPort1=50000\n"
             "Update_Ignore=false\nEnglishE1=false\n");
    auto form = Open();
    EXPECT_FALSE(form->Timer2.isActive());
    form->show();
    EXPECT_TRUE(form->Timer2.isActive());
    form->Timer2.stop();
    form->ComboBox2->setCurrentIndex(1);
    form->EnglishE1Click();
    EXPECT_FALSE(form->Timer2.isActive());
    EXPECT_EQ(form->LinkMode->currentIndex(), 1);
    EXPECT_EQ(form->ComboBox2->currentIndex(), 1);
    EXPECT_EQ(form->LinkMode->currentText(), "Remote ");
    EXPECT_EQ(form->Label4->text(), "Initialize:");
    form->C1Click();
    EXPECT_EQ(form->Label4->text(), "初始化数据:");
    EXPECT_EQ(form->StatusPanel0->text(), " 就绪");
    EXPECT_FALSE(form->Timer2.isActive());
}

TEST_F(FlashorWindowTest, DriverHelpPagesUncoverOneAnother)
{
    TWin10DrHELP help;
    help.FormShow();
    EXPECT_FALSE(help.BitBtn1->isEnabled());
    for (int tag = 1; tag <= 7; ++tag) {
        help.PageClick(tag);
        EXPECT_TRUE(help.IMGw[std::size_t(tag - 1)]->isHidden());
    }
    help.PageClick(8);
    EXPECT_TRUE(help.BitBtn1->isEnabled());
    for (QLabel* page : help.IMGw)
        EXPECT_FALSE(page->isHidden());
    help.PageClick(1);
    EXPECT_TRUE(help.IMGw[0]->isHidden());
    EXPECT_EQ(help.IMGw[7]->objectName(), "IMGw8");
    EXPECT_EQ(help.IMGw[0]->pixmap().size(), QSize(500, 444));
}

// The panel's adapter is found by its own description; only it gets the address, by nmcli or else by ip, and
// success is what the exit code and the address read back say.
TEST_F(FlashorWindowTest, AdapterSearchSetsTheAddressOfThePanelAdapterOnly)
{
    auto form = Open();
    AdapterSearch& search = form->Search();
    calls.adapters = {{"eth0", "Intel Ethernet, e1000e", {"192.168.1.20"}},
                      {"enx02", "RNDIS Communications Control, Remote NDIS based Device, rndis_host", {}},
                      {"wlan0", "Wireless, iwlwifi", {"222.222.222.2"}}};
    calls.afterCommand = calls.adapters;
    calls.afterCommand[1].ipv4 = {"222.222.222.3"};
    search.Timer5Timer();
    EXPECT_EQ(search.PanelAdapter(), "enx02");
    EXPECT_EQ(search.AddressNumber(), 3) << "222.222.222.2 is taken on this machine";
    EXPECT_TRUE(search.Timer4.isActive());
    search.Timer4Timer();
    ASSERT_EQ(calls.commands.size(), 1u);
    EXPECT_EQ(calls.commands[0], (QStringList{"/usr/bin/nmcli", "device", "modify", "enx02", "ipv4.method", "manual",
                                              "ipv4.addresses", "222.222.222.3/24"}));
    const QString memo = form->AdapterWindow().Memo1->toPlainText();
    EXPECT_TRUE(memo.contains("HMI连接OK！"));
    EXPECT_TRUE(memo.contains("设置IP成功！\n设置IP完毕！"));

    // Now the search finds the address: ready, the address box shows the panel network and is locked. Each
    // search shows its own listing, not the last one's as well.
    search.Timer5Timer();
    EXPECT_EQ(form->AdapterWindow().Memo1->toPlainText().count("enx02: RNDIS"), 1);
    EXPECT_FALSE(search.Timer4.isActive());
    EXPECT_EQ(form->ComboBox1->currentText(), "222.222.222.222");
    EXPECT_FALSE(form->ComboBox1->isEnabled());

    // Without nmcli, ip; an exit code of 0 without the address read back is a failure.
    calls.adapters[1].ipv4.clear();
    calls.afterCommand = calls.adapters;
    search.nmcliPath.clear();
    search.Timer5Timer();
    search.Timer4Timer();
    EXPECT_EQ(calls.commands.back(),
              (QStringList{"/usr/sbin/ip", "address", "add", "222.222.222.3/24", "dev", "enx02"}));
    EXPECT_TRUE(form->AdapterWindow().Memo1->toPlainText().endsWith("设置IP失败！"));

    // The cable pulled: the panel's adapter was seen before.
    calls.adapters = {calls.adapters[0]};
    search.Timer5Timer();
    EXPECT_TRUE(form->AdapterWindow().Memo1->toPlainText().endsWith("HMI不存在，请检查数据线是否接好！"));
}

TEST(FlashorGuards, TestsNeverTouchTheNetwork)
{
    ASSERT_TRUE(UnderTest());
    int code = 0;
    ProcessAddressRunner().Run("/bin/true", {}, [&](int c) { code = c; });
    EXPECT_EQ(code, -1);
    QTcpSocket socket;
    EXPECT_FALSE(SocketConnector().Connect(socket, "192.168.1.230", 6666));
    EXPECT_FALSE(SocketConnector().Connect(socket, "222.222.222.222", 6666));
    EXPECT_EQ(socket.state(), QAbstractSocket::UnconnectedState);
    for (const char* host : {"127.0.0.1", "localhost", "Localhost", "::1"})
        EXPECT_TRUE(IsLoopbackHost(host)) << host;
    EXPECT_FALSE(IsLoopbackHost("127.example.com"));
    EXPECT_FALSE(AddressCommand("-rf", 2, "/usr/bin/nmcli", {}).has_value());
}

} // namespace
