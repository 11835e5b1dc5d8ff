// The label window: the TSPL job of the design layout, the settings file, the print modes, the three transports
// (device file, a printer on a loopback socket, a CUPS queue where cupsd runs), texts that try to inject commands,
// and a printer that takes nothing while the 100 ms tick goes on.
#include "platform/core/gbk_text.h"
#include "platform/core/ini_file.h"
#include "runtime/engine/recent_events.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/shared_routines.h"
#include "runtime/services/label_transport.h"
#include "runtime/services/tsc_ctrl_form.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/process_lines.h"
#include "tests/fixtures/scripted_link_server.h"
#include "tests/fixtures/scripted_notifier.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarvo;

namespace {

// One command of a job: its text up to the first CR LF, or for BITMAP its header and the bitmap bytes.
struct Command {
    // For a plain command, its text without the CR LF; for BITMAP, the header from "BITMAP "
    // through the fifth comma, trailing comma included.
    QByteArray line;
    // The raw data bytes that follow a BITMAP header; empty for every other command.
    QByteArray bitmap;
};

// Splits a job left to right. BITMAP data is binary and may hold CR LF bytes, so its length comes
// from the header rather than from a line break. On the first malformed piece it sets *error and
// returns the commands parsed so far; on success *error is left untouched, so callers pass an
// empty string and test it afterwards.
std::vector<Command> ParseJob(const QByteArray& job, QString* error)
{
    std::vector<Command> out;
    qsizetype at = 0;
    while (at < job.size()) {
        if (job.mid(at, 7) == "BITMAP ") {
            // Scans forward until five commas have been passed; p ends one byte past the fifth.
            // For "BITMAP 5,20,3,30,0,<data>" it stops at the first data byte. If the job ends
            // first, p stops at the end.
            const qsizetype headerEnd = [&] {
                qsizetype p = at;
                for (int commas = 0; commas < 5 && p < job.size(); ++p)
                    if (job[p] == ',')
                        ++commas;
                return p;
            }();
            // Takes the text between "BITMAP " (7 bytes) and the trailing comma (1 byte), hence
            // the 8, and splits it into x, y, width, height and mode. A header cut short by the
            // end of the job splits into fewer than five fields and is refused.
            const QList<QByteArray> fields = job.mid(at + 7, headerEnd - at - 8).split(',');
            if (fields.size() != 5) {
                *error = QStringLiteral("bad BITMAP header");
                return out;
            }
            // Data length is width times height, with width counted in bytes of 8 dots: width 3
            // and height 30 give 90 data bytes.
            const qsizetype size = fields[2].toLongLong() * fields[3].toLongLong();
            Command c{job.mid(at, headerEnd - at), job.mid(headerEnd, size)};
            at = headerEnd + size;
            // The data must be followed directly by CR LF, so a width or height that disagrees
            // with the real data length shows up here.
            if (job.mid(at, 2) != "\r\n") {
                *error = QStringLiteral("BITMAP data of the wrong length");
                return out;
            }
            at += 2;
            out.push_back(c);
            continue;
        }
        // Every other command ends at the next CR LF, which is dropped from the stored line.
        const qsizetype end = job.indexOf("\r\n", at);
        if (end < 0) {
            *error = QStringLiteral("a command without CR LF");
            return out;
        }
        out.push_back({job.mid(at, end - at), {}});
        at = end + 2;
    }
    return out;
}

// Gives an empty array when the file cannot be opened, so a missing device reads as a device with
// no jobs.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Counts the zero bits of the bitmap, the dots treated as black here: the byte 0xF0 adds 4 and
// 0xFF adds none.
int BlackDots(const QByteArray& bitmap)
{
    int n = 0;
    for (const char b : bitmap)
        n += 8 - __builtin_popcount(static_cast<unsigned char>(b));
    return n;
}

class LabelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The printer folder must exist before the device path is built inside it.
        ASSERT_TRUE(printers.isValid());
        device = printers.filePath(QStringLiteral("lp0"));
        // Creates the device as an empty file, so the first job starts at the beginning of the
        // file and Jobs() begins at zero.
        QFile(device).open(QIODevice::WriteOnly);
        form = std::make_unique<TTSCCtrlFrm>(runtime);
        // A fixed day makes the date item print as "240305", the date format 0 of the LabelDates
        // test, which DesignLayoutGivesTheTsplJob looks for in the log.
        form->today = [] { return QDate(2024, 3, 5); };
        form->Edit0->setText(device);
        // Checks that the setting kept the whole path and did not cut it at its length limit.
        ASSERT_EQ(form->Edit0->text(), device);
        form->FormShow();
    }
    // Waits for the worker and lets its outcome reach the window.
    void Settle()
    {
        ASSERT_TRUE(form->Worker().WaitIdle(10000));
        QCoreApplication::processEvents();
    }
    // The device file keeps every job written since SetUp, so this count grows by one per label,
    // since each job ends with one PRINT 1,1 line.
    int Jobs() const { return static_cast<int>(ReadAll(device).count("PRINT 1,1\r\n")); }
    // The window's log, split into lines, so tests can check blocks of lines and the last entry.
    QStringList LogLines() const { return form->Memo2->toPlainText().split(QLatin1Char('\n')); }

    // Holds the registers the timer reads and the events list where failed labels are recorded;
    // the window is built on it.
    RuntimeContext runtime;
    // Temporary folders used for settings files, so tests do not touch real ones.
    fixtures::TemporaryLocations locations;
    // The printer setting holds at most 50 characters: printer files get a short folder whatever TMPDIR is.
    QTemporaryDir printers{QStringLiteral("/tmp/tarvo-lp-XXXXXX")};
    // Records each message the window shows, with text and caption.
    fixtures::ScriptedNotifier notifier;
    QString device;
    // Held by pointer so that a test can replace the window with a fresh one.
    std::unique_ptr<TTSCCtrlFrm> form;
};

} // namespace

