/*
 * Holds the two print preview windows. ReportPreviewFrm owns the bar, the viewer and the printing,
 * and asks its subclasses only for PageCount and LayoutPage. TPrintFrm gives the viewer a row
 * reader that reads only one page's records, and counts the pages whose rows failed in
 * missingRows_, which WritePdf checks. TPrintPageFrm loads its picture once and reworks a copy in
 * each FormShow. The program calls FormCreate once after the main window's FormCreate, and
 * ShowModal (which calls FormShow) for the job.
 */
#include "report/print_forms.h"

#include "platform/core/locations.h"
#include "platform/media/notifier.h"
#include "platform/media/picture_file.h"
#include "report/excel_out_form.h"
#include "report/output_files.h"
#include "report/picture_levels.h"

#include <QComboBox>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSpinBox>
#include <QTextStream>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvo {
namespace {

QToolButton* BarButton(QWidget* parent, QHBoxLayout* bar, const QString& text)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(text);
    button->setAutoRaise(true);
    bar->addWidget(button);
    return button;
}

// One place that reads a picture file, with an optional place for the reason it failed.
QImage LoadImage(const QString& path, QString* why = nullptr)
{
    return platform::ReadPictureFile(path, why);
}

} // namespace

ReportPreviewFrm::ReportPreviewFrm(TExcelOutFrm& main, bool navigation, QWidget* parent)
    : QDialog(parent), main_(main)
{
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    layout->addLayout(bar);
    spbPreviewPrint = BarButton(this, bar, QStringLiteral("Print Report"));
    SpeedButton1 = BarButton(this, bar, QStringLiteral("Whole Page"));
    spbPreviewWidth = BarButton(this, bar, QStringLiteral("Page Width"));
    spbPreview100Percent = BarButton(this, bar, QStringLiteral("100 %"));
    spbPreview100Percent->setCheckable(true);
    spbPreview100Percent->setChecked(true);
    // Only the list report gets navigation; without it maskedit1 and the page buttons stay null,
    // which ShowPageNumber allows for.
    if (navigation) {
        spbPreviewFirst = BarButton(this, bar, QStringLiteral("First Page"));
        spbPreviewPrior = BarButton(this, bar, QStringLiteral("Prior Page"));
        maskedit1 = new QLineEdit(QStringLiteral("1"), this);
        // Five digits match the page cap of 99999 in TPrintFrm::PageCount.
        maskedit1->setInputMask(QStringLiteral("99999; "));   // five digits, blanks shown as blanks
        maskedit1->setMaximumWidth(60);
        bar->addWidget(maskedit1);
        spbPreviewNext = BarButton(this, bar, QStringLiteral("Next Page"));
        spbPreviewLast = BarButton(this, bar, QStringLiteral("Last Page"));
    }
    spbPreviewCancel = BarButton(this, bar, QStringLiteral("Exit"));
    bar->addStretch();

    ppViewer1 = new report::ReportViewer(this);
    layout->addWidget(ppViewer1, 1);
    resize(900, 700);

    using Zoom = report::ReportViewer::Zoom;
    connect(spbPreviewPrint, &QToolButton::clicked, this, [this] { spbPreviewPrintClick(); });
    // The zoom buttons uncheck the 100 % toggle; the 100 % button checks itself again because a
    // click on a checked button would uncheck it.
    connect(SpeedButton1, &QToolButton::clicked, this, [this] {
        spbPreview100Percent->setChecked(false);
        ppViewer1->SetZoom(Zoom::WholePage);
    });
    connect(spbPreviewWidth, &QToolButton::clicked, this, [this] {
        spbPreview100Percent->setChecked(false);
        ppViewer1->SetZoom(Zoom::PageWidth);
    });
    connect(spbPreview100Percent, &QToolButton::clicked, this, [this] {
        spbPreview100Percent->setChecked(true);
        ppViewer1->SetZoom(Zoom::Actual);
    });
    connect(spbPreviewCancel, &QToolButton::clicked, this, &QDialog::close);
    if (navigation) {
        connect(spbPreviewFirst, &QToolButton::clicked, this, [this] { GoToPage(1); });
        // Prior and Next may step outside the pages; GoToPage clamps them.
        connect(spbPreviewPrior, &QToolButton::clicked, this, [this] { GoToPage(ppViewer1->currentPage() - 1); });
        connect(spbPreviewNext, &QToolButton::clicked, this, [this] { GoToPage(ppViewer1->currentPage() + 1); });
        connect(spbPreviewLast, &QToolButton::clicked, this, [this] { GoToPage(ppViewer1->pageCount()); });
        connect(maskedit1, &QLineEdit::returnPressed, this, [this] { GoToPage(maskedit1->text().toInt()); });
    }
}

ReportPreviewFrm::~ReportPreviewFrm() = default;

void ReportPreviewFrm::GoToPage(int page)
{
    // The upper bound is at least 1, so clamp keeps lo <= hi with zero pages: 0 gives 1, and 7 of
    // 5 pages gives 5.
    ppViewer1->setCurrentPage(std::clamp(page, 1, std::max(1, ppViewer1->pageCount())));
    ShowPageNumber();
}

