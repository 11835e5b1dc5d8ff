/*
 * Loads a project in one of two sequences. NewConnectInitialize handles a project the server
 * transferred, and SimulateFileOpen handles the designer's compiled archive. Both unpack the
 * archive into the run directory, clear what the previous project left, read GUI.bin and keep its
 * header, and apply its sizes and language. They then load macros, texts and register data files
 * before StartProject shows the first page. After the archive is found, each load failure goes
 * through Fail, which warns and closes the main window. ExtendSendDlyTimer finishes the recipe
 * side, and the Save methods write register images back through QSaveFile.
 */
#include "runtime/engine/project_loader.h"

#include "platform/core/locations.h"
#include "platform/media/notifier.h"
#include "platform/core/plain_file.h"
#include "protocol/register_data_file.h"
#include "runtime/engine/archive_extractor.h"
#include "runtime/engine/macro_engine.h"
#include "runtime/engine/project_messages.h"
#include "runtime/engine/runtime_context.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <utility>

namespace tarvo {
namespace {

const QString kCaption = QStringLiteral("TARVO");
const QString kFileMissing = QStringLiteral("找不到文件 ！");
const QString kOpenFailed = QStringLiteral("打开文件失败 ！");
const QString kInitFailed = QStringLiteral("初始化失败 ！");
const QString kNotCompiled = QStringLiteral("找不到 C:\\Scenbox.qz6 您还没有编译工程 ！");

QString InRunDirectory(const RuntimeContext& context, const QString& name)
{
    return context.state.RunDirectory + QLatin1Char('/') + name;
}

// Reads an optional project file whole; a missing file gives an empty result and no error.
bool ReadOptional(const QString& path, qint64 limit, QByteArray* out, QString* error)
{
    out->clear();
    QString why;
    bool missing = false;
    // Passing limit + 1 lets the size check below see a file longer than the limit instead of
    // accepting it at exactly the limit.
    if (!platform::ReadPlainFile(path, *out, &why, &missing, limit + 1)) {
        // A missing file is not an error: the output stays empty and the caller treats the file as
        // absent.
        if (missing)
            return true;
        *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    }
    if (out->size() > limit) {
        *error = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(limit);
        // The bytes of an oversized file are discarded so no caller uses them.
        out->clear();
        return false;
    }
    return true;
}

} // namespace

void ProjectLoader::Fail(const QString& message)
{
    platform::Notify().message(kCaption, message, platform::BoxIcon::Warning);
    // The warning box comes first and the host then closes the main window, so a failed load does
    // not leave a half-loaded project showing.
    host_.CloseMainWindow();
}

void ProjectLoader::ResetProjectState()
{
    // A project loads over the previous one: nothing of the previous project may survive where the new one
    // lacks an optional file.
    context_.macros.ClearCounts();
    // Texts return to empty lists with B = 1, and recipe settings return to their defaults until
    // Extend.bin is decoded again.
    context_.texts.clear();
    context_.recipeSettings = project::RecipeSettings{};
}

bool ProjectLoader::Unpack(const QString& archive)
{
    // What the previous archive unpacked goes first. Each archive may unpack to the extraction's limit, so members
    // under new names would otherwise pile up in the run directory with every transfer a server makes; and no
    // file of the previous project stays where the new one lacks it.
    const QString& dir = context_.state.RunDirectory;
    // std::exchange empties unpacked_ before extraction refills it. The archive itself is skipped
    // because it lives in the same directory and is about to be extracted.
    for (const QString& path : std::exchange(unpacked_, {}))
        if (const QString file = dir + QLatin1Char('/') + path; file != archive)
            QFile::remove(file);
    // The callback always returns true, so extraction is never cancelled from here; it only moves
    // Gauge1.
    const ExtractResult result = ExtractProjectArchive(archive, dir,
                                                       [this](std::int64_t size, std::int64_t written) {
                                                           host_.SetGauge(size, written);
                                                           return true;
                                                       },
                                                       &unpacked_);
    // The gauge is reset whether or not extraction succeeded.
    host_.SetGauge(0, 0);
    if (result != ExtractResult::Ok) {
        qWarning().noquote() << "unpacking" << archive << "failed with result" << static_cast<int>(result);
        Fail(kOpenFailed);
        return false;
    }
    return true;
}

bool ProjectLoader::LoadScreenFile(QString* error)
{
    auto& image = context_.screenFile;
    // builtInPages is an optional callback; when it is unset, an empty array is passed to the
    // screen file's load.
    const QByteArray builtInPages = context_.builtInPages ? context_.builtInPages() : QByteArray();
    if (!image.load(InRunDirectory(context_, QStringLiteral("GUI.bin")), builtInPages, error))
        return false;
    // A file shorter than 128 bytes is rejected and the image cleared, so the header is never
    // built from a truncated file.
    if (image.size() < ProjectHeader::Size) {
        *error = QStringLiteral("GUI.bin is shorter than its header");
        image.clear();
        return false;
    }
    // The header is a copy of the first 128 bytes and stays in the context for later accessor
    // reads.
    context_.header = ProjectHeader(image.bytes().first(ProjectHeader::Size));
    return true;
}

void ProjectLoader::ApplyHeaderSizes()
{
    const auto& header = context_.header;
    // Entry 15 becomes the project's custom size, which only takes effect when the screen model
    // selects index 15.
    context_.screenSizes.setCustom({header.customWidth(), header.customHeight()});
    context_.plcTypes.link1 = header.plcTypeLink1();
    context_.plcTypes.link2 = header.plcTypeLink2();
}

void ProjectLoader::ApplyHeaderLanguageAndFonts()
{
    const auto& header = context_.header;
    // The language word is written before the host re-renders, so ApplyProjectLanguage sees the
    // new project's value.
    context_.registers.set(SystemArea::Area, SystemArea::Language, header.projectLanguage());
    host_.ApplyProjectLanguage();
    // Password, highlight colour, E and the font attributes are read from the kept header where needed.
    if (!context_.sizeTables.ApplyFontShift(header.fontShift()))
        qWarning() << "project font size shift" << header.fontShift() << "is outside 0..6; sizes unchanged";
}

bool ProjectLoader::LoadMacros(QString* error)
{
    // Every count is cleared, sub-macros included: a macro the new project lacks must not run from the last one.
    context_.macros.ClearCounts();
    // Slots without a file are skipped and keep their cleared counts; a read error in any slot
    // fails the whole load.
    for (int slot = 0; slot < kMacroSlotCount; ++slot) {
        const QString path = InRunDirectory(context_, MacroFileName(slot));
        if (!QFileInfo::exists(path))
            continue;
        QByteArray source;
        // A source above kMacroSourceCapacity is an error, not a truncated macro.
        if (!ReadOptional(path, kMacroSourceCapacity, &source, error))
            return false;
        context_.macros.LoadMacro(slot, std::span(reinterpret_cast<const std::uint8_t*>(source.constData()),
                                           static_cast<std::size_t>(source.size())));
    }
    return true;
}

bool ProjectLoader::LoadTexts(QString* error)
{
    // Generous caps: these are line lists, a file beyond them is not a project file.
    constexpr qint64 kTextLimit = 64LL * 1024 * 1024;
    auto& texts = context_.texts;
    QByteArray bytes;
    const QString language3 = InRunDirectory(context_, QStringLiteral("Language3.bin"));
    // An absent language file keeps the empty list that ResetProjectState left.
    if (QFileInfo::exists(language3)) {
        if (!ReadOptional(language3, kTextLimit, &bytes, error))
            return false;
        texts.setLanguage3(DecodeTextLines(bytes));
    }
    const QString language4 = InRunDirectory(context_, QStringLiteral("Language4.bin"));
    if (QFileInfo::exists(language4)) {
        if (!ReadOptional(language4, kTextLimit, &bytes, error))
            return false;
        texts.setLanguage4(DecodeTextLines(bytes));
    }
    const QString alarm = InRunDirectory(context_, QStringLiteral("Alarm.bin"));
    if (QFileInfo::exists(alarm)) {
        if (!ReadOptional(alarm, kTextLimit, &bytes, error))
            return false;
        // B depends on E from the header, so this must run after LoadScreenFile has set the
        // header.
        texts.setAlarmLines(DecodeTextLines(bytes), context_.header.extraLanguages());
    } else {
        // Without Alarm.bin the alarm lines are emptied, and B = (0 - 1) / (E + 2) + 1 = 1.
        texts.setAlarmLines({}, context_.header.extraLanguages());
    }
    return true;
}

bool ProjectLoader::NewConnectInitialize()
{
    const QString archive = InRunDirectory(context_, ArchiveName());
    // A missing archive only warns here; unlike the failures below, it leaves the main window
    // open.
    if (!QFileInfo::exists(archive)) {
        platform::Notify().message(kCaption, kFileMissing, platform::BoxIcon::Warning);
        return false;
    }
    if (!Unpack(archive))
        return false;

    // In-memory state is reset only after unpacking succeeds, so a failed unpack leaves the
    // previous project's macros and texts in memory.
    ResetProjectState();
    QString error;
    if (!LoadScreenFile(&error)) {
        qWarning().noquote() << "project load failed:" << error;
        Fail(kInitFailed);
        return false;
    }
    ApplyHeaderSizes();
    const auto& header = context_.header;
    // The panel is sized before the language is applied; a model index above 15 falls back to
    // entry 0 of the table.
    host_.SizePagePanel(context_.screenSizes.at(header.screenModel()));
    ApplyHeaderLanguageAndFonts();
    host_.ReportConnection();
    // Run mode 1 starts the 2 s delay for ExtendSendDlyTimer and sends the link configuration
    // built from the header and both port boxes.
    if (context_.state.RunMode == 1) {
        host_.StartExtendSendDelay();
        host_.SendLinkMessage(BuildLinkConfigMessage(header.linkConfig(host_.ComPortIndex(1), host_.ComPortIndex(2))));
    }
    host_.LoadRecordBufferDefinitions();
    if (!LoadMacros(&error) || !LoadTexts(&error)) {
        qWarning().noquote() << "project load failed:" << error;
        Fail(kInitFailed);
        return false;
    }
    // A register data file that loads fully zeroes the request flags word and re-applies the
    // language.
    LoadRegisterDat(project::kLink1Base, InRunDirectory(context_, QStringLiteral("Link1.Dat")));
    LoadRegisterDat(project::kLink2Base, InRunDirectory(context_, QStringLiteral("Link2.Dat")));
    // Run mode 2 acknowledges the transfer only after everything above has loaded.
    if (context_.state.RunMode == 2)
        host_.SendLinkMessage(BuildTransferAckMessage());
    // CurrentPage is set before StartProject so the state matches the page being shown.
    context_.state.CurrentPage = header.firstPage();
    host_.StartProject(header.firstPage());
    return true;
}

bool ProjectLoader::SimulateFileOpen()
{
    // In simulation the register data files come from the program's directory and load before the
    // archive is checked.
    LoadRegisterDat(project::kLink1Base, platform::ProgramDirectory() + QStringLiteral("Link1.Dat"));
    LoadRegisterDat(project::kLink2Base, platform::ProgramDirectory() + QStringLiteral("Link2.Dat"));
    const QString archive = platform::DriveC() + ArchiveName();
    if (!QFileInfo::exists(archive)) {
        // A missing archive on drive C means the project was not compiled; the window closes.
        Fail(kNotCompiled);
        return false;
    }
    if (!Unpack(archive))
        return false;

    ResetProjectState();
    QString error;
    if (!LoadScreenFile(&error)) {
        qWarning().noquote() << "project load failed:" << error;
        Fail(kOpenFailed);
        return false;
    }
    ApplyHeaderSizes();
    host_.LoadRecordBufferDefinitions();
    if (!LoadMacros(&error) || !LoadTexts(&error)) {
        qWarning().noquote() << "project load failed:" << error;
        Fail(kOpenFailed);
        return false;
    }
    // Run mode 0 calls this at once instead of after the delay. It runs after ResetProjectState,
    // so the recipe settings it decodes are not overwritten by the reset.
    ExtendSendDlyTimer();

    const auto& header = context_.header;
    host_.ShapeSimulationWindow(context_.screenSizes.at(header.screenModel()));
    ApplyHeaderLanguageAndFonts();
    context_.state.CurrentPage = header.firstPage();
    // Simulation always starts at user level 5.
    context_.state.UserLevel = 5;
    host_.StartProject(header.firstPage());
    return true;
}

void ProjectLoader::ExtendSendDlyTimer()
{
    const QString path = InRunDirectory(context_, QStringLiteral("Extend.bin"));
    QByteArray bytes;
    QString why;
    bool missing = false;
    // At most ExtendOffset::End bytes are read. A shorter file is still used with a warning, and
    // mid then returns only the bytes present.
    if (platform::ReadPlainFile(path, bytes, &why, &missing, project::ExtendOffset::End)) {
        if (bytes.size() < project::ExtendOffset::End)
            qWarning().noquote() << path << "holds" << bytes.size() << "of"
                                 << project::ExtendOffset::End << "bytes; the rest counts as zero";
        const QByteArray recipe = bytes.mid(project::ExtendOffset::RecipeSettings, project::RecipeOffset::Size);
        context_.recipeSettings = project::RecipeSettings::Decode(
            std::span(reinterpret_cast<const std::uint8_t*>(recipe.constData()),
                      static_cast<std::size_t>(recipe.size())));
        // Only run mode 1 forwards Extend.bin to the server as the extend settings message.
        if (context_.state.RunMode == 1)
            host_.SendLinkMessage(BuildExtendSettingsMessage(bytes));
    } else if (!missing) {
        qWarning().noquote() << path << "cannot be read:" << why;
    }
    // RECIPE.bin is reread whether or not Extend.bin was found.
    Read_FP_Register();
    const auto& recipe = context_.recipeSettings;
    // Both sequences have already loaded the register data files, which zero this word, so the bit
    // set here survives; the OR keeps the word's other bits.
    if (recipe.writeAfterLoad() && recipe.writeAllowed) {
        const auto flags = context_.registers.get(SystemArea::Area, SystemArea::RequestFlags);
        context_.registers.set(SystemArea::Area, SystemArea::RequestFlags, static_cast<std::uint16_t>(flags | 1));
    }
}

void ProjectLoader::LoadRegisterDat(int baseArea, const QString& file)
{
    // The path is converted with the file system's encoding for the std::string interface.
    const auto result =
        project::LoadRegisterDataFile(QFile::encodeName(file).toStdString(), context_.registers, baseArea);
    switch (result.status) {
    // A missing file only adds an event to the recent-events list.
    case project::RegisterDataStatus::Missing:
        host_.AddEvent(file + QStringLiteral(" 寄存器数据不存在！"));
        return;
    // A failed or short read logs any problem text and how many of the stored words were read,
    // then adds an event.
    case project::RegisterDataStatus::ReadError:
        if (!result.problem.empty())
            qWarning().noquote() << file << "cannot be read:" << QString::fromStdString(result.problem);
        qWarning().noquote() << file << "ended after" << result.wordsRead << "of"
                             << project::kRegisterDataStoredWords << "register words; the words read are kept";
        host_.AddEvent(file + QStringLiteral(" 数据加载失败！"));
        return;
    case project::RegisterDataStatus::Loaded:
        // After a full load, the request flags word is cleared and the language is re-applied from
        // the registers just loaded.
        context_.registers.set(SystemArea::Area, SystemArea::RequestFlags, 0);
        host_.ApplyProjectLanguage();
        return;
    }
}

bool ProjectLoader::SaveRegisterDat(int baseArea, const QString& file)
{
    // An invalid base area returns false before any file is touched.
    if (!project::ValidRegisterDataBase(context_.registers, baseArea))
        return false;
    const auto bytes = project::EncodeRegisterData(context_.registers, baseArea);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
    // short write leaves the old file in place.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !out.commit()) {
        qWarning().noquote() << "saving" << file << "failed:" << out.errorString();
        return false;
    }
    return true;
}