TEST(LabelDates, EveryFormat)
{
    // Date formats 0 to 7, each applied to 5 March 2024.
    const QDate day(2024, 3, 5);
    const char* expected[] = {"240305", "030524", "20240305", "03052024", "24-03-05", "2024-03-05", "24/03/05",
                              "2024/03/05"};
    for (int model = 0; model < 8; ++model)
        EXPECT_EQ(FormatLabelDate(day, model), QString::fromLatin1(expected[model])) << model;
}

// Only characters from space to tilde are accepted. A double quote becomes \["] inside the quotes,
// and anything else refuses the whole text: line breaks, CJK text and DEL.
TEST(TsplText, OnlyPrintableAsciiEntersACommandAndQuotesAreEscaped)
{
    const struct {
        QString text;
        const char* quoted;   // nullptr: refused
    } cases[] = {
        {QStringLiteral("12345678"), "\"12345678\""},
        {QStringLiteral("A\"B"), "\"A\\[\"]B\""},
        {QStringLiteral("~ !"), "\"~ !\""},
        {QStringLiteral("12\"\r\nPRINT 99"), nullptr},
        {QStringLiteral("A\nB"), nullptr},
        {QStringLiteral("条码"), nullptr},
        {QString(QChar(0x7F)), nullptr},
    };
    // Each case expects either the exact quoted bytes or no value at all; "A\"B" must give
    // "A\[\"]B" in quotes.
    for (const auto& c : cases) {
        const auto q = TsplQuoted(c.text);
        if (c.quoted)
            EXPECT_EQ(q.value_or("<refused>"), QByteArray(c.quoted)) << c.text.toStdString();
        else
            EXPECT_FALSE(q.has_value()) << c.text.toStdString();
    }
}

TEST_F(LabelTest, DesignLayoutGivesTheTsplJob)
{
    form->Edit1->setText(QStringLiteral("示例公司"));
    // A nonzero return is the id of the job handed to the worker, which the last log line must
    // name.
    const quint64 id = form->PrintLabel(true);
    ASSERT_NE(id, 0u);
    Settle();

    QString error;
    const auto commands = ParseJob(ReadAll(device), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // Items in Y order 1, 2, 5, 6, 3, 4, 7; each text a bitmap as high as its item.
    const char* expected[] = {
        "CLS",
        "DIRECTION 1",
        "BITMAP 5,20,*,30,0,",
        "BITMAP 5,50,*,30,0,",
        "BITMAP 5,50,*,30,0,",
        "BARCODE 5,80,\"128\",80,0,0,2,3,\"12345678\"",
        "BITMAP 5,168,*,30,0,",
        "BITMAP 100,168,*,30,0,",
        "BITMAP 5,168,*,80,0,",
        "PRINT 1,1",
    };
    // The job has exactly ten commands, so no item is repeated or dropped.
    ASSERT_EQ(commands.size(), std::size(expected));
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const QByteArray want(expected[i]);
        if (!want.startsWith("BITMAP")) {
            EXPECT_EQ(commands[i].line, want);
            continue;
        }
        // For bitmaps x, y, height and mode are compared. The width field, shown as * above,
        // depends on how wide the rendered text is, so it is not checked.
        const QList<QByteArray> got = commands[i].line.mid(7).split(',');
        const QList<QByteArray> exp = want.mid(7).split(',');
        EXPECT_EQ(got[0], exp[0]) << i;
        EXPECT_EQ(got[1], exp[1]) << i;
        EXPECT_EQ(got[3], exp[3]) << i;
        EXPECT_EQ(got[4], "0") << i;
        // At least one dot must be set, so the text was actually drawn into the bitmap and was not
        // just given a blank area.
        EXPECT_GT(BlackDots(commands[i].bitmap), 0) << i;
    }

    const QStringList log = LogLines();
    const QStringList barcode{QString(), QStringLiteral("★条码输出"), QStringLiteral("X:5"), QStringLiteral("Y:80"),
                              QStringLiteral("H:80"), QStringLiteral("12345678")};
    // The barcode block is six log lines: a blank line, the heading, X, Y, H and the text. The
    // heading must not be the first line, so the blank line before it exists.
    const qsizetype at = log.indexOf(QStringLiteral("★条码输出"));
    ASSERT_GT(at, 0);
    EXPECT_EQ(log.mid(at - 1, 6), barcode);
    // Six text items are logged, one per BITMAP command of the job.
    EXPECT_EQ(log.count(QStringLiteral("※字符输出")), 6);
    EXPECT_TRUE(log.contains(QStringLiteral("240305")));
    EXPECT_TRUE(log.contains(QStringLiteral("000000")));
    EXPECT_TRUE(log.contains(QStringLiteral("示例公司")));
    EXPECT_EQ(log.last(), QStringLiteral("打印任务%1已送出").arg(id));
    // A job that was sent adds nothing to the events list.
    EXPECT_EQ(runtime.events.Count(), 0);
}

