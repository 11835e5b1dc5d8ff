// The run memo window: the operators' log book in RunMemo.mdb, one entry at a time. Browse, add and delete
// entries, count the characters of the current one, print it, and export the whole table to an .xlsx workbook.
// Typing into the recorder or content box edits the current entry; the edit is stored when the window leaves the
// entry (another entry, a new one, or the next opening of the window).
#pragma once

#include "runtime/services/run_memo_db.h"

#include <QDateTime>
#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPrinter;
class QProgressBar;
class QPushButton;

namespace tarvo {

// Writes the entries to the first sheet of a new workbook: the title in the second cell of row 1 (size 14), the
// column names in row 3 and one row per entry from row 4 (size 10), every value a string, the columns as wide as
// their longest text. `progress` gets the number of rows written. False with `error` when the file cannot be
// written (a file that cannot be written is not left behind).
bool ExportMemoToExcel(const QList<MemoEntry>& entries, const QString& file, const QString& title,
                       const std::function<void(int rows)>& progress, QString* error);

class TBWLFrm : public QDialog {
    Q_OBJECT
public:
    explicit TBWLFrm(RunMemoDb db = RunMemoDb(), QWidget* parent = nullptr);
    ~TBWLFrm() override;

    void FormCreate();
    // Opens on the entry before the last (the only one when there is one) and starts the counter.
    void FormShow();
    void Timer1Timer();
    void BitBtn1Click();   // 上一条
    void BitBtn2Click();   // 下一条
    void BitBtn3Click();   // 删除
    void BitBtn4Click();   // 添加
    void BitBtn5Click();   // 关闭
    void BitBtn6Click();   // 数据打印
    void BitBtn7Click();   // 输出Excel

    // The entry shown: its index in table order, -1 when the table is empty; a new entry not stored yet (another
    // program held the file's lock when it was added) stands after the last.
    int CurrentIndex() const;
    int EntryCount() const { return static_cast<int>(ids_.size()); }

    QLineEdit* DBEdit1 = nullptr;        // date, read-only
    QLineEdit* DBEdit2 = nullptr;        // time, read-only
    QLineEdit* DBEdit3 = nullptr;        // recorder
    QPlainTextEdit* DBMemo1 = nullptr;   // content
    QLabel* Label6 = nullptr;            // the character counter
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    QPushButton* BitBtn4 = nullptr;
    QPushButton* BitBtn5 = nullptr;
    QPushButton* BitBtn6 = nullptr;
    QPushButton* BitBtn7 = nullptr;
    QFrame* Panel3 = nullptr;            // export progress
    QProgressBar* Gauge1 = nullptr;
    QTimer Timer1;

    // Replaceable by tests: the clock, the printer set-up dialog (false on Cancel) and the save dialog (empty on
    // Cancel).
    std::function<QDateTime()> now;
    std::function<bool(QPrinter&)> choosePrinter;
    std::function<QString()> chooseExportFile;
    QPrinter& Printer();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Reload();
    void MoveTo(int index);
    void ShowCurrent();
    // Stores a pending edit of the current entry (or, on an empty table, the entry being typed).
    void Post();
    void Cancel();

    RunMemoDb db_;
    QList<qint64> ids_;
    int current_ = -1;
    // A new entry that another program's lock kept out of the table: it is stored when it is left.
    bool newEntry_ = false;
    QString newDate_;
    QString newTime_;
    // The entry shown could not be read; its boxes take no typing until it is.
    bool unreadable_ = false;
    bool dirty_ = false;
    bool loading_ = false;
    std::unique_ptr<QPrinter> printer_;
};

} // namespace tarvo
