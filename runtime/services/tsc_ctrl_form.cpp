/*
 * Label-printer settings window. It edits seven label items, each with a position, a height and an
 * output check box, together with bar-code and print-mode options. Settings come from TSCCtrl.TSC
 * in the program directory when the window is built and are written back each time it closes.
 * PrintLabel gathers the checked items, sorts them by Y and builds a TSPL job. The job goes to a
 * LabelPrintWorker, whose results return through JobDone. Messages go to the log panel and
 * failures also to the runtime's recent events. In the automatic print modes a 100 ms timer polls
 * the runtime registers and prints when the watched value changes.
 */
#include "runtime/services/tsc_ctrl_form.h"

#include "platform/core/ini_file.h"
#include "platform/core/locations.h"
#include "platform/media/notifier.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/services/gbk_fields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvo {
namespace {

// Warnings about settings files and failed prints go to this logging category.
Q_LOGGING_CATEGORY(lcLabel, "tarvo.label")

constexpr int kArea = 1;
// Width of the settings part alone; the log panel adds kWideWidth - kNarrowWidth.
constexpr int kNarrowWidth = 585;
constexpr int kWideWidth = 718;
const QString kSection = QStringLiteral("Configure");
const QString kDefaultPrinter = QStringLiteral("TSC TTP-244 Plus");
const QString kDesignProduct = QStringLiteral("TARVO");
const QString kDesignCode = QStringLiteral("V2.96");
const QString kDesignBarcode = QStringLiteral("12345678");

// Design caption and default X, Y and H for each label item. The order must match the sources
// array in the constructor and the texts array in PrintLabel.
struct ItemDesign {
    const char* caption;
    int x, y, h;
};
constexpr std::array<ItemDesign, kLabelItems> kItems{{
    {"公司名称:", 5, 20, 30},
    {"产品名称:", 5, 50, 30},
    {"产品代码:", 5, 168, 30},
    {"生产日期:", 100, 168, 30},
    {"产品流水号: $W", 5, 50, 30},
    {"图形 X:", 5, 80, 80},
    {"字符 X:", 5, 168, 80},
}};

// Every spin box starts at 0, so negative positions cannot be entered.
QSpinBox* Spin(QWidget* parent, int high, int value)
{
    auto* box = new QSpinBox(parent);
    box->setRange(0, high);
    box->setValue(value);
    return box;
}

QComboBox* Choice(QWidget* parent, const QStringList& items, int index)
{
    auto* box = new QComboBox(parent);
    box->addItems(items);
    box->setCurrentIndex(index);
    return box;
}

// The 50-character limit matches the left(50) cut applied in Configure_Read.
QLineEdit* TextBox(QWidget* parent, const QString& text)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setMaxLength(50);
    return edit;
}

// Out-of-range file values land on the nearest bound instead of being rejected. For example, 1500
// in a 0..999 box becomes 999, and clamping before the int cast keeps large values from
// overflowing.
void SetSpin(QSpinBox* box, qint64 value)
{
    box->setValue(static_cast<int>(std::clamp<qint64>(value, box->minimum(), box->maximum())));
}

// An index outside the list leaves the current choice unchanged.
void SetIndex(QComboBox* box, qint64 index)
{
    if (index >= 0 && index < box->count())
        box->setCurrentIndex(static_cast<int>(index));
}

void SetRed(QWidget* w, bool red)
{
    QPalette p = w->palette();
    // Turning the red off takes the style's standard text colour, not whatever colour the widget
    // had before.
    p.setColor(QPalette::Text, red ? QColor(Qt::red) : w->style()->standardPalette().color(QPalette::Text));
    w->setPalette(p);
}

} // namespace

QString LabelSettingsPath() { return platform::ProgramDirectory() + QStringLiteral("TSCCtrl.TSC"); }

// model is DateModel's index in its list order. Unknown values fall back to YYMMDD like index 0,
// and yy is the year modulo 100, padded to two digits.
QString FormatLabelDate(const QDate& date, int model)
{
    const int y = date.year();
    const int yy = y % 100;
    const int m = date.month();
    const int d = date.day();
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    const auto four = [](int v) { return QStringLiteral("%1").arg(v, 4, 10, QLatin1Char('0')); };
    switch (model) {
    case 1: return two(m) + two(d) + two(yy);
    case 2: return four(y) + two(m) + two(d);
    case 3: return two(m) + two(d) + four(y);
    case 4: return two(yy) + u'-' + two(m) + u'-' + two(d);
    case 5: return four(y) + u'-' + two(m) + u'-' + two(d);
    case 6: return two(yy) + u'/' + two(m) + u'/' + two(d);
    case 7: return four(y) + u'/' + two(m) + u'/' + two(d);
    default: return two(yy) + two(m) + two(d);
    }
}

