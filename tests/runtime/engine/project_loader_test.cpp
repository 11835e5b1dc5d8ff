/*
 * Runs ProjectLoader against a recording fake host and a scratch directory tree. It checks how a
 * compiled project archive is unpacked and applied to a RuntimeContext: screen file image,
 * header-derived tables, macros, texts, register files and recipe file. Run mode 1 sends
 * link-config message 21 at once and, when the extend delay timer fires, message 18. Run mode 2
 * sends only an acknowledgement. Run mode 0 simulates from drive C and the program directory.
 * SetUp points each location variable at its own folder under a temporary root, so every path the
 * loader resolves stays inside it.
 */
#include "platform/core/locations.h"
#include "protocol/register_data_file.h"
#include "runtime/engine/macro_engine.h"
#include "runtime/engine/project_language_texts.h"
#include "runtime/engine/project_loader.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/screen_file_image.h"
#include "tests/fixtures/scripted_notifier.h"
#include "tools/kit/macro_builder.h"
#include "tools/kit/project_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarvo;
using tarvo::fixtures::ProjectBuilder;

namespace {

// Two Move instructions, so the initial macro slot is expected to count 2 instructions after
// loading.
QByteArray InitialMacro()
{
    using namespace fixtures;
    return MacroBuilder().Move(Word(2, 1), Const(1)).Move(Word(2, 2), Const(2)).Bytes();
}
// A single End instruction, which slot 4 must report as one instruction.
QByteArray SubMacro3() { return fixtures::MacroBuilder().End().Bytes(); }

// Each override only records its call, so tests can check which host callbacks fired, how many
// times and with what argument.
struct FakeHost : ProjectLoaderHost {
    std::vector<std::pair<std::int64_t, std::int64_t>> gauge;
    QStringList events;
    QList<QByteArray> sent;
    int closes = 0;
    std::optional<ScreenSize> panel;
    std::optional<ScreenSize> simulationWindow;
    int languageRenders = 0;
    int connectionReports = 0;
    int extendDelayStarts = 0;
    int bufferDefinitionLoads = 0;
    int recipeReloads = 0;
    std::optional<int> startedPage;

    void SetGauge(std::int64_t maximum, std::int64_t position) override { gauge.emplace_back(maximum, position); }
    void AddEvent(const QString& text) override { events << text; }
    void SendLinkMessage(const QByteArray& message) override { sent << message; }
    void CloseMainWindow() override { ++closes; }
    // Link 1 maps to 2 and any other link to 5; message 21 is expected to carry exactly these in
    // words 64 and 65.
    std::uint16_t ComPortIndex(int link) const override { return link == 1 ? 2 : 5; }
    void SizePagePanel(ScreenSize model) override { panel = model; }
    void ShapeSimulationWindow(ScreenSize model) override { simulationWindow = model; }
    void ApplyProjectLanguage() override { ++languageRenders; }
    void ReportConnection() override { ++connectionReports; }
    void StartExtendSendDelay() override { ++extendDelayStarts; }
    void LoadRecordBufferDefinitions() override { ++bufferDefinitionLoads; }
    void RecipeTablesReloaded() override { ++recipeReloads; }
    void StartProject(int firstPage) override { startedPage = firstPage; }
};

// Little-endian word at word index `index`, from bytes 2 * index and 2 * index + 1; e.g. bytes 15
// 00 give 21.
std::uint16_t WordOf(const QByteArray& bytes, int index)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[2 * index]) |
                                      (static_cast<std::uint8_t>(bytes[2 * index + 1]) << 8));
}

// Parent folders are created first; the result is true only if every byte was written.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// 21 alarm lines; with no extra languages the loader is expected to split them into blocks of 11.
QStringList AlarmLines()
{
    QStringList lines;
    for (int i = 0; i < 21; ++i)
        lines << QStringLiteral("报警%1").arg(i);
    return lines;
}

// A first page as the designer writes it: marker byte 0xEC, then some page bytes.
const QByteArray kFirstPage = QByteArray::fromHex("EC0102030405060708");

