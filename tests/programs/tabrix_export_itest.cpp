// From TARVO to Tabrix across processes: the runtime side builds a request and puts it on the clipboard (the file
// that stands for it), then the real Tabrix, with no one at the screen, reads it once, empties the clipboard and
// writes the workbook or the PDF, which are read back by readers that are not ours. A page's record list shows the
// same cells on the page, in the workbook and in the printed report; a job that fails ends Tabrix with status 1.
#include "platform/media/clipboard.h"
#include "platform/core/locations.h"
#include "protocol/record_buffer_files.h"
#include "runtime/engine/annal_buffer.h"
#include "runtime/core/export_hand_over.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/screens/data_lists.h"
#include "runtime/screens/list_export.h"
#include "runtime/screens/page_form.h"
#include "runtime/screens/screen_context.h"
#include "tests/fixtures/child_run.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/xlsx_probe.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QJsonArray>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace tarvo {
namespace {

class TabrixExport : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static QTemporaryDir board;
        clipboardFile_ = board.filePath(QStringLiteral("clipboard"));
        qputenv(platform::kClipboardFileVariable, clipboardFile_.toUtf8());
    }
    void SetUp() override
    {
        data_ = platform::ProgramDirectory() + QStringLiteral("RunDat/");
        QDir().mkpath(data_);
        QString bin = qEnvironmentVariable("TARVO_BIN_DIR");
        if (bin.isEmpty())
            bin = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
        tabrix_ = QDir(bin).absoluteFilePath(QStringLiteral("Tabrix"));
        ASSERT_TRUE(QFile::exists(tabrix_)) << tabrix_.toStdString();
    }

    // Runs Tabrix to its end; its standard output.
    QString RunTabrix(int* exitCode = nullptr, QString* errors = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TARVO_TABRIX_UNATTENDED"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.start(tabrix_, {});
        EXPECT_TRUE(p.waitForFinished(120000));
        if (exitCode)
            *exitCode = p.exitCode();
        const QString err = QString::fromUtf8(p.readAllStandardError());
        std::cerr << err.toStdString();
        if (errors)
            *errors = err;
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    static QString PdfText(const QString& pdf)
    {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    static bool HavePdfToText() { return QProcess::execute(QStringLiteral("pdftotext"), {QStringLiteral("-v")}) == 0; }
    static QString Written(const QString& out)
    {
        const QString prefix = QStringLiteral("Tabrix: written ");
        return out.startsWith(prefix) ? out.mid(prefix.size()) : QString();
    }

    void WriteBuffer(const QString& name, int count)
    {
        records::RecordFile file((data_ + name).toStdString(), records::FileKind::Buffer);
        for (int i = 0; i < count; ++i)
            file.Append(0, false, [i](std::int32_t sequence) {
                records::BufferRecord r;
                r.sequence = sequence;
                r.time = {2024, 3, 9, 10, 20, std::uint8_t(i % 60)};
                for (int w = 0; w < records::kRecordWords; ++w)
                    r.words[std::size_t(w)] = std::uint16_t(w * 100 + i);
                return records::EncodeBufferRecord(r);
            });
    }

    RecordBufferExport Buffer(int buffer, char mode, int digit, const QString& title) const
    {
        RecordBufferExport e;
        e.buffer = buffer;
        e.mode = QLatin1Char(mode);
        e.languageDigit = digit;
        e.title = title;
        e.filePath = data_ + QStringLiteral("Buffer%1.db").arg(buffer);
        return e;
    }

    fixtures::TemporaryLocations locations_;
    QString data_;
    QString tabrix_;
    static inline QString clipboardFile_;
};

TEST_F(TabrixExport, RecordBufferWindowToWorkbook)
{
    if (!fixtures::XlsxProbeAvailable())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    WriteBuffer(QStringLiteral("Buffer3.db"), 25);
    RecordBufferExport e = Buffer(3, 'E', 0, QStringLiteral("记录缓冲区[记录3]"));
    e.captions = {QStringLiteral("日期"), QString()};   // the rest take the standard captions
    {
        fixtures::FakeStarter starter;
        EXPECT_TRUE(HandOverExport(RecordBufferRequest(e)));
        ASSERT_EQ(starter.started.size(), 1u);
        EXPECT_TRUE(QDir::isAbsolutePath(starter.started[0].first));
        EXPECT_TRUE(starter.started[0].first.endsWith(QStringLiteral("/Tabrix")));
        EXPECT_TRUE(starter.started[0].second.isEmpty());
    }
    ASSERT_TRUE(QFile::exists(clipboardFile_));

    int code = -1;
    const QString path = Written(RunTabrix(&code));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(QFile::exists(clipboardFile_));   // read once and emptied
    ASSERT_EQ(path, QDir(platform::DocumentsDirectory()).filePath(QStringLiteral("记录缓冲区[记录3].xlsx")));

    QString error;
    const QJsonObject book = fixtures::ProbeXlsx(path, &error);
    ASSERT_FALSE(book.isEmpty()) << error.toStdString();
    EXPECT_EQ(book["merges"].toArray(), QJsonArray{"A1:L1"});
    EXPECT_EQ(book["rows"].toInt(), 27);
    EXPECT_EQ(book["columns"].toInt(), 12);
    EXPECT_NEAR(book["widths"]["A"].toDouble(), 8.7, 0.1);
    EXPECT_NEAR(book["widths"]["L"].toDouble(), 5.7, 0.1);
    const QJsonObject cells = book["cells"].toObject();
    EXPECT_EQ(cells["A1"]["value"].toString(), QStringLiteral("记录缓冲区[记录3]"));
    EXPECT_EQ(cells["A1"]["size"].toDouble(), 16);
    EXPECT_EQ(cells["A2"]["value"].toString(), QStringLiteral("日期"));
    EXPECT_EQ(cells["B2"]["value"].toString(), QStringLiteral("时 间"));
    EXPECT_EQ(cells["L2"]["value"].toString(), QStringLiteral("资料10"));
    EXPECT_EQ(cells["A2"]["colour"].toString(), "000000");
    EXPECT_EQ(cells["A27"]["value"].toString(), "2024-03-09");
    EXPECT_EQ(cells["B27"]["value"].toString(), "10:20:24");
    EXPECT_EQ(cells["C27"]["value"].toDouble(), 24);
    EXPECT_EQ(cells["L27"]["value"].toDouble(), 924);
    EXPECT_TRUE(cells["L27"]["border"].toBool());

    // No request left: a second start does nothing and says nothing.
    code = -1;
    EXPECT_TRUE(RunTabrix(&code).isEmpty());
    EXPECT_EQ(code, 0);
}

// A buffer file whose last record was torn off by a power cut during an append, and that no writer has touched
// since: the report takes the whole records before it.
TEST_F(TabrixExport, ATornLastRecordLeavesTheWholeRecordsToTheWorkbook)
{
    if (!fixtures::XlsxProbeAvailable())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    WriteBuffer(QStringLiteral("Buffer2.db"), 3);
    {
        QFile file(data_ + QStringLiteral("Buffer2.db"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(file.write(QByteArray(20, '\x5A')), 20);
    }
    {
        fixtures::FakeStarter starter;
        ASSERT_TRUE(HandOverExport(RecordBufferRequest(Buffer(2, 'E', 0, QStringLiteral("记录缓冲区[记录2]")))));
    }
    int code = -1;
    const QString path = Written(RunTabrix(&code));
    ASSERT_EQ(code, 0);
    QString error;
    const QJsonObject book = fixtures::ProbeXlsx(path, &error);
    ASSERT_FALSE(book.isEmpty()) << error.toStdString();
    // The title, the captions and the three records.
    EXPECT_EQ(book["rows"].toInt(), 5);
    const QJsonObject cells = book["cells"].toObject();
    EXPECT_EQ(cells["B3"]["value"].toString(), "10:20:00");
    EXPECT_EQ(cells["B5"]["value"].toString(), "10:20:02");
    EXPECT_EQ(cells["L5"]["value"].toDouble(), 902);
    EXPECT_EQ(QFileInfo(data_ + QStringLiteral("Buffer2.db")).size(), 4 * 32 + 20) << "the report changed the file";
}

TEST_F(TabrixExport, ListReportAndPictureToPdf)
{
    if (QProcess::execute(QStringLiteral("pdftotext"), {QStringLiteral("-v")}) != 0)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    auto pdfText = [](const QString& pdf) {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    WriteBuffer(QStringLiteral("Buffer1.db"), 3);
    {
        fixtures::FakeStarter starter;
        HandOverExport(RecordBufferRequest(Buffer(1, 'P', 1, QStringLiteral("AnnalBuffer[1]"))));
    }
    const QString list = Written(RunTabrix());
    ASSERT_TRUE(list.endsWith(QStringLiteral(".pdf"))) << list.toStdString();
    const QString listText = pdfText(list);
    // (The text extractor may give "ff" as one ligature character.)
    EXPECT_TRUE(listText.contains(QStringLiteral("[1] Print"))) << listText.toStdString();
    EXPECT_TRUE(listText.contains(QStringLiteral("Data10"))) << listText.toStdString();
    EXPECT_TRUE(listText.contains(QStringLiteral("2024-03-09"))) << listText.toStdString();

    QImage page(400, 300, QImage::Format_RGB32);
    page.fill(Qt::darkGreen);
    {
        fixtures::FakeStarter starter;
        EXPECT_TRUE(HandOverPicture(page, QStringLiteral("Main"), 1, QSize(400, 300)));
    }
    EXPECT_TRUE(QFile::exists(platform::PictureExchangeFile()));
    const QString picture = Written(RunTabrix());
    ASSERT_TRUE(picture.endsWith(QStringLiteral(".pdf"))) << picture.toStdString();
    EXPECT_TRUE(pdfText(picture).contains(QStringLiteral("Main Print")));
    EXPECT_FALSE(QFile::exists(platform::PictureExchangeFile()));
}

// A page with one record list over buffer b: the time column, a temperature with one decimal, a state text, a
// signed 32-bit flow with two decimals, a hexadecimal code, and a column that is not shown. Records hold the buffer
// number in their values, so a sheet of the wrong buffer shows.
// The program's hand-over of a page's list: to the report program, as the application windows hand it.
struct ReportProgramHandOver final : PageListHandOver {
    void ExportList(const PageListExport& list) override { HandOverPageList(list); }
    void ShowDatabaseWindow(const QString&) override {}
};

class RecordListExport : public TabrixExport {
protected:
    void SetUp() override
    {
        TabrixExport::SetUp();
        runtime_.state.DataDirectory = data_;
        runtime_.pageModel.Header.WindowFlag.Assign("N");
        runtime_.pageModel.Header.PageColor.Assign("16777215");
        screens_.environment.recordBuffers = &buffers_;
        screens_.environment.lists = &lists_;
        std::array<records::RecordBufferDef, records::kBufferCount> defs{};
        for (auto& def : defs) {
            def.enabled = true;
            def.start = 100;
            def.maxRecords = 1000;
            def.period = 1;
        }
        buffers_.SetDefinitions(defs, true);
        // A posted count reaches the list later, as the main window's message does.
        buffers_.post = [this](MainMessage m, qintptr w, qintptr l) {
            if (m == MainMessage::BufferRecords)
                posted_.emplace_back(int(l), int(w));
        };
    }
    void TearDown() override { form_.reset(); }

    void Append(int buffer, int second, std::array<std::uint16_t, 5> words)
    {
        buffers_.now = [second] { return QDateTime(QDate(2024, 1, 5), QTime(8, 0, second)); };
        for (int w = 0; w < 5; ++w)
            runtime_.registers.set(0, 100 + w, words[std::size_t(w)]);
        buffers_.AnnalsBuffer_Append(buffer);
    }

    TDataListView* ShowList(int buffer)
    {
        form_.reset();
        runtime_.pageLists.Reset();
        const int slot = 136;
        ScreenObject& o = runtime_.pageModel.Objects[std::size_t(slot)];
        o = ScreenObject();
        o.Kind = skBufferList;
        o.AreaFormat = std::uint8_t(buffer - 1);
        o.Left = o.Top = 5;
        o.Width = 500;
        o.Height = 200;
        auto text = [this, slot](int k, const char* t) {
            runtime_.pageModel.ShortTexts[ListTextBase(slot) + k].Assign(t);
        };
        text(1, "000001F4000001");
        text(3, "Time");
        // Join code 3: the sheet and the report join date and time by "-"; 120 pixels: the printed time needs a
        // smaller font.
        text(5, "3" "000000" "0078" "0" "1");
        text(6, "Temp");
        text(8, "0000" "0051" "0000FF" "0040" "2" "1");   // word 0: unsigned, 5 digits, 1 decimal
        text(9, "State");
        text(11, "0001" "0300" "00FF00" "0040" "0" "1");  // word 1: state text
        text(12, "Hidden");
        text(14, "0002" "0000" "000000" "0040" "0" "0");  // not shown
        text(15, "Flow");
        text(17, "0002" "1192" "FF0000" "0050" "2" "1");  // words 2, 3: signed 32-bit, 9 digits, 2 decimals
        text(18, "Code");
        text(20, "0004" "0240" "000080" "0040" "0" "1");  // word 3: hexadecimal
        form_ = std::make_unique<TOPDisplay>(screens_, runtime_.pageModel, nullptr);
        form_->SetRefreshEnabled(false);
        for (const auto& [list, rows] : posted_)
            SetDataListRows(form_.get(), list, rows);
        posted_.clear();
        auto* list = form_->findChild<TDataListView*>(QStringLiteral("MyList1"));
        if (list) {
            QFocusEvent focus(QEvent::FocusIn);
            QCoreApplication::sendEvent(list, &focus);
        }
        return list;
    }
    // The pop-up's command on the entered list, then Tabrix with no one at the screen: the file it wrote.
    QString Export(const char* action)
    {
        {
            fixtures::FakeStarter starter;
            QMenu* menu = form_->findChild<QMenu*>(QStringLiteral("PopupMenu1"));
            if (!menu)
                return {};
            menu->findChild<QAction*>(QString::fromLatin1(action))->trigger();
            if (starter.started.size() != 1)
                return {};
        }
        int code = -1;
        const QString path = Written(RunTabrix(&code));
        EXPECT_EQ(code, 0);
        return path;
    }

    RuntimeContext runtime_;
    ScreenContext screens_{runtime_};
    AnnalBuffer buffers_{runtime_};
    ReportProgramHandOver lists_;
    std::vector<std::pair<int, int>> posted_;   // (list, rows)
    std::unique_ptr<TOPDisplay> form_;
};

TEST_F(RecordListExport, PageSheetAndReportShowTheSameCells)
{
    if (!fixtures::XlsxProbeAvailable() || !HavePdfToText())
        GTEST_SKIP() << "python3-openpyxl or pdftotext (poppler-utils) is not installed";
    for (const int buffer : {1, 4, 5, 12}) {
        SCOPED_TRACE(buffer);
        const auto b = std::uint16_t(buffer);
        Append(buffer, 1, {std::uint16_t(1000 + b), 7, 0xCFC7, 0xFFFF, 0});   // flow -12345
        Append(buffer, 2, {std::uint16_t(2 * b), 3, std::uint16_t(500 + b), 0, 0});
        Append(buffer, 3, {65535, std::uint16_t(b), 0x86A0, 0x0001, 0});     // flow 100000
        TDataListView* list = ShowList(buffer);
        ASSERT_NE(list, nullptr);
        const DataListModel& model = list->Model();
        ASSERT_EQ(model.rowCount(), 3);
        QStringList captions;
        for (int c = 0; c < model.columnCount(); ++c)
            captions << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        auto joined = [](const QStringList& cells) { return cells.join('|').toStdString(); };
        ASSERT_EQ(joined(captions), "Time|Temp|State|Flow|Code");
        // The page shows the newest record first; the sheet and the report list the records in file order.
        std::vector<QStringList> shown;
        for (int r = model.rowCount() - 1; r >= 0; --r)
            shown.push_back(model.Row(r));
        const QString temp = QString::number(100 + buffer / 10) + '.' + QString::number(buffer % 10);
        ASSERT_EQ(joined(shown[0]), ("2024-01-05/08:00:01|" + temp + "|ACC|-123.45|FFFF").toStdString());
        const QString state = QStringList{"***", "LOCK", "ACC", "ON", "ST"}[buffer % 5];
        EXPECT_EQ(joined(shown[2]), ("2024-01-05/08:00:03|6553.5|" + state + "|1000.00|0001").toStdString());

        // The sheet and the report show the page's texts, the date and time joined by the list's join code.
        std::vector<QStringList> exported = shown;
        for (QStringList& row : exported)
            row[0].replace('/', '-');

        const QString book = Export("OutExcel");
        ASSERT_TRUE(book.endsWith(QStringLiteral(".xlsx"))) << book.toStdString();
        QString error;
        const QJsonObject sheet = fixtures::ProbeXlsx(book, &error);
        ASSERT_FALSE(sheet.isEmpty()) << error.toStdString();
        EXPECT_EQ(sheet["columns"].toInt(), 5);
        EXPECT_EQ(sheet["rows"].toInt(), 2 + 3);
        const QJsonObject cells = sheet["cells"].toObject();
        for (int c = 0; c < 5; ++c) {
            const QString column(QChar('A' + c));
            EXPECT_EQ(cells[column + '2']["value"].toString(), captions[c]);
            for (int r = 0; r < 3; ++r) {
                // Temperatures and flows are numbers whose format shows the list's decimals; the rest are texts.
                const std::string at = (column + QString::number(3 + r)).toStdString();
                const QJsonObject cell = cells[QString::fromStdString(at)].toObject();
                const bool number = c == 1 || c == 3;
                EXPECT_EQ(cell["type"].toString(), number ? "n" : "s") << at;
                const QString format = cell["format"].toString();
                const QString text = number ? QString::number(cell["value"].toDouble(), 'f', int(format.size()) - 2)
                                            : cell["value"].toString();
                EXPECT_EQ(text, exported[std::size_t(r)][c]) << at;
            }
        }
        EXPECT_EQ(cells["B3"]["format"].toString(), "0.0");
        EXPECT_EQ(cells["D3"]["format"].toString(), "0.00");

        const QString report = Export("P1");
        ASSERT_TRUE(report.endsWith(QStringLiteral(".pdf"))) << report.toStdString();
        // Each printed line split at its gaps: the captions, then one line a record, every cell whole and apart
        // from the next.
        std::vector<QStringList> printed;
        const QStringList lines = PdfText(report).split('\n');
        for (const QString& line : lines) {
            const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            if (!words.isEmpty() && (words[0] == "Time" || words[0].startsWith(QStringLiteral("2024-01-05-"))))
                printed.push_back(words);
        }
        ASSERT_EQ(printed.size(), 4u) << PdfText(report).toStdString();
        EXPECT_EQ(joined(printed[0]), joined(captions));
        for (std::size_t r = 0; r < 3; ++r)
            EXPECT_EQ(joined(printed[r + 1]), joined(exported[r]));
    }
}

// A job that fails ends Tabrix with status 1, says why once, and writes no workbook or PDF: a sheet of a file
// outside the data folders, a list of a buffer file that is not there, of a file of zeros under a buffer's name
// (refused, not read as records), of a FIFO under a buffer's name (refused, not waited on), and a picture job
// whose page picture is missing.
TEST_F(TabrixExport, FailedJobsEndWithAnErrorStatusSayItOnceAndWriteNothing)
{
    QFile zeros(data_ + QStringLiteral("Buffer7.db"));
    ASSERT_TRUE(zeros.open(QIODevice::WriteOnly));
    ASSERT_TRUE(zeros.resize(4 << 20));
    zeros.close();
    ASSERT_EQ(::mkfifo(QFile::encodeName(data_ + QStringLiteral("Buffer8.db")).constData(), 0600), 0);
    QFile::remove(platform::PictureExchangeFile());

    const auto list = [&](exporting::Mode mode, const QString& file) {
        exporting::ExportRequest request;
        request.mode = mode;
        request.title = "Failed";
        request.dataFile = file.toStdString();
        request.columns = {{0, 0x58, "Date"}};
        return request;
    };
    exporting::ExportRequest picture;
    picture.mode = exporting::Mode::Picture;
    picture.title = "T";
    struct Case {
        const char* what;
        exporting::ExportRequest request;
        const char* says;   // in the log
    };
    const Case cases[] = {
        {"sheet outside the data folders", list(exporting::Mode::Sheet, QDir::tempPath() + "/Buffer1.db"), "data folder"},
        {"list of a missing file", list(exporting::Mode::ListReport, data_ + "Buffer9.db"), "Buffer9.db"},
        {"list of zeros", list(exporting::Mode::ListReport, data_ + "Buffer7.db"), "record file's header"},
        {"sheet of zeros", list(exporting::Mode::Sheet, data_ + "Buffer7.db"), "record file's header"},
        {"list of a FIFO", list(exporting::Mode::ListReport, data_ + "Buffer8.db"), "FIFO"},
        {"picture without its page picture", picture, "OPTemp.Bmp"},
    };
    const QDir documents(platform::DocumentsDirectory());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::SystemClipboard().setText(QString::fromStdString(exporting::BuildRequest(c.request)));
        int code = 0;
        QString errors;
        const QString out = RunTabrix(&code, &errors);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(Written(out).toStdString(), "");
        EXPECT_TRUE(documents.entryList(QDir::Files).isEmpty()) << documents.entryList(QDir::Files).join(' ').toStdString();
        EXPECT_TRUE(errors.contains(QLatin1String(c.says))) << errors.toStdString();
        const QStringList lines = errors.split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(QSet<QString>(lines.begin(), lines.end()).size(), lines.size()) << errors.toStdString();
    }
    // A head with an unknown mode is a bad request.
    platform::SystemClipboard().setText(QStringLiteral("OPExport#Z0\r\nT"));
    int code = 0;
    RunTabrix(&code);
    EXPECT_EQ(code, 1);
}

// A job file far larger than any request (50 MB of lines) is refused by its start: with the head, as a bad request
// (status 1, one line saying why); without it, silently. Either way Tabrix reads little of it, its memory stays
// far below the file's size, and the clipboard is emptied. A real request after it is served as before.
TEST_F(TabrixExport, AJobFileLargerThanAnyRequestIsRefusedWithLittleMemory)
{
    struct Case {
        const char* what;
        QByteArray head;
        int status;
        const char* says; // in the log; nothing for a silent end
    };
    const Case cases[] = {
        {"with the head", "OPExport#E0\r\nTitle\r\n", 1, "longer than any request"},
        {"without the head", "Title\r\n", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            QFile board(clipboardFile_);
            ASSERT_TRUE(board.open(QIODevice::WriteOnly));
            board.write(c.head);
            const QByteArray lines(1024 * 1024, '\n');
            for (int i = 0; i < 50; ++i)
                ASSERT_EQ(board.write(lines), lines.size());
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TARVO_TABRIX_UNATTENDED"), QStringLiteral("1"));
        // A runtime folder of its own, so that a silent end writes nothing at all.
        const QTemporaryDir runtime;
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        const fixtures::ChildRun run = fixtures::RunMeasured(tabrix_, env);
        ASSERT_TRUE(run.started);
        std::cerr << run.errors.toStdString();
        EXPECT_EQ(run.exitCode, c.status);
        if (c.says) {
            EXPECT_TRUE(run.errors.contains(QLatin1String(c.says))) << run.errors.toStdString();
        } else {
            EXPECT_TRUE(run.errors.trimmed().isEmpty()) << run.errors.toStdString();
        }
        EXPECT_FALSE(QFile::exists(clipboardFile_));
        EXPECT_GT(run.peakKilobytes, 0);
        EXPECT_LT(run.peakKilobytes, 300 * 1024) << "peak resident memory in KB for a 50 MB job file";
        std::cout << "[ figures  ] 50 MB job file " << c.what << ": peak resident memory "
                  << run.peakKilobytes / 1024 << " MB\n";
    }

    WriteBuffer(QStringLiteral("Buffer2.db"), 5);
    {
        fixtures::FakeStarter starter;
        ASSERT_TRUE(HandOverExport(RecordBufferRequest(Buffer(2, 'E', 1, QStringLiteral("AnnalBuffer[2]")))));
    }
    int code = -1;
    const QString path = Written(RunTabrix(&code));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(path.endsWith(QStringLiteral("AnnalBuffer[2].xlsx"))) << path.toStdString();
    EXPECT_TRUE(QFile::exists(path));
}

} // namespace
} // namespace tarvo