void ReportPreviewFrm::ShowPageNumber()
{
    if (maskedit1)
        maskedit1->setText(QString::number(ppViewer1->currentPage()));
}

report::ReportTexts ReportPreviewFrm::Texts() const
{
    report::ReportTexts texts;
    texts.title = main_.Edit1->text();
    texts.titleSize = main_.SpinEdit1->value();
    texts.titleColour = main_.CaptionColor();
    const QLocale locale;
    const QDateTime now = QDateTime::currentDateTime();
    // The footer is the title, the date and the time in the system locale's short formats, taken
    // at the moment Texts() is called.
    texts.footer = texts.title + QStringLiteral("  ") + locale.toString(now.date(), QLocale::ShortFormat) +
                   QStringLiteral("  ") + locale.toString(now.time(), QLocale::ShortFormat);
    return texts;
}

void ReportPreviewFrm::Refresh()
{
    // The viewer lays out pages on demand through the callback, so only the pages it shows are
    // read.
    ppViewer1->SetPages(PageCount(), [this](int page) { return LayoutPage(page); });
    ppViewer1->SetZoom(report::ReportViewer::Zoom::Actual);
    spbPreview100Percent->setChecked(true);
    GoToPage(1);
}

void ReportPreviewFrm::Paint(QPrinter* printer) const
{
    report::SetUpPage(*printer);
    QPainter painter(printer);
    // The area starts at 0, 0 because the painter's origin is the corner of the printable
    // rectangle, sized at the printer's resolution.
    const QRect area(QPoint(0, 0), printer->pageLayout().paintRectPixels(printer->resolution()).size());
    report::PagePainter pages(painter, area);
    for (int page = 0; page < PageCount(); ++page) {
        // The printer already has the first page open, so only later pages start one.
        if (page > 0)
            printer->newPage();
        pages.Paint(LayoutPage(page));
    }
}

bool ReportPreviewFrm::WritePdf(const QString& path) const
{
    QPdfWriter writer(path);
    writer.setResolution(300);
    writer.setTitle(main_.Edit1->text());
    report::SetUpPage(writer);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    const QRect area(QPoint(0, 0), writer.pageLayout().paintRectPixels(writer.resolution()).size());
    // The row reader increments missingRows_ whenever a page's rows cannot be read, so a changed
    // count after painting means a page lacked rows.
    const int missing = missingRows_;
    report::PagePainter pages(painter, area);
    for (int page = 0; page < PageCount(); ++page) {
        if (page > 0)
            writer.newPage();
        pages.Paint(LayoutPage(page));
    }
    // end() must also succeed, since it finishes the file.
    return painter.end() && missingRows_ == missing;
}

