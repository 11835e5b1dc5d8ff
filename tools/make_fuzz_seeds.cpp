// Writes the seed inputs of the fuzz targets (fuzz/corpus/<target>/) from the demo project, the built-in pages
// and the protocol's own builders, so every fuzz run starts from well-formed pages, frames, settings, archives,
// macros, record files, QR Code texts, worksheets and export requests.
// Usage: make_fuzz_seeds [CORPUS_FOLDER]   (default: fuzz/corpus below the current folder)
#include "protocol/export_request.h"
#include "protocol/page_record.h"
#include "protocol/record_buffer_files.h"
#include "protocol/word_frame.h"
#include "runtime/engine/built_in_pages.h"
#include "tools/kit/demo_project.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace tarvo;

bool Write(const QString& folder, const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(folder);
    QFile f(folder + "/" + name);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
        return false;
    }
    return true;
}

QByteArray Raw(const Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// The page decoder's input: E, the page number, then the page after its marker and number. Pages are found by
// their marker (the designer writes the first one with 0xEC for 0xEE).
bool PageSeeds(const QString& folder, const QByteArray& image, const QString& prefix, int e)
{
    const QByteArray tail = QByteArray::fromHex("EE1111EEEE");
    std::vector<qsizetype> starts;
    for (qsizetype at = image.indexOf(tail, 128); at > 0; at = image.indexOf(tail, at + 1))
        starts.push_back(at - 1);
    bool ok = true;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const qsizetype begin = starts[i] + 6;
        const qsizetype end = i + 1 < starts.size() ? starts[i + 1] : image.size();
        if (begin >= end)
            continue;
        QByteArray seed;
        seed.append(static_cast<char>(e));
        seed.append(image.mid(begin, end - begin));   // the page number, then the page
        ok = Write(folder, QStringLiteral("%1-page%2").arg(prefix).arg(static_cast<std::uint8_t>(image[begin])),
                   seed) && ok;
    }
    return ok;
}

bool FrameSeeds(const QString& folder)
{
    using namespace tarvo::wire;
    const std::vector<std::uint16_t> words{1, 2, 3, 0xFFFF, 0x8000};
    const std::vector<ReadSchemeEntry> scheme{{0, 0, 100, 4}, {1, 0, 16, 2}};
    const std::vector<std::pair<const char*, Bytes>> frames{
        {"word-block", BuildWordBlock(0, 10, words)},
        {"bit-block", BuildBitBlock(0, 20, words)},
        {"file", [] {
             Bytes b = BuildFileHeader(5, "GUI.bin");
             for (char c : std::string("hello"))
                 b.push_back(static_cast<std::uint8_t>(c));
             const Bytes end = BuildTransferEnd();
             b.insert(b.end(), end.begin(), end.end());
             return b;
         }()},
        {"page-change", BuildPageChange(3)},
        {"port-error", BuildPortError(2)},
        {"read-scheme", BuildReadScheme(scheme, scheme)},
        {"requests", [] {
             Bytes b = BuildTransferRequest();
             for (const Bytes& more : {BuildChunkRequest(512), BuildTransferAck(), BuildPageNotice(4),
                                       BuildInformationId(4, -3), BuildTimePulse(0x0405, 12, 30)})
                 b.insert(b.end(), more.begin(), more.end());
             return b;
         }()},
        {"memo", BuildMemoText(7, Bytes{'m', 'e', 'm', 'o'})},
    };
    bool ok = true;
    for (const auto& [name, frame] : frames) {
        // The first byte is the piece size the target feeds the decoders with.
        for (std::uint8_t piece : {std::uint8_t{63}, std::uint8_t{2}}) {
            Bytes seed{piece};
            seed.insert(seed.end(), frame.begin(), frame.end());
            ok = Write(folder, QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(piece + 1), Raw(seed)) && ok;
        }
    }
    return ok;
}


// The macro target's first byte picks the controller type (low five bits) and the run mode (bit 7).
bool MacroSeeds(const QString& folder)
{
    bool ok = true;
    const std::vector<std::pair<const char*, QByteArray>> macros{{"initial", fixtures::demo::InitialMacro()},
                                                                 {"clock", fixtures::demo::ClockMacro()}};
    for (const auto& [name, macro] : macros) {
        for (char selector : {'\x00', '\x81'})
            ok = Write(folder, QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(int(selector & 0xFF)),
                       QByteArray(1, selector) + macro) && ok;
    }
    return ok;
}

