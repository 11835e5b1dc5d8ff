/*
 * Runs a run-memo dialog over a RunMemoDb: it holds the list of entry ids and the index of the
 * shown entry, showing one entry at a time in read-only date and time boxes and editable recorder
 * and content boxes. Edits are written by Post when the entry is left, and Reload refreshes the
 * ids; moving, adding and exporting post first. When another program holds the database's lock, an
 * added entry waits unstored in the window and counts as standing after the last one. A one-second
 * timer updates the character count and retries an unreadable entry; export writes every entry
 * through ExportMemoToExcel with a progress bar, and printing lays the shown entry out line by
 * line.
 */
#include "runtime/services/bwl_form.h"

#include "platform/media/notifier.h"
#include "xlsx/xlsx_writer.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QLoggingCategory>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

namespace tarvo {
namespace {

Q_LOGGING_CATEGORY(lcMemo, "tarvo.runmemo")

const QString kPrompt = QStringLiteral("提示");

// Columns as wide as their longest text, a Chinese character counting two.
double TextWidth(const QString& text)
{
    double width = 0;
    for (const QString& line : text.split('\n')) {
        double w = 0;
        for (const QChar c : line)
            w += c.unicode() >= 0x2E80 ? 2 : 1;
        width = std::max(width, w);
    }
    return width;
}

QLabel* Caption(const QString& text, QWidget* parent, const QString& name)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

} // namespace

// Writes the title at row 0, column 1, the column headers at row 2 and one entry per row from row
// 3, date, time, recorder and content in columns 0..3; returns false, with the writer's error text
// when asked, if the book cannot be closed.
bool ExportMemoToExcel(const QList<MemoEntry>& entries, const QString& file, const QString& title,
                       const std::function<void(int rows)>& progress, QString* error)
{
    xlsx::XlsxWriter::Options options;
    options.constantMemory = false;   // the column widths are known only at the end
    xlsx::XlsxWriter book(QFile::encodeName(file).toStdString(), options);
    xlsx::CellStyle titleStyle;
    titleStyle.fontSize = 14;
    xlsx::CellStyle cellStyle;
    cellStyle.fontSize = 10;
    const QStringList columns = RunMemoDb::Columns();
    std::vector<double> widths(static_cast<std::size_t>(columns.size()), 0);
    const auto put = [&](int row, int column, const QString& text) {
        book.WriteString(row, column, text.toStdString(), cellStyle);
        auto& w = widths[static_cast<std::size_t>(column)];
        w = std::max(w, TextWidth(text));
    };
    book.WriteString(0, 1, title.toStdString(), titleStyle);
    for (int c = 0; c < columns.size(); ++c)
        put(2, c, columns[c]);
    int row = 3;
    for (const MemoEntry& e : entries) {
        const QString values[] = {e.date, e.time, e.recorder, e.content};
        for (int c = 0; c < 4; ++c)
            put(row, c, values[c]);
        ++row;
        if (progress)
            progress(row - 3);
    }
    for (int c = 0; c < columns.size(); ++c)
        book.SetColumnWidth(c, c, std::min(255.0, widths[static_cast<std::size_t>(c)] + 2));
    if (!book.Close()) {
        if (error)
            *error = QString::fromStdString(book.Error());
        return false;
    }
    return true;
}

TBWLFrm::TBWLFrm(RunMemoDb db, QWidget* parent) : QDialog(parent), db_(std::move(db))
{
    setObjectName(QStringLiteral("BWLFrm"));
    setWindowTitle(QStringLiteral("运行备忘录"));
    // A dialog without system buttons: it closes only by "关闭".
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0xdc, 0xf0, 0xff));   // the design's 16773340
    setPalette(p);
    setAutoFillBackground(true);

    auto* grid = new QGridLayout(this);
    const auto edit = [this](const QString& name, bool readOnly) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setReadOnly(readOnly);
        // Read-only boxes are marked with a yellow background.
        if (readOnly) {
            QPalette yellow = e->palette();
            yellow.setColor(QPalette::Base, Qt::yellow);
            e->setPalette(yellow);
        }
        return e;
    };
    auto* label1 = Caption(QStringLiteral("登记日期:"), this, QStringLiteral("Label1"));
    QFont printFont(QStringLiteral("宋体"));
    printFont.setPixelSize(16);
    label1->setFont(printFont);
    DBEdit1 = edit(QStringLiteral("DBEdit1"), true);
    DBEdit2 = edit(QStringLiteral("DBEdit2"), true);
    DBEdit3 = edit(QStringLiteral("DBEdit3"), false);
    DBMemo1 = new QPlainTextEdit(this);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    DBMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Label6 = Caption(QStringLiteral("0 字"), this, QStringLiteral("Label6"));
    QPalette red = Label6->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label6->setPalette(red);
    grid->addWidget(label1, 0, 0);
    grid->addWidget(DBEdit1, 0, 1);
    grid->addWidget(Caption(QStringLiteral("时间:"), this, QStringLiteral("Label2")), 0, 2);
    grid->addWidget(DBEdit2, 0, 3);
    grid->addWidget(Caption(QStringLiteral("记 录 员:"), this, QStringLiteral("Label3")), 1, 0);
    grid->addWidget(DBEdit3, 1, 1, 1, 3);
    auto* contentCaption = new QVBoxLayout;
    contentCaption->addWidget(Caption(QStringLiteral("记录内容:"), this, QStringLiteral("Label4")));
    contentCaption->addWidget(Label6);
    contentCaption->addStretch();
    grid->addLayout(contentCaption, 2, 0);
    grid->addWidget(DBMemo1, 2, 1, 1, 3);

    auto* buttons = new QHBoxLayout;
    const auto button = [&](const QString& name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        buttons->addWidget(b);
        return b;
    };
    BitBtn1 = button(QStringLiteral("BitBtn1"), QStringLiteral("上一条"));
    BitBtn2 = button(QStringLiteral("BitBtn2"), QStringLiteral("下一条"));
    BitBtn4 = button(QStringLiteral("BitBtn4"), QStringLiteral("添加"));
    BitBtn3 = button(QStringLiteral("BitBtn3"), QStringLiteral("删除"));
    BitBtn6 = button(QStringLiteral("BitBtn6"), QStringLiteral("数据打印"));
    BitBtn7 = button(QStringLiteral("BitBtn7"), QStringLiteral("输出Excel"));
    BitBtn5 = button(QStringLiteral("BitBtn5"), QStringLiteral("关闭"));
    grid->addLayout(buttons, 3, 0, 1, 4);

    Panel3 = new QFrame(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFrameShape(QFrame::Panel);
    auto* progress = new QHBoxLayout(Panel3);
    progress->addWidget(Caption(QStringLiteral(" 输出 Excel 文件进度: "), Panel3, QStringLiteral("Label5")));
    Gauge1 = new QProgressBar(Panel3);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    progress->addWidget(Gauge1);
    grid->addWidget(Panel3, 4, 0, 1, 4);
    Panel3->hide();
    resize(560, 400);

    connect(BitBtn1, &QPushButton::clicked, this, &TBWLFrm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TBWLFrm::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TBWLFrm::BitBtn3Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TBWLFrm::BitBtn4Click);
    connect(BitBtn5, &QPushButton::clicked, this, &TBWLFrm::BitBtn5Click);
    connect(BitBtn6, &QPushButton::clicked, this, &TBWLFrm::BitBtn6Click);
    connect(BitBtn7, &QPushButton::clicked, this, &TBWLFrm::BitBtn7Click);
    // textEdited fires only on the user's typing, not on setText, so the recorder needs no guard;
    // textChanged also fires on setPlainText, so loading_ keeps ShowCurrent from marking the entry
    // dirty.
    connect(DBEdit3, &QLineEdit::textEdited, this, [this] { dirty_ = true; });
    connect(DBMemo1, &QPlainTextEdit::textChanged, this, [this] {
        if (!loading_)
            dirty_ = true;
    });
    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, [this] {
        // An entry that could not be read (another program holds the file's lock) is read again.
        if (unreadable_)
            ShowCurrent();
        else
            Timer1Timer();
    });

    // Function members for the clock and the printer and file choices, set here to the current
    // time and the standard dialogs.
    now = [] { return QDateTime::currentDateTime(); };
    choosePrinter = [this](QPrinter& printer) {
        QPrintDialog dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted;
    };
    chooseExportFile = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("请输入要输出的文件名"), QString(),
                                            QStringLiteral("Microsoft Excel 工作簿 (*.xlsx);;All Files(*.*) (*)"));
    };
    FormCreate();
}