TEST_F(LabelTest, SettingsFileKeepsItsKeysInOrderAndFallsBackPerKey)
{
    // Changes one value of each kind, so the file written and read back can be seen to carry them
    // all.
    form->XV[0]->setValue(11);
    form->USE[6]->setChecked(false);
    form->CType->setValue(39);
    form->CheckBox1->setChecked(true);
    const QString file = locations.path(QStringLiteral("saved.TSC"));
    ASSERT_TRUE(form->Configure_Write(file));
    platform::IniFile ini;
    ASSERT_TRUE(ini.load(file));
    const QStringList keys = ini.keys(QStringLiteral("Configure"));
    ASSERT_GE(keys.size(), 6);
    // Keys are written item by item, four per item (X, Y, height, use), and BARINC comes last.
    EXPECT_EQ(keys.mid(0, 5), (QStringList{"XXV1", "YYV1", "HHV1", "USE1", "XXV2"}));
    EXPECT_EQ(keys.last(), QStringLiteral("BARINC"));
    // An unchecked box is stored as "0".
    EXPECT_EQ(ini.value(QStringLiteral("Configure"), QStringLiteral("USE7")).value_or(QString()), QStringLiteral("0"));

    // A second window reading the same file must show the changed values.
    TTSCCtrlFrm other(runtime);
    other.Configure_Read(file);
    EXPECT_EQ(other.XV[0]->value(), 11);
    EXPECT_FALSE(other.USE[6]->isChecked());
    EXPECT_EQ(other.CType->value(), 39);
    EXPECT_TRUE(other.CheckBox1->isChecked());

    // A file that exists but lacks the keys gives the per-key defaults.
    QFile bare(locations.path(QStringLiteral("bare.TSC")));
    ASSERT_TRUE(bare.open(QIODevice::WriteOnly));
    bare.write("[Configure]\r\nDefaultCompanyText=ACME\r\n");
    bare.close();
    // The file exists but holds only DefaultCompanyText, so every other control falls back to its
    // own default. Edit1 stays "TARVO" even though the file's company text is ACME.
    other.Configure_Read(bare.fileName());
    EXPECT_EQ(other.XV[0]->value(), 0);
    EXPECT_FALSE(other.USE[0]->isChecked());
    EXPECT_EQ(other.Edit1->text(), QStringLiteral("TARVO"));
    EXPECT_EQ(other.BARsourceID->value(), 1000);
    EXPECT_EQ(other.BARsourceLn->currentIndex(), 9);
    EXPECT_EQ(other.DefaultCompanyText, QStringLiteral("ACME"));
}