// A record buffer file and an alarm file as the runtime appends them.
bool RecordFileSeeds(const QString& folder, const QString& work)
{
    using namespace tarvo::records;
    bool ok = true;
    for (const FileKind kind : {FileKind::Buffer, FileKind::Alarm}) {
        const bool alarm = kind == FileKind::Alarm;
        const QString path = work + (alarm ? "/Alarm.db" : "/Buffer1.db");
        RecordFile file(QFile::encodeName(path).toStdString(), kind);
        for (int i = 0; i < 3; ++i) {
            const AppendResult result = file.Append(0, false, [alarm, i](std::int32_t sequence) {
                if (alarm)
                    return EncodeAlarmRecord(AlarmRecord{sequence, {2024, 1, 5, 12, 30, static_cast<std::uint8_t>(i)}, static_cast<std::uint8_t>(i + 1), u"Motor overload"});
                BufferRecord record{sequence, {2024, 1, 5, 12, 30, static_cast<std::uint8_t>(i)}, {}};
                record.words[0] = static_cast<std::uint16_t>(100 * i);
                return EncodeBufferRecord(record);
            });
            ok = result.status == AppendResult::Status::Appended && ok;
        }
        QFile written(path);
        ok = written.open(QIODevice::ReadOnly) && Write(folder, alarm ? "alarm-file" : "buffer-file", written.readAll()) && ok;
    }
    return ok;
}

// The QR Code target's six setting bytes (version, level, mode, mask, mode and count, escapes and column), then
// the text.
bool QrSeeds(const QString& folder)
{
    const std::vector<std::pair<const char*, QByteArray>> seeds{
        {"url", QByteArray::fromHex("020000000000") + "https://example.org/panel?id=42"},
        {"chinese-split", QByteArray::fromHex("09030400050A") + "生产线 A 第 3 工位 0123456789"},
        {"digits", QByteArray::fromHex("000101020000") + "0123456789"},
    };
    bool ok = true;
    for (const auto& [name, seed] : seeds)
        ok = Write(folder, QLatin1String(name), seed) && ok;
    return ok;
}

// The workbook target reads its input as a whole workbook and as the sheet part of a package: a small sheet with
// shared, inline and number cells.
bool WorkbookSeeds(const QString& folder)
{
    return Write(folder, "sheet",
                 R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)"
                 R"(<row r="2"><c r="A2"><v>12.5</v></c><c r="B2" t="inlineStr"><is><t>label</t></is></c></row>)"
                 R"(</sheetData></worksheet>)");
}

// Rich-text documents for the memo's reader: a Chinese editor's document with GBK escapes, and one with Unicode
// escapes, a font table, skipped destinations, a field and binary picture data.
bool RtfSeeds(const QString& folder)
{
    return Write(folder, "gbk",
                 "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\r\n"
                 "\\viewkind4\\uc1\\pard\\f0\\fs22\\'d6\\'d0\\'ce\\'c4 abc\\par\r\nline2\\tab\\{x\\}\\par\r\n}\r\n") &&
           Write(folder, "unicode",
                 "{\\rtf1\\ansi\\deff1{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset134 SimSun{\\*\\falt x};}}"
                 "{\\colortbl;\\red0\\green0\\blue0;}{\\info{\\title t}}\\pard\\plain\\f0 caf\\'e9 "
                 "{\\uc2\\u28201\\'ce\\'c2\\u-10179?\\u-8704?}\\line {\\field{\\*\\fldinst x}{\\fldrslt link}}"
                 "{\\pict\\bin3 }{}}\\~\\emdash\\par}");
}