TBWLFrm::~TBWLFrm() = default;

QPrinter& TBWLFrm::Printer()
{
    // The printer is made on the first print and kept for the dialog's life, so choices made in
    // the print dialog carry over to the next print.
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
    return *printer_;
}

void TBWLFrm::FormCreate()
{
    // A database that cannot be opened is reported but the dialog still opens, with whatever ids
    // Reload can read.
    if (!db_.ensureCreated())
        platform::Notify().message(QStringLiteral("TARVO"), QStringLiteral("无法打开数据库 ") + db_.path(),
                                   platform::BoxIcon::Error);
    Reload();
    current_ = ids_.isEmpty() ? -1 : 0;
    ShowCurrent();
}

void TBWLFrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centred on the screen's available area each time it is shown, then FormShow picks the entry
    // to show.
    if (const QScreen* screen = this->screen()) {
        const QRect s = screen->availableGeometry();
        move(s.x() + (s.width() - width()) / 2, s.y() + (s.height() - height()) / 2);
    }
    FormShow();
}

void TBWLFrm::Reload()
{
    // A table that cannot be read now keeps the entries known.
    if (const auto ids = db_.readIds())
        ids_ = *ids;
    // Keeps the index inside the list: 3 ids and index 5 give 2; an empty list gives -1.
    current_ = std::min(current_, static_cast<int>(ids_.size()) - 1);
}