// loader is declared after runtime and host because members initialise in declaration order and
// the loader is built from both.
class ProjectLoaderTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    fixtures::ScriptedNotifier notifier;
    FakeHost host;
    RuntimeContext runtime;
    ProjectLoader loader{runtime, host};
    QString runDir;

    void SetUp() override
    {
        // Each location variable gets its own folder under the temporary root, so platform lookups
        // such as ProgramDirectory and DriveC resolve inside it.
        for (const char* name : {"TARVO_REGISTRY_DIR", "TARVO_SYSTEM_DIR", "TARVO_PROGRAM_DIR", "TARVO_DRIVE_C",
                                 "TARVO_DOCUMENTS"}) {
            const QString dir = root.path() + "/" + QString::fromLatin1(name);
            QDir().mkpath(dir);
            qputenv(name, dir.toUtf8());
        }
        runDir = platform::SystemDirectory() + "/OPNVXr/Run1";
        QDir().mkpath(runDir);
        runtime.state.RunDirectory = runDir;
        // No built-in pages, so the screen file image is expected to be exactly GUI.bin in size.
        runtime.builtInPages = {};
    }

    // Screen model 15 with a custom 400 x 300 size exercises the entry-15 override. Font shift 2
    // picks fixed entry 4 for the front of the tables. Area 1 gets a language word of 3, which
    // differs from the header language of 2. That difference shows whether Link1.Dat from the run
    // directory was applied.
    static ProjectBuilder Project()
    {
        ProjectBuilder b;
        project::RecipeSettings recipe;
        recipe.enabled = 1;
        recipe.mode = 0x02;
        recipe.recordLength = 10;
        recipe.recordCount = 50;
        recipe.wordSize = 1;
        recipe.writeAllowed = 1;
        recipe.readAllowed = 1;
        recipe.writeAddress = 3000;
        recipe.readAddress = 3100;
        b.screenModel(15).customScreenSize(400, 300).language(2).plcTypes(12, 5).firstPage(7).fontShift(2)
            .password("Pa55word").extraLanguages(0).alarms(1, 500, 0, 21, 3)
            .addPage(kFirstPage)
            .macro(kInitialMacroSlot, InitialMacro()).macro(4, SubMacro3())
            .alarmTexts(AlarmLines()).language3Texts({"第一", "second"})
            .recipeSettings(recipe).fastPoll({{1, 10, 0x1000, 100}, {2, 4, 0x2000, 200}})
            .registerWord(0, 5, 0xBEEF).registerWord(1, SystemArea::Language, 3).registerWord(9, 100, 0x4242)
            .member("1.Bmp", "BM");
        return b;
    }

    // Area 7 word 0 and area 15 word 31135 are set; 31135 is the last area-15 word the recipe file
    // holds.
    void PlaceRecipeFile()
    {
        WordImage recipes;
        recipes.set(7, 0, 11);
        recipes.set(15, 31135, 22);
        ASSERT_TRUE(WriteFile(platform::ProgramDirectory() + "RECIPE.bin", ProjectBuilder::RecipeFileBytes(recipes)));
    }
};

} // namespace

