// Unpacking and loading a project with a GUI.bin of 5,237,331 bytes (the largest the loader takes beside the
// built-in pages), next to the 7-Zip command-line tool unpacking the same archive in the same run. The log is
// silenced while the load is timed (the loader's lines go to standard error and would be timed with it); how many
// lines it would have written is reported as `log_lines`, and a load that fails stops the run with the warnings
// it logged.
#include "platform/core/locations.h"
#include "runtime/engine/archive_extractor.h"
#include "runtime/engine/built_in_pages.h"
#include "runtime/engine/project_loader.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/screen_file_image.h"
#include "tools/kit/project_builder.h"
#include "tests/fixtures/scripted_notifier.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <random>

namespace {

using namespace tarvo;

// GUI.bin and the built-in pages the loader appends fill the screen file's whole capacity.
int GuiBytes()
{
    static const int bytes = ScreenFileImage::Capacity - int(BuiltInPageBytes().size());
    return bytes;
}

struct QuietHost : ProjectLoaderHost {
    void SetGauge(std::int64_t, std::int64_t) override {}
    void AddEvent(const QString&) override {}
    void SendLinkMessage(const QByteArray&) override {}
    void CloseMainWindow() override {}
    std::uint16_t ComPortIndex(int) const override { return 0; }
    void SizePagePanel(ScreenSize) override {}
    void ShapeSimulationWindow(ScreenSize) override {}
    void ApplyProjectLanguage() override {}
    void ReportConnection() override {}
    void StartExtendSendDelay() override {}
    void LoadRecordBufferDefinitions() override {}
    void RecipeTablesReloaded() override {}
    void StartProject(int) override {}
};

// A GUI.bin like a designer's: page records with runs of equal bytes between noisy picture data.
QByteArray PageBytes()
{
    QByteArray pages(GuiBytes() - 128, '\0');
    std::mt19937 random(42);
    for (int i = 0; i < pages.size(); ++i)
        pages[i] = (i / 4096) % 2 ? static_cast<char>(random()) : static_cast<char>(i / 64);
    pages[0] = static_cast<char>(0xEC);
    return pages;
}

class Setup {
public:
    Setup()
    {
        for (const char* name : {"TARVO_REGISTRY_DIR", "TARVO_SYSTEM_DIR", "TARVO_PROGRAM_DIR", "TARVO_DRIVE_C",
                                 "TARVO_DOCUMENTS"}) {
            const QString dir = root.path() + "/" + QString::fromLatin1(name);
            QDir().mkpath(dir);
            qputenv(name, dir.toUtf8());
        }
        archive = root.path() + "/Scenbox.qz6";
        fixtures::ProjectBuilder b;
        QStringList alarms;
        for (int i = 0; i < 200; ++i)
            alarms << QStringLiteral("报警 %1").arg(i);
        b.screenModel(7).firstPage(1).addPage(PageBytes()).macro(0, QByteArray(4096, 'm')).alarmTexts(alarms)
            .includeRegisterData(0).includeRegisterData(8);
        ok = b.writeArchive(archive);
        runDir = platform::SystemDirectory() + "/OPNVXr/Run1";
    }
    QTemporaryDir root;
    QString archive;
    QString runDir;
    bool ok = false;
};

Setup& Shared()
{
    static Setup setup;
    return setup;
}

// Swallows the log while it lives, counting the lines and keeping the last warnings, which say why a load failed.
class SilencedLog {
public:
    SilencedLog()
    {
        lines_ = 0;
        warnings_.clear();
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            ++lines_;
            if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
                if (warnings_.size() == kKeptWarnings)
                    warnings_.removeFirst();
                warnings_.push_back(text);
            }
        });
    }
    ~SilencedLog() { qInstallMessageHandler(previous_); }
    SilencedLog(const SilencedLog&) = delete;
    SilencedLog& operator=(const SilencedLog&) = delete;
    static int Lines() { return lines_; }
    static QString Warnings() { return warnings_.isEmpty() ? QStringLiteral("nothing logged") : warnings_.join("; "); }

private:
    static constexpr int kKeptWarnings = 8;
    static inline int lines_ = 0;
    static inline QStringList warnings_;
    QtMessageHandler previous_;
};

void FreshRunDirectory(const QString& runDir)
{
    QDir(runDir).removeRecursively();
    QDir().mkpath(runDir);
}

void BM_ExtractArchive(benchmark::State& state)
{
    auto& s = Shared();
    if (!s.ok) {
        state.SkipWithError("project archive could not be built");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        FreshRunDirectory(s.runDir);
        state.ResumeTiming();
        if (ExtractProjectArchive(s.archive, s.runDir) != ExtractResult::Ok)
            state.SkipWithError("extraction failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(GuiBytes()));
}
BENCHMARK(BM_ExtractArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnpackAndLoadProject(benchmark::State& state)
{
    auto& s = Shared();
    if (!s.ok) {
        state.SkipWithError("project archive could not be built");
        return;
    }
    fixtures::ScriptedNotifier notifier;
    QuietHost host;
    auto runtime = std::make_unique<RuntimeContext>();
    ProjectLoader loader(*runtime, host);
    runtime->state.RunMode = 2;
    runtime->state.RunDirectory = s.runDir;
    QString failure;
    {
        const SilencedLog silenced;
        for (auto _ : state) {
            state.PauseTiming();
            FreshRunDirectory(s.runDir);
            QFile::copy(s.archive, s.runDir + "/Scenbox.qz6");
            state.ResumeTiming();
            if (!loader.NewConnectInitialize()) {
                failure = SilencedLog::Warnings();
                break;
            }
        }
    }
    if (!failure.isEmpty()) {
        state.SkipWithError(("the load failed; its log: " + failure).toStdString().c_str());
        return;
    }
    // What was timed is the whole project: its screen file in place behind the header.
    if (runtime->screenFile.size() != ScreenFileImage::Capacity) {
        state.SkipWithError(QStringLiteral("the screen file holds %1 of %2 bytes")
                                .arg(runtime->screenFile.size()).arg(ScreenFileImage::Capacity).toStdString().c_str());
        return;
    }
    state.counters["log_lines"] = double(SilencedLog::Lines()) / double(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(GuiBytes()));
}
BENCHMARK(BM_UnpackAndLoadProject)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the 7-Zip command-line tool on the same archive (process start included).
void BM_SevenZipToolExtract(benchmark::State& state)
{
    auto& s = Shared();
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("7zz"));
    if (!s.ok || tool.isEmpty()) {
        state.SkipWithError("7zz or the project archive is missing");
        return;
    }
    const QString out = s.root.path() + "/tool_out";
    for (auto _ : state) {
        state.PauseTiming();
        FreshRunDirectory(out);
        state.ResumeTiming();
        QProcess p;
        p.start(tool, {QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-bso0"), QStringLiteral("-bsp0"),
                       QStringLiteral("-o") + out, s.archive});
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            state.SkipWithError("7zz failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(GuiBytes()));
}
BENCHMARK(BM_SevenZipToolExtract)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
