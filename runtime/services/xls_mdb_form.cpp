/*
 * A non-modal window that links a lookup table to the register image: it maps a text held in
 * register words to a number, or a number back to a text, through the table opened from the given
 * database file. The option boxes choose the direction, the register addresses and widths, and
 * manual or automatic lookup. Every change to a control is written straight into the context's
 * settings by TakeSettings, and ShowSettings loads the settings back into the controls. In
 * automatic mode a 100 ms timer reads the source registers and runs a lookup only when their value
 * has changed. A workbook import runs in a LookupImport that reports through a locked mailbox,
 * which TakeImportNews drains; when the import ends, the paged LookupGridModel is reloaded.
 */
#include "runtime/services/xls_mdb_form.h"

#include "platform/media/notifier.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/tarvo_settings.h"
#include "runtime/services/gbk_fields.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

#include <array>
#include <limits>
#include <utility>
#include <vector>

namespace tarvo {
namespace {

Q_LOGGING_CATEGORY(lcLookup, "tarvo.lookup")

constexpr int kArea = 1;
// X positions that the lamp Shape3 takes in the value row, one for each lookup direction.
constexpr int kLampTextToNumber = 404;
constexpr int kLampNumberToText = 269;

QComboBox* Choice(QWidget* parent, const QStringList& items, int index)
{
    auto* box = new QComboBox(parent);
    box->addItems(items);
    box->setCurrentIndex(index);
    return box;
}

QSpinBox* Address(QWidget* parent, int value)
{
    auto* box = new QSpinBox(parent);
    // The same range also bounds what SetAddress accepts from the settings.
    box->setRange(0, 8199);
    box->setValue(value);
    return box;
}

// An index from a settings file is used only when the box has that item.
void SetIndex(QComboBox* box, int index)
{
    if (index >= 0 && index < box->count())
        box->setCurrentIndex(index);
}

void SetAddress(QSpinBox* box, int value)
{
    // The same rule applies to addresses: an out-of-range value is ignored, the box keeps its
    // current value, and TakeSettings then writes that value back.
    if (value >= box->minimum() && value <= box->maximum())
        box->setValue(value);
}

QLineEdit* ValueBox(QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, Qt::black);
    p.setColor(QPalette::Text, Qt::yellow);
    edit->setPalette(p);
    return edit;
}

} // namespace

// The table as the grid shows it, read a page at a time as the grid scrolls, each page in a read of its own that
// ends at once (a query kept open for the rows not yet shown would hold the window's connection, and with it every
// lookup, to the table as it stood then); the two value columns tinted. An edit is stored in its row at once.
class LookupGridModel : public QAbstractTableModel {
public:
    // Rows read by each fetchMore; a page shorter than this marks the end of the table.
    static constexpr int kPageRows = 256;

    LookupGridModel(LookupTable& table, QObject* parent) : QAbstractTableModel(parent), table_(table) {}

    // Reads the table again from its first row.
    void Reload()
    {
        // The reset empties the rows and marks that more can be fetched before the first page is
        // read, so the grid never shows rows from before the reload.
        beginResetModel();
        rows_.clear();
        atEnd_ = false;
        endResetModel();
        // fetchMore is called directly, so the first page is present without waiting for the view
        // to ask for it.
        fetchMore(QModelIndex());
    }