TEST_F(ProjectLoaderTest, RunModeOneLoadsEveryFileAndSendsLinkConfigThenExtendSettings)
{
    runtime.state.RunMode = 1;
    const auto project = Project();
    ASSERT_TRUE(project.writeArchive(runDir + "/Scenbox.qz6"));
    PlaceRecipeFile();

    // Mode 1 loads from the run directory's archive and must succeed without any message box or
    // window close.
    ASSERT_TRUE(loader.NewConnectInitialize());
    EXPECT_TRUE(notifier.shown.isEmpty());
    EXPECT_EQ(host.closes, 0);

    // Screen file: GUI.bin as built, first page marker raised by 2.
    EXPECT_EQ(runtime.screenFile.size(), project.guiBin().size());
    EXPECT_EQ(runtime.screenFile.at(128), 0xEE);
    EXPECT_EQ(runtime.screenFile.at(129), 0x01);
    // Header applied.
    EXPECT_EQ(runtime.screenSizes.at(15), (ScreenSize{400, 300}));
    EXPECT_EQ(host.panel, (ScreenSize{400, 300}));
    EXPECT_EQ(runtime.header.password(), QByteArray("Pa55word"));
    EXPECT_EQ(runtime.plcTypes.link1, 12);
    EXPECT_EQ(runtime.plcTypes.link2, 5);
    // A shift of s puts fixed entry 6 - s at the front, so shift 2 gives entry 4 for both tables.
    EXPECT_EQ(runtime.sizeTables.font[0], kFixedFontSizes[4]);
    EXPECT_EQ(runtime.sizeTables.second[0], kFixedSecondSizes[4]);
    EXPECT_EQ(runtime.state.CurrentPage, 7);
    EXPECT_EQ(host.startedPage, 7);
    EXPECT_EQ(host.connectionReports, 1);
    EXPECT_EQ(host.bufferDefinitionLoads, 1);
    // The last gauge call resets it to (0, 0); more than one call shows progress was reported
    // during the load.
    EXPECT_EQ(host.gauge.back(), std::make_pair(std::int64_t{0}, std::int64_t{0}));
    EXPECT_GT(host.gauge.size(), 1u);
    // Macros in their slots.
    EXPECT_EQ(runtime.macros.InstructionCount(kInitialMacroSlot), 2);
    EXPECT_EQ(runtime.macros.InstructionCount(kClockMacroSlot), 0);
    EXPECT_EQ(runtime.macros.InstructionCount(4), 1);
    // Texts: E = 0 and 21 lines give B = 11; alarm 3 of language 1 is line 14.
    EXPECT_EQ(runtime.texts.alarmBlockLength(), 11);
    EXPECT_EQ(runtime.texts.alarmText(1, 3), QStringLiteral("报警14"));
    EXPECT_EQ(runtime.texts.languageText(3, 1), QStringLiteral("第一"));
    // Register data files of the run directory; area 1 carries the language word of Link1.Dat.
    EXPECT_EQ(runtime.registers.get(0, 5), 0xBEEF);
    EXPECT_EQ(runtime.registers.get(9, 100), 0x4242);
    // 3 comes from Link1.Dat in the run directory, which mode 1 loads. The simulation test expects
    // 2 instead.
    EXPECT_EQ(runtime.registers.get(SystemArea::Area, SystemArea::Language), 3);
    EXPECT_TRUE(host.events.isEmpty()) << host.events.join("|").toStdString();

    // Message 21 right away, with the header bytes and the port indexes; no acknowledgement in mode 1.
    ASSERT_EQ(host.sent.size(), 1);
    const QByteArray m21 = host.sent[0];
    // 134 bytes: command word 21, header bytes 2..127 (126 bytes), two port index words and one
    // check word.
    ASSERT_EQ(m21.size(), 134);
    EXPECT_EQ(WordOf(m21, 0), 21);
    EXPECT_EQ(m21.mid(2, 126), project.header().mid(2));
    EXPECT_EQ(WordOf(m21, 64), 2);
    EXPECT_EQ(WordOf(m21, 65), 5);
    // The check word is the XOR of the 66 words before it.
    std::uint16_t check = 0;
    for (int i = 0; i < 66; ++i)
        check ^= WordOf(m21, i);
    EXPECT_EQ(WordOf(m21, 66), check);
    EXPECT_EQ(host.extendDelayStarts, 1);
    // Recipe settings stay default until the extend delay timer fires.
    EXPECT_EQ(runtime.recipeSettings, project::RecipeSettings{});

    // Two seconds later: recipe settings, message 18, RECIPE.bin, the write request.
    loader.ExtendSendDlyTimer();
    EXPECT_EQ(runtime.recipeSettings.recordLength, 10);
    EXPECT_EQ(runtime.recipeSettings.writeAddress, 3000);
    ASSERT_EQ(host.sent.size(), 2);
    const QByteArray m18 = host.sent[1];
    // 320 bytes: command word 18, 316 bytes of Extend.bin from offset 192, and an XOR check word
    // over the first 159 words.
    ASSERT_EQ(m18.size(), 320);
    EXPECT_EQ(WordOf(m18, 0), 18);
    EXPECT_EQ(m18.mid(2, 316), project.extendBin().mid(192));
    EXPECT_EQ(static_cast<std::uint8_t>(m18[2 + 14]), 2);   // fast-poll count
    check = 0;
    for (int i = 0; i < 159; ++i)
        check ^= WordOf(m18, i);
    EXPECT_EQ(WordOf(m18, 159), check);
    EXPECT_EQ(runtime.registers.get(7, 0), 11);
    EXPECT_EQ(runtime.registers.get(15, 31135), 22);
    EXPECT_EQ(host.recipeReloads, 1);
    // Bit 0 of the request flags marks the recipe write request raised after the recipe file is
    // read.
    EXPECT_EQ(runtime.registers.get(SystemArea::Area, SystemArea::RequestFlags) & 1, 1);
}