TTSCCtrlFrm::TTSCCtrlFrm(RuntimeContext& context, QWidget* parent)
    : QDialog(parent), context_(context), worker_(new LabelPrintWorker(this))
{
    setObjectName(QStringLiteral("TSCCtrlFrm"));
    setWindowTitle(QStringLiteral("条形码打印设置"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setModal(false);

    // The window keeps its designed width and grows where a language's texts need more.
    auto* main = new QWidget(this);
    main->setMinimumWidth(kNarrowWidth - 16);

    auto* printer = new QHBoxLayout;
    printer->addWidget(new QLabel(QStringLiteral("打印机名:"), main));
    Edit0 = TextBox(main, kDefaultPrinter);
    printer->addWidget(Edit0, 1);

    auto* items = new QGroupBox(main);
    auto* grid = new QGridLayout(items);
    Edit1 = TextBox(items, QString());
    Edit2 = TextBox(items, kDesignProduct);
    Edit3 = TextBox(items, kDesignCode);
    Edit5 = TextBox(items, kDesignBarcode);
    DateModel = Choice(items, {QStringLiteral("YYMMDD"), QStringLiteral("MMDDYY"), QStringLiteral("YYYYMMDD"),
                               QStringLiteral("MMDDYYYY"), QStringLiteral("YY-MM-DD"), QStringLiteral("YYYY-MM-DD"),
                               QStringLiteral("YY/MM/DD"), QStringLiteral("YYYY/MM/DD")},
                       0);
    QStringList widths;
    for (int j = 0; j < 10; ++j)
        widths << QStringLiteral("%1字符").arg(j + 1);
    // Index 5 means a width of 6 characters; PrintLabel pads the serial to index + 1 digits.
    SerialCHR = Choice(items, widths, 5);
    // Items 1..5 take a row each, then the bar-code number that items 6 and 7 print, then items 6 and 7.
    constexpr int kBarcodeRow = 5;
    // Items 6 and 7 have no own field; both print Edit5's text.
    QWidget* const sources[kLabelItems] = {Edit1, Edit2, Edit3, DateModel, SerialCHR, nullptr, nullptr};
    for (int n = 0; n < kLabelItems; ++n) {
        const ItemDesign& d = kItems[static_cast<std::size_t>(n)];
        // For example, n = 4 goes to row 4, while n = 5 goes to row 6, leaving row 5 for the
        // bar-code number.
        const int row = n < kBarcodeRow ? n : n + 1;
        grid->addWidget(new QLabel(QString::fromUtf8(d.caption), items), row, 0);
        if (sources[n])
            grid->addWidget(sources[n], row, 1);
        XV[static_cast<std::size_t>(n)] = Spin(items, 999, d.x);
        YV[static_cast<std::size_t>(n)] = Spin(items, 999, d.y);
        HV[static_cast<std::size_t>(n)] = Spin(items, 100, d.h);
        USE[static_cast<std::size_t>(n)] = new QCheckBox(QStringLiteral("输出"), items);
        USE[static_cast<std::size_t>(n)]->setChecked(true);
        grid->addWidget(XV[static_cast<std::size_t>(n)], row, 2);
        grid->addWidget(YV[static_cast<std::size_t>(n)], row, 3);
        grid->addWidget(HV[static_cast<std::size_t>(n)], row, 4);
        grid->addWidget(USE[static_cast<std::size_t>(n)], row, 5);
    }
    // Made after the item rows, so the window-text files keep addressing the controls above by their places.
    grid->addWidget(new QLabel(QStringLiteral("条形码序号:"), items), kBarcodeRow, 0);
    // The bar-code number spans columns 1 to 5, across the position columns of the item rows.
    grid->addWidget(Edit5, kBarcodeRow, 1, 1, 5);

    auto* options = new QGroupBox(main);
    auto* og = new QGridLayout(options);
    // Register address of the serial number that mode 1 polls.
    SerialREG = Spin(options, 8199, 2000);
    // Index 1 makes ReadWordNumber read a 32-bit value instead of a 16-bit one.
    SerialLEN = Choice(options, {QStringLiteral("16位"), QStringLiteral("32位")}, 0);
    BARsourceID = Spin(options, 8199, 1000);
    // Filled in FormCreate, with its signals blocked.
    BARsourceLn = new QComboBox(options);
    CType = Spin(options, 999, 128);
    Narrow = Spin(options, 99, 2);
    Wide = Spin(options, 99, 3);
    BARModel = Choice(options, {QStringLiteral("手动打印"), QStringLiteral("产品流水号变化时自动打印"),
                                QStringLiteral("条形码数据源变化时自动打印")},
                      0);
    CheckBox1 = new QCheckBox(QStringLiteral("自动进纸"), options);
    CheckBox2 = new QCheckBox(QStringLiteral("自动条码递增"), options);
    og->addWidget(new QLabel(QStringLiteral("产品流水号: $W"), options), 0, 0);
    og->addWidget(SerialREG, 0, 1);
    og->addWidget(SerialLEN, 0, 2);
    og->addWidget(new QLabel(QStringLiteral("条码数据源: $W"), options), 1, 0);
    og->addWidget(BARsourceID, 1, 1);
    og->addWidget(BARsourceLn, 1, 2);
    og->addWidget(new QLabel(QStringLiteral("条形码类别:"), options), 2, 0);
    og->addWidget(CType, 2, 1);
    og->addWidget(new QLabel(QStringLiteral("窄:"), options), 2, 2);
    og->addWidget(Narrow, 2, 3);
    og->addWidget(new QLabel(QStringLiteral("宽:"), options), 2, 4);
    og->addWidget(Wide, 2, 5);
    og->addWidget(new QLabel(QStringLiteral("打印模式:"), options), 3, 0);
    og->addWidget(BARModel, 3, 1, 1, 2);
    og->addWidget(CheckBox1, 3, 3);
    og->addWidget(CheckBox2, 3, 4, 1, 2);

    BitBtn1 = new QPushButton(QStringLiteral("手动打印"), main);
    BitBtn2 = new QPushButton(QStringLiteral("手动进纸"), main);
    BitBtn3 = new QPushButton(QStringLiteral("导入配置"), main);
    BitBtn4 = new QPushButton(QStringLiteral("保存配置"), main);
    SpeedButton6 = new QPushButton(QStringLiteral("关闭(&C)"), main);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {BitBtn1, BitBtn2, BitBtn3, BitBtn4, SpeedButton6})
        buttons->addWidget(b);

    auto* left = new QVBoxLayout(main);
    left->addLayout(printer);
    left->addWidget(items);
    left->addWidget(options);
    left->addLayout(buttons);

    Panel6 = new QWidget(this);
    Panel6->setMinimumWidth(kWideWidth - kNarrowWidth);
    auto* logLayout = new QVBoxLayout(Panel6);
    auto* logHead = new QHBoxLayout;
    logHead->addWidget(new QLabel(QStringLiteral("信息输出窗口"), Panel6), 1);
    SpeedButton1 = new QToolButton(Panel6);
    SpeedButton1->setText(QStringLiteral("×"));
    SpeedButton1->setToolTip(QStringLiteral("隐藏信息输出窗口"));
    logHead->addWidget(SpeedButton1);
    logLayout->addLayout(logHead);
    Memo2 = new QPlainTextEdit(Panel6);
    Memo2->setReadOnly(true);
    // The panel is as wide as its caption row needs, not as the memo would like.
    Memo2->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    logLayout->addWidget(Memo2);

    auto* whole = new QHBoxLayout(this);
    whole->setContentsMargins(4, 4, 4, 4);
    whole->addWidget(main);
    whole->addWidget(Panel6);
    // The window size follows the layout, so showing or hiding Panel6 grows or shrinks the window.
    whole->setSizeConstraint(QLayout::SetFixedSize);
    // A list box follows its items, also when a window-text file renames them after the first show.
    for (QComboBox* box : findChildren<QComboBox*>())
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* logItem = new QAction(QStringLiteral("信息输出窗口(&I)"), this);
    auto* closeItem = new QAction(QStringLiteral("关闭(&C)"), this);
    addAction(logItem);
    addAction(closeItem);
    connect(logItem, &QAction::triggered, this, [this] { ShowLog(true); });
    connect(closeItem, &QAction::triggered, this, &QDialog::close);
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { ShowLog(false); });
    connect(SpeedButton6, &QPushButton::clicked, this, &QDialog::close);
    connect(BitBtn1, &QPushButton::clicked, this, &TTSCCtrlFrm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TTSCCtrlFrm::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TTSCCtrlFrm::BitBtn3Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TTSCCtrlFrm::BitBtn4Click);
    // Each of these calls BARsourceLnChange, whose result depends only on BARsourceLn.
    for (QComboBox* box : {DateModel, BARsourceLn, SerialLEN, SerialCHR})
        connect(box, &QComboBox::currentIndexChanged, this, &TTSCCtrlFrm::BARsourceLnChange);
    connect(BARModel, &QComboBox::currentIndexChanged, this, &TTSCCtrlFrm::BARModelChange);
    // The timer runs only while BARModel is in an automatic mode; BARModelChange starts and stops
    // it.
    Timer1.setInterval(100);
    connect(&Timer1, &QTimer::timeout, this, &TTSCCtrlFrm::Timer1Timer);
    // A queued connection, so JobDone runs in the dialog's thread whatever thread the worker
    // signals from.
    connect(worker_, &LabelPrintWorker::jobDone, this, &TTSCCtrlFrm::JobDone, Qt::QueuedConnection);

    // The file choosers are replaceable members; an empty result counts as cancelled.
    chooseOpenFile = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("打开TSC配置文件"), QString(),
                                            QStringLiteral("TSC文件 (*.TSC)"));
    };
    chooseSaveFile = [this] {
        QFileDialog dialog(this, QStringLiteral("保存配置"), QString(), QStringLiteral("TSC文件 (*.TSC)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("TSC"));
        // Gives an empty string when the dialog is cancelled.
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                        : QString();
    };

    // Runs last, when every control and connection exists.
    FormCreate();
}

void TTSCCtrlFrm::FormCreate()
{
    Panel6->hide();
    // Centred for the narrow width, because Panel6 is hidden at this point.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().x() + (screen->availableGeometry().width() - kNarrowWidth) / 2,
             screen->availableGeometry().y() + 118);
    {
        // Filling the box must not cut Edit5 to the lengths it passes through.
        const QSignalBlocker quiet(BARsourceLn);
        BARsourceLn->clear();
        for (int i = 1; i <= 25; ++i)
            BARsourceLn->addItem(QStringLiteral("%1字符").arg(2 * i));
        // Index 9 gives 2 * 9 + 2 = 20 characters.
        BARsourceLn->setCurrentIndex(9);
    }
    // Applied by hand because the index change above was made with signals blocked.
    BARsourceLnChange();
    // Values in the file override the design defaults; a file that cannot be loaded leaves them
    // unchanged.
    Configure_Read(LabelSettingsPath());
}

void TTSCCtrlFrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Runs on every show: the log panel is hidden, the timer is set by the mode, and old messages
    // are cleared.
    FormShow();
}

void TTSCCtrlFrm::done(int result)
{
    // Every way out ends here once: Esc and reject() directly, the close button, the menu item and the window's
    // own close box through the close event, which rejects a visible dialog.
    if (isVisible())
        FormClose();
    QDialog::done(result);
}

void TTSCCtrlFrm::FormShow()
{
    ShowLog(false);
    BARsourceLnChange();
    BARModelChange();
    Memo2->clear();
}

void TTSCCtrlFrm::FormClose()
{
    // A failed write is only logged; closing goes on.
    if (!Configure_Write(LabelSettingsPath()))
        qCWarning(lcLabel).noquote() << "the label settings cannot be written to" << LabelSettingsPath();
}

void TTSCCtrlFrm::ShowLog(bool visible) { Panel6->setVisible(visible); }

// For example, index 0 gives 2 characters, 9 gives 20 and 24 gives 50.
int TTSCCtrlFrm::BarcodeLength() const { return 2 * BARsourceLn->currentIndex() + 2; }

void TTSCCtrlFrm::BARsourceLnChange() { Edit5->setMaxLength(BarcodeLength()); }

void TTSCCtrlFrm::BARModelChange()
{
    // Index 0 prints by hand only. Index 1 prints when the polled serial changes and index 2 when
    // the polled bar-code text changes, as Timer1Timer shows.
    const int mode = BARModel->currentIndex();
    if (mode == 0)
        Timer1.stop();
    else
        Timer1.start();
    // Automatic code increment is offered only in manual mode.
    CheckBox2->setEnabled(mode == 0);
    // The field the current mode polls is shown in red.
    SetRed(SerialREG, mode == 1);
    SetRed(BARsourceID, mode == 2);
}