    void SetTitles(const QString& id, const QString& n0, const QString& n1)
    {
        titles_ = {id, n0, n1};
        emit headerDataChanged(Qt::Horizontal, 0, 2);
    }

    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 3; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
            return {};
        // Only columns 1 and 2 are tinted: column 1 light yellow (0xFFFFE0), column 2 light green
        // (0xE0FFE0).
        if (role == Qt::BackgroundRole && index.column() >= 1)
            return QColor(index.column() == 1 ? 0xFFFFE0 : 0xE0FFE0);
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        const LookupRow& row = rows_[static_cast<std::size_t>(index.row())].row;
        return index.column() == 0 ? row.id : index.column() == 1 ? row.n0 : row.n1;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 3)
            return titles_[static_cast<std::size_t>(section)];
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return QAbstractTableModel::flags(index) | (index.isValid() ? Qt::ItemIsEditable : Qt::NoItemFlags);
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role != Qt::EditRole || !index.isValid() || index.row() >= static_cast<int>(rows_.size()))
            return false;
        StoredLookupRow& stored = rows_[static_cast<std::size_t>(index.row())];
        // The table is written first, keyed by the row's rowid. The cached copy changes only when
        // that write succeeds, so a failed edit leaves the grid showing the stored value.
        if (!table_.UpdateField(stored.rowid, index.column(), value)) {
            qCWarning(lcLookup).noquote() << "the edit of the lookup table was not stored:" << table_.ErrorText();
            return false;
        }
        (index.column() == 0 ? stored.row.id : index.column() == 1 ? stored.row.n0 : stored.row.n1) = value;
        emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
        return true;
    }

    bool canFetchMore(const QModelIndex& parent) const override { return !parent.isValid() && !atEnd_; }

    void fetchMore(const QModelIndex& parent) override
    {
        if (parent.isValid() || atEnd_)
            return;
        // Pages follow on from the last rowid held (0 when none is held yet) rather than from an
        // offset, and each page is a separate read.
        const auto page = table_.ReadRows(rows_.empty() ? 0 : rows_.back().rowid, kPageRows);
        if (!page) {
            // Tried again at the next refresh, not at every scroll.
            atEnd_ = true;
            qCWarning(lcLookup).noquote() << "the lookup table cannot be read:" << table_.ErrorText();
            return;
        }
        // A full page of 256 rows leaves more to fetch, and a page of 100 rows ends the reading. A
        // table of exactly 512 rows therefore takes a third read, which comes back empty and only
        // sets atEnd_.
        atEnd_ = static_cast<int>(page->size()) < kPageRows;
        if (page->empty())
            return;
        const int first = static_cast<int>(rows_.size());
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(page->size()) - 1);
        rows_.insert(rows_.end(), page->begin(), page->end());
        endInsertRows();
    }

private:
    LookupTable& table_;
    std::vector<StoredLookupRow> rows_;
    // Starts true, so nothing is fetched before the first Reload.
    bool atEnd_ = true;
    std::array<QString, 3> titles_;
};