void TBWLFrm::ShowCurrent()
{
    loading_ = true;
    std::optional<MemoEntry> e;
    // A waiting new entry shows its own date and time with empty boxes; index -1 leaves every box
    // empty.
    if (newEntry_)
        e = MemoEntry{0, newDate_, newTime_, {}, {}};
    else if (current_ >= 0)
        e = db_.entry(ids_[current_]);
    // An entry that cannot be read now is not typed over blind: its boxes take no typing until it is read.
    unreadable_ = !newEntry_ && current_ >= 0 && !e;
    DBEdit3->setReadOnly(unreadable_);
    DBMemo1->setReadOnly(unreadable_);
    DBEdit1->setText(e ? e->date : QString());
    DBEdit2->setText(e ? e->time : QString());
    DBEdit3->setText(e ? e->recorder : QString());
    DBMemo1->setPlainText(e ? e->content : QString());
    // Cleared only after setPlainText, whose textChanged would otherwise mark the shown entry
    // dirty.
    loading_ = false;
    // A new entry is stored when it is left, as it stands.
    dirty_ = newEntry_;
    // Brings the character count up to date at once instead of on the next tick.
    Timer1Timer();
}

void TBWLFrm::Post()
{
    if (!dirty_)
        return;
    // Cleared before writing: a store that fails is only logged below, and the same typing is not
    // written again unless it is edited again.
    dirty_ = false;
    bool stored = false;
    // A stored entry is updated by its id with the recorder and content boxes; date and time are
    // not written.
    if (current_ >= 0 && !newEntry_) {
        stored = db_.update(ids_[current_], DBEdit3->text(), DBMemo1->toPlainText());
    } else {
        // Typing into an empty book starts its first entry; a new entry not stored yet is stored now. Kept for
        // another program's lock, it joins the list once written.
        QString date = newDate_, time = newTime_;
        if (!newEntry_) {
            // Date in the system locale's short format, time in its long format, as when adding an
            // entry.
            const QDateTime t = now();
            date = QLocale::system().toString(t.date(), QLocale::ShortFormat);
            time = QLocale::system().toString(t.time(), QLocale::LongFormat);
        }
        bool kept = false;
        // An entry kept for later because of the lock counts as stored.
        stored = db_.append(date, time, DBEdit3->text(), DBMemo1->toPlainText(), true, &kept).has_value() || kept;
        newEntry_ = false;
        Reload();
        // The entry just written, the last id after Reload, becomes current.
        current_ = static_cast<int>(ids_.size()) - 1;
    }
    if (!stored)
        qCWarning(lcMemo) << "the memo entry could not be stored in" << db_.path();
}

