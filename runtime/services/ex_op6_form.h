// The project source extraction window: copies the project's source files, which come with the project archive
// into the run directory as "<name>.OP6.bin", "<name>.PIC.bin" and "<name>.M.bin", out to a folder the operator
// chooses, once the project's own password has been typed.
#pragma once

#include <QDialog>
#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tarvo {

class RuntimeContext;

class TExOP6Frm : public QDialog {
    Q_OBJECT
public:
    // Extracts from the context's run directory, guarded by the loaded project's password.
    explicit TExOP6Frm(RuntimeContext& context, QWidget* parent = nullptr);

    // Lists the source files of the run directory and proposes the target.
    void FormShow();
    // "提取开始".
    void BitBtn1Click();
    // "...": the save dialog for the target.
    void BitBtn2Click();

    // The remembered project name ("<name>.OP6"), empty when the run directory holds none.
    QString ProjectName() const { return projectName_; }

    QLineEdit* Edit1 = nullptr;          // the target file
    QLineEdit* Edit2 = nullptr;          // the password
    QPlainTextEdit* Memo1 = nullptr;     // the log
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* BitBtn3 = nullptr;

    // The save dialog, given the proposed file; empty on Cancel. Tests replace it.
    std::function<QString(const QString& proposed)> chooseTarget;

protected:
    void showEvent(QShowEvent* event) override;

private:
    RuntimeContext& context_;
    void Log(const QString& line);

    QString projectName_;
};

} // namespace tarvo