TEST_F(LabelTest, SerialModePrintsOncePerChangeWithPaddedSerial)
{
    // The serial number is read from register 2000 and padded to the length picked in SerialCHR.
    form->SerialREG->setValue(2000);
    form->SerialCHR->setCurrentIndex(5);   // 6 characters
    // Mode 1 starts the timer and disables CheckBox2.
    form->BARModel->setCurrentIndex(1);
    EXPECT_TRUE(form->Timer1Ref().isActive());
    EXPECT_FALSE(form->CheckBox2->isEnabled());

    // The first tick prints, the second prints because the value changed to 42, and the last two
    // see no change and print nothing: two jobs.
    runtime.registers.set(1, 2000, 5);
    form->Timer1Timer();
    runtime.registers.set(1, 2000, 42);
    form->Timer1Timer();
    form->Timer1Timer();
    form->Timer1Timer();
    Settle();
    EXPECT_EQ(Jobs(), 2);
    // 42 padded to six characters.
    EXPECT_TRUE(LogLines().contains(QStringLiteral("000042")));

    // SerialLEN index 1 reads a long from two registers. A value of seven digits appears whole
    // even though SerialCHR asks for six.
    form->SerialLEN->setCurrentIndex(1);
    WriteRegisterLong(runtime.registers, runtime.plcTypes, 1, 2000, 1234567);
    form->Timer1Timer();
    Settle();
    EXPECT_EQ(Jobs(), 3);
    EXPECT_TRUE(LogLines().contains(QStringLiteral("1234567")));

    // Back in mode 0 item 5 keeps the value last read.
    form->BARModel->setCurrentIndex(0);
    EXPECT_FALSE(form->Timer1Ref().isActive());
    form->BitBtn1Click();
    Settle();
    EXPECT_TRUE(LogLines().contains(QStringLiteral("1234567")));
}

TEST_F(LabelTest, BarcodeModeFollowsTheRegisterText)
{
    form->BARsourceID->setValue(1000);
    // Mode 2 compares the text held from register 1000 (up to 20) with Edit5 on each tick and
    // prints only when they differ.
    form->BARModel->setCurrentIndex(2);
    WriteTextToRegisters(runtime.registers, 1, QByteArrayView("12345678"), 1000, 20);
    // "12345678" already matches Edit5, so no job is made.
    form->Timer1Timer();   // equal to Edit5: nothing
    WriteTextToRegisters(runtime.registers, 1, QByteArrayView("A-77"), 1000, 20);
    // The text changes to A-77, which is copied to Edit5 and printed; the next tick sees no
    // change, so there is one job.
    form->Timer1Timer();
    form->Timer1Timer();
    Settle();
    EXPECT_EQ(form->Edit5->text(), QStringLiteral("A-77"));
    EXPECT_EQ(Jobs(), 1);
    EXPECT_TRUE(ReadAll(device).contains("\"A-77\"\r\n"));
}

TEST_F(LabelTest, InjectedQuotesAndLineBreaksNeverReachThePrinter)
{
    // Straight into the job builder: a bar-code text with CR LF makes no job at all.
    std::vector<TTSCOutRecord> items{{5, 80, 80, true, QStringLiteral("1\"\r\nPRINT 9"), true}};
    QString error;
    // The builder refuses the whole label and gives a reason, so nothing is sent at all.
    EXPECT_FALSE(BuildTsplLabel(items, TsplOptions{}, &error).has_value());
    EXPECT_FALSE(error.isEmpty());

    // Through the registers in mode 2: whatever the text box keeps of the text, no command of its own reaches the
    // printer, and a refused label is logged in the window and the events list.
    form->BARModel->setCurrentIndex(2);
    form->BARsourceID->setValue(1000);
    // Register text holding a quote, an ESC byte and CR LF followed by a command.
    WriteTextToRegisters(runtime.registers, 1, QByteArrayView("1\"\x1b\r\nPRINT 9"), 1000, 20);
    form->Timer1Timer();
    Settle();
    EXPECT_FALSE(ReadAll(device).contains("PRINT 9"));
    // The refusal is recorded once in the events list and noted in the window log.
    EXPECT_EQ(runtime.events.Count(), 1);
    EXPECT_TRUE(form->Memo2->toPlainText().contains(QStringLiteral("标签未打印")));

    // A quote alone is escaped inside the string.
    form->BARModel->setCurrentIndex(0);
    form->Edit5->setText(QStringLiteral("7\"8"));
    form->BitBtn1Click();
    Settle();
    // The escaped quote sits inside the BARCODE string, and the next command follows straight
    // after CR LF.
    EXPECT_TRUE(ReadAll(device).contains(",\"7\\[\"]8\"\r\nBITMAP")) << ReadAll(device).left(200).toStdString();
}