TEST_F(ProjectLoaderTest, RunModeTwoAcknowledgesWithCcccAndLeavesRecipesOff)
{
    runtime.state.RunMode = 2;
    ASSERT_TRUE(Project().writeArchive(runDir + "/Scenbox.qz6"));
    ASSERT_TRUE(loader.NewConnectInitialize());
    ASSERT_EQ(host.sent.size(), 1);
    // Mode 2 answers the transfer with the four-byte acknowledgement only, and no link-config
    // message and no extend delay follow.
    EXPECT_EQ(host.sent[0], QByteArray::fromHex("CCCCCCCC"));
    EXPECT_EQ(host.extendDelayStarts, 0);
    EXPECT_EQ(host.connectionReports, 1);
    EXPECT_EQ(runtime.recipeSettings, project::RecipeSettings{});
    EXPECT_EQ(host.startedPage, 7);
}

TEST_F(ProjectLoaderTest, SimulationLoadsAtOnceWithRegisterFilesFromTheProgramDirectory)
{
    runtime.state.RunMode = 0;
    auto project = Project();
    ASSERT_TRUE(project.writeArchive(platform::DriveC() + "Scenbox.qz6"));
    PlaceRecipeFile();
    // Link1.Dat beside the program, cut after 70,000 words; Link2.Dat missing.
    WordImage saved;
    // Area 0 words 0..65000 hold 1 and area 1 words 0..8305 hold 2. The test expects area 1 word
    // 4998 to be read and 4999 not, so the 70,000-word cut falls between them.
    for (int w = 0; w < 65001; ++w)
        saved.set(0, w, 1);
    for (int w = 0; w < 8306; ++w)
        saved.set(1, w, 2);
    const auto full = project::EncodeRegisterData(saved, 0);
    const QString link1 = platform::ProgramDirectory() + "Link1.Dat";
    // Only the first 140000 bytes are written, producing a truncated Link1.Dat.
    ASSERT_TRUE(WriteFile(link1, QByteArray(reinterpret_cast<const char*>(full.data()), 140000)));
    // Preset so the check below can show that a short file does not clear words it never reached.
    runtime.registers.set(1, 4999, 0x7777);

    ASSERT_TRUE(loader.SimulateFileOpen());
    EXPECT_TRUE(notifier.shown.isEmpty());
    EXPECT_EQ(runtime.registers.get(0, 65000), 1);
    EXPECT_EQ(runtime.registers.get(1, 4998), 2);
    EXPECT_EQ(runtime.registers.get(1, 4999), 0x7777);   // beyond the words read: untouched
    // The truncated file is logged as a load failure and the missing Link2.Dat as absent, but the
    // load still succeeds.
    EXPECT_EQ(host.events, QStringList({link1 + " 数据加载失败！",
                                        platform::ProgramDirectory() + "Link2.Dat 寄存器数据不存在！"}));
    // The run directory's copies are not loaded in simulation.
    EXPECT_EQ(runtime.registers.get(0, 5), 1);
    EXPECT_TRUE(host.sent.isEmpty());
    EXPECT_EQ(host.connectionReports, 0);
    // Simulation shapes the simulation window to the model size instead of sizing the page panel.
    EXPECT_EQ(host.simulationWindow, (ScreenSize{400, 300}));
    EXPECT_FALSE(host.panel.has_value());
    // 2 is the header's project language; the archive's Link1.Dat carrying 3 is not read in this
    // mode.
    EXPECT_EQ(runtime.registers.get(SystemArea::Area, SystemArea::Language), 2);
    EXPECT_EQ(runtime.recipeSettings.recordLength, 10);
    EXPECT_EQ(runtime.registers.get(15, 31135), 22);
    EXPECT_EQ(runtime.state.UserLevel, 5);
    EXPECT_EQ(host.startedPage, 7);
    EXPECT_EQ(runtime.screenFile.at(128), 0xEE);
}

TEST_F(ProjectLoaderTest, WithoutExtendBinRecipesStayOffButRecipeFileIsRead)
{
    runtime.state.RunMode = 0;
    ProjectBuilder b;
    b.addPage(kFirstPage);
    ASSERT_TRUE(b.writeArchive(platform::DriveC() + "Scenbox.qz6"));
    PlaceRecipeFile();
    // A stale enabled flag that the load must reset, since this archive has no extend settings.
    runtime.recipeSettings.enabled = 1;   // left over from an earlier project
    ASSERT_TRUE(loader.SimulateFileOpen());
    EXPECT_EQ(runtime.recipeSettings, project::RecipeSettings{});
    EXPECT_EQ(runtime.registers.get(7, 0), 11);
    // No recipe settings, so no write request bit is raised even though RECIPE.bin was read.
    EXPECT_EQ(runtime.registers.get(SystemArea::Area, SystemArea::RequestFlags), 0);
    // With no alarm lines and no extra languages the block length is 1.
    EXPECT_EQ(runtime.texts.alarmBlockLength(), 1);
}

