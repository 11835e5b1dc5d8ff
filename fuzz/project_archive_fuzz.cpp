// Fuzz target over the project archive reader and the project file decoders. The input is used twice: as the
// bytes of Scenbox.qz6, and as a list of hostile members (names, link targets, folders) packed into a valid
// archive. Neither may ever write outside the output folder. The same bytes read as a register data file,
// Extend.bin or a text file must never read out of bounds.
#include "protocol/project_settings.h"
#include "protocol/register_data_file.h"
#include "runtime/engine/archive_extractor.h"
#include "runtime/engine/project_language_texts.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <archive.h>
#include <archive_entry.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

namespace {

// The scratch folder under TMPDIR, removed when the run ends.
struct Scratch {
    Scratch()
        : dir(QDir::tempPath() + QStringLiteral("/tarvo_archive_fuzz_%1").arg(QCoreApplication::applicationPid()))
    {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        QDir(dir).removeRecursively();
        QDir().mkpath(dir + "/inside");
    }
    ~Scratch() { QDir(dir).removeRecursively(); }
    QString dir;
};

const QString& Root()
{
    static const Scratch scratch;
    return scratch.dir;
}

// Each line of the input is one member: first character f (file), d (folder) or l (link to the text after
// the first '>'), then the name.
void WriteMembers(const QString& archivePath, const QByteArray& input)
{
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), &archive_write_free);
    archive_write_set_format_7zip(writer.get());
    archive_write_set_options(writer.get(), "compression=store");
    if (archive_write_open_filename(writer.get(), QFile::encodeName(archivePath).constData()) != ARCHIVE_OK)
        std::abort();
    int count = 0;
    for (const QByteArray& line : input.split('\n')) {
        if (line.size() < 2 || ++count > 8)
            continue;
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
        QByteArray name = line.mid(1);
        QByteArray target;
        if (line[0] == 'l' && name.contains('>')) {
            target = name.mid(name.indexOf('>') + 1);
            name = name.left(name.indexOf('>'));
        }
        if (name.isEmpty())
            continue;
        archive_entry_set_pathname(entry.get(), name.constData());
        if (line[0] == 'd') {
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            archive_entry_set_perm(entry.get(), 0755);
        } else if (line[0] == 'l') {
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), target.constData());
            archive_entry_set_perm(entry.get(), 0777);
        } else {
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_perm(entry.get(), 0644);
            archive_entry_set_size(entry.get(), 1);
        }
        if (archive_write_header(writer.get(), entry.get()) < ARCHIVE_WARN)
            continue;
        if (line[0] != 'd' && line[0] != 'l')
            archive_write_data(writer.get(), "x", 1);
    }
    archive_write_close(writer.get());
}

void ExtractAndCheck(const QString& archivePath)
{
    const QString out = Root() + "/inside/Run1";
    tarvo::ExtractProjectArchive(archivePath, out);
    const auto filter = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden;
    const QStringList top = QDir(Root()).entryList(filter);
    const QStringList inside = QDir(Root() + "/inside").entryList(filter);
    if (top.size() != 2 || !top.contains("Scenbox.qz6") || !top.contains("inside") || inside.size() > 1) {
        fprintf(stderr, "escaped: [%s] [%s]\n", qPrintable(top.join(",")), qPrintable(inside.join(",")));
        std::abort();
    }
    QDir(out).removeRecursively();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString archivePath = Root() + "/Scenbox.qz6";
    {
        QFile f(archivePath);
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        f.write(input);
    }
    ExtractAndCheck(archivePath);
    WriteMembers(archivePath, input);
    ExtractAndCheck(archivePath);

    const std::span<const std::uint8_t> bytes(data, size);
    static tarvo::WordImage image;
    tarvo::project::DecodeRegisterData(bytes, image, tarvo::project::kLink2Base);
    const auto settings = tarvo::project::ExtendSettings::Decode(bytes);
    if (tarvo::project::ExtendSettings::Decode(settings.Encode()).Encode() != settings.Encode())
        std::abort();
    tarvo::ProjectLanguageTexts texts;
    texts.setAlarmLines(tarvo::DecodeTextLines(input), size ? data[0] : 0);
    texts.alarmText(static_cast<int>(size % 4), static_cast<int>(size % 300));
    return 0;
}