TEST_F(LabelTest, EmptyBarcodeAndTheCodeIncrement)
{
    form->Edit5->clear();
    // With the flag true an empty barcode shows a message box once, with caption TARVO. With
    // false, as the timer path uses, it returns 0 without a message.
    EXPECT_EQ(form->PrintLabel(true), 0u);
    ASSERT_EQ(notifier.shown.size(), 1);
    EXPECT_EQ(notifier.shown[0].text, QStringLiteral("条形码号为空！"));
    EXPECT_EQ(notifier.shown[0].caption, QStringLiteral("TARVO"));
    EXPECT_EQ(form->PrintLabel(false), 0u);
    EXPECT_EQ(notifier.shown.size(), 1);

    form->Edit5->setText(QStringLiteral("1"));
    // With CheckBox2 set, each print by hand adds one to Edit3: 41 becomes 42, and a text that is
    // not a whole number, such as "V2.96", starts over at 1.
    form->CheckBox2->setChecked(true);
    form->Edit3->setText(QStringLiteral("41"));
    form->BitBtn1Click();
    EXPECT_EQ(form->Edit3->text(), QStringLiteral("42"));
    form->Edit3->setText(QStringLiteral("V2.96"));
    form->BitBtn1Click();
    EXPECT_EQ(form->Edit3->text(), QStringLiteral("1"));
    Settle();
    // Jobs from BitBtn1Click carry no FORMFEED.
    EXPECT_EQ(ReadAll(device).count("FORMFEED"), 0);

    // BitBtn2Click adds a FORMFEED after PRINT, as the job's last command.
    form->BitBtn2Click();
    Settle();
    EXPECT_TRUE(ReadAll(device).endsWith("PRINT 1,1\r\nFORMFEED\r\n"));
}

// Esc and reject() leave the window as the close button, the menu item and the close box do: each writes the
// settings file.
TEST_F(LabelTest, EveryWayOutWritesTheSettings)
{
    // The close item of the window's menu, found by its text.
    QAction* closeItem = nullptr;
    for (QAction* a : form->actions())
        if (a->text() == QStringLiteral("关闭(&C)"))
            closeItem = a;
    ASSERT_NE(closeItem, nullptr);
    // Creates the program folder before any of the exits writes the settings file.
    ASSERT_TRUE(QDir().mkpath(locations.path(QStringLiteral("program"))));
    const struct {
        const char* way;
        std::function<void()> leave;
    } ways[] = {
        {"Esc in a text box", [&] { QTest::keyClick(form->Edit2, Qt::Key_Escape); }},
        {"reject", [&] { form->reject(); }},
        {"close button", [&] { form->SpeedButton6->click(); }},
        {"menu item", [&] { closeItem->trigger(); }},
        {"close box", [&] { form->close(); }},
    };
    int n = 0;
    // Each way starts with no settings file and a new product text in Edit2, so the BAR_E2 value
    // read back can only have been written by this exit.
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        QFile::remove(LabelSettingsPath());
        form->show();
        form->Edit2->setFocus();
        const QString product = QStringLiteral("Product %1").arg(++n);
        form->Edit2->setText(product);
        w.leave();
        EXPECT_FALSE(form->isVisible());
        platform::IniFile ini;
        ASSERT_TRUE(ini.load(LabelSettingsPath()));
        EXPECT_EQ(ini.value(QStringLiteral("Configure"), QStringLiteral("BAR_E2")).value_or(QString()), product);
    }
}

// The caption must be visible, end at or before the box's left edge, and have its vertical centre
// within 2 pixels of the box's centre.
TEST_F(LabelTest, BarcodeNumberHasItsCaptionBesideItsBox)
{
    form->show();
    const QLabel* caption = nullptr;
    for (const QLabel* l : form->findChildren<QLabel*>())
        if (l->text() == QStringLiteral("条形码序号:"))
            caption = l;
    ASSERT_NE(caption, nullptr);
    // Both rectangles are mapped to window coordinates, so widgets with different parents can be
    // compared.
    const QRect label(caption->mapTo(form.get(), QPoint(0, 0)), caption->size());
    const QRect box(form->Edit5->mapTo(form.get(), QPoint(0, 0)), form->Edit5->size());
    EXPECT_TRUE(caption->isVisible());
    EXPECT_LE(label.right(), box.left());
    EXPECT_LE(std::abs(label.center().y() - box.center().y()), 2) << label.center().y() << " " << box.center().y();
}

TEST(LabelCupsQueue, NamesComeFirstThenOneDescription)
{
    const std::vector<CupsQueue> queues{
        {QStringLiteral("tarvo-labels"), QStringLiteral("TSC TTP-244 Plus")},
        {QStringLiteral("Office"), QStringLiteral("Office laser")},
        {QStringLiteral("zebra"), QStringLiteral("TSC")},
        {QStringLiteral("TSC"), QStringLiteral("Shipping")},
        {QStringLiteral("lab-a"), QStringLiteral("Lab printer")},
        {QStringLiteral("lab-b"), QStringLiteral("Lab printer")},
    };
    const struct {
        const char* setting;
        const char* queue;     // empty: no queue
        const char* inError;   // a piece of the error text
    } cases[] = {
        {"tarvo-labels", "tarvo-labels", ""},
        {"TARVO-Labels", "tarvo-labels", ""},        // CUPS compares queue names without case
        {"TSC TTP-244 Plus", "tarvo-labels", ""},    // the design's printer name is a description
        {" office laser ", "Office", ""},
        {"TSC", "TSC", ""},                          // a queue's name wins over another queue's description
        {"Lab printer", "", "several CUPS queues (lab-a, lab-b)"},
        {"TTP-344", "", "no CUPS queue is named or described \"TTP-344\" (queues: tarvo-labels, Office, zebra"},
    };
    // A case that expects a queue must leave error empty; a case that expects none must give an
    // error that contains the given piece.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        QString error;
        EXPECT_EQ(ResolveCupsQueue(QString::fromUtf8(c.setting), queues, &error), QString::fromUtf8(c.queue));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.inError))) << error.toStdString();
        // *c.queue != 0 is true when a queue name is expected.
        EXPECT_EQ(error.isEmpty(), *c.queue != 0);
    }
    QString error;
    // An empty list of queues gives no queue and says that CUPS has none.
    EXPECT_TRUE(ResolveCupsQueue(QStringLiteral("tarvo-labels"), {}, &error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("CUPS has no queue"))) << error.toStdString();
}

