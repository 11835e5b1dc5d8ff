// From TARVO to Tabrix across processes: the runtime side builds a request and puts it on the clipboard (the file
// that stands for it), then the real Tabrix, with no one at the screen, reads it once, empties the clipboard and
// writes the workbook or the PDF, which are read back by readers that are not ours.
#include "platform/clipboard.h"
#include "platform/locations.h"
#include "protocol/record_buffer_files.h"
#include "runtime/core/export_hand_over.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/xlsx_probe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
    QString RunTabrix(int* exitCode = nullptr)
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
        std::cerr << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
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

} // namespace
} // namespace tarvo
