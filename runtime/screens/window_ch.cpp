/*
 * Builds a frameless, always-on-top tool window: a gradient title bar with a caption and three
 * buttons, above a teal framed panel that hosts a page form. FormShow reads the page header's
 * size, style, caption, mode and position texts, builds a new page form inside the panel, sizes
 * the title bar to the panel's width and places the window. The title bar, its caption and its
 * button strip feed the window's event filter, which drags the window. A close event releases the
 * page form, and the close button also tells the cycle when one is set.
 */
#include "runtime/screens/window_ch.h"

#include "runtime/core/screen_cycle.h"
#include "runtime/engine/project_text.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/screens/page_form.h"
#include "runtime/screens/screen_context.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace tarvo {

namespace {

constexpr int kTitleHeight = 25;

// Header fields hold Latin-1 bytes; surrounding spaces are trimmed, so " 200 " gives 200, while
// empty or non-numeric text sets *ok to false.
int TextToInt(const ObjectShortText& t, bool* ok)
{
    return QString::fromLatin1(t.View().data(), static_cast<qsizetype>(t.size())).trimmed().toInt(ok);
}

// The title bar's gradient background.
class GradientBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, QColor(0x00, 0x40, 0x80));
        g.setColorAt(1, QColor(0xA6, 0xCA, 0xF0));
        p.fillRect(rect(), g);
    }
};

// Each button is 21x21 at y 2 in the 25-pixel bar; x offsets 2, 26 and 50 fit the 73-pixel strip
// they sit in.
QToolButton* TitleButton(QWidget* parent, const QString& name, const QString& text, int x)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setGeometry(x, 2, 21, 21);
    b->setAutoRaise(true);
    return b;
}

} // namespace

TWindowCh::TWindowCh(ScreenContext& screens, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), screens_(screens)
{
    setObjectName(QStringLiteral("WindowCh"));
    panel2_ = new GradientBar(this);
    panel2_->setObjectName(QStringLiteral("Panel2"));
    label1_ = new QLabel(panel2_);
    label1_->setObjectName(QStringLiteral("Label1"));
    label1_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    label1_->move(6, 4);
    panel3_ = new GradientBar(panel2_);
    panel3_->setObjectName(QStringLiteral("Panel3"));
    panel3_->resize(73, kTitleHeight);
    image1_ = TitleButton(panel3_, QStringLiteral("Image1"), QStringLiteral("_"), 2);
    image2_ = TitleButton(panel3_, QStringLiteral("Image2"), QStringLiteral("□"), 26);
    image3_ = TitleButton(panel3_, QStringLiteral("Image3"), QStringLiteral("×"), 50);
    connect(image1_, &QToolButton::clicked, this, &TWindowCh::Image1Click);
    connect(image2_, &QToolButton::clicked, this, &TWindowCh::Image2Click);
    connect(image3_, &QToolButton::clicked, this, &TWindowCh::Image3Click);
    panel1_ = new QFrame(this);
    panel1_->setObjectName(QStringLiteral("Panel1"));
    panel1_->setFrameShape(QFrame::Box);
    panel1_->setLineWidth(1);
    panel1_->setAutoFillBackground(true);
    QPalette pal = panel1_->palette();
    pal.setColor(QPalette::Window, QColor(0x00, 0x80, 0x80));
    panel1_->setPalette(pal);
    // Only the bar, caption and strip are watched, not the buttons, so pressing a button clicks it
    // instead of starting a drag.
    for (QWidget* w : {panel2_, static_cast<QWidget*>(label1_), panel3_})
        w->installEventFilter(this);
}

