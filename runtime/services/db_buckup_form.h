// The database window of a record-buffer list: backs up the list's record file to a file the operator chooses,
// or restores it from one. Both write a temporary file beside the target and rename it over the target, so a
// copy that fails leaves the old file as it was.
#pragma once

#include <QDialog>
#include <functional>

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

    // Dialogs and the progress pause; tests replace them. Empty file name on Cancel.
    std::function<QString()> chooseBackupFile;
    std::function<QString()> chooseRestoreFile;
    std::function<void(int ms)> pause;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Step(int from, int to, int ms);

    QString hint_;
};

// Copies source over target through a temporary file in the target's folder and a rename. The target keeps its
// permissions (a new one takes the source's). False, with the target untouched, when anything fails.
bool CopyFileReplacing(const QString& source, const QString& target);

} // namespace tarvo
