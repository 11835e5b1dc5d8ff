#include "report/excel_out_form.h"

#include "platform/media/clipboard.h"
#include "platform/media/notifier.h"
#include "platform/media/program_starter.h"
#include "platform/core/registry.h"
#include "report/output_files.h"
#include "report/list_rows.h"
#include "report/report_layout.h"
#include "report/sheet_export.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTextStream>
#include <climits>

namespace tarvo {
namespace {

platform::RegistryKey OptionsKey() { return {platform::Hive::LocalMachine, QStringLiteral("Software\\OPTabrix")}; }

const QString kExportFailed = QStringLiteral("将数据导出到Excel失败！请稍候再试！");
const QString kRowsFailed = QStringLiteral("数据导出到Excel时，发生意外失败。请稍候再试！");

void SetPanelColour(QPushButton* panel, const QColor& colour)
{
    panel->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-align: left; }").arg(colour.name()));
}

} // namespace

TExcelOutFrm::TExcelOutFrm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("输出"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setFont(QFont(QStringLiteral("宋体"), 9));

    auto* grid = new QGridLayout(this);
    const QStringList captions = {QStringLiteral("标题内容:"), QStringLiteral("标题字号:"), QStringLiteral("数据字号:"),
                                  QStringLiteral("表头颜色:")};
    for (int i = 0; i < 4; ++i) {
        labels_[std::size_t(i)] = new QLabel(captions[i], this);
        grid->addWidget(labels_[std::size_t(i)], i, 0);
    }
    Edit1 = new QLineEdit(this);
    grid->addWidget(Edit1, 0, 1, 1, 2);
    SpinEdit1 = new QSpinBox(this);
    SpinEdit1->setRange(6, 99);
    SpinEdit1->setValue(16);
    grid->addWidget(SpinEdit1, 1, 1);
    SpinEdit2 = new QSpinBox(this);
    SpinEdit2->setRange(8, 99);
    SpinEdit2->setValue(10);
    grid->addWidget(SpinEdit2, 2, 1);
    Color01 = new QComboBox(this);
    Color01->addItems({QStringLiteral("单色"), QStringLiteral("彩色"), QStringLiteral("单反色"), QStringLiteral("彩反色")});
    grid->addWidget(Color01, 3, 1);
    Color02 = new QComboBox(this);
    Color02->addItems({QStringLiteral("单色"), QStringLiteral("彩色")});
    Color02->hide();
    grid->addWidget(Color02, 3, 1);
    ComboBox1 = new QComboBox(this);
    ComboBox1->addItems({QStringLiteral("黑白"), QStringLiteral("4灰"), QStringLiteral("16灰")});
    ComboBox1->setCurrentIndex(2);
    grid->addWidget(ComboBox1, 3, 2);
    Panel1 = new QPushButton(QStringLiteral(" 标题颜色"), this);
    Panel1->setFlat(true);
    grid->addWidget(Panel1, 1, 2);
    Panel2 = new QPushButton(QStringLiteral(" 数据颜色"), this);
    Panel2->setFlat(true);
    grid->addWidget(Panel2, 2, 2);
    SetPanelColour(Panel1, captionColor_);
    SetPanelColour(Panel2, dataColor_);
    BitBtnOK = new QPushButton(QStringLiteral("确定(&Y)"), this);
    grid->addWidget(BitBtnOK, 4, 1, 1, 2);
    Gauge1 = new QProgressBar(this);
    Gauge1->setValue(0);
    grid->addWidget(Gauge1, 5, 0, 1, 3);

    pickColour = [this](const QColor& from) { return QColorDialog::getColor(from, this); };
    connect(Color01, &QComboBox::currentIndexChanged, this, [this] { Color01Change(); });
    connect(Panel1, &QPushButton::clicked, this, [this] { PanelClick(true); });
    connect(Panel2, &QPushButton::clicked, this, [this] { PanelClick(false); });
    connect(BitBtnOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
}

void TExcelOutFrm::SetCaptionColor(const QColor& c)
{
    captionColor_ = c;
    SetPanelColour(Panel1, c);
}

void TExcelOutFrm::SetDataColor(const QColor& c)
{
    dataColor_ = c;
    SetPanelColour(Panel2, c);
}

bool TExcelOutFrm::FormCreate()
{
    PdmBufferNo = 0;
    OptionsLoaded = false;
    platform::Clipboard& clipboard = platform::SystemClipboard();
    // No more of the clipboard's text than a request can hold and a byte: a longer text is refused by its start.
    QString text;
    const bool hasText = clipboard.plainTextStart(text, qsizetype(exporting::kMaxRequestBytes) + 1, nullptr);
    clipboard.clear();
    if (!hasText)
        return false;
    const exporting::ParseResult parsed = exporting::ParseRequest(text.toStdString());
    if (parsed.status == exporting::ParseResult::Status::NotRequest)
        return false;
    if (parsed.status == exporting::ParseResult::Status::BadRequest) {
        qWarning().noquote() << "Tabrix: bad export request:" << QString::fromStdString(parsed.error);
        JobFailed();
        return false;
    }
    request_ = parsed.request;
    const QChar letter = QLatin1Char(static_cast<char>(request_.mode));
    const bool english = request_.languageDigit == 1;
    ExportMode = QString(letter) + QString::number(request_.languageDigit);
    Edit1->setText(QString::fromStdString(request_.title));
    Tag = request_.IsList() ? 888 : 999;

    if (ExportMode == QLatin1String("E1")) {
        setWindowTitle(QStringLiteral("Export"));
    } else if (letter != QLatin1Char('E')) {
        SpinEdit1->setValue(20);
        SpinEdit2->setValue(12);
        setWindowTitle(english ? QStringLiteral(" Print") : QStringLiteral("打印"));
        Edit1->setText(Edit1->text() + windowTitle());
    }
    if (english)
        ApplyLanguage();
    if (request_.IsList() && !request_.listType.empty()) {
        Color02->show();
        Color01->hide();
        ComboBox1->hide();
        PdmBufferNo = request_.FormattedBuffer();
        if (PdmBufferNo != 0)
            BitBtnOK->setToolTip(QString::number(PdmBufferNo) + QStringLiteral("PDM"));
    }
    return true;
}

void TExcelOutFrm::ApplyLanguage()
{
    const QStringList captions = {QStringLiteral("CaptionContent:"), QStringLiteral("CaptionFontsize:"),
                                  QStringLiteral("DataFontsize:"), QStringLiteral("DataColor:")};
    for (int i = 0; i < 4; ++i)
        labels_[std::size_t(i)]->setText(captions[i]);
    BitBtnOK->setText(QStringLiteral("OK"));
    const QStringList models = {QStringLiteral("Single"), QStringLiteral("Color"), QStringLiteral("Sin.Rev."),
                                QStringLiteral("Col.Rev.")};
    for (int i = 0; i < models.size(); ++i)
        Color01->setItemText(i, models[i]);
    Color02->setItemText(0, models[0]);
    Color02->setItemText(1, models[1]);
    const QStringList greys = {QStringLiteral("Black"), QStringLiteral("4 Ash"), QStringLiteral("16 Ash")};
    for (int i = 0; i < greys.size(); ++i)
        ComboBox1->setItemText(i, greys[i]);
    Panel1->setText(QStringLiteral(" Caption Color"));
    Panel2->setText(QStringLiteral(" Data Color"));
}

void TExcelOutFrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TExcelOutFrm::FormShow()
{
    const platform::RegistryKey key = OptionsKey();
    if (key.exists()) {
        // Reading stops at the first value that is missing.
        [&] {
            const auto caption = key.readInt(QStringLiteral("CaptionFontsize"));
            if (!caption)
                return;
            SpinEdit1->setValue(int(*caption));
            const auto data = key.readInt(QStringLiteral("DataFontsize"));
            if (!data)
                return;
            SpinEdit2->setValue(int(*data));
            const auto model = key.readInt(QStringLiteral("DataColorModel"));
            if (!model)
                return;
            const int m1 = int(*model % 256), m2 = int(*model / 256);
            if (m1 >= 0 && m1 < Color01->count())
                Color01->setCurrentIndex(m1);
            if (m2 >= 0 && m2 < Color02->count())
                Color02->setCurrentIndex(m2);
            const auto grey = key.readInt(QStringLiteral("SingleModel"));
            if (!grey)
                return;
            if (*grey >= 0 && *grey < ComboBox1->count())
                ComboBox1->setCurrentIndex(int(*grey));
            const auto captionColour = key.readInt(QStringLiteral("CaptionColor"));
            if (!captionColour)
                return;
            SetCaptionColor(report::ColourFromBgr(std::uint32_t(*captionColour)));
            const auto dataColour = key.readInt(QStringLiteral("DataColor"));
            if (!dataColour)
                return;
            SetDataColor(report::ColourFromBgr(std::uint32_t(*dataColour)));
        }();
    } else if (!key.create()) {
        platform::Notify().message(QStringLiteral("Tabrix"), QStringLiteral("未知的原因，创建注册信息失败！"),
                                   platform::BoxIcon::Warning);
        return;
    }
    Color01Change();
    OptionsLoaded = true;
}

void TExcelOutFrm::FormClose()
{
    const platform::RegistryKey key = OptionsKey();
    if (!OptionsLoaded || !key.exists())
        return;
    key.writeInt(QStringLiteral("CaptionFontsize"), SpinEdit1->value());
    key.writeInt(QStringLiteral("DataFontsize"), SpinEdit2->value());
    key.writeInt(QStringLiteral("DataColorModel"), Color01->currentIndex() + 256 * Color02->currentIndex());
    key.writeInt(QStringLiteral("SingleModel"), ComboBox1->currentIndex());
    key.writeInt(QStringLiteral("CaptionColor"), report::BgrFromColour(captionColor_));
    key.writeInt(QStringLiteral("DataColor"), report::BgrFromColour(dataColor_));
}

// Closing a shown window (the close button, close() after the job) ends in reject() and so here, and so does
// Esc, which never sends a close event.
void TExcelOutFrm::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TExcelOutFrm::Color01Change()
{
    const int model = Color01->currentIndex();
    ComboBox1->setEnabled(model == 0 || model == 2);
}

void TExcelOutFrm::PanelClick(bool caption)
{
    const QColor chosen = pickColour ? pickColour(caption ? captionColor_ : dataColor_) : QColor();
    if (!chosen.isValid())
        return;
    if (caption)
        SetCaptionColor(chosen);
    else
        SetDataColor(chosen);
}

void TExcelOutFrm::BitBtnOKClick()
{
    BitBtnOK->setEnabled(false);
    bool done = true;
    switch (request_.mode) {
    case exporting::Mode::ListReport:
        if (showListReport)
            showListReport();
        break;
    case exporting::Mode::Picture:
        if (showPictureReport)
            showPictureReport();
        break;
    case exporting::Mode::Sheet:
        done = WriteSheet();
        break;
    }
    if (done)
        close();
}

bool TExcelOutFrm::WriteSheet()
{
    using platform::BoxIcon;
    using Status = report::SheetResult::Status;
    const bool formatted = PdmBufferNo != 0;
    report::ListRows rows(request_);
    const QString title = Edit1->text();
    const QString path = rows.source().valid() ? report::NewDocumentPath(title, QStringLiteral(".xlsx")) : QString();
    report::SheetResult result;
    if (!rows.source().valid()) {
        result = {Status::SourceFailed, rows.error()};
    } else if (path.isEmpty()) {
        result = {Status::SetupFailed, QStringLiteral("the documents folder cannot be made")};
    } else {
        report::SheetOptions options;
        options.titleSize = SpinEdit1->value();
        options.dataSize = SpinEdit2->value();
        options.columnColours = Color02->currentIndex() == 1;
        options.dataColour = report::BgrFromColour(dataColor_);
        const QString caption = windowTitle();
        result = report::WriteSheet(
            path, request_, title, options, rows,
            [&](std::int64_t count) {
                setWindowTitle(caption + QStringLiteral(" - [%1]").arg(count));
                Gauge1->setMaximum(int(std::min<std::int64_t>(count, INT_MAX)));
            },
            [&](std::int64_t done, std::int64_t) {
                Gauge1->setValue(int(std::min<std::int64_t>(done, INT_MAX)));
                QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            });
    }
    if (result.status == Status::Written) {
        WrittenFile = path;
        if (report::Unattended())
            QTextStream(stdout) << "Tabrix: written " << path << Qt::endl;
        else if (!platform::Starter().openDocument(path))
            platform::Notify().message(QStringLiteral("Tabrix"), report::WrittenMessage(request_.languageDigit, path),
                                       BoxIcon::Information);
        return true;
    }
    JobFailed();
    if (result.status == Status::SourceFailed && !formatted) {
        // The data cannot be read: the error is shown (once) and the window stays, its button disabled, until
        // closed.
        platform::Notify().message(QStringLiteral("Tabrix"), result.error, BoxIcon::Error);
        return report::Unattended();
    }
    // The box says the export failed; the log line says why.
    qWarning().noquote() << "Tabrix:" << result.error;
    platform::Notify().message(QStringLiteral("错误"),
                               result.status == Status::RowsFailed ? kRowsFailed : kExportFailed, BoxIcon::Error);
    return true;
}

} // namespace tarvo