TXlsMdbFrm::TXlsMdbFrm(RuntimeContext& context, QWidget* parent, QString databaseFile)
    : QDialog(parent), context_(context), table_(std::move(databaseFile))
{
    setObjectName(QStringLiteral("XlsMdbFrm"));
    setWindowTitle(QStringLiteral("用户SQL数据处理"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setModal(false);

    auto* columns = new QGroupBox(QStringLiteral("XLS文件对应列名"), this);
    Edit1 = new QLineEdit(QStringLiteral("编号"), columns);
    Edit2 = new QLineEdit(QStringLiteral("扫描序列号"), columns);
    Edit3 = new QLineEdit(QStringLiteral("齿形码"), columns);
    BitBtn1 = new QPushButton(QStringLiteral("将Excel 导入 "), columns);
    ImportProgress = new QLabel(columns);
    // The count takes a place of its own, as wide as the longest count needs, shown or not: the column names beside
    // it keep their width whatever it says.
    ImportProgress->setFixedWidth(ImportProgress->fontMetrics().horizontalAdvance(
                                      QStringLiteral("正在导入… 已导入 %1 行").arg(std::numeric_limits<int>::max())) +
                                  8);
    QSizePolicy keepPlace = ImportProgress->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    ImportProgress->setSizePolicy(keepPlace);
    ImportProgress->hide();
    auto* columnRow = new QHBoxLayout(columns);
    for (QWidget* w : {static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Edit2), static_cast<QWidget*>(Edit3),
                       static_cast<QWidget*>(BitBtn1), static_cast<QWidget*>(ImportProgress)})
        columnRow->addWidget(w);

    auto* options = new QWidget(this);
    SQLDirection = Choice(options, {QStringLiteral("字符串-->>数据"), QStringLiteral("字符串<<--数据")}, 0);
    SQLsourceID = Address(options, 8000);
    QStringList lengths;
    // Ten lengths from 2 to 20 characters in steps of 2; the default index 5 means 12 characters,
    // and SourceLength turns an index back into its length.
    for (int k = 0; k < 10; ++k)
        lengths << QStringLiteral("%1字符").arg(2 * k + 2);
    SQLsourceLn = Choice(options, lengths, 5);
    SQLoutID = Address(options, 8000);
    SQLoutLn = Choice(options, {QStringLiteral("16位"), QStringLiteral("32位")}, 0);
    SQLModel = Choice(options, {QStringLiteral("手动查询"), QStringLiteral("自动查询")}, 0);
    auto* grid = new QGridLayout(options);
    grid->addWidget(new QLabel(QStringLiteral("SQL查询方向:"), options), 0, 0);
    grid->addWidget(SQLDirection, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("字符串地址:$W"), options), 0, 2);
    grid->addWidget(SQLsourceID, 0, 3);
    grid->addWidget(SQLsourceLn, 0, 4);
    grid->addWidget(SQLModel, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("数据地址:$W"), options), 1, 2);
    grid->addWidget(SQLoutID, 1, 3);
    grid->addWidget(SQLoutLn, 1, 4);

    // The lookup row: the text side on the left, the number side on the right, the lamp between them.
    auto* values = new QWidget(this);
    values->setFixedSize(600, 56);
    Label2 = new QLabel(QStringLiteral("SQL数据源:$W"), values);
    Label2->setGeometry(8, 4, 180, 18);
    Edit4 = ValueBox(values);
    Edit4->setGeometry(8, 26, 240, 24);
    Label4 = new QLabel(QStringLiteral("====>            ==  => SQL结果:$W"), values);
    Label4->setGeometry(260, 4, 330, 18);
    Shape3 = new QFrame(values);
    Shape3->setAutoFillBackground(true);
    Shape3->setGeometry(kLampTextToNumber, 30, 16, 16);
    Edit5 = ValueBox(values);
    // Ten characters hold any unsigned 32-bit value, the largest being 4294967295.
    Edit5->setMaxLength(10);
    Edit5->setGeometry(430, 26, 160, 24);

    // A failed open is only logged; the window is still built, and Button2Click opens the table
    // again at every show.
    if (!table_.Open())
        qCWarning(lcLookup).noquote() << "the lookup table cannot be opened:" << table_.ErrorText();
    model_ = new LookupGridModel(table_, this);
    DBGrid1 = new QTableView(this);
    DBGrid1->setModel(model_);

    BitBtn3 = new QPushButton(QStringLiteral("SQL查询"), this);
    BitBtn3->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(columns);
    layout->addWidget(options);
    layout->addWidget(values);
    layout->addWidget(DBGrid1, 1);
    layout->addWidget(BitBtn3, 0, Qt::AlignRight);
    resize(640, 520);

    // The timer ticks only while SQLModelChange has started it for automatic mode.
    Timer1.setInterval(100);
    connect(&Timer1, &QTimer::timeout, this, &TXlsMdbFrm::Timer1Timer);

    connect(SQLsourceLn, &QComboBox::currentIndexChanged, this, &TXlsMdbFrm::SQLsourceLnChange);
    connect(SQLDirection, &QComboBox::currentIndexChanged, this, &TXlsMdbFrm::SQLDirectionChange);
    connect(SQLModel, &QComboBox::currentIndexChanged, this, &TXlsMdbFrm::SQLModelChange);
    connect(BitBtn3, &QPushButton::clicked, this, &TXlsMdbFrm::BitBtn3Click);
    // Each edit to a column name, an address or an option is written into the settings at once;
    // ShowSettings sets filling_ so that its own changes are not written back one control at a
    // time.
    for (QLineEdit* edit : {Edit1, Edit2, Edit3})
        connect(edit, &QLineEdit::textChanged, this, &TXlsMdbFrm::TakeSettings);
    for (QSpinBox* box : {SQLsourceID, SQLoutID})
        connect(box, &QSpinBox::valueChanged, this, &TXlsMdbFrm::TakeSettings);
    for (QComboBox* box : {SQLDirection, SQLsourceLn, SQLoutLn, SQLModel})
        connect(box, &QComboBox::currentIndexChanged, this, &TXlsMdbFrm::TakeSettings);
    connect(BitBtn1, &QPushButton::clicked, this, &TXlsMdbFrm::BitBtn1Click);

    // Kept as a member so that the way a workbook is chosen can be replaced.
    chooseWorkbook = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString(),
                                            QStringLiteral("Excel文件(*.xls *.xlsx);;Excel文件(*.xls)"));
    };

    // Sets the source box's length, the lamp and the labels to match the default choices before
    // any settings are loaded.
    SQLsourceLnChange();
    SQLDirectionChange();
}