void TTSCCtrlFrm::Timer1Timer()
{
    const int mode = BARModel->currentIndex();
    if (mode == 1) {
        const quint32 serial =
            ReadWordNumber(context_.registers, kArea, SerialREG->value(), SerialLEN->currentIndex() == 1);
        // Prints on every change of the polled value, including the first poll whose value differs
        // from the last one seen.
        if (serial != LastSerialNumber) {
            LastSerialNumber = serial;
            PrintLabel(false);
        }
    } else if (mode == 2) {
        // Reads as many characters as Edit5 may hold, so setText below is never cut short.
        LastBarcodeText = ReadGbkField(context_.registers, kArea, BARsourceID->value(), BarcodeLength());
        if (Edit5->text() != LastBarcodeText) {
            Edit5->setText(LastBarcodeText);
            // Edit5 is set first, so the label prints the new bar code.
            PrintLabel(false);
        }
    }
}

quint64 TTSCCtrlFrm::PrintLabel(bool byOperator)
{
    if (Edit0->text().isEmpty())
        Edit0->setText(kDefaultPrinter);
    // Edit1's fallback comes from the settings file and may itself be empty.
    if (Edit1->text().isEmpty())
        Edit1->setText(DefaultCompanyText);
    if (Edit2->text().isEmpty())
        Edit2->setText(kDesignProduct);
    if (Edit3->text().isEmpty())
        Edit3->setText(kDesignCode);
    // Without a bar code nothing prints. The operator gets a warning, a timer print fails
    // silently, and both return 0 like a failed submission.
    if (Edit5->text().isEmpty()) {
        if (byOperator)
            platform::Notify().message(QStringLiteral("TARVO"), QStringLiteral("条形码号为空！"),
                                       platform::BoxIcon::Warning);
        return 0;
    }

    // The date is formatted only when item 4 is output.
    const QString date = USE[3]->isChecked() ? FormatLabelDate(today(), DateModel->currentIndex()) : QString();
    QString serial = QString::number(LastSerialNumber);
    // For example, index 5 gives width 6, so serial 42 becomes "000042". Longer numbers are not
    // cut.
    const int serialWidth = SerialCHR->currentIndex() + 1;
    if (serial.size() < serialWidth)
        serial = QString(serialWidth - serial.size(), QLatin1Char('0')) + serial;
    // Same order as kItems. Items 6 and 7 both carry Edit5's text, and only item 6 is marked as a
    // bar code below.
    const QString texts[kLabelItems] = {Edit1->text(), Edit2->text(), Edit3->text(), date,
                                        serial,        Edit5->text(), Edit5->text()};
    std::vector<TTSCOutRecord> items(kLabelItems);
    for (int n = 0; n < kLabelItems; ++n) {
        TTSCOutRecord& item = items[static_cast<std::size_t>(n)];
        const auto k = static_cast<std::size_t>(n);
        item.barcode = n == 5;
        item.used = USE[k]->isChecked();
        // Unchecked items stay in the list with used false, so BuildTsplLabel sees all seven.
        if (!item.used)
            continue;
        item.x = static_cast<qint16>(XV[k]->value());
        item.y = static_cast<qint16>(YV[k]->value());
        item.h = static_cast<qint16>(HV[k]->value());
        item.text = texts[n];
    }
    // A stable sort keeps items with equal Y in item order.
    std::stable_sort(items.begin(), items.end(),
                     [](const TTSCOutRecord& a, const TTSCOutRecord& b) { return a.y < b.y; });
    lastItems_ = items;

    // The log shows only the label just built.
    Memo2->clear();
    for (const TTSCOutRecord& item : items) {
        if (!item.used)
            continue;
        Log(QString());
        Log(item.barcode ? QStringLiteral("★条码输出") : QStringLiteral("※字符输出"));
        Log(QStringLiteral("X:%1").arg(item.x));
        Log(QStringLiteral("Y:%1").arg(item.y));
        Log(QStringLiteral("H:%1").arg(item.h));
        Log(item.text);
    }

    TsplOptions options;
    options.codeType = CType->value();
    options.narrow = Narrow->value();
    options.wide = Wide->value();
    options.formFeed = CheckBox1->isChecked();
    QString error;
    const auto job = BuildTsplLabel(items, options, &error);
    // When the job cannot be built nothing is sent and the product code is not incremented.
    if (!job) {
        ReportFailure(QStringLiteral("标签未打印：") + error);
        return 0;
    }
    const quint64 id = Send(*job);

    // The code is read as an integer and increased by one. For example, " 41 " becomes "42", while
    // a non-numeric code such as "V2.96" restarts at "1".
    if (CheckBox2->isChecked()) {
        bool whole = false;
        const qint64 code = Edit3->text().trimmed().toLongLong(&whole);
        Edit3->setText(QString::number((whole ? code : 0) + 1));
    }
    return id;
}

