// Tabrix's windows: the request read from the clipboard (the file that stands for it) and the window it gives,
// the options kept in the registry, a sheet job from OK to the opened workbook, and the two print windows: a list
// report and a page picture previewed and written as PDFs whose text is read back.
#include "platform/media/clipboard.h"
#include "platform/core/locations.h"
#include "platform/core/registry.h"
#include "report/excel_out_form.h"
#include "report/print_forms.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/scripted_notifier.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace tarvo;

namespace {

// Runs pdftotext with -layout and "-" as the output, so the text comes back on stdout with each
// page ending in a form feed. It waits up to 60 seconds; a timeout or a nonzero exit returns an
// empty string, so the content checks then fail instead of the test hanging.
QString PdfText(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// QProcess::execute returns a negative value when the program cannot be started, so this is true
// only when `pdftotext -v` actually runs and exits with 0.
bool HavePdfToText() { return QProcess::execute(QStringLiteral("pdftotext"), {QStringLiteral("-v")}) == 0; }

// Each test gets fresh temporary locations and a scripted notifier. The tests read the notifier's
// shown list for each message box's caption, text and icon.
class TabrixForms : public ::testing::Test {
protected:
    // Runs once before any test, so every test shares one clipboard file. The static QTemporaryDir
    // keeps that path valid until the process ends.
    static void SetUpTestSuite()
    {
        // The file stands for the clipboard in this process from its first use on.
        static QTemporaryDir board;
        qputenv(platform::kClipboardFileVariable, board.filePath(QStringLiteral("clipboard")).toUtf8());
    }
    // Buffers are written under RunDat in the program directory. That counts as a data folder,
    // whereas the refused export in the sheet test points at the temp directory instead.
    void SetUp() override
    {
        data_ = platform::ProgramDirectory() + QStringLiteral("RunDat");
        QDir().mkpath(data_);
    }
    void Put(const QString& text) { platform::SystemClipboard().setText(text); }
    // True when no plain text can be read. The tests use it to check that FormCreate consumes the
    // request, whether it accepts it or not.
    bool ClipboardEmpty() const
    {
        QString text;
        return !platform::SystemClipboard().plainText(text);
    }
    QString Data(const QString& name) const { return data_ + '/' + name; }

    // The callback receives the sequence number the file hands out. Seconds run i % 60 and the
    // first word is 1000 + i, so 40 records carry 1000 to 1039 and the list test looks for 1039 as
    // the last one.
    void WriteBuffer(const QString& name, int count)
    {
        records::RecordFile file(Data(name).toStdString(), records::FileKind::Buffer);
        for (int i = 0; i < count; ++i)
            file.Append(0, false, [i](std::int32_t sequence) {
                records::BufferRecord r;
                r.sequence = sequence;
                r.time = {2024, 1, 5, 8, 0, std::uint8_t(i % 60)};
                r.words[0] = std::uint16_t(1000 + i);
                return records::EncodeBufferRecord(r);
            });
    }

    // The head is a mode letter followed by a language digit. In the cases below, E exports and P
    // prints; digit 0 gives Chinese captions and 1 gives English. The column colours come out in
    // blue-green-red order: 0x0000FF prints red and 0xFFFFFF is shown as white.
    QString ListRequest(const char* head, const QString& title, const QString& file) const
    {
        exporting::ExportRequest r;
        r.mode = static_cast<exporting::Mode>(head[0]);
        r.languageDigit = head[1] - '0';
        r.title = title.toStdString();
        r.dataFile = file.toStdString();
        r.columns = {{0x0000FF, 0x58, "日 期"}, {0, 0x58, "时 间"}, {0xFFFFFF, 0x36, "资料1"}};
        return QString::fromStdString(exporting::BuildRequest(r));
    }

    fixtures::TemporaryLocations locations_;
    fixtures::ScriptedNotifier notifier_;
    QString data_;
};

TEST_F(TabrixForms, RequestsGiveTheirWindows)
{
    // job is the expected FormCreate result. listControls expects Color02 to be visible and
    // ComboBox1 hidden, or the reverse when it is false.
    struct Case {
        QString text;
        bool job;
        QString caption, title;
        int tag, pdm, titleSize;
        bool listControls;
    };
    // The shared body of a list request with the title T and a data file. Lines appended after it
    // pick the PDM buffer: 13 gives 1, 17 gives 5 and 24 gives 12, which is the number minus 12.
    // Both 12 and 25 give 0.
    const QString tail = QStringLiteral("\r\nT\r\n/f/Buffer1.db\r\n1\r\n0\r\n\r\n000000\r\n0010\r\nA\r\n");
    // Print heads append 打印 or " Print" to the title and raise the title size from 16 to 20. The B
    // head is a picture request with tag 999 and the grey-level box. Plain text and the unknown
    // mode Z are refused.
    const Case cases[] = {
        {QStringLiteral("OPExport#E0") + tail, true, QStringLiteral("输出"), QStringLiteral("T"), 888, 0, 16, true},
        {QStringLiteral("OPExport#E1") + tail, true, QStringLiteral("Export"), QStringLiteral("T"), 888, 0, 16, true},
        {QStringLiteral("OPExport#P0") + tail, true, QStringLiteral("打印"), QStringLiteral("T打印"), 888, 0, 20, true},
        {QStringLiteral("OPExport#P1") + tail, true, QStringLiteral(" Print"), QStringLiteral("T Print"), 888, 0, 20, true},
        {QStringLiteral("OPExport#B0\r\n主画面\r\n800\r\n600"), true, QStringLiteral("打印"), QStringLiteral("主画面打印"),
         999, 0, 20, false},
        {QStringLiteral("OPExport#E0") + tail + QStringLiteral("13\r\n/f/Buffer1.db\r\n"), true, QStringLiteral("输出"),
         QStringLiteral("T"), 888, 1, 16, true},
        {QStringLiteral("OPExport#E0") + tail + QStringLiteral("12\r\n"), true, QStringLiteral("输出"), QStringLiteral("T"),
         888, 0, 16, true},
        // Every record buffer carries its formats: 17 names buffer 5, 24 buffer 12, 25 none.
        {QStringLiteral("OPExport#E0") + tail + QStringLiteral("17\r\n"), true, QStringLiteral("输出"), QStringLiteral("T"),
         888, 5, 16, true},
        {QStringLiteral("OPExport#E0") + tail + QStringLiteral("24\r\n"), true, QStringLiteral("输出"), QStringLiteral("T"),
         888, 12, 16, true},
        {QStringLiteral("OPExport#E0") + tail + QStringLiteral("25\r\n"), true, QStringLiteral("输出"), QStringLiteral("T"),
         888, 0, 16, true},
        {QStringLiteral("hello"), false, {}, {}, 0, 0, 0, false},
        {QStringLiteral("OPExport#Z0\r\nT"), false, {}, {}, 0, 0, 0, false},
    };
    // Each case needs a fresh form. The clipboard must be empty afterwards even for refused
    // requests.
    for (const Case& c : cases) {
        Put(c.text);
        TExcelOutFrm form;
        EXPECT_EQ(form.FormCreate(), c.job) << c.text.toStdString();
        EXPECT_TRUE(ClipboardEmpty()) << c.text.toStdString();
        if (!c.job)
            continue;
        EXPECT_EQ(form.windowTitle(), c.caption) << c.text.toStdString();
        EXPECT_EQ(form.Edit1->text(), c.title) << c.text.toStdString();
        EXPECT_EQ(form.Tag, c.tag) << c.text.toStdString();
        EXPECT_EQ(form.PdmBufferNo, c.pdm) << c.text.toStdString();
        EXPECT_EQ(form.SpinEdit1->value(), c.titleSize) << c.text.toStdString();
        EXPECT_EQ(form.Color02->isVisibleTo(&form), c.listControls) << c.text.toStdString();
        EXPECT_EQ(form.ComboBox1->isVisibleTo(&form), !c.listControls) << c.text.toStdString();
    }
    // The last case's FormCreate already emptied the clipboard, so this form finds no request.
    TExcelOutFrm empty;
    EXPECT_FALSE(empty.FormCreate());   // nothing on the clipboard
}

TEST_F(TabrixForms, OptionsLiveInTheRegistry)
{
    const platform::RegistryKey key(platform::Hive::LocalMachine, QStringLiteral("Software\\OPTabrix"));
    // A picture request with no size lines is still accepted.
    Put(QStringLiteral("OPExport#B0\r\nT"));
    {
        TExcelOutFrm form;
        ASSERT_TRUE(form.FormCreate());
        // The registry key exists only after FormShow, which both reads the options and sets
        // OptionsLoaded.
        form.FormShow();
        EXPECT_TRUE(key.exists());
        EXPECT_TRUE(form.OptionsLoaded);
        form.SpinEdit2->setValue(30);
        form.Color01->setCurrentIndex(1);
        EXPECT_FALSE(form.ComboBox1->isEnabled());   // grey levels only for the single-colour models
        form.Color01->setCurrentIndex(2);
        EXPECT_TRUE(form.ComboBox1->isEnabled());
        form.ComboBox1->setCurrentIndex(1);
        // The stub stands in for the colour dialog that Panel2 opens and answers (0, 0, 255).
        // Stored in blue-green-red order, that becomes 0xFF0000.
        form.pickColour = [](const QColor&) { return QColor(0, 0, 255); };
        form.Panel2->click();
        // FormClose writes every option. The form is then destroyed at the end of the block,
        // before the reads below.
        form.FormClose();
    }
    EXPECT_EQ(key.readInt(QStringLiteral("DataFontsize")), 30);
    EXPECT_EQ(key.readInt(QStringLiteral("DataColorModel")), 2);
    EXPECT_EQ(key.readInt(QStringLiteral("SingleModel")), 1);
    EXPECT_EQ(key.readInt(QStringLiteral("DataColor")), 0xFF0000);   // red in blue-green-red order
    // CaptionFontsize was never edited, so it holds the picture request's default title size.
    EXPECT_EQ(key.readInt(QStringLiteral("CaptionFontsize")), 20);

    // Reading stops at the first missing value.
    key.deleteValue(QStringLiteral("SingleModel"));
    // DataColorModel is still read back as 2. The missing SingleModel then stops reading, so the
    // new caption size of 33 must come earlier in the order, while ComboBox1 keeps index 2 and
    // DataColor stays black instead of the blue saved above.
    key.writeInt(QStringLiteral("CaptionFontsize"), 33);
    Put(QStringLiteral("OPExport#B0\r\nT"));
    TExcelOutFrm again;
    ASSERT_TRUE(again.FormCreate());
    again.FormShow();
    EXPECT_EQ(again.SpinEdit1->value(), 33);
    EXPECT_EQ(again.Color01->currentIndex(), 2);
    EXPECT_EQ(again.ComboBox1->currentIndex(), 2);
    EXPECT_EQ(again.DataColor(), QColor(Qt::black));
}

TEST_F(TabrixForms, EveryWayOutWritesTheOptions)
{
    const platform::RegistryKey key(platform::Hive::LocalMachine, QStringLiteral("Software\\OPTabrix"));
    struct Case {
        const char* way;
        int dataSize;
    };
    // Each way out uses a different size, so the second case cannot pass on the value the first
    // one wrote.
    for (const Case c : {Case{"Esc", 31}, Case{"close", 32}}) {
        Put(QStringLiteral("OPExport#B0\r\nT"));
        TExcelOutFrm form;
        ASSERT_TRUE(form.FormCreate());
        form.show();   // the options are read when the window shows
        ASSERT_TRUE(form.OptionsLoaded);
        form.SpinEdit2->setValue(c.dataSize);
        if (std::string_view(c.way) == "Esc") {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(&form, &esc);
        } else {
            form.close();
        }
        EXPECT_FALSE(form.isVisible()) << c.way;
        EXPECT_EQ(key.readInt(QStringLiteral("DataFontsize")), c.dataSize) << c.way;
    }
}

TEST_F(TabrixForms, SheetJobFromOkToTheOpenedWorkbook)
{
    // The starter records the files it is asked to open instead of launching anything.
    fixtures::FakeStarter starter;
    WriteBuffer(QStringLiteral("Buffer1.db"), 5);
    // The title's slash, colon and asterisk become underscores in the file name, giving
    // a_b_c_.xlsx.
    Put(ListRequest("E0", QStringLiteral("a/b:c*"), Data(QStringLiteral("Buffer1.db"))));
    TExcelOutFrm form;
    ASSERT_TRUE(form.FormCreate());
    form.show();
    form.BitBtnOKClick();
    // After a successful export the caption gains the written record count in brackets, and the
    // window hides.
    EXPECT_EQ(form.windowTitle(), QStringLiteral("输出 - [5]"));
    EXPECT_EQ(form.WrittenFile, QDir(platform::DocumentsDirectory()).filePath(QStringLiteral("a_b_c_.xlsx")));
    EXPECT_TRUE(QFile::exists(form.WrittenFile));
    EXPECT_EQ(starter.opened, QStringList{form.WrittenFile});
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.Failed());

    // A second export of the same title does not replace the first.
    Put(ListRequest("E0", QStringLiteral("a/b:c*"), Data(QStringLiteral("Buffer1.db"))));
    TExcelOutFrm second;
    ASSERT_TRUE(second.FormCreate());
    second.BitBtnOKClick();
    // The same name is not overwritten; " (2)" goes before the extension.
    EXPECT_TRUE(second.WrittenFile.endsWith(QStringLiteral("a_b_c_ (2).xlsx")));

    // A file outside the data folders: the error is shown and the window stays with its button disabled.
    Put(ListRequest("E0", QStringLiteral("x"), QDir::tempPath() + QStringLiteral("/Buffer1.db")));
    TExcelOutFrm refused;
    ASSERT_TRUE(refused.FormCreate());
    refused.show();
    refused.BitBtnOKClick();
    EXPECT_TRUE(refused.isVisible());
    EXPECT_FALSE(refused.BitBtnOK->isEnabled());
    ASSERT_FALSE(notifier_.shown.isEmpty());
    EXPECT_TRUE(notifier_.shown.back().text.contains(QStringLiteral("not in a data folder")));
    EXPECT_TRUE(refused.WrittenFile.isEmpty());
    EXPECT_TRUE(refused.Failed());
    refused.close();
}

// Where a written workbook or PDF went is said alike: the workbook's box when no desktop program opens it, the
// PDF's box when there is no printer to print on.
TEST_F(TabrixForms, WorkbookAndPdfBoxesSayWhereTheyWereWritten)
{
    fixtures::FakeStarter starter;
    // Opening fails, so the workbook case falls back to the box that names the file.
    starter.openFails = true;
    WriteBuffer(QStringLiteral("Buffer3.db"), 2);
    const bool printers = !QPrinterInfo::availablePrinters().isEmpty();
    struct Case {
        const char* head;
        QString said;
    };
    const Case cases[] = {
        {"E0", QStringLiteral("已输出到 ")},
        {"E1", QStringLiteral("Written to ")},
        {"P0", QStringLiteral("已输出到 ")},
        {"P1", QStringLiteral("Written to ")},
    };
    for (const Case& c : cases) {
        if (c.head[0] == 'P' && printers)
            continue;   // printing would ask for a printer
        // Cleared for each case, so the size check counts only this case's box.
        notifier_.shown.clear();
        Put(ListRequest(c.head, QStringLiteral("Boxes"), Data(QStringLiteral("Buffer3.db"))));
        TExcelOutFrm main;
        ASSERT_TRUE(main.FormCreate());
        QString written;
        if (c.head[0] == 'E') {
            main.BitBtnOKClick();
            written = main.WrittenFile;
        } else {
            // Built from the main form, so it prints the request that form read.
            TPrintFrm print(main);
            print.FormCreate();
            print.FormShow();
            print.spbPreviewPrintClick();
            written = print.WrittenFile;
        }
        ASSERT_TRUE(QFile::exists(written)) << c.head;
        ASSERT_EQ(notifier_.shown.size(), 1) << c.head;
        EXPECT_EQ(notifier_.shown[0].caption, QStringLiteral("Tabrix")) << c.head;
        // The box text is the language's prefix followed by the full written path, under the
        // caption Tabrix with an information icon.
        EXPECT_EQ(notifier_.shown[0].text, c.said + written) << c.head;
        EXPECT_EQ(notifier_.shown[0].icon, platform::BoxIcon::Information) << c.head;
    }
}

TEST_F(TabrixForms, ListReportPreviewAndPdf)
{
    // 40 records fill two pages at 34 a page.
    WriteBuffer(QStringLiteral("Buffer2.db"), 40);
    Put(ListRequest("P0", QStringLiteral("Line4"), Data(QStringLiteral("Buffer2.db"))));
    TExcelOutFrm main;
    ASSERT_TRUE(main.FormCreate());
    main.FormShow();
    main.Color02->setCurrentIndex(1);
    TPrintFrm print(main);
    print.FormCreate();
    print.FormShow();
    EXPECT_EQ(print.PageCount(), 2);   // 40 records, 34 a page
    ASSERT_EQ(print.Data().columns.size(), 3u);
    EXPECT_EQ(print.Data().columns[0].colour, QColor(Qt::red));
    EXPECT_EQ(print.Data().columns[2].colour, QColor(Qt::black));   // white prints black
    EXPECT_TRUE(print.Data().texts.logo.isNull());
    EXPECT_EQ(print.Data().texts.title, QStringLiteral("Line4打印"));

    // The preview on screen: the page with its blue header line.
    print.resize(1000, 800);
    print.show();
    // Lets the preview lay out and paint before its page count and buttons are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(print.ppViewer1->pageCount(), 2);
    print.spbPreviewNext->click();
    EXPECT_EQ(print.maskedit1->text(), "2");
    print.spbPreviewFirst->click();
    EXPECT_EQ(print.maskedit1->text(), "1");
    const QImage shot = print.grab().toImage();
    // When set, the grabbed preview is also saved there for inspection.
    const QString screenshots = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (!screenshots.isEmpty())
        shot.save(QDir(screenshots).filePath(QStringLiteral("tabrix_list_preview.png")));
    // Counts only exact pure-blue pixels. The threshold of 100 needs a drawn header line, not a
    // stray pixel.
    int blue = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            blue += shot.pixelColor(x, y) == QColor(Qt::blue);
    EXPECT_GT(blue, 100);
    print.close();

    const QString pdf = QDir(platform::DocumentsDirectory()).filePath(QStringLiteral("list.pdf"));
    // The documents directory may not exist under the temporary locations, so it is created before
    // writing.
    QDir().mkpath(platform::DocumentsDirectory());
    ASSERT_TRUE(print.WritePdf(pdf));
    // The skip comes after WritePdf, so the PDF is still written and checked even without the
    // tool.
    if (!HavePdfToText())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Line4打印"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("资料1"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("2024-01-05"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1039"))) << text.toStdString();   // the last record, on page 2
    // pdftotext ends every page with a form feed, so two form feeds mean two pages.
    EXPECT_EQ(text.count(QChar('\f')), 2);
}

