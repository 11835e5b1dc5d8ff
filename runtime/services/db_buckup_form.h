// The database window of a record-buffer list: backs up the list's record file to a file the operator chooses,
// or restores it from one. Both write a temporary file beside the target and rename it over the target, so a
// copy that fails leaves the old file as it was. The progress bar steps on a timer around the copy; meanwhile
// the event loop runs on and the window stays open with its buttons off.
#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QToolButton;

namespace tarvo {

class TDbBuckupFrm : public QDialog {
    Q_OBJECT
public:
    explicit TDbBuckupFrm(QWidget* parent = nullptr);

    // The description of the page list the window is opened from: its first line "FileName:<path>;..." names the
    // record file. A description without it keeps the current file.
    void SetListDescription(const QString& description) { hint_ = description; }
    const QString& ListDescription() const { return hint_; }
    void FormShow();
    void SpeedButton2Click();   // 数据库备份
    void SpeedButton1Click();   // 数据库还原
    QString CurrentFile() const;

    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* Label1 = nullptr;   // hidden: the current file

    // Dialogs; tests replace them. Empty file name on Cancel.
    std::function<QString()> chooseBackupFile;
    std::function<QString()> chooseRestoreFile;

    // A backup or restore is under way.
    bool Busy() const { return run_.has_value(); }
    // One step of the progress bar (the timer's handler): the next value, the copy once the bar has reached
    // its copy point, and after the last step the result box and the window's close.
    void ProgressTimer();
    // Not while a backup or restore is under way.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Run {
        bool backup = true;
        QString source;
        QString target;
        int copyAt = 50;   // the bar steps 0..copyAt, the copy runs, then copyAt..100
        int firstMs = 10;  // the pause after each step before the copy
        int secondMs = 5;  // and after it
        int step = 0;
        bool copyDone = false;
        bool copied = false;
    };
    void Start(Run run);
    void Finish();

    QString hint_;
    std::optional<Run> run_;
    QTimer progress_;
};

// Copies source over target through a temporary file in the target's folder and a rename. The target keeps its
// permissions (a new one takes the source's). False, with the target untouched, when anything fails.
bool CopyFileReplacing(const QString& source, const QString& target);

} // namespace tarvo