// Uses the same Send path, so a full queue is reported the same way.
void TTSCCtrlFrm::BitBtn2Click() { Send(TsplFormFeedJob()); }

quint64 TTSCCtrlFrm::Send(const QByteArray& job)
{
    const quint64 id = worker_->Submit(Edit0->text(), job);
    // An id of 0 means the worker refused the job.
    if (id == 0)
        ReportFailure(QStringLiteral("打印失败：打印队列已满，打印机没有响应"));
    return id;
}

void TTSCCtrlFrm::JobDone(quint64 job, bool ok, const QString& error)
{
    if (ok) {
        Log(QStringLiteral("打印任务%1已送出").arg(job));
        return;
    }
    ReportFailure(QStringLiteral("打印失败：") + error);
}

void TTSCCtrlFrm::Log(const QString& line) { Memo2->appendPlainText(line); }

// Each failure goes to three places: the logging category, the log panel and the runtime's recent
// events.
void TTSCCtrlFrm::ReportFailure(const QString& text)
{
    qCWarning(lcLabel).noquote() << text;
    Log(text);
    context_.events.Add_OccurrenceItems(QStringLiteral("条形码打印：") + text);
}

void TTSCCtrlFrm::BitBtn3Click()
{
    // A missing chooser counts as cancelled.
    const QString file = chooseOpenFile ? chooseOpenFile() : QString();
    if (!file.isEmpty())
        Configure_Read(file);
}