void TBWLFrm::Cancel() { ShowCurrent(); }

void TBWLFrm::MoveTo(int index)
{
    // Moves past either end are ignored, so the shown entry is not posted or changed then.
    if (index < 0 || index >= ids_.size())
        return;
    Post();
    current_ = index;
    ShowCurrent();
}

// A waiting new entry counts as index ids.size(): with 5 ids it is 5, so "上一条" goes to 4, the last
// stored entry.
int TBWLFrm::CurrentIndex() const { return newEntry_ ? static_cast<int>(ids_.size()) : current_; }

void TBWLFrm::FormShow()
{
    Post();
    Reload();
    // Opens on the second-to-last entry: 5 ids give index 3, 1 id gives 0, an empty list -1.
    current_ = ids_.isEmpty() ? -1 : std::max(0, static_cast<int>(ids_.size()) - 2);
    ShowCurrent();
    Timer1.start();
}

void TBWLFrm::Timer1Timer()
{
    // Counts code points through toUcs4, so "中文ab" shows "4 字" and a character outside the BMP
    // counts once.
    Label6->setText(QString::number(DBMemo1->toPlainText().toUcs4().size()) + QStringLiteral(" 字"));
}

// A new entry not stored yet stands after the last one.
void TBWLFrm::BitBtn1Click() { MoveTo(CurrentIndex() - 1); }

// From the last entry, or from a waiting new entry, the next index is out of range and nothing
// moves.
void TBWLFrm::BitBtn2Click() { MoveTo(CurrentIndex() + 1); }

void TBWLFrm::BitBtn3Click()
{
    if (!platform::Notify().askYesNo(QStringLiteral("确认删除"), QStringLiteral("删除的内容不能被恢复，是否删除？")))
        return;
    if (newEntry_) {
        // Not stored yet: it is dropped.
        newEntry_ = false;
        // The last stored entry is shown in place of the dropped one.
        Reload();
        current_ = static_cast<int>(ids_.size()) - 1;
        ShowCurrent();
        return;
    }
    // An empty book has nothing to delete.
    if (current_ < 0)
        return;
    // A failed delete is logged; the list is read again anyway and the index clamped to it.
    if (!db_.remove(ids_[current_]))
        qCWarning(lcMemo) << "the memo entry could not be deleted from" << db_.path();
    Reload();
    current_ = std::min(current_, static_cast<int>(ids_.size()) - 1);
    ShowCurrent();
}

void TBWLFrm::BitBtn4Click()
{
    // Adding is refused while either box is blank, the recorder checked first; Cancel shows the
    // current entry again as stored, dropping what was typed.
    if (DBEdit3->text().isEmpty() || DBMemo1->toPlainText().isEmpty()) {
        platform::Notify().message(kPrompt,
                                   DBEdit3->text().isEmpty() ? QStringLiteral("记录员为空白 ！")
                                                             : QStringLiteral("记录内容为空白 ！"),
                                   platform::BoxIcon::Error);
        Cancel();
        return;
    }
    // The current entry is posted before the blank new entry, dated now, is appended.
    Post();
    const QDateTime t = now();
    const QString date = QLocale::system().toString(t.date(), QLocale::ShortFormat);
    const QString time = QLocale::system().toString(t.time(), QLocale::LongFormat);
    bool locked = false;
    // Appends with empty recorder and content; locked reports whether the append failed because
    // another program holds the lock.
    if (!db_.append(date, time, {}, {}, false, &locked)) {
        if (!locked) {
            qCWarning(lcMemo) << "no new memo entry could be added to" << db_.path();
            return;
        }
        // Another program holds the file's lock: the new entry waits in the window and is stored (or kept to be
        // stored) with what is typed into it when it is left, so nothing is typed into an entry that is not there.
        newEntry_ = true;
        newDate_ = date;
        newTime_ = time;
        ShowCurrent();
        return;
    }
    Reload();
    // The new blank entry, last in the list, becomes current so typing goes into it.
    current_ = static_cast<int>(ids_.size()) - 1;
    ShowCurrent();
}