void ReportPreviewFrm::spbPreviewPrintClick()
{
    // Without a printer or anyone at the screen the report goes to a PDF instead of the print
    // dialog.
    if (report::Unattended() || QPrinterInfo::availablePrinters().isEmpty()) {
        const QString path = report::NewDocumentPath(main_.Edit1->text(), QStringLiteral(".pdf"));
        if (path.isEmpty() || !WritePdf(path)) {
            // A PDF that lacks pages or rows is no report: what was written of it goes again.
            if (!path.isEmpty())
                QFile::remove(path);
            main_.JobFailed();
            platform::Notify().message(QStringLiteral("Tabrix"),
                                       QStringLiteral("the PDF \"%1\" cannot be written").arg(path),
                                       platform::BoxIcon::Error);
            return;
        }
        // This window's own WrittenFile, not the main window's.
        WrittenFile = path;
        // Unattended, the path goes to standard output instead of a box.
        if (report::Unattended())
            QTextStream(stdout) << "Tabrix: written " << path << Qt::endl;
        else
            platform::Notify().message(QStringLiteral("Tabrix"),
                                       report::WrittenMessage(main_.Request().languageDigit, path),
                                       platform::BoxIcon::Information);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    report::SetUpPage(printer);
    QPrintDialog dialog(&printer, this);
    // A cancelled dialog prints nothing and does not count as a failure.
    if (dialog.exec() == QDialog::Accepted)
        Paint(&printer);
}

void ReportPreviewFrm::ShowModal()
{
    // FormShow comes first, so printing and the preview both use the current options.
    FormShow();
    if (report::Unattended()) {
        // A job that has failed already (no page picture, no records) prints nothing: a report without them
        // would only pass for one.
        if (!main_.Failed())
            spbPreviewPrintClick();
        return;
    }
    exec();
}

// The list report.

TPrintFrm::TPrintFrm(TExcelOutFrm& main, QWidget* parent) : ReportPreviewFrm(main, true, parent)
{
    setWindowTitle(QStringLiteral("Print Report"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
}

void TPrintFrm::FormCreate()
{
    // Only a list report reads its rows here (a sheet job reads them when it writes).
    if (main_.Tag != 888 || main_.Request().mode != exporting::Mode::ListReport)
        return;
    rows_ = std::make_unique<report::ListRows>(main_.Request());
    const auto count = rows_->count();
    // An unreadable list still builds the window, with zero records, and fails the job.
    if (!count) {
        qWarning().noquote() << "Tabrix: the list report shows no data:" << rows_->error();
        main_.JobFailed();
    }
    // With no count the report has zero records, and PageCount follows from ListPageCount(0).
    data_.records = count.value_or(0);
    data_.rows = [this](std::int64_t first, std::int64_t n) {
        std::vector<QStringList> texts;
        const auto read = rows_->read(first, n);
        if (!read) {
            // A page without its rows: the preview goes on, the job counts as failed and no PDF is kept.
            ++missingRows_;
            // Only the first failure is logged; later pages fail quietly.
            if (!main_.Failed())
                qWarning().noquote() << "Tabrix: the list report lacks records from" << first << ":" << rows_->error();
            main_.JobFailed();
            return texts;
        }
        texts.reserve(read->size());
        for (const report::ListRow& row : *read) {
            QStringList cells;
            cells.reserve(qsizetype(row.size()));
            for (const report::ListCell& cell : row)
                cells << QString::fromStdString(cell.text);
            texts.push_back(std::move(cells));
        }
        return texts;
    };
    // A logo that does not load leaves a null image without failing the job.
    logo_ = LoadImage(report::LogoPath());
}

void TPrintFrm::FormShow()
{
    data_.texts = Texts();
    data_.texts.logo = logo_;
    data_.dataSize = main_.SpinEdit2->value();
    data_.columns.clear();
    // Colour model index 1 takes each column's own colour (stored as BGR); any other index gives
    // every column the data colour.
    const bool ownColours = main_.Color02->currentIndex() == 1;
    for (const exporting::Column& c : main_.Request().columns) {
        // At most kMaxColumns columns, the same cap ListRows applies to its cells.
        if (data_.columns.size() == std::size_t(exporting::kMaxColumns))
            break;
        QColor colour = ownColours ? report::ColourFromBgr(c.colour) : main_.DataColor();
        // A white column colour is printed in black.
        if (ownColours && colour == Qt::white)
            colour = Qt::black;
        data_.columns.push_back({QString::fromStdString(c.caption), c.width, colour});
    }
    Refresh();
}

// The page count is capped at 99999, the most the five-digit page field can show.
int TPrintFrm::PageCount() const { return int(std::min<std::int64_t>(report::ListPageCount(data_.records), 99999)); }

report::ReportPage TPrintFrm::LayoutPage(int page) const { return report::LayoutListPage(data_, page); }

// The picture report.

TPrintPageFrm::TPrintPageFrm(TExcelOutFrm& main, QWidget* parent) : ReportPreviewFrm(main, false, parent)
{
    setWindowTitle(QStringLiteral("Print Page"));
}

void TPrintPageFrm::FormCreate()
{
    // Only a picture job (Tag 999) loads anything here.
    if (main_.Tag != 999)
        return;
    // Each file on its own: a missing logo does not lose the picture.
    logo_ = LoadImage(report::LogoPath());
    const QString picture = platform::PictureExchangeFile();
    QString why;
    loaded_ = LoadImage(picture, &why);
    if (loaded_.isNull()) {
        qWarning().noquote() << "Tabrix: no page picture in" << picture + ':' << why;
        main_.JobFailed();
    } else if (!QFile::remove(picture)) {
        qWarning().noquote() << "Tabrix: the page picture" << picture << "was not deleted";
    }
}

void TPrintPageFrm::FormShow()
{
    data_.texts = Texts();
    data_.texts.logo = logo_;
    data_.pictureWidth = main_.Request().pictureWidth;
    data_.pictureHeight = main_.Request().pictureHeight;
    // Each FormShow starts from the loaded picture, so showing again does not invert or reduce it
    // twice.
    QImage picture = loaded_;
    const int model = main_.Color01->currentIndex();
    // Models 2 and 3 invert; models 0 and 2 reduce to grey after that, so model 2 does both and
    // model 1 leaves the colours alone.
    if (!picture.isNull() && (model == 2 || model == 3))
        picture = report::ReverseColours(picture);
    if (!picture.isNull() && (model == 0 || model == 2)) {
        static constexpr report::GreyLevels levels[] = {report::GreyLevels::Two, report::GreyLevels::Four,
                                                        report::GreyLevels::Sixteen};
        // The grey-level choice is clamped to 0 .. 2: no selection (-1) gives two levels.
        picture = report::Grizzle(picture, levels[std::clamp(main_.ComboBox1->currentIndex(), 0, 2)]);
    }
    data_.picture = picture;
    Refresh();
}

// The picture report is one page, whatever page is asked for.
report::ReportPage TPrintPageFrm::LayoutPage(int) const { return report::LayoutPicturePage(data_); }

} // namespace tarvo