TEST_F(LabelTest, LoopbackPrinterReceivesTheWholeJob)
{
    QTcpServer printer;
    ASSERT_TRUE(printer.listen(QHostAddress::LocalHost, 0));
    form->Edit0->setText(QStringLiteral("tcp://127.0.0.1:%1").arg(printer.serverPort()));
    form->Edit1->setText(QStringLiteral("Loopback Ltd"));
    ASSERT_NE(form->PrintLabel(true), 0u);

    ASSERT_TRUE(QTest::qWaitFor([&] { return printer.hasPendingConnections(); }, 10000));
    QTcpSocket* peer = printer.nextPendingConnection();
    QByteArray received;
    // Reads until the worker closes the connection, since the closed connection is what marks the
    // end of the job here.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            received += peer->readAll();
            return peer->state() == QAbstractSocket::UnconnectedState;
        },
        10000));
    // Collects any bytes that came in together with the close.
    received += peer->readAll();
    Settle();

    TsplOptions options;
    QString error;
    // Rebuilds the job from the items the window printed last, with default options; the bytes on
    // the socket must equal it exactly.
    const auto expected = BuildTsplLabel(form->LastItems(), options, &error);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(received, *expected);
    EXPECT_TRUE(LogLines().last().endsWith(QStringLiteral("已送出")));
}

TEST_F(LabelTest, PrinterErrorsAreReportedNeverAsSuccess)
{
    QTcpServer closed;
    // Listening and then closing gives a local port where no one accepts connections.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    // A port that refuses the connection, a file in a folder that does not exist, and a tcp
    // setting without a host.
    const QString targets[] = {QStringLiteral("tcp://127.0.0.1:%1").arg(port), printers.filePath(QStringLiteral("no/such/lp")),
                               QStringLiteral("tcp://:9100")};
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        runtime.events.Clear();
        form->Edit0->setText(target);
        // The job is still accepted and given an id; the failure arrives later from the worker.
        ASSERT_NE(form->PrintLabel(true), 0u);
        Settle();
        EXPECT_EQ(runtime.events.Count(), 1);
        // Each failure adds one event and ends the log with a failure line, never with a line
        // saying the job was sent.
        EXPECT_TRUE(LogLines().last().startsWith(QStringLiteral("打印失败："))) << LogLines().last().toStdString();
        EXPECT_FALSE(form->Memo2->toPlainText().contains(QStringLiteral("已送出")));
    }
}

TEST_F(LabelTest, PrinterThatTakesNothingDoesNotHoldTheTick)
{
    // A pipe whose reader reads nothing yet stands for a printer that is off: the first job fills the pipe and the
    // worker waits on it.
    const QString fifo = printers.filePath(QStringLiteral("printer.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening the reader without blocking does not wait for a writer, and once a reader exists the
    // worker's open for writing can succeed.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    form->Edit0->setText(fifo);
    ASSERT_EQ(form->Edit0->text(), fifo);
    // Heights of 100 and texts of 50 wide characters make the bitmaps large, so one job is more
    // than the pipe holds.
    for (int n = 0; n < 3; ++n)
        form->HV[static_cast<std::size_t>(n)]->setValue(100);
    form->Edit1->setText(QString(50, QLatin1Char('W')));
    form->Edit2->setText(QString(50, QLatin1Char('M')));
    form->Edit3->setText(QString(50, QLatin1Char('H')));
    form->SerialREG->setValue(2000);
    form->BARModel->setCurrentIndex(1);

    // Two register changes in mode 1 queue two jobs behind a pipe that nobody reads.
    runtime.registers.set(1, 2000, 1);
    form->Timer1Timer();
    runtime.registers.set(1, 2000, 2);
    form->Timer1Timer();   // returns although the first job is still waiting for the printer
    QCoreApplication::processEvents();
    // After 200 ms the worker is still busy and nothing has been reported as sent.
    EXPECT_FALSE(form->Worker().WaitIdle(200));
    EXPECT_FALSE(form->Memo2->toPlainText().contains(QStringLiteral("已送出")));

    // The printer comes back: both jobs arrive whole.
    QByteArray received;
    // Reads until the pipe is empty: read returns -1 with nothing waiting, because the reader does
    // not block.
    const auto drain = [&] {
        char buffer[65536];
        for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
            received.append(buffer, n);
    };
    // Keeps draining until the worker is idle, so its blocked writes can go on and finish.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            drain();
            return form->Worker().WaitIdle(0);
        },
        20000));
    // Takes what was written after the last check.
    drain();
    ::close(reader);
    QCoreApplication::processEvents();
    // Both jobs arrived whole, each with one PRINT line, and both were reported as sent without
    // events.
    EXPECT_EQ(received.count("PRINT 1,1\r\n"), 2);
    EXPECT_EQ(form->Memo2->toPlainText().count(QStringLiteral("已送出")), 2);
    EXPECT_EQ(runtime.events.Count(), 0);
}