void TBWLFrm::BitBtn5Click()
{
    // The timer is stopped before closing; the "关闭" button is the only way the dialog closes.
    Timer1.stop();
    close();
}

void TBWLFrm::BitBtn6Click()
{
    QPrinter& printer = Printer();
    printer.setPageOrientation(QPageLayout::Portrait);
    if (!choosePrinter || !choosePrinter(printer))
        return;
    // The printed entry is read again from the database by the current index, not taken from the
    // boxes.
    const std::optional<MemoEntry> e = current_ >= 0 ? db_.entry(ids_[current_]) : std::nullopt;
    const QDateTime t = now();
    // Header with the print time, then date and time, recorder and an 86-underscore rule, blank
    // lines between, followed by the content's lines.
    QStringList lines{QStringLiteral("运行备忘录打印   ") + QLocale::system().toString(t.date(), QLocale::ShortFormat) +
                          QStringLiteral("  ") + QLocale::system().toString(t.time(), QLocale::LongFormat),
                      QString(),
                      QStringLiteral("登记日期: ") + (e ? e->date : QString()) + QStringLiteral("  时间: ") +
                          (e ? e->time : QString()),
                      QString(),
                      QStringLiteral("记 录 员: ") + (e ? e->recorder : QString()),
                      QString(),
                      QString(86, '_'),
                      QString()};
    if (e)
        lines += e->content.split('\n');
    QPainter painter;
    // begin fails when no printer can be painted on; the user is told and nothing prints.
    if (!painter.begin(&printer)) {
        platform::Notify().message(QStringLiteral("TARVO"), QStringLiteral("您好象还没有安装打印机 ?"),
                                   platform::BoxIcon::Warning);
        return;
    }
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(16);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    const int step = painter.fontMetrics().lineSpacing();
    // y is a baseline: the first line starts one ascent down and each line adds the font's line
    // spacing.
    int y = painter.fontMetrics().ascent();
    for (const QString& line : lines) {
        // Checked before drawing, so a line whose baseline would pass the page's paint height
        // starts a new page at the top.
        if (y > page.height()) {
            printer.newPage();
            y = painter.fontMetrics().ascent();
        }
        painter.drawText(0, y, line);
        y += step;
    }
    painter.end();
}

void TBWLFrm::BitBtn7Click()
{
    if (!platform::Notify().askYesNo(QStringLiteral("确认导出"), QStringLiteral("将该表的数据导出到Excel中，是否继续？")))
        return;
    // An empty name, as from a cancelled dialog, stops the export; ".xlsx" is added when missing
    // in any case, so "memo" becomes "memo.xlsx" and "memo.XLSX" stays.
    QString file = chooseExportFile ? chooseExportFile() : QString();
    if (file.isEmpty())
        return;
    if (!file.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
        file += QStringLiteral(".xlsx");
    // Posting first puts typed edits into the export.
    Post();
    const std::optional<QList<MemoEntry>> entries = db_.all();
    // The export button is disabled while the file is written so a second export cannot start.
    BitBtn7->setEnabled(false);
    // The range is at least 1 so an empty book still gives the bar a valid range; an unreadable
    // table leaves entries empty and the export reports failure without an error text.
    Gauge1->setRange(0, entries ? std::max<int>(1, static_cast<int>(entries->size())) : 1);
    Gauge1->setValue(0);
    Panel3->show();
    QString error;
    const bool written = entries && ExportMemoToExcel(*entries, file, QStringLiteral("BWL"),
                                                      [this](int rows) { Gauge1->setValue(rows); }, &error);
    Panel3->hide();
    BitBtn7->setEnabled(true);
    if (written)
        platform::Notify().message(QStringLiteral("Hello"), QStringLiteral("数据成功导出") + file,
                                   platform::BoxIcon::None);
    else
        platform::Notify().message(QStringLiteral("Hello"),
                                   QStringLiteral("无法写入文件 ") + file + (error.isEmpty() ? QString() : " (" + error + ")"),
                                   platform::BoxIcon::Error);
}

} // namespace tarvo