// Export requests of every shape the runtime hands over: a record buffer's sheet with three-line columns, a page's
// record list report with its column definitions, an alarm list report with two-line columns and captions after
// them, a recipe list without a data file, and a page picture.
bool ExportRequestSeeds(const QString& folder)
{
    using namespace tarvo::exporting;
    ExportRequest buffer;
    buffer.title = "记录缓冲区[记录3]";
    buffer.dataFile = "/data/RunDat/Buffer3.db";
    buffer.columns = {{0x000000, 0x58, "日 期"}, {0x0000FF, 0x36, "时 间"}, {0xFF0000, 0x36, "资料1"}};

    // A page's record list of buffer 7: the time column, then data columns with decimals, a state text, a signed
    // 32-bit value and a hexadecimal word (its column definitions in their places among the 66 parameter texts).
    ExportRequest formatted;
    formatted.mode = Mode::ListReport;
    formatted.languageDigit = 1;
    formatted.title = "Line 4";
    formatted.dataFile = "/data/RunDat/Buffer7.db";
    formatted.listType = "3";
    formatted.columns = {{0x000000, 0xA0, "Time"}, {0x0000FF, 0x40, "Temp"}, {0x00FF00, 0x40, "State"},
                         {0xFF0000, 0x50, "Flow"}, {0x000080, 0x40, "Code"}};
    formatted.bufferNumber = 19;
    formatted.bufferFile = formatted.dataFile;
    formatted.definitions.resize(kDefinitionCount);
    formatted.definitions[4] = "0" "000000" "00A0" "0" "1";
    formatted.definitions[7] = "0000" "0051" "0000FF" "0040" "2" "1";
    formatted.definitions[10] = "0001" "0300" "00FF00" "0040" "0" "1";
    formatted.definitions[13] = "0002" "0000" "000000" "0040" "0" "0";
    formatted.definitions[16] = "0002" "1192" "FF0000" "0050" "2" "1";
    formatted.definitions[19] = "0004" "0240" "000080" "0040" "0" "1";

    ExportRequest alarms;
    alarms.mode = Mode::ListReport;
    alarms.title = "报警";
    alarms.dataFile = "/data/RunDat/Alarm.db";
    alarms.listType = "2";
    alarms.columns = {{0xFF, 100, "时间"}, {0xFF00, 40, "号"}, {0xFF0000, 300, "内容"}};

    ExportRequest recipes;
    recipes.title = "Recipes";
    recipes.languageDigit = 1;
    recipes.listType = "1";
    recipes.columns = {{0x808080, 60, "No."}, {0x000080, 80, "Speed"}};

    ExportRequest picture;
    picture.mode = Mode::Picture;
    picture.title = "主画面";
    picture.pictureWidth = 800;
    picture.pictureHeight = 600;

    const std::vector<std::pair<const char*, const ExportRequest*>> requests{
        {"buffer-sheet", &buffer}, {"buffer-formats", &formatted}, {"alarm-report", &alarms},
        {"recipe-sheet", &recipes}, {"picture", &picture}};
    bool ok = true;
    for (const auto& [name, request] : requests)
        ok = Write(folder, QLatin1String(name), QByteArray::fromStdString(BuildRequest(*request))) && ok;
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::current().filePath("fuzz/corpus");
    const fixtures::ProjectBuilder demo = fixtures::demo::DemoProject();
    bool ok = PageSeeds(root + "/page_decoder_fuzz", demo.guiBin(), "demo", 0);
    QByteArray builtIn(128, '\0');
    builtIn.append(Raw(BuildBuiltInPages()));
    ok = PageSeeds(root + "/page_decoder_fuzz", builtIn, "builtin", 0) && ok;

    ok = FrameSeeds(root + "/word_frame_fuzz") && ok;

    const QMap<QString, QByteArray> members = demo.members();
    for (auto it = members.begin(); it != members.end(); ++it) {
        if (it.key().endsWith(".ini", Qt::CaseInsensitive))
            ok = Write(root + "/settings_file_fuzz", it.key(), it.value()) && ok;
    }
    ok = Write(root + "/settings_file_fuzz", "TARVO.ini",
               "[Configure]\r\nLinkHost=127.0.0.1\r\nFullShow=1\r\n[LanguageFont]\r\nMatching_1=宋体\r\n") && ok;

    QTemporaryDir tmp;
    QString error;
    if (!tmp.isValid() || !demo.writeArchive(tmp.filePath("Scenbox.qz6"), &error)) {
        std::fprintf(stderr, "cannot write the demo archive: %s\n", qPrintable(error));
        return 1;
    }
    QFile archive(tmp.filePath("Scenbox.qz6"));
    ok = archive.open(QIODevice::ReadOnly) && Write(root + "/project_archive_fuzz", "demo-Scenbox.qz6", archive.readAll()) && ok;
    ok = Write(root + "/project_archive_fuzz", "members", "fGUI.bin\ndRunDat\nlLink>../outside\nf../escape.bin\n") && ok;
    // The register image files are large; their first 4 KB are a register data file just as well.
    ok = Write(root + "/project_archive_fuzz", "register-data", demo.registerData(0).left(4096)) && ok;
    ok = Write(root + "/project_archive_fuzz", "extend", demo.extendBin()) && ok;
    ok = MacroSeeds(root + "/macro_engine_fuzz") && ok;
    ok = RecordFileSeeds(root + "/record_files_fuzz", tmp.path()) && ok;
    ok = QrSeeds(root + "/qr_encoder_fuzz") && ok;
    ok = WorkbookSeeds(root + "/workbook_fuzz") && ok;
    ok = RtfSeeds(root + "/rtf_text_fuzz") && ok;
    ok = ExportRequestSeeds(root + "/export_request_fuzz") && ok;
    std::printf("seeds written below %s\n", qPrintable(root));
    return ok ? 0 : 1;
}
