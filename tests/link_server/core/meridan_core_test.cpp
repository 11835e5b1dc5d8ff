// Meridan's core without a network peer: registry values, register data files, the DownloadList and the
// main-window command dispatch.
#include "link_server/core/client_service.h"
#include "link_server/core/meridan_core.h"
#include "tests/link_server/meridan_test_support.h"
#include "platform/core/registry.h"
#include "protocol/register_data_file.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::meridan;
using namespace tarvo::meridan::testing;
using ::testing::Contains;
using ::testing::ElementsAre;

namespace {

// Fixture that builds a MeridanCore over temporary locations and records every call the fake
// schedulers and instruments receive in one shared list, so a test can assert the exact order in
// which commands reach the links and the instruments.
class MeridanCoreTest : public ::testing::Test {
protected:
    // Each call replaces the previous core, so a test can call it again to simulate the next start
    // reading what the last one saved.
    void Create()
    {
        core = std::make_unique<MeridanCore>();
        // The log hook is connected before FormCreate, so lines logged while the registry is read
        // are captured; log is never cleared, so it keeps lines from earlier cores.
        QObject::connect(core.get(), &MeridanCore::linkLogLine, [this](const QString& l) { log << l; });
        core->FormCreate();
        // Both fake schedulers share calls and tag their entries with their link number, which is
        // why the expected strings end in 1 or 2.
        core->SetScheduler(1, std::make_unique<FakeScheduler>(*core, calls, 1));
        core->SetScheduler(2, std::make_unique<FakeScheduler>(*core, calls, 2));
        core->SetInstruments(std::make_unique<FakeInstruments>(calls));
    }
    void WriteRegistry(const QString& text)
    {
        // The HKLM/Software directory is made first so the registry file has a place to be
        // written.
        QDir().mkpath(loc.Path("registry") + "/HKLM/Software");
        loc.WriteFile(loc.RegistryFile(), text.toUtf8());
    }
    QString Program(const QString& name) const { return loc.Path("program") + "/" + name; }