void ProjectLoader::Read_FP_Register()
{
    const QString path = platform::ProgramDirectory() + QStringLiteral("RECIPE.bin");
    QByteArray bytes;
    QString why;
    bool missing = false;
    // At most RecipeFile::Bytes are read; a missing file returns without touching the registers or
    // the host.
    if (!platform::ReadPlainFile(path, bytes, &why, &missing, project::RecipeFile::Bytes)) {
        if (missing)
            return;
        // Other read errors are logged and fall through with whatever bytes came back; with none,
        // the loop does nothing and the short-file event below is added.
        qWarning().noquote() << path << "cannot be read:" << why;
    }
    // An odd trailing byte is dropped by the integer division.
    const qsizetype words = bytes.size() / 2;
    auto wordAt = [&](qsizetype w) {
        // Each word is little-endian; casting each char to uint8 first keeps a high byte from
        // sign-extending.
        return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[2 * w]) |
                                          (static_cast<std::uint8_t>(bytes[2 * w + 1]) << 8));
    };
    auto& image = context_.registers;
    for (qsizetype w = 0; w < words; ++w) {
        // Words below TableWords go to the table area from index 0, and the rest restart at 0 in
        // the name area, so word TableWords + 2 lands at name word 2.
        if (w < project::RecipeFile::TableWords)
            image.set(project::RecipeFile::TableArea, static_cast<int>(w), wordAt(w));
        else
            image.set(project::RecipeFile::NameArea, static_cast<int>(w - project::RecipeFile::TableWords), wordAt(w));
    }
    // A short file keeps the words read and adds an event, and the host is still told that the
    // tables changed.
    if (bytes.size() < project::RecipeFile::Bytes) {
        qWarning().noquote() << path << "ended after" << words << "words; the words read are kept";
        host_.AddEvent(QStringLiteral("配方加载失败！"));
    }
    host_.RecipeTablesReloaded();
}