TEST_F(ProjectLoaderTest, ReloadDropsMacrosAndTextsTheNewProjectLacks)
{
    runtime.state.RunMode = 2;
    ASSERT_TRUE(Project().writeArchive(runDir + "/Scenbox.qz6"));
    ASSERT_TRUE(loader.NewConnectInitialize());
    ASSERT_EQ(runtime.macros.InstructionCount(4), 1);
    // The run directory is emptied before each transfer.
    QDir(runDir).removeRecursively();
    QDir().mkpath(runDir);
    ProjectBuilder plain;
    plain.addPage(kFirstPage);
    ASSERT_TRUE(plain.writeArchive(runDir + "/Scenbox.qz6"));
    // The second load must clear counts and texts for slots the new archive does not fill, rather
    // than keep the first project's values.
    ASSERT_TRUE(loader.NewConnectInitialize());
    // Every count is cleared, the sub-macros' too.
    EXPECT_EQ(runtime.macros.InstructionCount(4), 0);
    EXPECT_EQ(runtime.macros.InstructionCount(kInitialMacroSlot), 0);
    EXPECT_TRUE(runtime.texts.alarmLines().isEmpty());
    EXPECT_TRUE(runtime.texts.language3().isEmpty());
}

// Each transfer's archive unpacks into the run directory, which a server may fill again and again on one
// connection: what the previous archive unpacked goes first, so only one project's files stand there, and files
// that came otherwise (received record files) stay.
TEST_F(ProjectLoaderTest, ANewArchiveReplacesWhatThePreviousOneUnpacked)
{
    runtime.state.RunMode = 2;
    ASSERT_TRUE(Project().member("sub/Old.bin", "old").writeArchive(runDir + "/Scenbox.qz6"));
    ASSERT_TRUE(loader.NewConnectInitialize());
    ASSERT_TRUE(QFileInfo::exists(runDir + "/1.Bmp"));
    ASSERT_TRUE(QFileInfo::exists(runDir + "/sub/Old.bin"));
    // A file that was not unpacked from the archive; it must survive the next load.
    ASSERT_TRUE(WriteFile(runDir + "/Buffer1.db", QByteArray("received")));

    ProjectBuilder plain;
    plain.addPage(kFirstPage).member("New.bin", "new");
    ASSERT_TRUE(plain.writeArchive(runDir + "/Scenbox.qz6"));
    ASSERT_TRUE(loader.NewConnectInitialize());
    EXPECT_FALSE(QFileInfo::exists(runDir + "/1.Bmp"));
    EXPECT_FALSE(QFileInfo::exists(runDir + "/sub/Old.bin"));
    EXPECT_TRUE(QFileInfo::exists(runDir + "/New.bin"));
    // The new archive's own files and the archive itself remain.
    EXPECT_TRUE(QFileInfo::exists(runDir + "/GUI.bin"));
    EXPECT_TRUE(QFileInfo::exists(runDir + "/Scenbox.qz6"));
    EXPECT_TRUE(QFileInfo::exists(runDir + "/Buffer1.db"));
}

TEST_F(ProjectLoaderTest, MissingArchiveMessagesPerRunMode)
{
    runtime.state.RunMode = 1;
    // In mode 1 a missing archive shows a warning and returns false but keeps the main window
    // open.
    EXPECT_FALSE(loader.NewConnectInitialize());
    ASSERT_EQ(notifier.shown.size(), 1);
    EXPECT_EQ(notifier.shown[0].text, QStringLiteral("找不到文件 ！"));
    EXPECT_EQ(notifier.shown[0].caption, QStringLiteral("TARVO"));
    EXPECT_EQ(notifier.shown[0].icon, platform::BoxIcon::Warning);
    EXPECT_EQ(host.closes, 0);
    EXPECT_FALSE(host.startedPage.has_value());

    runtime.state.RunMode = 0;
    // In simulation the missing-archive message names the drive C path, and the main window is
    // closed.
    EXPECT_FALSE(loader.SimulateFileOpen());
    EXPECT_EQ(notifier.shown.back().text, QStringLiteral("找不到 C:\\Scenbox.qz6 您还没有编译工程 ！"));
    EXPECT_EQ(host.closes, 1);
}

