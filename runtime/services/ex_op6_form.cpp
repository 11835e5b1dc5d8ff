/*
 * Extracts the running project's source files. FormShow scans the run directory for names
 * containing ".OP6.bin", ".PIC.bin" or ".M.bin", lists them in the log, and takes the .OP6 one as
 * the project, proposing a target in the documents folder. "提取开始" checks the super password
 * against the project header. It then copies each of the three .bin files that exists, without its
 * ".bin", into a folder named after the target, and opens that folder. The target changes only
 * through the "..." button's save dialog.
 */
#include "runtime/services/ex_op6_form.h"

#include "platform/core/gbk_text.h"
#include "platform/core/locations.h"
#include "platform/media/program_starter.h"
#include "runtime/engine/runtime_context.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace tarvo {
namespace {

// The source files in the order they are extracted: the project, then its two companions.
const QString kExtensions[3] = {QStringLiteral(".OP6"), QStringLiteral(".PIC"), QStringLiteral(".M")};

// The path with its last extension (after the last "." of the file name) replaced.
QString ChangeExtension(const QString& path, const QString& extension)
{
    // Only a dot after the last '/' counts: "proj.OP6" with ".PIC" gives "proj.PIC", while
    // "a.b/proj" gives "a.b/proj.PIC" because its dot belongs to the folder.
    const qsizetype dot = path.lastIndexOf('.');
    const qsizetype slash = path.lastIndexOf('/');
    return (dot > slash ? path.left(dot) : path) + extension;
}

} // namespace

TExOP6Frm::TExOP6Frm(RuntimeContext& context, QWidget* parent) : QDialog(parent), context_(context)
{
    setObjectName(QStringLiteral("ExOP6Frm"));
    setWindowTitle(QStringLiteral("源文件提取"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    auto* grid = new QGridLayout(this);
    auto* label1 = new QLabel(QStringLiteral("输出到工程名称:"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(QStringLiteral("OPP1.OP6"), this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // Read-only, so the target comes only from the save dialog.
    Edit1->setReadOnly(true);
    BitBtn2 = new QPushButton(QStringLiteral("..."), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setToolTip(QStringLiteral("装入目标文件"));
    auto* label2 = new QLabel(QStringLiteral("源文件超级密码:"), this);
    label2->setObjectName(QStringLiteral("Label2"));
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setMaxLength(8);
    Edit2->setEchoMode(QLineEdit::Password);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    BitBtn1 = new QPushButton(QStringLiteral("提取开始"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn3 = new QPushButton(QStringLiteral("关闭"), this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    grid->addWidget(label1, 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(BitBtn2, 0, 2);
    grid->addWidget(label2, 1, 0);
    grid->addWidget(Edit2, 1, 1, 1, 2);
    grid->addWidget(Memo1, 2, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn3);
    grid->addLayout(buttons, 3, 0, 1, 3);
    resize(460, 320);

    connect(BitBtn1, &QPushButton::clicked, this, &TExOP6Frm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TExOP6Frm::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::close);
    // Returns the chosen path, or an empty string on Cancel; the dialog starts from the current
    // target.
    chooseTarget = [this](const QString& proposed) {
        QFileDialog dialog(this, QStringLiteral("保存OP6文件"), proposed,
                           QStringLiteral("OP6文件 (*.OP6);;All Files (*.*)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                        : QString();
    };
}

void TExOP6Frm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TExOP6Frm::Log(const QString& line) { Memo1->appendPlainText(line); }

void TExOP6Frm::FormShow()
{
    // Each showing starts afresh; with no .OP6.bin file the project name stays empty and
    // extraction refuses.
    Memo1->clear();
    projectName_.clear();
    const QDir run(context_.state.RunDirectory);
    for (const QString& file : run.entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name)) {
        // Keeps the name up to and including the marker, so "PROJ.OP6.bin" gives "PROJ.OP6". Files
        // come in name order, so with several .OP6.bin files the last one becomes the project.
        const auto upTo = [&file](const QString& marker) { return file.left(file.indexOf(marker) + marker.size()); };
        if (file.contains(QStringLiteral(".M.bin"))) {
            Log(upTo(QStringLiteral(".M")));
        } else if (file.contains(QStringLiteral(".OP6.bin"))) {
            projectName_ = upTo(QStringLiteral(".OP6"));
            Log(projectName_);
            // The documents folder stands where the design proposed drive D.
            Edit1->setText(QDir(platform::DocumentsDirectory()).filePath(projectName_));
        } else if (file.contains(QStringLiteral(".PIC.bin"))) {
            Log(upTo(QStringLiteral(".PIC")));
        }
    }
}

void TExOP6Frm::BitBtn2Click()
{
    const QString chosen = chooseTarget ? chooseTarget(Edit1->text()) : QString();
    if (!chosen.isEmpty())
        Edit1->setText(QFileInfo(chosen).absoluteFilePath());
}

void TExOP6Frm::BitBtn1Click()
{
    // A line of 36 dashes separates each attempt in the log.
    Log(QString(36, '-'));
    if (projectName_.isEmpty()) {
        Log(QStringLiteral("没有可提取的文件!"));
        return;
    }
    // The typed password is encoded to GBK before it is compared with the one stored in the
    // project header.
    if (platform::ToGbk(Edit2->text()) != context_.header.password()) {
        Log(QStringLiteral("源文件超级密码错误!"));
        return;
    }
    // The folder is the target without its ".OP6"; the files go into it under the target's name.
    const QString target = Edit1->text();
    // Drops the last four characters: "D:/docs/PROJ.OP6" gives the folder "D:/docs/PROJ", which
    // receives "PROJ.OP6", "PROJ.PIC" and "PROJ.M".
    const QString folder = target.chopped(std::min<qsizetype>(4, target.size()));
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(QFileInfo(target).fileName());
    const QString run = context_.state.RunDirectory;
    for (const QString& extension : kExtensions) {
        const QString name = ChangeExtension(projectName_, extension);
        const QString source = QDir(run).filePath(name + QStringLiteral(".bin"));
        // A companion without its .bin file is skipped and leaves no line in the log.
        if (!QFileInfo::exists(source))
            continue;
        Log(QString());
        Log(QStringLiteral("开始提取: ") + name);
        // QFile::copy never overwrites: a target that exists already is left as it is.
        if (QFile::copy(source, ChangeExtension(file, extension)))
            Log(QStringLiteral("提取成功！"));
    }
    // The folder is opened even when nothing was copied.
    platform::Starter().openDocument(folder);
}

} // namespace tarvo