void TTSCCtrlFrm::BitBtn4Click()
{
    const QString file = chooseSaveFile ? chooseSaveFile() : QString();
    // An empty name means cancelled, and no message is shown for it.
    if (!file.isEmpty() && !Configure_Write(file))
        platform::Notify().message(QStringLiteral("TARVO"), QStringLiteral("配置文件写入失败：") + file,
                                   platform::BoxIcon::Error);
}

void TTSCCtrlFrm::Configure_Read(const QString& file)
{
    platform::IniFile ini;
    // A file that cannot be loaded leaves every control unchanged.
    if (!ini.load(file))
        return;
    for (int n = 0; n < kLabelItems; ++n) {
        const auto k = static_cast<std::size_t>(n);
        const QString i = QString::number(n + 1);
        // Missing keys read as 0, or as unchecked for USE, not as the design defaults.
        SetSpin(XV[k], ini.readInteger(kSection, QStringLiteral("XXV") + i, 0));
        SetSpin(YV[k], ini.readInteger(kSection, QStringLiteral("YYV") + i, 0));
        SetSpin(HV[k], ini.readInteger(kSection, QStringLiteral("HHV") + i, 0));
        USE[k]->setChecked(ini.readBool(kSection, QStringLiteral("USE") + i, false));
    }
    // Texts are cut to the 50 characters the fields are built with.
    Edit0->setText(ini.readString(kSection, QStringLiteral("BAR_E0"), kDefaultPrinter).left(50));
    Edit1->setText(ini.readString(kSection, QStringLiteral("BAR_E1"), kDesignProduct).left(50));
    Edit2->setText(ini.readString(kSection, QStringLiteral("BAR_E2"), kDesignCode).left(50));
    Edit3->setText(ini.readString(kSection, QStringLiteral("BAR_E3"), kDesignBarcode).left(50));
    SetIndex(DateModel, ini.readInteger(kSection, QStringLiteral("DateModel"), 0));
    SetSpin(SerialREG, ini.readInteger(kSection, QStringLiteral("SerialREG"), 0));
    SetIndex(SerialLEN, ini.readInteger(kSection, QStringLiteral("SerialLEN"), 0));
    SetIndex(SerialCHR, ini.readInteger(kSection, QStringLiteral("SerialCHR"), 0));
    SetSpin(BARsourceID, ini.readInteger(kSection, QStringLiteral("BAR_ID"), 1000));
    // An index change here already calls BARsourceLnChange through the signal; the explicit call
    // below covers an unchanged index. Either way Edit5's new limit applies before its text is
    // set.
    SetIndex(BARsourceLn, ini.readInteger(kSection, QStringLiteral("BAR_LN"), 9));
    BARsourceLnChange();
    Edit5->setText(ini.readString(kSection, QStringLiteral("BAR_E5"), kDesignBarcode));
    SetSpin(CType, ini.readInteger(kSection, QStringLiteral("CType"), 128));
    SetSpin(Narrow, ini.readInteger(kSection, QStringLiteral("Narrow"), 2));
    SetSpin(Wide, ini.readInteger(kSection, QStringLiteral("Wide"), 3));
    // A changed index starts or stops the timer through BARModelChange.
    SetIndex(BARModel, ini.readInteger(kSection, QStringLiteral("BAR_MO"), 0));
    CheckBox1->setChecked(ini.readBool(kSection, QStringLiteral("Formfeed"), false));
    CheckBox2->setChecked(ini.readBool(kSection, QStringLiteral("BARINC"), false));
    // Configure_Write never writes this key; it survives because the writer loads the existing
    // file first.
    DefaultCompanyText = ini.readString(kSection, QStringLiteral("DefaultCompanyText"), QString());
}