TEST_F(ProjectLoaderTest, MaliciousArchiveFailsTheLoadAndWritesNothingOutside)
{
    runtime.state.RunMode = 1;
    const QString outside = root.path() + "/outside";
    QDir().mkpath(outside);
    // Members with an absolute path outside the run directory, a relative path climbing out of it,
    // a valid GUI.bin and a symlink pointing outside. The whole load must fail, leave the outside
    // folder empty, leave no symlink, send nothing and not start a page.
    ASSERT_TRUE(fixtures::Write7zArchive(runDir + "/Scenbox.qz6",
                                         {{outside + "/abs.bin", "x"},
                                          {"../../../../outside/up.bin", "y"},
                                          {"GUI.bin", Project().guiBin()},
                                          {"esc", {}, fixtures::ArchiveMember::Kind::Symlink, outside}}));
    EXPECT_FALSE(loader.NewConnectInitialize());
    EXPECT_TRUE(notifier.sawText(QStringLiteral("打开文件失败 ！")));
    EXPECT_EQ(host.closes, 1);
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_FALSE(QFileInfo(runDir + "/esc").isSymLink());
    EXPECT_TRUE(host.sent.isEmpty());
    EXPECT_FALSE(host.startedPage.has_value());
}

TEST_F(ProjectLoaderTest, OversizedScreenFileIsALoadErrorNotAnOverrun)
{
    runtime.builtInPages = [] { return QByteArray(7808, '\x11'); };
    ProjectBuilder b;
    // Page length Capacity - 7808 - 128 + 1, so the 128 header bytes, this page and the 7808
    // built-in bytes sum to Capacity + 1.
    b.addPage(QByteArray(ScreenFileImage::Capacity - 7808 - 128 + 1, '\xEC'));
    runtime.state.RunMode = 1;
    ASSERT_TRUE(b.writeArchive(runDir + "/Scenbox.qz6"));
    EXPECT_FALSE(loader.NewConnectInitialize());
    EXPECT_TRUE(notifier.sawText(QStringLiteral("初始化失败 ！")));
    EXPECT_EQ(host.closes, 1);
    // A failed assignment leaves the screen image empty instead of half-filled.
    EXPECT_EQ(runtime.screenFile.size(), 0);

    runtime.state.RunMode = 0;
    ASSERT_TRUE(b.writeArchive(platform::DriveC() + "Scenbox.qz6"));
    // The same oversize in simulation fails with the open-file message instead of the
    // initialisation one.
    EXPECT_FALSE(loader.SimulateFileOpen());
    EXPECT_EQ(notifier.shown.back().text, QStringLiteral("打开文件失败 ！"));
}