// A printer that takes nothing at the program's end: one that answers no connect (its accept queue is full),
// and one that accepts and then reads nothing while a large job fills the socket. The worker ends at once,
// cancelling the job, where it waited out its whole time-out before; the job is reported as not sent.
TEST(LabelPrintWorkerEnd, AJobWaitingForAPrinterThatTakesNothingIsCancelledAtTheEnd)
{
    fixtures::UnansweringListener silent;
    ASSERT_TRUE(silent.Ready());
    // A socket with no reader: once its receive buffers and the sender's are full, every further
    // write waits.
    QTcpServer deaf;   // accepts into its queue, never reads
    ASSERT_TRUE(deaf.listen(QHostAddress::LocalHost, 0));
    struct Case {
        const char* what;
        QString printer;
        QByteArray job;
    };
    const Case cases[] = {
        {"no connect", QStringLiteral("tcp://127.0.0.1:%1").arg(silent.Port()), QByteArray("PRINT 1,1\r\n")},
        {"no reading", QStringLiteral("tcp://127.0.0.1:%1").arg(deaf.serverPort()), QByteArray(64 << 20, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool reported = false;
        bool sent = true;
        QElapsedTimer clock;
        {
            // A time-out far beyond the end's bound: only the cancel ends the job in time.
            LabelPrintWorker worker(nullptr, 60000);
            // Records whether a result was reported and whether it said the job was sent.
            QObject::connect(&worker, &LabelPrintWorker::jobDone, [&](quint64, bool ok, const QString&) {
                reported = true;
                sent = ok;
            });
            ASSERT_NE(worker.Submit(c.printer, c.job), 0u);
            // Checks that the job is really stuck before the worker ends.
            EXPECT_FALSE(worker.WaitIdle(300)) << "the printer took the job";
            // Started just before the worker is destroyed, so the elapsed time is the time its end
            // takes.
            clock.start();
        }
        EXPECT_LT(clock.elapsed(), 2000) << "the end waited for the printer";
        // A result need not arrive once the worker is gone; if one does, it must not claim the job
        // was sent.
        if (reported) {
            EXPECT_FALSE(sent);
        }
    }
}

// A private cupsd on a socket of its own, with one raw queue; the documents it receives stay in its spool folder.
class PrivateCups {
public:
    // Writes the three configuration files under root: the server listens only on a Unix socket
    // there, keeps its spool, state and logs under root, and knows one queue.
    explicit PrivateCups(const QString& root) : root_(root)
    {
        for (const char* sub : {"spool", "tmp", "cache", "state", "log"})
            QDir(root).mkpath(QString::fromLatin1(sub));
        // No web interface, no browsing and no authentication; PreserveJobFiles keeps each
        // document in the spool so the test can read it back.
        Write(QStringLiteral("cupsd.conf"),
              QStringLiteral("LogLevel warn\nListen %1/cups.sock\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
                             "PreserveJobFiles Yes\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                  .arg(root));
        // FileDevice Yes allows the queue's file: device URI; the server's programs and data come
        // from the system folders.
        Write(QStringLiteral("cups-files.conf"),
              QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nTempDir %1/tmp\nCacheDir %1/cache\nStateDir %1/state\n"
                             "ErrorLog %1/log/error_log\nAccessLog %1/log/access_log\nPageLog %1/log/page_log\n"
                             "FileDevice Yes\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n")
                  .arg(root));
        // The queue's Info line gives it the description "TSC TTP-244 Plus", the name the design
        // uses for its printer. Output goes to /dev/null, since only the spool copy is checked.
        Write(QStringLiteral("printers.conf"),
              QStringLiteral("<Printer tarvo-labels>\nInfo TSC TTP-244 Plus\nDeviceURI file:///dev/null\n"
                             "State Idle\nAccepting Yes\nShared No\n</Printer>\n"));
    }
    // Stops the server politely, then kills it if it has not ended within 5 seconds.
    ~PrivateCups()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000))
                process_.kill();
            process_.waitForFinished(2000);
        }
    }
    // Starts cupsd; false (with the reason) when it does not come up here.
    bool Start(const QString& cupsd, QString* why)
    {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), root_ + QStringLiteral("/cupsd.conf"),
                               QStringLiteral("-s"), root_ + QStringLiteral("/cups-files.conf")});
        if (!process_.waitForStarted(5000)) {
            *why = process_.errorString();
            return false;
        }
        // Waits until the socket appears or the server exits, at most 10 seconds.
        const bool up = QTest::qWaitFor(
            [&] { return QFileInfo::exists(Socket()) || process_.state() == QProcess::NotRunning; }, 10000);
        if (!up || process_.state() == QProcess::NotRunning) {
            *why = QString::fromLocal8Bit(process_.readAll()) + ReadAll(root_ + QStringLiteral("/log/error_log"));
            return false;
        }
        return true;
    }
    QString Socket() const { return root_ + QStringLiteral("/cups.sock"); }
    // The bytes of the documents received, in job order.
    QByteArray Documents() const
    {
        QByteArray all;
        const QDir spool(root_ + QStringLiteral("/spool"));
        for (const QString& name : spool.entryList({QStringLiteral("d*")}, QDir::Files, QDir::Name))
            all += ReadAll(spool.filePath(name));
        return all;
    }