TXlsMdbFrm::~TXlsMdbFrm()
{
    // The import is ended first, because its calls write the mailbox, which must outlive them.
    import_.reset();
    // The grid's model goes before the connection it reads through.
    DBGrid1->setModel(nullptr);
    delete model_;
}

void TXlsMdbFrm::ShowSettings()
{
    const TarvoSettings s = context_.settings;
    // While this is set, the handlers of the controls below leave the settings alone, so a
    // half-filled form is never written into them.
    filling_ = true;
    Edit1->setText(s.XLS_C1);
    Edit2->setText(s.XLS_C2);
    Edit3->setText(s.XLS_C3);
    SetIndex(SQLDirection, s.SQLDirection);
    SetAddress(SQLsourceID, s.SQLsourceID);
    SetIndex(SQLsourceLn, s.SQLsourceLn);
    SetAddress(SQLoutID, s.SQLoutID);
    SetIndex(SQLoutLn, s.SQLoutLn);
    SetIndex(SQLModel, s.SQLModel);
    filling_ = false;
    // A value the controls cannot show keeps the one they show.
    TakeSettings();
}

void TXlsMdbFrm::TakeSettings()
{
    if (filling_)
        return;
    TarvoSettings& s = context_.settings;
    s.XLS_C1 = Edit1->text();
    s.XLS_C2 = Edit2->text();
    s.XLS_C3 = Edit3->text();
    s.SQLDirection = SQLDirection->currentIndex();
    s.SQLsourceID = SQLsourceID->value();
    s.SQLsourceLn = SQLsourceLn->currentIndex();
    s.SQLoutID = SQLoutID->value();
    s.SQLoutLn = SQLoutLn->currentIndex();
    s.SQLModel = SQLModel->currentIndex();
}

void TXlsMdbFrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // FormShow runs after the base show. It reloads the grid, and through the option handlers it
    // re-applies the box length, the labels and the lamp, and starts or stops the timer.
    FormShow();
}

void TXlsMdbFrm::FormShow()
{
    // The table is opened and reloaded at every show, so rows changed since the last show are
    // seen.
    Button2Click();
    SQLsourceLnChange();
    SQLDirectionChange();
    SQLModelChange();
}

void TXlsMdbFrm::Button2Click()
{
    if (!table_.Open()) {
        qCWarning(lcLookup).noquote() << "the lookup table cannot be opened:" << table_.ErrorText();
        return;
    }
    model_->SetTitles(Edit1->text(), Edit2->text(), Edit3->text());
    model_->Reload();
    DBGrid1->setColumnWidth(0, 103);
    DBGrid1->setColumnWidth(1, 208);
    DBGrid1->setColumnWidth(2, 198);
}

// Index 0 gives 2 characters and index 9 gives 20.
int TXlsMdbFrm::SourceLength() const { return 2 * SQLsourceLn->currentIndex() + 2; }

void TXlsMdbFrm::SQLsourceLnChange() { Edit4->setMaxLength(SourceLength()); }

void TXlsMdbFrm::SQLDirectionChange()
{
    const bool textToNumber = SQLDirection->currentIndex() == 0;
    // The lamp's colour is set again as well, so it keeps the state of the last lookup across a
    // change of direction.
    Shape3->move(textToNumber ? kLampTextToNumber : kLampNumberToText, Shape3->y());
    Label2->setText(textToNumber ? QStringLiteral("SQL数据源:$W") : QStringLiteral("SQL结果串:$W"));
    Label4->setText(textToNumber ? QStringLiteral("====>            ==  => SQL结果:$W")
                                 : QStringLiteral("<=  =            <=== SQL数据源:$W"));
    QPalette p = Shape3->palette();
    p.setColor(QPalette::Window, lampGreen_ ? QColor(Qt::green) : QColor(Qt::red));
    Shape3->setPalette(p);
}

