/*
 * Backs up or restores the record file of a page list, with a progress bar that steps on a
 * single-shot timer. FormShow reads the file's path out of the list description into the hidden
 * Label1. Each button asks for a file and builds a Run; Start disables both buttons and drives
 * ProgressTimer. At the run's copy point ProgressTimer calls CopyFileReplacing once, and past 100
 * it hands over to Finish for the result box and the close. While run_ is set the buttons do
 * nothing, and reject ignores Esc and the close button.
 */
#include "runtime/services/db_buckup_form.h"

#include "platform/media/notifier.h"
#include "platform/core/plain_file.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QSaveFile>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvo {
namespace {

Q_LOGGING_CATEGORY(lcBackup, "tarvo.backup")

const QString kFilter = QStringLiteral("Access(*.db)");

// Shows a modal file dialog filtered to .db files and returns the first selected path, or an empty
// string on Cancel. In open mode only an existing file can be picked, and a typed name without a
// suffix gets ".db".
QString ChooseFile(QWidget* parent, const QString& title, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(parent, title, QString(), kFilter);
    dialog.setAcceptMode(mode);
    dialog.setDefaultSuffix(QStringLiteral("db"));
    // The overwrite question is the window's own.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (mode == QFileDialog::AcceptOpen)
        dialog.setFileMode(QFileDialog::ExistingFile);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                    : QString();
}

} // namespace

bool CopyFileReplacing(const QString& source, const QString& target)
{
    QFile in;
    QString why;
    if (!platform::OpenPlainFile(in, source, QIODevice::ReadOnly, &why)) {
        qCWarning(lcBackup) << "cannot read" << source << ":" << why;
        return false;
    }
    // Read before QSaveFile replaces the target, because the rename leaves a new file; the
    // permissions are put back after the commit.
    const QFileDevice::Permissions permissions =
        QFileInfo::exists(target) ? QFile::permissions(target) : QFile::permissions(source);
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        qCWarning(lcBackup) << "cannot write" << target << ":" << out.errorString();
        return false;
    }
    QByteArray chunk;
    // Copies in 64 KiB chunks. A short write stops the loop early, which leaves the source short
    // of its end and so counts as a failure below.
    while (!(chunk = in.read(1 << 16)).isEmpty()) {
        if (out.write(chunk) != chunk.size())
            break;
    }
    // Either a read error or an unfinished read discards the temporary file, so the target stays
    // as it was.
    if (in.error() != QFileDevice::NoError || !in.atEnd()) {
        out.cancelWriting();
        qCWarning(lcBackup) << "copying" << source << "to" << target << "failed";
        return false;
    }
    if (!out.commit()) {
        qCWarning(lcBackup) << "cannot replace" << target << ":" << out.errorString();
        return false;
    }
    QFile::setPermissions(target, permissions);
    return true;
}

TDbBuckupFrm::TDbBuckupFrm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DbBuckupFrm"));
    setWindowTitle(QStringLiteral("数据库管理"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0xdc, 0xf0, 0xff));   // the design's 16773340
    setPalette(p);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    SpeedButton2 = new QToolButton(this);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton2->setText(QStringLiteral("数据库备份"));
    SpeedButton2->setAutoRaise(true);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("数据库还原"));
    SpeedButton1->setAutoRaise(true);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->hide();
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    for (QToolButton* b : {SpeedButton2, SpeedButton1}) {
        b->setMinimumSize(180, 40);
        layout->addWidget(b, 0, Qt::AlignHCenter);
    }
    layout->addStretch();
    layout->addWidget(ProgressBar1);
    resize(300, 180);

    connect(SpeedButton2, &QToolButton::clicked, this, &TDbBuckupFrm::SpeedButton2Click);
    connect(SpeedButton1, &QToolButton::clicked, this, &TDbBuckupFrm::SpeedButton1Click);
    chooseBackupFile = [this] { return ChooseFile(this, QStringLiteral("请输入要保存的文件名"), QFileDialog::AcceptSave); };
    chooseRestoreFile = [this] { return ChooseFile(this, QStringLiteral("请输入要读取的文件名"), QFileDialog::AcceptOpen); };
    // ProgressTimer restarts the timer after each step, so a step never begins before the previous
    // one, copy included, has finished.
    progress_.setSingleShot(true);
    connect(&progress_, &QTimer::timeout, this, &TDbBuckupFrm::ProgressTimer);
}

QString TDbBuckupFrm::CurrentFile() const { return Label1->text(); }

void TDbBuckupFrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TDbBuckupFrm::FormShow()
{
    ProgressBar1->setValue(0);
    // Takes the text between the first "FileName:" and the next ";":
    // "FileName:C:/lists/a.db;Pages:4" gives "C:/lists/a.db". If either marker is missing, Label1
    // keeps the file it had.
    const QString marker = QStringLiteral("FileName:");
    const qsizetype start = hint_.indexOf(marker);
    if (start < 0)
        return;
    const qsizetype end = hint_.indexOf(';', start + marker.size());
    if (end < 0)
        return;
    Label1->setText(hint_.mid(start + marker.size(), end - start - marker.size()));
}

void TDbBuckupFrm::Start(Run run)
{
    run_ = std::move(run);
    SpeedButton1->setEnabled(false);
    SpeedButton2->setEnabled(false);
    // Shows step 0 at once; the timer takes over from there.
    ProgressTimer();
}

void TDbBuckupFrm::ProgressTimer()
{
    if (!run_)
        return;
    Run& run = *run_;
    // Steps 0..copyAt show their own number and pause firstMs. The step after copyAt runs the copy
    // on this thread and shows copyAt again; later steps count on at secondMs. With copyAt 50,
    // steps 0..50 show 0..50, step 51 copies and shows 50, step 101 shows 100, and step 102
    // reaches 101 and finishes.
    const int firstSteps = run.copyAt + 1;
    int value = run.step;
    int pauseMs = run.firstMs;
    if (run.step >= firstSteps) {
        if (!run.copyDone) {
            run.copyDone = true;
            // The existing file is replaced only once the new copy is complete.
            run.copied = !run.source.isEmpty() && !run.target.isEmpty() && CopyFileReplacing(run.source, run.target);
        }
        value = run.copyAt + run.step - firstSteps;
        pauseMs = run.secondMs;
        if (value > 100) {
            Finish();
            return;
        }
    }
    ProgressBar1->setValue(value);
    ++run.step;
    progress_.start(pauseMs);
}

void TDbBuckupFrm::Finish()
{
    // The flags are taken first and run_ is cleared before close(), because close() goes through
    // reject(), which refuses while a run is set.
    const bool backup = run_->backup;
    const bool copied = run_->copied;
    run_.reset();
    progress_.stop();
    SpeedButton1->setEnabled(true);
    SpeedButton2->setEnabled(true);
    if (backup && copied)
        platform::Notify().message(QStringLiteral("备份数据"), QStringLiteral("数据库备份成功！"),
                                   platform::BoxIcon::Information);
    else if (backup)
        platform::Notify().message(QStringLiteral("存盘错误"), QStringLiteral("警告：数据库备份失败！"),
                                   platform::BoxIcon::Warning);
    else if (copied)
        platform::Notify().message(QStringLiteral("还原数据"), QStringLiteral("数据库还原成功！"),
                                   platform::BoxIcon::Information);
    else
        platform::Notify().message(QStringLiteral("读取错误"), QStringLiteral("警告：数据库还原失败！"),
                                   platform::BoxIcon::Warning);
    close();
}

void TDbBuckupFrm::reject()
{
    if (!run_)
        QDialog::reject();
}

void TDbBuckupFrm::SpeedButton2Click()
{
    if (run_)
        return;
    // A missing chooser counts as Cancel. The overwrite question is asked here because the dialog
    // is told not to ask it.
    const QString file = chooseBackupFile ? chooseBackupFile() : QString();
    if (file.isEmpty())
        return;
    if (QFileInfo::exists(file) &&
        !platform::Notify().askYesNo(QStringLiteral("存盘选项"), QStringLiteral("存在数据库重名，是否覆盖？")))
        return;
    Run run;
    run.backup = true;
    // An empty current file makes the copy fail, which ends in the backup failure box.
    run.source = CurrentFile();
    run.target = file;
    run.copyAt = 50;
    run.firstMs = 10;
    run.secondMs = 5;
    Start(std::move(run));
}

void TDbBuckupFrm::SpeedButton1Click()
{
    if (run_)
        return;
    const QString file = chooseRestoreFile ? chooseRestoreFile() : QString();
    if (file.isEmpty())
        return;
    // Unlike backup, a restore always asks, whether or not the current file exists.
    if (!platform::Notify().askYesNo(QStringLiteral("确定还原"), QStringLiteral("警告：现有数据有可能丢失，确定还原？")))
        return;
    // The current file stays until the restored copy is complete and renamed over it.
    Run run;
    run.backup = false;
    run.source = file;
    run.target = CurrentFile();
    // A restore pauses its bar at 80 and keeps the same 10 ms pace after the copy.
    run.copyAt = 80;
    run.firstMs = 10;
    run.secondMs = 10;
    Start(std::move(run));
}

} // namespace tarvo
