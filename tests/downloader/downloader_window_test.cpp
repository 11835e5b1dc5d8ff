// Flashor's window: its settings key (fresh, unreadable, stopped by a bad value, saved at close), the address box
// and the port fields, the automatic download and the language switch, the driver help pages, the adapters as a
// fake sysfs tree shows them, and the adapter search with its address setting through recording fakes (the real
// runner refuses under tests).
#include "downloader/adapter_windows.h"
#include "downloader/downloader_window.h"
#include "platform/core/registry.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/scripted_notifier.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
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
    // Commands do not end by themselves: the test ends the last one through `pending`.
    bool hold = false;
    std::function<void(int)> pending;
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
        if (calls_.hold)
            calls_.pending = std::move(done);
        else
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
    // The clock, the watchdog and the adapter search run all the same.
    EXPECT_TRUE(form->Timer1.isActive());
    EXPECT_FALSE(form->StatusPanel1->text().trimmed().isEmpty());
    EXPECT_TRUE(form->Search().Timer5.isActive());
    form->close();
    EXPECT_FALSE(QFile::exists(KeyFile()));
}

// The address box is as wide as its longest address: none shows cut.
TEST_F(FlashorWindowTest, AddressBoxShowsItsLongestAddressWhole)
{
    auto form = Open();
    form->show();
    QLineEdit* edit = form->ComboBox1->lineEdit();
    const QFontMetrics metrics(edit->font());
    // The line edit keeps a margin of two pixels on each side of its text.
    const int room = edit->contentsRect().width() - edit->textMargins().left() - edit->textMargins().right() - 4;
    ASSERT_EQ(form->ComboBox1->count(), 4);
    for (int i = 0; i < form->ComboBox1->count(); ++i)
        EXPECT_LE(metrics.horizontalAdvance(form->ComboBox1->itemText(i)), room) << form->ComboBox1->itemText(i).toStdString();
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
    QStringList statuses;
    QObject::connect(&search, &AdapterSearch::statusText, [&](const QString& s) { statuses << s; });
    // A docking station's port with the driver of such adapters comes after the adapter named as the panel's.
    calls.adapters = {{"eth0", "Intel Ethernet", "e1000e", {"192.168.1.20"}},
                      {"enx01", "Linux Gadget", "cdc_ether", {}},
                      {"enx02", "RNDIS Communications Control, Remote NDIS based Device", "rndis_host", {}},
                      {"wlan0", "Wireless", "iwlwifi", {"222.222.222.2"}}};
    calls.afterCommand = calls.adapters;
    calls.afterCommand[2].ipv4 = {"222.222.222.3"};
    calls.hold = true;
    search.Timer5Timer();
    EXPECT_EQ(search.PanelAdapter(), "enx02");
    EXPECT_EQ(search.AddressNumber(), 3) << "222.222.222.2 is taken on this machine";
    EXPECT_TRUE(search.Timer4.isActive());
    search.Timer4Timer();
    ASSERT_EQ(calls.commands.size(), 1u);
    EXPECT_EQ(calls.commands[0], (QStringList{"/usr/bin/nmcli", "device", "modify", "enx02", "ipv4.method", "manual",
                                              "ipv4.addresses", "222.222.222.3/24"}));
    // While the command runs the bar counts the polls, modulo 500.
    EXPECT_TRUE(search.PollTimer.isActive());
    for (int poll = 1; poll <= 760; ++poll)
        search.AddressPoll();
    EXPECT_EQ(form->ProgressBar1->value(), 260 * 100 / 500);
    calls.pending(0);
    EXPECT_FALSE(search.PollTimer.isActive());
    EXPECT_EQ(form->ProgressBar1->value(), 0);
    const QString memo = form->AdapterWindow().Memo1->toPlainText();
    EXPECT_TRUE(memo.contains("HMI连接OK！"));
    EXPECT_TRUE(memo.contains("设置IP成功！\n设置IP完毕！"));
    EXPECT_EQ(statuses.mid(statuses.size() - 3),
              (QStringList{" 自动设置IP中，请稍候......", " 设置IP成功！", " 设置IP完毕！"}));
    EXPECT_TRUE(search.Timer5.isActive());
    EXPECT_EQ(search.Timer5.interval(), kSearchMs) << "the next search follows at once";
    calls.hold = false;

    // Now the search finds the address: ready, the address box shows the panel network and is locked. Each
    // search shows its own listing, not the last one's as well.
    search.Timer5Timer();
    EXPECT_EQ(form->AdapterWindow().Memo1->toPlainText().count("enx02: RNDIS"), 1);
    EXPECT_FALSE(search.Timer4.isActive());
    EXPECT_EQ(form->ComboBox1->currentText(), "222.222.222.222");
    EXPECT_FALSE(form->ComboBox1->isEnabled());

    // Without nmcli, ip; an exit code of 0 without the address read back is a failure, after which the search
    // runs again, a few seconds later (it would try the same setting once more).
    calls.adapters[2].ipv4.clear();
    calls.afterCommand = calls.adapters;
    search.nmcliPath.clear();
    search.Timer5Timer();
    search.Timer4Timer();
    EXPECT_EQ(calls.commands.back(),
              (QStringList{"/usr/sbin/ip", "address", "add", "222.222.222.3/24", "dev", "enx02"}));
    EXPECT_TRUE(form->AdapterWindow().Memo1->toPlainText().endsWith("设置IP失败！"));
    EXPECT_EQ(statuses.back(), " 设置IP失败！");
    EXPECT_TRUE(search.Timer5.isActive());
    EXPECT_EQ(search.Timer5.interval(), kSearchAfterFailedSettingMs);

    // A command that never ends fails after 1,000 polls; its late result changes nothing.
    calls.hold = true;
    search.Timer5Timer();
    search.Timer4Timer();
    for (int poll = 1; poll <= kAddressPolls; ++poll)
        search.AddressPoll();
    EXPECT_NE(statuses.back(), " 设置IP失败！");
    search.AddressPoll();
    EXPECT_EQ(statuses.back(), " 设置IP失败！");
    EXPECT_FALSE(search.PollTimer.isActive());
    const qsizetype lines = statuses.size();
    calls.pending(0);
    EXPECT_EQ(statuses.size(), lines);
    calls.hold = false;

    // The cable pulled: the panel's adapter was seen before.
    calls.adapters = {calls.adapters[0]};
    search.Timer5Timer();
    EXPECT_TRUE(form->AdapterWindow().Memo1->toPlainText().endsWith("HMI不存在，请检查数据线是否接好！"));
}

