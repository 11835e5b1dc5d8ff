// Tabrix's two print windows over a print preview: "Print Report" (TPrintFrm) shows a list as a column report,
// "Print Page" (TPrintPageFrm) a page picture, reduced to grey levels or inverted as the options say. Both print
// through the print dialog, or into a PDF in the documents folder when there is no printer (or no one at the
// screen). The preview and the printing lay out one page at a time, reading only that page's records.
#pragma once

#include "report/list_rows.h"
#include "report/report_layout.h"
#include "report/report_viewer.h"

#include <QDialog>
#include <memory>

class QLineEdit;
class QPrinter;
class QToolButton;

namespace tarvo {

class TExcelOutFrm;

// What both windows share: the viewer, its bar and printing.
class ReportPreviewFrm : public QDialog {
    Q_OBJECT
public:
    ReportPreviewFrm(TExcelOutFrm& main, bool navigation, QWidget* parent);
    ~ReportPreviewFrm() override;

    // Sets the report up from the main window's options and shows its first page.
    virtual void FormShow() = 0;
    virtual int PageCount() const = 0;
    virtual report::ReportPage LayoutPage(int page) const = 0;

    // "Print Report": the print dialog, or a PDF when no printer is installed or no one is at the screen.
    void spbPreviewPrintClick();
    // Writes every page into a PDF; false when it cannot be written or a page lacks its rows.
    bool WritePdf(const QString& path) const;
    // The PDF written by the last print without a printer.
    QString WrittenFile;
    // Shows the window modally; without anyone at the screen it prints and closes at once.
    void ShowModal();

    report::ReportViewer* ppViewer1 = nullptr;
    QToolButton* spbPreviewPrint = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* spbPreviewWidth = nullptr;
    QToolButton* spbPreview100Percent = nullptr;
    QToolButton* spbPreviewCancel = nullptr;
    QToolButton* spbPreviewFirst = nullptr;
    QToolButton* spbPreviewPrior = nullptr;
    QToolButton* spbPreviewNext = nullptr;
    QToolButton* spbPreviewLast = nullptr;
    QLineEdit* maskedit1 = nullptr;

protected:
    // The options of the main window that both reports share.
    report::ReportTexts Texts() const;
    // Redraws the preview at 100 % on its first page.
    void Refresh();
    void GoToPage(int page);

    TExcelOutFrm& main_;
    // Pages laid out without their rows, which could not be read.
    int missingRows_ = 0;

private:
    void Paint(QPrinter* printer) const;
    void ShowPageNumber();
};

class TPrintFrm final : public ReportPreviewFrm {
    Q_OBJECT
public:
    explicit TPrintFrm(TExcelOutFrm& main, QWidget* parent = nullptr);
    // Opens the list's rows and loads the logo (a list report only); failures leave the report without them.
    void FormCreate();
    void FormShow() override;

    int PageCount() const override;
    report::ReportPage LayoutPage(int page) const override;
    const report::ListReportData& Data() const { return data_; }

private:
    std::unique_ptr<report::ListRows> rows_;
    report::ListReportData data_;
    QImage logo_;
};

class TPrintPageFrm final : public ReportPreviewFrm {
    Q_OBJECT
public:
    explicit TPrintPageFrm(TExcelOutFrm& main, QWidget* parent = nullptr);
    // Loads the logo and the page picture (a picture job only), each on its own, and deletes the picture's file.
    void FormCreate();
    // Inverts and reduces the picture as the options say and shows the page.
    void FormShow() override;

    int PageCount() const override { return 1; }
    report::ReportPage LayoutPage(int page) const override;
    const report::PictureReportData& Data() const { return data_; }

private:
    report::PictureReportData data_;
    QImage loaded_;
    QImage logo_;
};

} // namespace tarvo
