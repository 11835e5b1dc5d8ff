// Relmont's window TMainFrm "NVX Server V1.20" and its notification-area icon: the tab "总传" with the file list,
// the client list and the received-messages list, the single-transfer tabs, the tab "退出", the progress bar
// and status bar. Closing only hides it while the program keeps running; "退出 (&E)" or the tab "退出" end it.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <deque>

class QAction;
class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QSystemTrayIcon;
class QTabWidget;
class QTreeWidget;

namespace tarvo::relmont {

class RelmontCore;
class EmulationTabs;

class TMainFrm : public QMainWindow {
    Q_OBJECT
public:
    // The received-messages list, and the lines waiting for it, keep at most this many lines and characters;
    // older ones give way, however the lines come (an entry may hold thousands of line ends).
    static constexpr int kMemoLines = 5000;
    static constexpr qsizetype kMemoChars = 1024 * 1024;
    // Lines reach the received-messages list together, at most this often.
    static constexpr int kLogFlushMs = 100;

    explicit TMainFrm(RelmontCore& core, QWidget* parent = nullptr);
    ~TMainFrm() override;

    // The open dialog of "添加文件" (a test sets another).
    std::function<QStringList()> chooseFiles;

    void FormShow();
    void Timer2Timer();
    void ChoiceButtonClick();
    void BitBtn1Click();
    // "退出 (&E)" and the tab "退出": the window closes for good and the program ends.
    void ExitProgram();
    bool KeepRunning() const { return keepRunning_; }
    // The view "文件列表" (0), "客户列表" (1) or "接收列表" (2) in front.
    int FrontView() const;

    QTabWidget* PageControl1 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QTreeWidget* online_ListView = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QPushButton* ChoiceButton = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QComboBox* ComboBox9 = nullptr;   // panel update permission
    QComboBox* ComboBox5 = nullptr;   // "单传3": link
    QComboBox* ComboBox6 = nullptr;   // "单传3": word kind
    QComboBox* ComboBox7 = nullptr;   // "单传4": link
    QComboBox* ComboBox8 = nullptr;   // "单传4": bit kind
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* StatusText = nullptr;
    QSystemTrayIcon* TrayIcon = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* B1 = nullptr;             // "显示(&S)"
    QAction* ExitMenuitem = nullptr;   // "退出 (&E)"
    QTimer Timer2;                     // 10 ms, once: the window goes to the tray

signals:
    void exitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowFileList();
    void ShowClients();
    void ShowView(int view);
    void ShowFromTray();
    void QueueLogLine(const QString& line);
    void FlushLog();

    RelmontCore& core_;
    QStringList pendingLog_;
    std::deque<qsizetype> pendingLines_; // lines of each waiting entry
    qsizetype pendingLineCount_ = 0;
    qsizetype pendingChars_ = 0;
    QTimer logFlush_;
    QStackedWidget* views_ = nullptr;
    EmulationTabs* emulationTabs_ = nullptr;
    bool keepRunning_ = true;
};

} // namespace tarvo::relmont