    TempLocations loc;
    std::unique_ptr<MeridanCore> core;
    std::vector<std::string> calls;
    QStringList log;
};

// With no registry file, FormCreate creates it, leaves DatPath empty and keeps the defaults: aux
// port 1 is {2, 3}, port 6 is {7, 3}, the server listens on localhost only, link 1 uses COM index
// 0, link 2 uses index 1, and link 1's id is 100.
TEST_F(MeridanCoreTest, FirstRunCreatesTheKeyReadsNothingAndListsOnlyTheArchive)
{
    Create();
    EXPECT_TRUE(QFile::exists(loc.RegistryFile()));
    EXPECT_TRUE(core->DatPath().isEmpty());
    // Without the designer's output on drive C the archive is looked for in the program's directory.
    EXPECT_EQ(core->DownloadList(), QStringList{Program("Scenbox.qz6")});
    EXPECT_EQ(core->AuxSettings(1), (AuxPortSettings{2, 3}));
    EXPECT_EQ(core->AuxSettings(6), (AuxPortSettings{7, 3}));
    EXPECT_EQ(core->ListenAddress(), QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(core->Settings(1).com, 0);
    EXPECT_EQ(core->Settings(2).com, 1);
    EXPECT_EQ(core->Settings(1).id, 100);
}

TEST_F(MeridanCoreTest, DesignerOutputOnDriveCIsTheArchiveEntry)
{
    // The file only has to exist; its contents are not checked.
    loc.WriteFile(loc.Path("drive_c") + "/Scenbox.qz6", "7z");
    Create();
    EXPECT_EQ(core->DownloadList(), QStringList{loc.Path("drive_c") + "/Scenbox.qz6"});
}

TEST_F(MeridanCoreTest, RegistryReadingStopsAtTheFirstUnreadableValue)
{
    struct Case {
        const char* text;
        AuxPortSettings aux1, aux3, aux6;
        bool datPathRead;
    };
    // Case 1 is fully valid, so A3 is {5, 2}. In case 2, A3_COM=x stops reading: A3 keeps {4, 3},
    // A6 keeps {7, 3} and DatPath stays empty. In case 3, A1_COM=9 and A1_Baud=-1 both fall back
    // to {2, 3}, and A3_Baud=8 gives {5, 3} because the COM index is still read; reading goes on,
    // so DatPath is set.
    const Case cases[] = {
        {"A1_COM=0\nA1_Baud=7\nA2_COM=1\nA2_Baud=1\nA3_COM=5\nA3_Baud=2\nA4_COM=3\nA4_Baud=3\n"
         "A5_COM=4\nA5_Baud=4\nA6_COM=0\nA6_Baud=0\nApplicationPath=/opt/tarvo/\n",
         {0, 7}, {5, 2}, {0, 0}, true},
        // A3_COM malformed: A3 and everything after keep their defaults, DatPath stays empty.
        {"A1_COM=0\nA1_Baud=7\nA2_COM=1\nA2_Baud=1\nA3_COM=x\nA3_Baud=2\nApplicationPath=/opt/tarvo/\n",
         {0, 7}, {4, 3}, {7, 3}, false},
        // An index outside its combo keeps the default of that combo only.
        {"A1_COM=9\nA1_Baud=-1\nA2_COM=1\nA2_Baud=1\nA3_COM=5\nA3_Baud=8\nA4_COM=3\nA4_Baud=3\n"
         "A5_COM=4\nA5_Baud=4\nA6_COM=0\nA6_Baud=0\nApplicationPath=/opt/tarvo/\n",
         {2, 3}, {5, 3}, {0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteRegistry(QString::fromLatin1("[General]\n") + c.text);
        Create();
        EXPECT_EQ(core->AuxSettings(1), c.aux1);
        EXPECT_EQ(core->AuxSettings(3), c.aux3);
        EXPECT_EQ(core->AuxSettings(6), c.aux6);
        EXPECT_EQ(core->DatPath(), c.datPathRead ? QString("/opt/tarvo/") : QString());
    }
}

TEST_F(MeridanCoreTest, SaveRegistryWritesThePortIndexesButNeverTheApplicationPath)
{
    Create();
    QFile::remove(loc.RegistryFile());
    // The first Create made the key but read no ApplicationPath, so DatPath is empty from here on.
    core->SaveRegistry();
    EXPECT_FALSE(QFile::exists(loc.RegistryFile())) << "nothing is written while the key is missing";

    WriteRegistry("[General]\nApplicationPath=/from/tarvo/\n");
    core->SetAuxSettings(4, AuxPortSettings{1, 6});
    core->SaveRegistry();
    const auto key = platform::OpnvxrKey();
    EXPECT_EQ(key.readInt("A4_COM"), 1);
    EXPECT_EQ(key.readInt("A4_Baud"), 6);
    // A1 was never set, so its default COM index 2 is what gets saved.
    EXPECT_EQ(key.readInt("A1_COM"), 2);
    // DatPath was empty when SaveRegistry ran, so this value surviving shows the save left
    // ApplicationPath untouched.
    EXPECT_EQ(key.readString("ApplicationPath"), QString("/from/tarvo/"));
    // The next start reads them all back.
    Create();
    EXPECT_EQ(core->AuxSettings(4), (AuxPortSettings{1, 6}));
    EXPECT_EQ(core->DatPath(), QString("/from/tarvo/"));
}

TEST_F(MeridanCoreTest, ListenAddressComesFromTheRegistryAndStaysLocalWhenUnreadable)
{
    WriteRegistry("[General]\nListenAddress=0.0.0.0\n");
    Create();
    EXPECT_EQ(core->ListenAddress(), QHostAddress(QHostAddress::AnyIPv4));
    WriteRegistry("[General]\nListenAddress=not-an-address\n");
    Create();
    EXPECT_EQ(core->ListenAddress(), QHostAddress(QHostAddress::LocalHost));
    EXPECT_TRUE(log.last().startsWith("ListenAddress"));
}

TEST_F(MeridanCoreTest, RegisterDataFilesLoadSaveAndReportTheirFailures)
{
    Create();
    // Missing: logged, not offered to clients.
    EXPECT_FALSE(core->LoadRegisterDat(0, Program("Link1.Dat")));
    EXPECT_EQ(log.last(), Program("Link1.Dat") + " not FileExists！");
    // The missing file is not added, so the list still holds only the archive entry.
    EXPECT_EQ(core->DownloadList().size(), 1);

    // Saved and loaded back; relays are not stored.
    core->RegisterImage().set(8, 0, 0xABCD);
    core->RegisterImage().set(9, 8305, 2);
    core->RegisterImage().set(11, 2047, 3);
    core->RelayImage().set(8, 0, true);
    ASSERT_TRUE(core->SaveRegisterDat(8, Program("Link2.Dat")));
    EXPECT_EQ(log.last(), "Save: < " + Program("Link2.Dat") + " > Succeed");
    EXPECT_EQ(QFileInfo(Program("Link2.Dat")).size(), 189862);
    // Clearing before the load shows the values below come from the file, not from memory.
    core->RegisterImage().clear();
    ASSERT_TRUE(core->LoadRegisterDat(8, Program("Link2.Dat")));
    EXPECT_EQ(log.last(), "Load: < " + Program("Link2.Dat") + " > Succeed");
    EXPECT_EQ(core->RegisterImage().get(8, 0), 0xABCD);
    EXPECT_EQ(core->RegisterImage().get(9, 8305), 2);
    EXPECT_EQ(core->RegisterImage().get(11, 2047), 3);
    EXPECT_EQ(core->DownloadList().last(), Program("Link2.Dat"));

    // Short: the words read so far stay, the file is still offered.
    QFile full(Program("Link2.Dat"));
    ASSERT_TRUE(full.open(QIODevice::ReadOnly));
    // The first 2 * 70000 + 1 bytes of the saved file are copied to make a short file.
    loc.WriteFile(Program("Link1.Dat"), full.read(2 * 70000 + 1));
    core->RegisterImage().clear();
    // It is loaded at index 0, not 8, yet get(0, 0) returns the value saved from area 8, so a
    // file's first area lands at whatever index the load is given.
    EXPECT_FALSE(core->LoadRegisterDat(0, Program("Link1.Dat")));
    EXPECT_EQ(log.last(), "Load: < " + Program("Link1.Dat") + " > Fail ");
    EXPECT_EQ(core->RegisterImage().get(0, 0), 0xABCD);
    // The list is now the archive, Link2.Dat and the short Link1.Dat, so a failed short load is
    // still offered.
    EXPECT_EQ(core->DownloadList().size(), 3);

    // A save that cannot create its file says so.
    EXPECT_FALSE(core->SaveRegisterDat(0, loc.Path("missing-dir") + "/Link1.Dat"));
    EXPECT_TRUE(log.last().startsWith("Save: < ") && log.last().endsWith(" > Fail "));
}

TEST_F(MeridanCoreTest, CommandsReachTheLinksAndTheInstruments)
{
    Create();
    QSignalSpy hide(core.get(), &MeridanCore::hideRequested);
    core->HideWindow();
    EXPECT_EQ(hide.count(), 1);
    core->OpenLink(1);
    core->CloseLink(1);
    core->OpenLink(2);
    core->CloseLink(2);
    core->PrepareScheme(1);
    core->PrepareScheme(2);
    const std::vector<std::uint16_t> bits{1, 0};
    // A bit write yields only a SenderBRegister entry and no meter command, while the word write
    // to link 2 yields both SenderWRegister and BuildMeterCommand.
    core->BitWrite(ClientWrite{3, 40, bits});
    const std::vector<std::uint16_t> words{7, 8};
    core->WordWrite(ClientWrite{2, 50, words});
    core->WordWrite(ClientWrite{9, 60, words}); // local: the instrument side only
    core->StartMeters();
    EXPECT_TRUE(core->MetersStarted());
    // The first StartMeters gives StartChannels 0; after this register word is set to 1, the
    // second gives StartChannels 1, so the argument follows that word.
    core->RegisterImage().set(1, 6680, 1);
    core->StartMeters();
    core->StopMeters();
    EXPECT_FALSE(core->MetersStarted());
    core->ClearMeterStatistics();
    core->ReloadRegisterDat(); // DatPath empty: nothing is loaded
    EXPECT_THAT(calls, ElementsAre("LinkInitialize 1", "ComLinkClose 1", "LinkInitialize 2", "ComLinkClose 2",
                                   "CommunicationsScheme 1", "CommunicationsScheme 2", "SenderBRegister 3 2 40 1",
                                   "SenderWRegister 2 2 50", "BuildMeterCommand 1 2 2 50",
                                   "BuildMeterCommand 1 9 2 60", "StartChannels 0", "StartChannels 1",
                                   "CloseChannels", "ClearMeterStatistics"));
    // No "Load:" line confirms that ReloadRegisterDat did nothing while DatPath was empty.
    EXPECT_FALSE(std::any_of(log.begin(), log.end(), [](const QString& l) { return l.startsWith("Load:"); }));
}

TEST_F(MeridanCoreTest, WithoutInstrumentChannelsLocalWritesStillLandInWordAreaOne)
{
    // No instruments are set here, so the ones FormCreate provides are used.
    MeridanCore plain;
    plain.FormCreate();
    const std::vector<std::uint16_t> data{5, 6};
    plain.Instruments().BuildMeterCommand(true, 9, 300, data);
    plain.Instruments().BuildMeterCommand(true, 0, 400, std::span(data).first(1));
    // The write aimed at 9 lands in word area 1 at 300 and 301, while area 9 stays zero.
    EXPECT_EQ(plain.RegisterImage().get(1, 300), 5);
    EXPECT_EQ(plain.RegisterImage().get(1, 301), 6);
    EXPECT_EQ(plain.RegisterImage().get(9, 300), 0);
    // The one-word write aimed at 0 does not reach area 1.
    EXPECT_EQ(plain.RegisterImage().get(1, 400), 0);
}

TEST_F(MeridanCoreTest, ABusyPortFailsTheFirstShow)
{
    QTcpServer squatter;
    // Port 0 lets the system pick a free port, which the squatter then holds.
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    Create();
    EXPECT_FALSE(core->FormShow(squatter.serverPort()));
    // The failed show logs nothing; the error text is built only from the requested port, as the
    // next two lines show.
    EXPECT_TRUE(log.isEmpty());
    // The box names the port that was asked for.
    EXPECT_EQ(MeridanCore::PortErrorText(36502), "TCP36502 PortAlreadyEngross, OrTaboo, AffirmAfterTry 。");
    EXPECT_EQ(MeridanCore::PortErrorText(40001), "TCP40001 PortAlreadyEngross, OrTaboo, AffirmAfterTry 。");
}

TEST_F(MeridanCoreTest, TheWindowStaysWhileALinkOrOneOfTheFirstFourChannelsIsOpen)
{
    Create();
    auto meters = std::make_unique<FakeInstruments>(calls);
    FakeInstruments* channels = meters.get();
    core->SetInstruments(std::move(meters));
    // By default the window must stay; after SetHideOnClose(false) it stays only while a link is
    // open or channel open[4] is set, since open[5] and open[6] alone do not keep it.
    EXPECT_TRUE(core->WindowMustStay());
    core->SetHideOnClose(false);
    EXPECT_FALSE(core->WindowMustStay());
    core->SetLinkOpen(2, true);
    EXPECT_TRUE(core->WindowMustStay());
    core->SetLinkOpen(2, false);
    channels->open[5] = channels->open[6] = true;
    EXPECT_FALSE(core->WindowMustStay());
    channels->open[4] = true;
    EXPECT_TRUE(core->WindowMustStay());
}

} // namespace