bool TTSCCtrlFrm::Configure_Write(const QString& file) const
{
    platform::IniFile ini;
    ini.load(file);   // other keys and comments of an existing file stay
    for (int n = 0; n < kLabelItems; ++n) {
        const auto k = static_cast<std::size_t>(n);
        const QString i = QString::number(n + 1);
        ini.writeInteger(kSection, QStringLiteral("XXV") + i, XV[k]->value());
        ini.writeInteger(kSection, QStringLiteral("YYV") + i, YV[k]->value());
        ini.writeInteger(kSection, QStringLiteral("HHV") + i, HV[k]->value());
        ini.writeBool(kSection, QStringLiteral("USE") + i, USE[k]->isChecked());
    }
    ini.writeString(kSection, QStringLiteral("BAR_E0"), Edit0->text());
    ini.writeString(kSection, QStringLiteral("BAR_E1"), Edit1->text());
    ini.writeString(kSection, QStringLiteral("BAR_E2"), Edit2->text());
    ini.writeString(kSection, QStringLiteral("BAR_E3"), Edit3->text());
    ini.writeString(kSection, QStringLiteral("BAR_E5"), Edit5->text());
    ini.writeInteger(kSection, QStringLiteral("DateModel"), DateModel->currentIndex());
    ini.writeInteger(kSection, QStringLiteral("SerialREG"), SerialREG->value());
    ini.writeInteger(kSection, QStringLiteral("SerialLEN"), SerialLEN->currentIndex());
    ini.writeInteger(kSection, QStringLiteral("SerialCHR"), SerialCHR->currentIndex());
    ini.writeInteger(kSection, QStringLiteral("BAR_ID"), BARsourceID->value());
    ini.writeInteger(kSection, QStringLiteral("BAR_LN"), BARsourceLn->currentIndex());
    ini.writeInteger(kSection, QStringLiteral("CType"), CType->value());
    ini.writeInteger(kSection, QStringLiteral("Narrow"), Narrow->value());
    ini.writeInteger(kSection, QStringLiteral("Wide"), Wide->value());
    ini.writeInteger(kSection, QStringLiteral("BAR_MO"), BARModel->currentIndex());
    ini.writeBool(kSection, QStringLiteral("Formfeed"), CheckBox1->isChecked());
    ini.writeBool(kSection, QStringLiteral("BARINC"), CheckBox2->isChecked());
    // The result reaches the caller; FormClose only logs a failure, while BitBtn4Click shows a
    // message box.
    return ini.save(file);
}

} // namespace tarvo
