/*
 * Implements the record buffer window and its virtual list model. The model holds only a row count
 * and the captions. For each row the view displays, the model calls the window's TntListView1Data,
 * which maps the row to a record by the chosen order and reads it from the buffers. Counts flow
 * the other way: the buffers call ShowCount, which updates the buffer's status panel and, for the
 * chosen buffer, starts a 10 ms single-shot timer that resets or repaints the list. The record and
 * retry timers run whether the window is shown or not. Export and print build a request and hand
 * it to the host.
 */
#include "runtime/core/annal_buffer_form.h"

#include "platform/media/notifier.h"
#include "runtime/engine/runtime_context.h"

#include <QComboBox>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>
#include <climits>

namespace tarvo {
namespace {

// One pixel width per model column; the array size is tied to kColumns.
constexpr int kColumnWidths[RecordListModel::kColumns] = {68, 88, 88, 62, 62, 62, 62, 62, 62, 62, 62, 62, 62};
constexpr int kMinimumWidth = 920;
constexpr char kLampOn[] = "background:#00FF00; border-radius:7px; border:1px solid gray;";        // clLime
constexpr char kLampOff[] = "background:#DCF0FF; border-radius:7px; border:1px solid gray;";       // 16773340

} // namespace

// ---- the virtual list --------------------------------------------------------------------------------------

QVariant RecordListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // Columns 0 to 2 (index, date, time) are centred; the word columns are right-aligned.
    if (role == Qt::TextAlignmentRole)
        return index.column() <= 2 ? QVariant(Qt::AlignCenter) : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    // Every cell of a row asks; the row is read once.
    if (cachedRow_ != index.row()) {
        cached_ = form_.TntListView1Data(index.row());
        cachedRow_ = index.row();
    }
    // A row with fewer cells than columns shows empty text in the missing ones.
    return index.column() < cached_.size() ? cached_.at(index.column()) : QString();
}

QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return section < captions_.size() ? captions_.at(section) : QString();
}

void RecordListModel::SetRows(int rows)
{
    beginResetModel();
    // A negative count is clamped to 0, and the reset also drops the cached row.
    rows_ = std::max(rows, 0);
    cachedRow_ = -1;
    endResetModel();
}