void TXlsMdbFrm::SQLModelChange()
{
    // Index 1 is automatic mode; the manual lookup button still works in either mode.
    if (SQLModel->currentIndex() == 1)
        Timer1.start();
    else
        Timer1.stop();
}

void TXlsMdbFrm::BitBtn3Click() { RunLookup(false); }

void TXlsMdbFrm::RunLookup(bool automatic)
{
    // The lamp flips at every lookup, whether found or not, so a change of colour shows that a
    // lookup ran.
    lampGreen_ = !lampGreen_;
    QPalette p = Shape3->palette();
    p.setColor(QPalette::Window, lampGreen_ ? QColor(Qt::green) : QColor(Qt::red));
    Shape3->setPalette(p);

    WordImage& image = context_.registers;
    if (SQLDirection->currentIndex() == 0) {
        const auto number = table_.FindNumber(Edit4->text());
        // Failure is read from a non-empty error text rather than from the result, because an
        // empty result also means that no row matched.
        if (!table_.ErrorText().isEmpty())
            return ReportLookupError(automatic);
        // A successful lookup re-arms the single report of automatic failures.
        lookupErrorReported_ = false;
        if (!number)
            return;
        Edit5->setText(QString::number(*number));
        // The number is stored as its low 32 bits: the low word at SQLoutID, and the high word at
        // the next address only in 32-bit mode. For example, 70000 (0x11170) writes 0x1170 and
        // then 1.
        const auto value = static_cast<quint32>(*number);
        image.set(kArea, SQLoutID->value(), static_cast<std::uint16_t>(value & 0xFFFF));
        if (SQLoutLn->currentIndex() == 1)
            image.set(kArea, SQLoutID->value() + 1, static_cast<std::uint16_t>(value >> 16));
        return;
    }
    bool whole = false;
    // A number box that does not hold a whole number, such as an empty one, ends the lookup
    // without any message.
    const qint64 number = Edit5->text().trimmed().toLongLong(&whole);
    if (!whole)
        return;
    const auto text = table_.FindText(number);
    if (!table_.ErrorText().isEmpty())
        return ReportLookupError(automatic);
    lookupErrorReported_ = false;
    if (!text)
        return;
    Edit4->setText(*text);
    // The text found is written at the source address with the length chosen in SQLsourceLn.
    WriteGbkField(context_.registers, kArea, *text, SQLsourceID->value(), SourceLength());
}

void TXlsMdbFrm::ReportLookupError(bool automatic)
{
    const QString error = table_.ErrorText();
    // A manual lookup always shows a message box. An automatic one only logs and adds an event,
    // and only once until a lookup succeeds, so the 100 ms timer does not flood the event list.
    if (!automatic) {
        platform::Notify().message(QStringLiteral("错误信息！"), QStringLiteral("查询失败！") + QChar(13) + error,
                                   platform::BoxIcon::Error);
        return;
    }
    if (lookupErrorReported_)
        return;
    lookupErrorReported_ = true;
    qCWarning(lcLookup).noquote() << "automatic lookup failed:" << error;
    context_.events.Add_OccurrenceItems(QStringLiteral("用户SQL数据查询失败：") + error);
}

void TXlsMdbFrm::Timer1Timer()
{
    if (SQLDirection->currentIndex() == 0) {
        // The box shows the register text at every tick, but a lookup runs only when that text
        // differs from the last text looked up.
        const QString text = ReadGbkField(context_.registers, kArea, SQLsourceID->value(), SourceLength());
        Edit4->setText(text);
        if (text != LastLookupText) {
            LastLookupText = text;
            RunLookup(true);
        }
        return;
    }
    // In 32-bit mode two words are read; comparing with the last number means an unchanged
    // register does not query the table again.
    const quint32 number = ReadWordNumber(context_.registers, kArea, SQLoutID->value(), SQLoutLn->currentIndex() == 1);
    if (number != LastLookupNumber) {
        LastLookupNumber = number;
        Edit5->setText(QString::number(number));
        RunLookup(true);
    }
}

