// Fuzz target over the workbook reader: the input is read as a workbook file as it stands (a zip package, an old
// compound file or anything else), and as the sheet part of an otherwise valid .xlsx package, which takes it
// straight to the XML cell reader. Neither may crash, read out of bounds or take more than the caps allow.
#include "runtime/services/workbook_reader.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <archive.h>
#include <archive_entry.h>
#include <cstdint>
#include <memory>

namespace {

// The scratch folder under TMPDIR, removed when the run ends.
struct Scratch {
    // The folder name carries the process id, so two fuzzing processes running at once never share
    // files; anything an earlier run with the same id left behind is removed before the folder is
    // made.
    Scratch()
        : dir(QDir::tempPath() + QStringLiteral("/tarvo_workbook_fuzz_%1").arg(QCoreApplication::applicationPid()))
    {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
    }
    // Runs at static destruction when the process exits, taking raw.bin and sheet.xlsx with the
    // folder.
    ~Scratch() { QDir(dir).removeRecursively(); }
    QString dir;
};

const QString& Root()
{
    // Made on the first call, so the folder exists and Qt's messages are silenced before the first
    // input is written.
    static const Scratch scratch;
    return scratch.dir;
}

// Every part but the sheet is fixed and well formed: the package relations point at
// xl/workbook.xml, whose one sheet r1 maps through the workbook relations to worksheets/s.xml, and
// strings.xml holds two shared strings, one plain and one in a rich run. When the file cannot be
// opened, nothing is written.
void WritePackage(const QString& path, const QByteArray& sheet)
{
    static const QByteArray rels =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
    static const QByteArray workbook =
        R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" r:id="r1"/></sheets></workbook>)";
    static const QByteArray workbookRels =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/s.xml"/><Relationship Id="r2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="strings.xml"/></Relationships>)";
    static const QByteArray strings = R"(<sst><si><t>a</t></si><si><r><t>b</t></r></si></sst>)";
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), &archive_write_free);
    archive_write_set_format_zip(writer.get());
    if (archive_write_open_filename(writer.get(), QFile::encodeName(path).constData()) != ARCHIVE_OK)
        return;
    const std::pair<const char*, const QByteArray*> parts[] = {{"_rels/.rels", &rels},
                                                               {"xl/workbook.xml", &workbook},
                                                               {"xl/_rels/workbook.xml.rels", &workbookRels},
                                                               {"xl/strings.xml", &strings},
                                                               {"xl/worksheets/s.xml", &sheet}};
    for (const auto& [name, data] : parts) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name);
        archive_entry_set_size(e, data->size());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_write_header(writer.get(), e);
        archive_write_data(writer.get(), data->constData(), static_cast<size_t>(data->size()));
        archive_entry_free(e);
    }
    archive_write_close(writer.get());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "workbook_fuzz";
    static char* argv[] = {name, nullptr};
    // QCoreApplication keeps argc and argv by reference, so both are static to outlive the one
    // application object made for the whole run.
    static QCoreApplication app(argc, argv);

    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    tarvo::WorkbookLimits limits;
    // Small caps keep each input cheap: 1 MiB for the sheet and shared-string parts, 64 KiB per
    // token and for held shared strings, 255 characters per text.
    limits.sheetBytes = 1 << 20;
    limits.sharedStringsBytes = 1 << 20;
    limits.tokenBytes = 1 << 16;
    limits.sharedStringsHeldBytes = 1 << 16;
    limits.maxTextChars = 255;
    std::size_t cells = 0;
    // cells is shared by both reads below and never reset, so the sink answers false from the
    // point where the two reads together have passed 99999 cells.
    const tarvo::WorkbookRowSink sink = [&cells](int, const tarvo::WorkbookRow& row) {
        cells += row.size();
        return cells < 100000;
    };

    const QString raw = Root() + QStringLiteral("/raw.bin");
    {
        QFile f(raw);
        if (f.open(QIODevice::WriteOnly))
            f.write(input);
    }
    QString error;
    tarvo::ReadFirstSheet(raw, sink, &error, limits);

    const QString package = Root() + QStringLiteral("/sheet.xlsx");
    WritePackage(package, input);
    // What the first read left in the message is not carried into the second.
    error.clear();
    tarvo::ReadFirstXlsxSheet(package, sink, &error, limits);
    return 0;
}