bool ProjectLoader::Save_FP_Register()
{
    const QString path = platform::ProgramDirectory() + QStringLiteral("RECIPE.bin");
    QByteArray bytes;
    bytes.reserve(project::RecipeFile::Bytes);
    const auto& image = context_.registers;
    auto append = [&](int area, int count) {
        for (int w = 0; w < count; ++w) {
            const auto v = image.get(area, w);
            // Each word is written low byte first, the layout Read_FP_Register reads back.
            bytes.append(static_cast<char>(v & 0xFF));
            bytes.append(static_cast<char>(v >> 8));
        }
    };
    // The table area comes first, then the name area, matching the split at TableWords when
    // reading.
    append(project::RecipeFile::TableArea, project::RecipeFile::TableWords);
    append(project::RecipeFile::NameArea, project::RecipeFile::NameWords);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        // Never report a failed save as a success: the old file stays and the operator learns of it.
        qWarning().noquote() << "saving" << path << "failed:" << out.errorString();
        host_.AddEvent(QStringLiteral("配方保存失败！"));
        return false;
    }
    // Success is confirmed with an information box, while failure only adds an event and a log
    // line.
    platform::Notify().message(kCaption, QStringLiteral("配方保存成功!"), platform::BoxIcon::Information);
    return true;
}

} // namespace tarvo