TEST(ScreenFileImageFit, BuiltInPagesFollowGuiBinAndTheLastByteFits)
{
    ScreenFileImage image;
    // Capacity - 10 bytes of GUI.bin plus the 10 built-in bytes fill the image exactly.
    QByteArray gui(ScreenFileImage::Capacity - 10, '\0');
    gui[128] = static_cast<char>(0xEC);
    const QByteArray builtIn = QByteArray::fromHex("EE00000000000000AA55");
    ASSERT_TRUE(image.assign(gui, builtIn));
    EXPECT_EQ(image.size(), ScreenFileImage::Capacity);
    EXPECT_EQ(image.at(128), 0xEE);
    EXPECT_EQ(image.at(ScreenFileImage::Capacity - 10), 0xEE);   // the built-in page's own marker is untouched
    EXPECT_EQ(image.at(ScreenFileImage::Capacity - 1), 0x55);
    // Reading at Capacity, one past the end, returns 0.
    EXPECT_EQ(image.at(ScreenFileImage::Capacity), 0);

    QString error;
    // One byte more than fits fails, sets the error text and empties the image.
    EXPECT_FALSE(image.assign(gui + "x", builtIn, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(image.size(), 0);
}

TEST_F(ProjectLoaderTest, RecipeFileRoundTripAndShortFile)
{
    // Area 7 spans words 0..59999 and area 15 words 0..31135 in the recipe file.
    runtime.registers.set(7, 0, 0x0102);
    runtime.registers.set(7, 59999, 0xA5A5);
    runtime.registers.set(15, 0, 0x3344);
    runtime.registers.set(15, 31135, 0xFFEE);
    runtime.registers.set(15, 31136, 0x9999);   // beyond the name table: not saved
    ASSERT_TRUE(loader.Save_FP_Register());
    EXPECT_EQ(notifier.shown.back().text, QStringLiteral("配方保存成功!"));
    EXPECT_EQ(notifier.shown.back().icon, platform::BoxIcon::Information);

    const QString path = platform::ProgramDirectory() + "RECIPE.bin";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    // (60000 + 31136) words * 2 = 182272 bytes.
    ASSERT_EQ(bytes.size(), 182272);
    EXPECT_EQ(bytes.left(2), QByteArray::fromHex("0201"));
    // Offset 119998 is area 7 word 59999 (a5 a5); offset 120000 starts area 15 with word 0, 0x3344
    // stored as 44 33.
    EXPECT_EQ(bytes.mid(119998, 4), QByteArray::fromHex("a5a54433"));
    EXPECT_EQ(bytes.right(2), QByteArray::fromHex("eeff"));

    runtime.registers.clear();
    loader.Read_FP_Register();
    EXPECT_EQ(runtime.registers.get(7, 0), 0x0102);
    EXPECT_EQ(runtime.registers.get(7, 59999), 0xA5A5);
    EXPECT_EQ(runtime.registers.get(15, 31135), 0xFFEE);
    EXPECT_EQ(runtime.registers.get(15, 31136), 0);
    EXPECT_TRUE(host.events.isEmpty());

    // A short file keeps what it holds and is logged.
    ASSERT_TRUE(WriteFile(path, QByteArray::fromHex("0700080009")));
    runtime.registers.clear();
    runtime.registers.set(7, 2, 0x1111);
    loader.Read_FP_Register();
    EXPECT_EQ(runtime.registers.get(7, 0), 7);
    EXPECT_EQ(runtime.registers.get(7, 1), 8);
    EXPECT_EQ(runtime.registers.get(7, 2), 0x1111);
    EXPECT_EQ(host.events, QStringList({"配方加载失败！"}));
}

TEST_F(ProjectLoaderTest, FailedRecipeSaveIsNotReportedAsSuccess)
{
    // The program directory is a file: nothing can be written there.
    const QString blocked = root.path() + "/blocked";
    ASSERT_TRUE(WriteFile(blocked, "x"));
    // Overriding the variable after SetUp makes the program directory a plain file, so creating
    // RECIPE.bin there fails.
    qputenv("TARVO_PROGRAM_DIR", blocked.toUtf8());
    EXPECT_FALSE(loader.Save_FP_Register());
    EXPECT_FALSE(notifier.sawText(QStringLiteral("配方保存成功!")));
    EXPECT_EQ(host.events, QStringList({"配方保存失败！"}));
}

TEST_F(ProjectLoaderTest, RegisterDataSaveLoadRoundTripClearsRequestFlags)
{
    runtime.registers.set(0, 1, 10);
    runtime.registers.set(3, 2047, 30);
    runtime.registers.set(11, 0, 40);
    const QString link1 = platform::ProgramDirectory() + "Link1.Dat";
    const QString link2 = platform::ProgramDirectory() + "Link2.Dat";
    // Start area 0 goes to Link1.Dat and start area 8 to Link2.Dat; the file size below is fixed
    // whatever the word values.
    ASSERT_TRUE(loader.SaveRegisterDat(0, link1));
    ASSERT_TRUE(loader.SaveRegisterDat(8, link2));
    EXPECT_EQ(QFileInfo(link1).size(), 189862);
    runtime.registers.clear();
    // Flags set before loading so the check below shows that each load clears them.
    runtime.registers.set(SystemArea::Area, SystemArea::RequestFlags, 3);
    loader.LoadRegisterDat(0, link1);
    loader.LoadRegisterDat(8, link2);
    EXPECT_EQ(runtime.registers.get(0, 1), 10);
    EXPECT_EQ(runtime.registers.get(3, 2047), 30);
    EXPECT_EQ(runtime.registers.get(11, 0), 40);
    EXPECT_EQ(runtime.registers.get(SystemArea::Area, SystemArea::RequestFlags), 0);
    // Each register-file load asks the host to reapply the project language once, so two loads
    // give 2.
    EXPECT_EQ(host.languageRenders, 2);
    EXPECT_TRUE(host.events.isEmpty());
}