void TXlsMdbFrm::BitBtn1Click()
{
    const QString file = chooseWorkbook ? chooseWorkbook() : QString();
    if (file.isEmpty())
        return;
    ImportWorkbook(file);
}

bool TXlsMdbFrm::ImportWorkbook(const QString& file)
{
    // Only one import runs at a time; while one is running a further call returns false.
    if (import_)
        return false;
    // The grid shows the old rows meanwhile but takes no edit: its write would only fail against the import's.
    BitBtn1->setEnabled(false);
    gridEditTriggers_ = DBGrid1->editTriggers();
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    {
        // The mailbox is cleared before the import starts, so nothing left from an earlier import
        // is taken as news of this one.
        const std::lock_guard lock(importMailbox_.mutex);
        importMailbox_.rows.reset();
        importMailbox_.ended = false;
        importMailbox_.imported = false;
        importMailbox_.error.clear();
    }
    importFile_ = file;
    // The window outlives the import's thread (its end joins it), so the calls find the mailbox here.
    import_ = std::make_unique<LookupImport>(
        table_.File(), file, LookupColumns{Edit1->text(), Edit2->text(), Edit3->text()},
        [this](bool imported, const QString& error) {
            {
                const std::lock_guard lock(importMailbox_.mutex);
                importMailbox_.ended = true;
                importMailbox_.imported = imported;
                importMailbox_.error = error;
            }
            // These calls only write the mailbox under its lock and ring the wake; no widget is
            // touched from them.
            importWake_.Ring();
        },
        [this](int rows) {
            {
                const std::lock_guard lock(importMailbox_.mutex);
                // Only the latest count is kept; a count that arrives before the previous one was
                // taken overwrites it.
                importMailbox_.rows = rows;
            }
            importWake_.Ring();
        });
    ShowImportProgress(0);
    ImportProgress->show();
    return true;
}

void TXlsMdbFrm::TakeImportNews()
{
    std::optional<int> rows;
    bool ended = false;
    bool imported = false;
    QString error;
    {
        const std::lock_guard lock(importMailbox_.mutex);
        // The row count is taken out so that each count is shown once; the end flag stays set
        // until the next import clears it.
        rows = std::exchange(importMailbox_.rows, std::nullopt);
        ended = importMailbox_.ended;
        imported = importMailbox_.imported;
        error = importMailbox_.error;
    }
    // News that arrives after the import has been reset, such as a late ring, is dropped.
    if (!import_)
        return;
    // An end takes precedence over a pending count, which is then not shown.
    if (ended)
        return ImportEnded(imported, error);
    if (rows)
        ShowImportProgress(*rows);
}

void TXlsMdbFrm::ShowImportProgress(int rows)
{
    ImportProgress->setText(QStringLiteral("正在导入… 已导入 %1 行").arg(rows));
}

void TXlsMdbFrm::ImportEnded(bool imported, const QString& error)
{
    import_.reset();   // its thread has ended
    // The file name is taken out for the success message and cleared for the next import.
    const QString file = std::exchange(importFile_, QString());
    ImportProgress->hide();
    ImportProgress->clear();
    BitBtn1->setEnabled(true);
    // Restores the edit triggers that were saved when the import began.
    DBGrid1->setEditTriggers(gridEditTriggers_);
    // The grid is reloaded so it shows the table as it stands after the import, whether the import
    // succeeded or failed.
    Button2Click();
    emit importFinished(imported);
    // The box comes last: nothing of the window is touched once its own event loop has run.
    if (!imported) {
        platform::Notify().message(QStringLiteral("错误信息！"), QStringLiteral("导入失败！") + QChar(13) + error,
                                   platform::BoxIcon::Error);
        return;
    }
    platform::Notify().message(QStringLiteral("完成！"), QStringLiteral("导入[ ") + file + QStringLiteral(" ]成功！"),
                               platform::BoxIcon::Information);
}

} // namespace tarvo
