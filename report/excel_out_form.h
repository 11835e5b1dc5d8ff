// Tabrix's main window "输出": it reads the export request from the clipboard (and empties it), shows the options
// (title, font sizes, colour models, grey levels, the title and data colours, kept in HKLM "Software\OPTabrix"),
// and on "确定(&Y)" does the one job: a list report or a picture print through the print windows, or a sheet
// written to a new workbook in the documents folder and opened on the desktop.
#pragma once

#include "protocol/export_request.h"

#include <QColor>
#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace tarvo {

class TExcelOutFrm : public QDialog {
    Q_OBJECT
public:
    explicit TExcelOutFrm(QWidget* parent = nullptr);

    // Reads the request from the clipboard and empties the clipboard. False when there is nothing to do: no
    // request (quietly) or a bad one (with a log line).
    bool FormCreate();
    // The options from the registry (the key is created when missing).
    void FormShow();
    // The options back to the registry, when they were read or created. Every way the window closes (OK, the
    // close button, Esc) comes here.
    void FormClose();
    void Color01Change();
    void BitBtnOKClick();

    const exporting::ExportRequest& Request() const { return request_; }
    // The two characters after the head, 888 for a list job and 999 for any other, the record buffer whose
    // formats the sheet uses (0 none).
    QString ExportMode;
    int Tag = 999;
    int PdmBufferNo = 0;
    bool OptionsLoaded = false;

    QColor CaptionColor() const { return captionColor_; }
    QColor DataColor() const { return dataColor_; }
    void SetCaptionColor(const QColor& c);
    void SetDataColor(const QColor& c);
    // The path of the workbook the last sheet job wrote.
    QString WrittenFile;
    // The request was bad or the job did not do what it was asked (the program then ends with a non-zero status).
    void JobFailed() { failed_ = true; }
    bool Failed() const { return failed_; }

    // Show the print windows modally (set by the program; a job without them does nothing).
    std::function<void()> showListReport;
    std::function<void()> showPictureReport;
    // Picks a colour starting from the given one; the colour dialog unless a test replaces it.
    std::function<QColor(const QColor&)> pickColour;

    QLineEdit* Edit1 = nullptr;
    QSpinBox* SpinEdit1 = nullptr;
    QSpinBox* SpinEdit2 = nullptr;
    QComboBox* Color01 = nullptr;
    QComboBox* Color02 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* Panel1 = nullptr;
    QPushButton* Panel2 = nullptr;
    QPushButton* BitBtnOK = nullptr;
    QProgressBar* Gauge1 = nullptr;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ApplyLanguage();
    // False when the window stays open (the list's data cannot be read).
    bool WriteSheet();
    void PanelClick(bool caption);

    exporting::ExportRequest request_;
    QColor captionColor_ = Qt::black;
    QColor dataColor_ = Qt::black;
    std::array<QLabel*, 4> labels_{};
    bool shown_ = false;
    bool failed_ = false;
};

} // namespace tarvo