// The panel's adapter shows by its USB strings, or only by its USB network driver; a driver alone does not make an
// adapter with an address of another network the panel's (a docking station's port).
TEST(FlashorAdapters, PanelMatchByStringsOrDriver)
{
    struct Case {
        AdapterInfo adapter;
        PanelMatch match;
    };
    const Case cases[] = {
        {{"a", "RNDIS Communications Control, Bexor USB Remote Network", "rndis_host", {}}, PanelMatch::Description},
        {{"b", "dRAVENThmi", "", {"192.168.1.5"}}, PanelMatch::Description},
        {{"c", "Linux Gadget", "cdc_ether", {}}, PanelMatch::Driver},
        {{"d", "", "cdc_ncm", {"222.222.222.5"}}, PanelMatch::Driver},
        {{"e", "USB-C Dock", "cdc_ncm", {"10.1.2.3"}}, PanelMatch::None},
        {{"f", "Intel Ethernet", "e1000e", {}}, PanelMatch::None},
        {{"g", "rndis_host", "r8152", {}}, PanelMatch::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchPanel(c.adapter), c.match) << c.adapter.name.toStdString();
}

// The adapters as sysfs lists them: each with its USB interface and product strings and its driver; loopback is
// left out, an interface without a device has neither.
TEST(FlashorAdapters, SysfsTreeGivesStringsAndDrivers)
{
    QTemporaryDir sys;
    ASSERT_TRUE(sys.isValid());
    const QString root = sys.path();
    auto write = [&](const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(root + "/" + path).path());
        QFile f(root + "/" + path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    auto link = [&](const QString& path, const QString& target) {
        QDir().mkpath(QFileInfo(root + "/" + path).path());
        QDir().mkpath(root + "/" + target);
        ASSERT_TRUE(QFile::link(root + "/" + target, root + "/" + path)) << path.toStdString();
    };
    // A panel whose product string names it, a gadget known only by its driver, a plain PCI port, loopback, a tunnel.
    write("devices/usb1/1-2/product", "Bexor USB Remote Network\n");
    write("devices/usb1/1-2/1-2:1.0/interface", "RNDIS Communications Control\n");
    link("devices/usb1/1-2/1-2:1.0/driver", "bus/usb/drivers/rndis_host");
    write("devices/usb1/1-3/product", "Linux Gadget\n");
    link("devices/usb1/1-3/1-3:1.0/driver", "bus/usb/drivers/cdc_ether");
    link("devices/pci0/0000:00:1f.6/driver", "bus/pci/drivers/e1000e");
    link("net/tarvopanel0/device", "devices/usb1/1-2/1-2:1.0");
    link("net/tarvogadget0/device", "devices/usb1/1-3/1-3:1.0");
    link("net/tarvopci0/device", "devices/pci0/0000:00:1f.6");
    write("net/tarvopci0/type", "1\n");
    write("net/lo/type", "772\n");
    write("net/tarvotun0/type", "65534\n");

    const std::vector<AdapterInfo> adapters = SystemAdapterSource(root + "/net").Adapters();
    QStringList got;
    for (const AdapterInfo& a : adapters)
        got << a.name + " | " + a.description + " | " + a.driver + " | " +
                   QString::number(int(MatchPanel(a)));
    EXPECT_EQ(got, (QStringList{
                       "tarvogadget0 | Linux Gadget | cdc_ether | 1",
                       "tarvopanel0 | RNDIS Communications Control, Bexor USB Remote Network | rndis_host | 2",
                       "tarvopci0 |  | e1000e | 0",
                       "tarvotun0 |  |  | 0",
                   }));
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