void RecordListModel::SetCaptions(const QStringList& captions)
{
    captions_ = captions;
    // Marks every header as changed; captions shorter than kColumns leave the trailing headers
    // empty.
    emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

void RecordListModel::Repaint()
{
    cachedRow_ = -1;
    // With no rows there is nothing to mark. Otherwise the whole grid is marked changed, so the
    // view asks again for every visible cell.
    if (rows_ > 0)
        emit dataChanged(index(0, 0), index(rows_ - 1, kColumns - 1));
}

// ---- the window --------------------------------------------------------------------------------------------

TAnnalBufferFrm::TAnnalBufferFrm(RuntimeContext& context, QWidget* parent)
    : QDialog(parent), context_(context), buffers_(context), model_(*this)
{
    setObjectName(QStringLiteral("AnnalBufferFrm"));
    setWindowTitle(QStringLiteral("记录缓冲区"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setMinimumWidth(kMinimumWidth);
    resize(kMinimumWidth, 480);

    auto* header = new QFrame(this);
    header->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(header);
    row->addWidget(new QLabel(QStringLiteral("   记录缓冲区数据表"), header));
    Shape1 = new QLabel(header);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setFixedSize(14, 14);
    row->addWidget(Shape1);
    ComboBox1 = new QComboBox(header);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // Entry index 0 is buffer 1; ChosenBuffer adds one to the index.
    for (int n = 1; n <= records::kBufferCount; ++n)
        ComboBox1->addItem(QStringLiteral("记录%1").arg(n));
    row->addWidget(ComboBox1);
    TntComboBox1 = new QComboBox(header);
    TntComboBox1->setObjectName(QStringLiteral("TntComboBox1"));
    // Index 1 means newest first, which is what NewestFirst tests.
    TntComboBox1->addItems({QStringLiteral("顺序浏览"), QStringLiteral("反序浏览")});
    row->addWidget(TntComboBox1);
    row->addStretch(1);
    const auto button = [&](const char* name, const QString& text) {
        auto* b = new QPushButton(text, header);
        b->setObjectName(QString::fromLatin1(name));
        row->addWidget(b);
        return b;
    };
    BitBtn2 = button("BitBtn2", QStringLiteral("清除记录"));
    BitBtn1 = button("BitBtn1", QStringLiteral("输出Excel"));
    BitBtn8 = button("BitBtn8", QStringLiteral("报表打印"));
    BitBtn5 = button("BitBtn5", QStringLiteral("关闭"));

    TntListView1 = new QTableView(this);
    TntListView1->setObjectName(QStringLiteral("TntListView1"));
    TntListView1->setModel(&model_);
    TntListView1->setShowGrid(true);
    TntListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    TntListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TntListView1->verticalHeader()->hide();
    for (int c = 0; c < RecordListModel::kColumns; ++c)
        TntListView1->setColumnWidth(c, kColumnWidths[c]);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    // One panel per buffer; buffer b uses panel b minus 1.
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        panels_[i] = new QLabel(QStringLiteral("-"), StatusBar1);
        panels_[i]->setFixedWidth(76);
        StatusBar1->addWidget(panels_[i]);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(header);
    layout->addWidget(TntListView1, 1);
    layout->addWidget(StatusBar1);

    // The captions a missing settings file leaves; the settings file's own replace them.
    QStringList captions{QStringLiteral("序号"), QStringLiteral("日 期"), QStringLiteral("时 间")};
    for (int c = 1; c <= records::kRecordWords; ++c)
        captions << QStringLiteral("资料%1").arg(c);
    model_.SetCaptions(captions);

    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &TAnnalBufferFrm::Timer1Timer);
    // An alarm kept while no record timer runs is written by this one.
    KeptRetry.setInterval(1000);
    // Retries the kept records each second and stops once RetryKept reports none left.
    connect(&KeptRetry, &QTimer::timeout, this, [this] {
        if (buffers_.RetryKept() == 0)
            KeptRetry.stop();
    });
    // The buffers call this when they keep a record, which restarts the retry timer.
    buffers_.recordsKept = [this] { KeptRetry.start(); };
    T_ListViewRefresh.setInterval(10);
    T_ListViewRefresh.setSingleShot(true);
    connect(&T_ListViewRefresh, &QTimer::timeout, this, &TAnnalBufferFrm::T_ListViewRefreshTimer);

    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TAnnalBufferFrm::ComboBox1Change);
    // Changing the order reloads exactly as changing the buffer does.
    connect(TntComboBox1, &QComboBox::currentIndexChanged, this, &TAnnalBufferFrm::ComboBox1Change);
    connect(BitBtn2, &QPushButton::clicked, this, &TAnnalBufferFrm::BitBtn2Click);
    // Tag 0 exports and tag 1 prints; both go through BitBtn1Click.
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(0); });
    connect(BitBtn8, &QPushButton::clicked, this, [this] { BitBtn1Click(1); });
    connect(BitBtn5, &QPushButton::clicked, this, &TAnnalBufferFrm::BitBtn5Click);

    // Registers the window as the buffers' count display, which is how ShowCount gets called.
    buffers_.SetCountDisplay(this);
    // The lamp stays off until LoadExtendDat finds the timer enabled.
    SetLamp(false);
}

void TAnnalBufferFrm::SetLamp(bool on)
{
    lampOn_ = on;
    Shape1->setStyleSheet(QString::fromLatin1(on ? kLampOn : kLampOff));
}

void TAnnalBufferFrm::LoadExtendDat()
{
    // The timer is stopped before the definitions reload and restarted only if the new ones enable
    // it, so the lamp always matches Timer1.
    Timer1.stop();
    SetLamp(false);
    buffers_.LoadExtendDat();
    if (buffers_.TimerEnabled()) {
        Timer1.start();
        SetLamp(true);
    }
}

void TAnnalBufferFrm::StopRecording()
{
    Timer1.stop();
    KeptRetry.stop();
    SetLamp(false);
    // RetryKept returns how many records are still kept; with the timers stopped, nothing retries
    // them afterwards.
    if (const std::size_t lost = buffers_.RetryKept(); lost > 0)
        qWarning("record buffers: %zu records kept for the data folder's lock are lost: another program still "
                 "holds it at the end",
                 lost);
}

void TAnnalBufferFrm::SetColumnCaptions(const QStringList& captions) { model_.SetCaptions(captions); }