private:
    // Errors are not checked: a file that cannot be written makes Start fail later with the
    // server's own reason.
    void Write(const QString& name, const QString& text)
    {
        QFile f(root_ + QLatin1Char('/') + name);
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
    }
    QString root_;
    QProcess process_;
};

TEST_F(LabelTest, RawCupsQueueReceivesTheWholeJob)
{
    // Each skip names the reason, so a missing or failing cupsd does not count as a failure.
    if (fixtures::kRaceCheckerLosesTheStartingThread)
        GTEST_SKIP() << "the race checker cannot follow the print worker once this thread has started the CUPS server";
    const QString cupsd = QStandardPaths::findExecutable(QStringLiteral("cupsd"), {"/usr/sbin", "/usr/bin"});
    if (cupsd.isEmpty())
        GTEST_SKIP() << "cupsd is not installed here (package cups-daemon), so the CUPS queue transport is not exercised";
    // A Unix socket path has a small length limit, so the root is kept short under /tmp.
    QTemporaryDir root(QStringLiteral("/tmp/tarvo-cups-XXXXXX"));   // the socket path must stay short
    PrivateCups cups(root.path());
    QString why;
    if (!cups.Start(cupsd, &why))
        GTEST_SKIP() << "cupsd cannot run here, so the CUPS queue transport is not exercised: " << why.toStdString();
    // CUPS_SERVER points the CUPS client calls at the private server's socket and not at a system
    // one.
    qputenv("CUPS_SERVER", QFile::encodeName(cups.Socket()));
    // A fresh window, so its print worker's thread meets the CUPS server named above.
    form = std::make_unique<TTSCCtrlFrm>(runtime);
    form->FormShow();

    // By the queue's name, and by its description, as the design's printer name "TSC TTP-244 Plus" reaches it.
    form->Edit0->setText(QStringLiteral("tarvo-labels"));
    ASSERT_NE(form->PrintLabel(true), 0u);
    form->Edit0->clear();
    ASSERT_NE(form->PrintLabel(true), 0u);
    // An empty setting is filled with the design's printer name, which reaches the queue through
    // its description.
    EXPECT_EQ(form->Edit0->text(), QStringLiteral("TSC TTP-244 Plus"));
    form->Edit0->setText(QStringLiteral("tarvo-no-such-queue"));
    ASSERT_NE(form->PrintLabel(true), 0u);
    Settle();
    // Removes the variable so later tests do not use the private server.
    qunsetenv("CUPS_SERVER");

    QString error;
    const auto expected = BuildTsplLabel(form->LastItems(), TsplOptions{}, &error);
    ASSERT_TRUE(expected.has_value());
    // The two jobs that found the queue are in the spool, byte for byte equal to the job rebuilt
    // from the last items.
    EXPECT_EQ(cups.Documents(), *expected + *expected);
    EXPECT_EQ(form->Memo2->toPlainText().count(QStringLiteral("已送出")), 2);
    // The third job fails: one event, and the last log line names the queue that was not found.
    EXPECT_EQ(runtime.events.Count(), 1);
    EXPECT_TRUE(LogLines().last().contains(QStringLiteral("no CUPS queue is named or described \"tarvo-no-such-queue\"")))
        << LogLines().last().toStdString();
}