void TWindowCh::FormShow(QWidget* pagePanel)
{
    const PageHeader& h = screens_.core.pageModel.Header;
    bool okW = false, okH = false;
    const int w = TextToInt(h.WindowWidth, &okW), hh = TextToInt(h.WindowHeight, &okH);
    // The panel is 3 pixels larger than the page size; a header of 200x100 gives 203x103, the same
    // size used when either number does not parse.
    if (okW && okH)
        panel1_->resize(w + 3, hh + 3);
    else
        panel1_->resize(203, 103);
    panel1_->setVisible(true);
    bool okStyle = false;
    // Style 1 shows the bar with only the close button, style 2 the bar with all three buttons;
    // any other value, or unparsable text (read as 0), hides the bar.
    titleStyle_ = TextToInt(h.WindowStyle, &okStyle);
    if (!okStyle)
        titleStyle_ = 0;
    const bool utf8 = screens_.core.header.utf8Texts(0);
    label1_->setText(ProjectTextToUnicode(h.Caption1.View(), utf8));
    label1_->adjustSize();
    panel2_->setVisible(titleStyle_ == 1 || titleStyle_ == 2);
    image1_->setVisible(titleStyle_ == 2);
    image2_->setVisible(titleStyle_ == 2);
    image3_->setVisible(titleStyle_ == 1 || titleStyle_ == 2);

    // The old form is released before a new one is built; the QPointer turns null on its own if
    // the form is destroyed elsewhere.
    if (pageForm_) {
        pageForm_->Release();
        pageForm_ = nullptr;
    }
    pageForm_ = new TOPDisplay(screens_, screens_.core.pageModel, panel1_);
    pageForm_->move(1, 1);
    pageForm_->show();
    // The panel sits under the title bar; Relayout then makes the window as wide as the panel and
    // 25 pixels taller.
    panel1_->move(0, kTitleHeight);
    Relayout();

    // Placed from the page panel's corner, or centred on it for window mode "0".
    const QPoint base = pagePanel ? pagePanel->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
    const QSize panelSize = pagePanel ? pagePanel->size() : QSize(0, 0);
    bool okMode = false;
    const int mode = TextToInt(h.WindowMode, &okMode);
    // Mode counts as centred when it parses as 0 (so " 0" too) or is exactly "0"; any other mode
    // offsets the window from the panel's corner, an unparsable left or top counting as 0.
    if (!(okMode && mode == 0) && !(h.WindowMode == std::string_view("0"))) {
        bool okL = false, okT = false;
        const int left = TextToInt(h.WindowLeft, &okL), top = TextToInt(h.WindowTop, &okT);
        move(base + QPoint(okL ? left : 0, okT ? top : 0));
    } else {
        // Centring example: a page panel of 800x600 and a window of 203x128 put the window at the
        // panel's corner plus (298, 236).
        move(base.x() + (panelSize.width() - width()) / 2, base.y() + (panelSize.height() - height()) / 2);
    }
    show();
    raise();
}

void TWindowCh::Relayout()
{
    const int w = panel1_->width();
    panel2_->setGeometry(0, 0, w, kTitleHeight);
    // The button strip is kept at the right edge, and at 0 when the panel is narrower than the
    // strip's 73 pixels.
    panel3_->move(std::max(0, w - panel3_->width()), 0);
    resize(w, kTitleHeight + panel1_->height());
}

void TWindowCh::Image1Click()
{
    // Hides only the page panel; the window keeps its size and title bar.
    panel1_->setVisible(false);
}

void TWindowCh::Image2Click()
{
    panel1_->move(0, kTitleHeight);
    panel1_->setVisible(true);
}

void TWindowCh::Image3Click()
{
    // close() leads to closeEvent, which releases the page form before the cycle hears of it.
    panel1_->setVisible(true);
    close();
    if (cycle_)
        cycle_->WindowPageClosed();
}

void TWindowCh::FormClose()
{
    if (pageForm_) {
        pageForm_->Release();
        pageForm_ = nullptr;
    }
}

void TWindowCh::closeEvent(QCloseEvent* event)
{
    FormClose();
    QWidget::closeEvent(event);
}

bool TWindowCh::eventFilter(QObject*, QEvent* event)
{
    // Dragging by the title bar: the window follows the mouse while the left button is down.
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
            dragging_ = true;
            // The offset from the window's frame corner is kept so the window does not jump to the
            // cursor; the filter returns false so the watched widgets still get every event.
            dragOffset_ = e->globalPosition().toPoint() - frameGeometry().topLeft();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (dragging_ && (e->buttons() & Qt::LeftButton))
            move(e->globalPosition().toPoint() - dragOffset_);
        break;
    }
    case QEvent::MouseButtonRelease:
        dragging_ = false;
        break;
    default:
        break;
    }
    return false;
}

} // namespace tarvo