void TAnnalBufferFrm::ShowCentredOn(QWidget* owner)
{
    if (owner) {
        const QRect frame = owner->frameGeometry();
        // Subtracts half this window's size from the owner's centre: with the owner centred at
        // (800,500) and a 920 by 480 window, the top-left corner goes to (340,260).
        move(frame.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    activateWindow();
}

void TAnnalBufferFrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TAnnalBufferFrm::FormShow()
{
    {
        // Signals are blocked so that setting the order does not trigger a reload; the single
        // ComboBox1Change below does it. Each show resets the order to newest first.
        const QSignalBlocker block(TntComboBox1);
        TntComboBox1->setCurrentIndex(1);
    }
    BitBtn5->setFocus();
    // Without a host the choice counts as 0, so the caption ends in "[db]".
    const int model = host_ ? host_->DatabaseChoice() : 0;
    setWindowTitle(model != 0 ? QStringLiteral("记录缓冲区 - [SQL Server]") : QStringLiteral("记录缓冲区 - [db]"));
    ComboBox1Change();
}

int TAnnalBufferFrm::ChosenBuffer() const { return ComboBox1->currentIndex() + 1; }

bool TAnnalBufferFrm::NewestFirst() const { return TntComboBox1->currentIndex() == 1; }

QString TAnnalBufferFrm::StatusText(int buffer) const
{
    if (buffer < 1 || buffer > records::kBufferCount)
        return {};
    return panels_[std::size_t(buffer - 1)]->text();
}

void TAnnalBufferFrm::ComboBox1Change()
{
    // Emptying the list first keeps the previous buffer's rows from showing until the new count
    // arrives.
    model_.SetRows(0);
    // The count-only call publishes the count, which sets the rows 10 ms later.
    buffers_.AnnalsBuffer_Append(ChosenBuffer() + 0x20);
}

void TAnnalBufferFrm::ShowCount(int buffer, std::int64_t count)
{
    // Counts that arrive while the window is hidden are dropped; FormShow asks again when the
    // window is shown.
    if (!isVisible() || buffer < 1 || buffer > records::kBufferCount)
        return;
    panels_[std::size_t(buffer - 1)]->setText(QStringLiteral("Rec%1:%2").arg(buffer).arg(count));
    if (buffer == ChosenBuffer()) {
        // Clamped because the model's row count is an int.
        refreshTag_ = int(std::min<std::int64_t>(count, INT_MAX));
        T_ListViewRefresh.start();
    }
}

void TAnnalBufferFrm::T_ListViewRefreshTimer()
{
    T_ListViewRefresh.stop();
    // A changed count resets the model; the same count only repaints, which drops the cached row
    // so shifted contents are read again.
    if (model_.rowCount() != refreshTag_)
        model_.SetRows(refreshTag_);
    else
        model_.Repaint();
}

QStringList TAnnalBufferFrm::TntListView1Data(int row)
{
    const int count = model_.rowCount();
    // With the newest first and 100 rows, row 0 is record 99 and row 99 is record 0; in ascending
    // order the record equals the row.
    const std::int64_t record = NewestFirst() ? std::int64_t(count) - row - 1 : row;
    QStringList cells{QString::number(record)};
    // A failed read is only logged, and the row is still built from BufferDisp().
    if (!buffers_.Buffer_GetDispInfo(ChosenBuffer(), record))
        qDebug() << "record buffer window: record" << record << "of buffer" << ChosenBuffer() << "not read";
    const BufferDisplay& disp = buffers_.BufferDisp();
    cells << disp.date << disp.time;
    for (const std::uint16_t w : disp.words)
        cells << QString::number(w);
    return cells;
}

void TAnnalBufferFrm::BitBtn2Click()
{
    using platform::BoxAnswer;
    using platform::BoxButtons;
    using platform::BoxIcon;
    // A negative user level refuses with an error box; otherwise a Yes/No confirmation guards the
    // clear.
    if (context_.state.UserLevel < 0) {
        platform::Notify().message(QStringLiteral("提示"), QStringLiteral("管理员未成功登录,不能操作 ！"), BoxIcon::Error);
        return;
    }
    if (platform::Notify().message(QStringLiteral("确认删除"), QStringLiteral("删除的内容不能被恢复，是否删除？"),
                                   BoxIcon::Question, BoxButtons::YesNo) == BoxAnswer::Yes)
        buffers_.AnnalsBuffer_Append(ChosenBuffer() + 0x80);
}

void TAnnalBufferFrm::BitBtn1Click(int tag)
{
    RecordBufferExport request;
    request.buffer = ChosenBuffer();
    request.mode = tag == 0 ? QLatin1Char('E') : QLatin1Char('P');
    // Any nonzero language register selects 1, which switches both the title and the captions to
    // English.
    request.languageDigit = context_.registers.get(SystemArea::Area, SystemArea::Language) != 0 ? 1 : 0;
    // The Chinese title uses the combo text; the English one uses the buffer number.
    request.title = request.languageDigit == 0 ? QStringLiteral("记录缓冲区[") + ComboBox1->currentText() + ']'
                                               : QStringLiteral("AnnalBuffer[%1]").arg(request.buffer);
    request.filePath = buffers_.BufferFilePath(request.buffer);
    if (host_) {
        // English captions are requested exactly when languageDigit is 1.
        request.captions = host_->RecordCaptions(request.languageDigit == 1);
        host_->HandOverRecordBuffer(request);
    } else {
        qWarning().noquote() << "record buffer export: no report program hand-over, nothing handed over";
    }
}

} // namespace tarvo
