/*
 * Builds two helper windows. TTCP_set is a read-only memo that AddLine and SetText fill; a double
 * click on its text area closes it. TWin10DrHELP stacks eight drawn pages as labels at the same
 * position. Each page carries a "tag" property, and eventFilter turns a press on it into
 * PageClick. PageClick hides the clicked page to uncover the next. The last page enables the
 * button and shows every page again, and FormShow resets the same state on each show.
 */
#include "downloader/adapter_windows.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvo::flashor {
namespace {

// The help pages are drawn here: each shows its step of the driver installation.
QPixmap HelpPage(int page)
{
    // Indexed by page - 1, so page must lie in 1..kPages; page 3 draws steps[2].
    static const char* const steps[TWin10DrHELP::kPages] = {
        "用USB数据线连接HMI与电脑", "电脑发现新的网络设备", "打开网络连接查看新网卡",
        "新网卡名称含 RNDIS 或 HMI", "若无驱动, 先安装RNDIS驱动", "驱动安装后网卡出现",
        "Flashor自动设置 222.222.222.x 地址", "设置完成后即可下载工程",
    };
    // 500×444 matches the label geometry and the fixed stack size, so each page fills the stack
    // exactly.
    QPixmap pixmap(500, 444);
    pixmap.fill(QColor(0xF0, 0xF4, 0xFF));
    QPainter p(&pixmap);
    p.setPen(QPen(QColor(0x20, 0x40, 0xA0), 4));
    p.drawRect(pixmap.rect().adjusted(2, 2, -3, -3));
    QFont big(QStringLiteral("宋体"), 72, QFont::Bold);
    p.setFont(big);
    p.drawText(QRect(0, 40, 500, 200), Qt::AlignCenter, QString::number(page));
    QFont text(QStringLiteral("宋体"), 16);
    p.setFont(text);
    p.drawText(QRect(20, 260, 460, 120), Qt::AlignCenter | Qt::TextWordWrap, QString::fromUtf8(steps[page - 1]));
    p.drawText(QRect(20, 390, 460, 40), Qt::AlignCenter, QStringLiteral("%1 / %2").arg(page).arg(TWin10DrHELP::kPages));
    return pixmap;
}

} // namespace

TTCP_set::TTCP_set(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("TCP_set"));
    setWindowTitle(QStringLiteral("Network card information"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setFont(QFont(QStringLiteral("宋体")));
    Memo1->setStyleSheet(QStringLiteral("QPlainTextEdit { background: black; color: lime; }"));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A QPlainTextEdit receives its mouse events on its viewport, so the filter sits there and not
    // on the edit itself.
    Memo1->viewport()->installEventFilter(this);
    layout->addWidget(Memo1);
    resize(400, 300);
}

void TTCP_set::AddLine(const QString& line) { Memo1->appendPlainText(line); }

void TTCP_set::SetText(const QString& text) { Memo1->setPlainText(text); }

void TTCP_set::Memo1DblClick() { close(); }

bool TTCP_set::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Memo1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        Memo1DblClick();
        // Consumed, so the double click does not select a word before the window closes.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

TWin10DrHELP::TWin10DrHELP(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Win10DrHELP"));
    setWindowTitle(QStringLiteral("WIN10驱动安装帮助"));
    auto* layout = new QVBoxLayout(this);
    auto* stack = new QWidget(this);
    stack->setFixedSize(500, 444);
    // IMGw1 on top, IMGw8 at the bottom.
    for (int i = kPages; i >= 1; --i) {
        auto* page = new QLabel(stack);
        page->setObjectName(QStringLiteral("IMGw%1").arg(i));
        page->setPixmap(HelpPage(i));
        page->setGeometry(0, 0, 500, 444);
        // The property is how eventFilter tells a page from other watched objects and learns its
        // number.
        page->setProperty("tag", i);
        page->installEventFilter(this);
        IMGw[std::size_t(i - 1)] = page;
    }
    layout->addWidget(stack);
    BitBtn1 = new QPushButton(QStringLiteral("我已经看完帮助，现在高级重启系统安装"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setFont(QFont(QStringLiteral("宋体"), 24));
    BitBtn1->setStyleSheet(QStringLiteral("QPushButton { color: blue; }"));
    // Stays disabled until the last page has been clicked.
    BitBtn1->setEnabled(false);
    // Restarting the machine has no place here: the button only ends the help.
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(BitBtn1);
}

// Runs on every show, so the help starts again at page 1 with the button disabled.
void TWin10DrHELP::FormShow()
{
    BitBtn1->setEnabled(false);
    for (QLabel* page : IMGw)
        page->show();
}

void TWin10DrHELP::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

// Out-of-range tags are ignored. Clicking page 1 hides IMGw1 and uncovers page 2. Clicking page 8
// enables the button and shows every page, putting page 1 back on top.
void TWin10DrHELP::PageClick(int tag)
{
    if (tag < 1 || tag > kPages)
        return;
    if (tag == kPages) {
        BitBtn1->setEnabled(true);
        for (QLabel* page : IMGw)
            page->show();
        return;
    }
    IMGw[std::size_t(tag - 1)]->hide();
}

bool TWin10DrHELP::eventFilter(QObject* watched, QEvent* event)
{
    // Only the press is consumed; a widget without a tag falls through to the base filter.
    if (event->type() == QEvent::MouseButtonPress) {
        const QVariant tag = watched->property("tag");
        if (tag.isValid()) {
            PageClick(tag.toInt());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace tarvo::flashor
