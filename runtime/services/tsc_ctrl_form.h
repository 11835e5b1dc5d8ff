// The bar-code label printing window "条形码打印设置": seven label items (company name, product name, product code,
// date, serial number, bar code, bar-code text) at their positions, printed by hand or automatically when the serial
// number or the bar-code text in register area 1 changes. The layout and options live in TSCCtrl.TSC beside the
// program. Jobs go to the printer from a worker thread; their outcome is logged in the window's log panel, and a
// failure also in the events list.
#pragma once

#include "runtime/services/label_transport.h"
#include "runtime/services/tspl_job.h"

#include <QDate>
#include <QDialog>
#include <QTimer>
#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class QWidget;

namespace tarvo {

class RuntimeContext;

inline constexpr int kLabelItems = 7;

// Program directory + "TSCCtrl.TSC".
QString LabelSettingsPath();

// Today's date in the format of DateModel index 0..7 ("YYMMDD" .. "YYYY/MM/DD"); an unknown index gives "YYMMDD".
QString FormatLabelDate(const QDate& date, int model);

class TTSCCtrlFrm : public QDialog {
    Q_OBJECT
public:
    // Reads its register fields from the context's images; printed labels go to its recent-events list.
    explicit TTSCCtrlFrm(RuntimeContext& context, QWidget* parent = nullptr);

    // Handlers (plain methods, so tests drive them without waiting).
    void FormCreate();
    void FormShow();
    void FormClose();
    // Esc, the close button, the menu item and the close box all end here: it writes the settings.
    void done(int result) override;
    void BARsourceLnChange();
    void BARModelChange();
    void Timer1Timer();
    void BitBtn1Click() { PrintLabel(true); }   // "手动打印"
    void BitBtn2Click();                          // "手动进纸"
    void BitBtn3Click();                          // "导入配置"
    void BitBtn4Click();                          // "保存配置"
    void ShowLog(bool visible);                   // "信息输出窗口(&I)" / SpeedButton1

    void Configure_Read(const QString& file);
    bool Configure_Write(const QString& file) const;

    // Prints one label; byOperator shows the message for an empty bar-code text. Returns the job number handed to
    // the worker, 0 when nothing was sent.
    quint64 PrintLabel(bool byOperator);

    // Tests replace these.
    std::function<QDate()> today = [] { return QDate::currentDate(); };
    std::function<QString()> chooseOpenFile;
    std::function<QString()> chooseSaveFile;

    LabelPrintWorker& Worker() { return *worker_; }
    // The item table of the last label made, in print order.
    const std::vector<TTSCOutRecord>& LastItems() const { return lastItems_; }
    QTimer& Timer1Ref() { return Timer1; }

    quint32 LastSerialNumber = 0;
    QString LastBarcodeText;
    // Company text used when Edit1 is empty: the Configure key "DefaultCompanyText" of TSCCtrl.TSC (read only).
    QString DefaultCompanyText;

    QLineEdit* Edit0;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    QLineEdit* Edit5;
    std::array<QSpinBox*, kLabelItems> XV{};
    std::array<QSpinBox*, kLabelItems> YV{};
    std::array<QSpinBox*, kLabelItems> HV{};
    std::array<QCheckBox*, kLabelItems> USE{};
    QComboBox* DateModel;
    QSpinBox* SerialREG;
    QComboBox* SerialLEN;
    QComboBox* SerialCHR;
    QSpinBox* BARsourceID;
    QComboBox* BARsourceLn;
    QSpinBox* CType;
    QSpinBox* Narrow;
    QSpinBox* Wide;
    QComboBox* BARModel;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox2;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QPushButton* BitBtn3;
    QPushButton* BitBtn4;
    QPushButton* SpeedButton6;
    QToolButton* SpeedButton1;
    QWidget* Panel6;
    QPlainTextEdit* Memo2;
    QTimer Timer1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    RuntimeContext& context_;
    void Log(const QString& line);
    void ReportFailure(const QString& text);
    void JobDone(quint64 job, bool ok, const QString& error);
    quint64 Send(const QByteArray& job);
    int BarcodeLength() const;

    LabelPrintWorker* worker_;
    std::vector<TTSCOutRecord> lastItems_;
};

} // namespace tarvo