TEST_F(TabrixForms, PicturePrintWithoutALogo)
{
    // The 320 by 240 size matches the width and height lines in the request below.
    QImage page(320, 240, QImage::Format_RGB32);
    page.fill(Qt::white);
    const QString file = platform::PictureExchangeFile();
    ASSERT_FALSE(file.isEmpty());
    ASSERT_TRUE(page.save(file, "BMP"));
    Put(QStringLiteral("OPExport#B0\r\n主画面\r\n320\r\n240"));
    TExcelOutFrm main;
    ASSERT_TRUE(main.FormCreate());
    main.FormShow();
    main.Color01->setCurrentIndex(2);    // "单反色"
    main.ComboBox1->setCurrentIndex(0);  // "黑白"
    TPrintPageFrm print(main);
    print.FormCreate();
    // FormCreate reads the exchange file and then deletes it, so a later request cannot pick up a
    // stale picture.
    EXPECT_FALSE(QFile::exists(file));   // taken, then deleted
    print.FormShow();
    ASSERT_FALSE(print.Data().picture.isNull());   // the missing logo did not lose the picture
    EXPECT_EQ(print.Data().picture.pixel(10, 10), qRgb(0, 0, 0));   // a white page prints black
    // One picture is one page.
    EXPECT_EQ(print.PageCount(), 1);

    const QString pdf = QDir(platform::DocumentsDirectory()).filePath(QStringLiteral("page.pdf"));
    QDir().mkpath(platform::DocumentsDirectory());
    ASSERT_TRUE(print.WritePdf(pdf));
    if (!HavePdfToText())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // The picture page carries the picture title with 打印 appended, as readable text.
    EXPECT_TRUE(PdfText(pdf).contains(QStringLiteral("主画面打印")));
}

} // namespace
