// The lookup window "用户SQL数据处理": a two-way table between texts and numbers in XlsSQL.mdb, filled from a
// workbook. A lookup takes the text at SQLsourceID of register area 1 and writes the matching number at SQLoutID,
// or takes the number and writes the matching text; automatic lookups run every 100 ms when the source changes.
// The window and its lookups run on the main thread; an import runs on a thread of its own (LookupImport), its
// progress shown beside the column names, and the lookups read the old rows until it has stored the new ones whole.
// The register writes stay in the runtime's image.
#pragma once

#include "platform/core/owner_wake.h"
#include "runtime/services/lookup_import.h"
#include "runtime/services/lookup_table.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;

namespace tarvo {

class LookupGridModel;
class RuntimeContext;

class TXlsMdbFrm : public QDialog {
    Q_OBJECT
public:
    // Reads and writes its register fields in the context's images; failures go to its recent-events list.
    explicit TXlsMdbFrm(RuntimeContext& context, QWidget* parent = nullptr,
                        QString databaseFile = LookupDatabasePath());
    // An import still running is stopped and its rows taken back; the table keeps what it held.
    ~TXlsMdbFrm() override;

    // TARVO.ini's Configure keys of this window: the controls show those of the context's settings (after the file
    // is read) and edit them there as they change.
    void ShowSettings();

    // Handlers (plain methods, so tests drive them without waiting).
    void FormShow();
    void Button2Click();
    void SQLsourceLnChange();
    void SQLDirectionChange();
    void SQLModelChange();
    void BitBtn3Click();   // "SQL查询": one lookup
    void BitBtn1Click();   // "将Excel 导入 ": asks for a workbook, then imports it
    void Timer1Timer();
    // Starts the import of one workbook file, as BitBtn1Click does after the open dialog; false when one runs
    // already. importFinished tells when it has ended and its box has been shown.
    bool ImportWorkbook(const QString& file);
    bool Importing() const { return import_ != nullptr; }

    // The open dialog; tests replace it. An empty result is Cancel.
    std::function<QString()> chooseWorkbook;

    LookupTable& Table() { return table_; }
    QTimer& Timer1Ref() { return Timer1; }
    bool LampGreen() const { return lampGreen_; }

    // Source values of the last automatic lookup, kept for the whole run.
    QString LastLookupText;
    quint32 LastLookupNumber = 0;

    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    QComboBox* SQLDirection;
    QSpinBox* SQLsourceID;
    QComboBox* SQLsourceLn;
    QSpinBox* SQLoutID;
    QComboBox* SQLoutLn;
    QComboBox* SQLModel;
    QLineEdit* Edit4;
    QLineEdit* Edit5;
    QLabel* Label2;
    QLabel* Label4;
    QFrame* Shape3;
    QTableView* DBGrid1;
    QPushButton* BitBtn3;
    QPushButton* BitBtn1;
    QLabel* ImportProgress;   // "正在导入…" and the rows stored so far, while an import runs
    QTimer Timer1;

signals:
    void importFinished(bool imported);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The settings take the values the controls show.
    void TakeSettings();

    RuntimeContext& context_;
    bool filling_ = false;
    // One lookup; automatic lookups report a failing table once until a lookup succeeds again.
    void RunLookup(bool automatic);
    void ReportLookupError(bool automatic);
    int SourceLength() const;
    // On the main thread, when the import's thread has left news in the mailbox.
    void TakeImportNews();
    void ImportEnded(bool imported, const QString& error);
    void ShowImportProgress(int rows);

    LookupTable table_;
    LookupGridModel* model_ = nullptr;
    bool lampGreen_ = true;
    bool lookupErrorReported_ = false;
    // What the import's thread leaves for the window: its newest count of stored rows, and its end. The thread
    // puts them in under the lock and rings; the window takes them out on its own thread.
    struct ImportMailbox {
        std::mutex mutex;
        std::optional<int> rows;
        bool ended = false;
        bool imported = false;
        QString error;
    };
    ImportMailbox importMailbox_;
    platform::OwnerWake importWake_{[this] { TakeImportNews(); }};
    QString importFile_;
    // After the mailbox and the wake: the import's thread ends before they go.
    std::unique_ptr<LookupImport> import_;
    QAbstractItemView::EditTriggers gridEditTriggers_;
};

} // namespace tarvo
