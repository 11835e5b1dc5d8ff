/*
 * Builds two strips of the same 31 buttons, one horizontal and one vertical, and shows only the
 * one that the settings' SimulateKer selects, sizing the dialog to it. Each button calls
 * BitBtn1Click with its key number, which speaks the caption and switches pages through the cycle.
 * Showing places the panel beside the main window. Dragging a strip moves the panel through the
 * window system, and moveEvent then brings the main window after it in simulation, unless placing_
 * marks the move as the panel's own.
 */
#include "runtime/screens/simulate_ker_form.h"

#include "runtime/core/main_form.h"
#include "runtime/core/screen_cycle.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/screens/screen_context.h"

#include <QFrame>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

namespace tarvo {
namespace {

// Captions of keys 1..31, indexed by key number minus one; both strips share them.
const char* const kCaptions[TSimulateKerFrm::kKeys] = {
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "监视", "帮助", "生管", "曲线", "PC连接", "诊断", "补助", "打印",
    "∧", "∨", "＜", "＞", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "快设"};

QString Spoken(const QString& caption)
{
    // The four arrow keys are spoken as words; every other caption is spoken as written.
    if (caption == QStringLiteral("∧"))
        return QStringLiteral("向上");
    if (caption == QStringLiteral("∨"))
        return QStringLiteral("向下");
    if (caption == QStringLiteral("＜"))
        return QStringLiteral("向左");
    if (caption == QStringLiteral("＞"))
        return QStringLiteral("向右");
    return caption;
}

// One strip of the 31 keys in a grid of the given columns, filling the strip's size.
QFrame* MakeStrip(TSimulateKerFrm* form, const char* name, int firstButton, int columns, QSize size)
{
    auto* strip = new QFrame(form);
    strip->setObjectName(QString::fromLatin1(name));
    strip->setToolTip(QStringLiteral("双击改变布局"));
    strip->setFixedSize(size);
    // Rows round up: 11 columns give 3 rows, 4 columns give 8. Panel1's 366×91 thus gets keys of
    // 32×29 and Panel2's 125×298 keys of 30×36, each with a 1-pixel gap.
    const int rows = (TSimulateKerFrm::kKeys + columns - 1) / columns;
    const QSize key((size.width() - 1) / columns - 1, (size.height() - 1) / rows - 1);
    QFont small = strip->font();
    small.setPixelSize(11);
    QFont smaller = small; // "PC连接" fits its small key only so
    smaller.setPixelSize(9);
    for (int k = 1; k <= TSimulateKerFrm::kKeys; ++k) {
        auto* b = new QPushButton(QString::fromUtf8(kCaptions[k - 1]), strip);
        // Panel1's buttons are named BitBtn1..31 and Panel2's BitBtn32..62; both carry the key
        // number 1..31 as Tag.
        b->setObjectName(QStringLiteral("BitBtn%1").arg(firstButton + k - 1));
        b->setProperty("Tag", k);
        b->setFont(b->text().size() > 3 ? smaller : small);
        b->setFocusPolicy(Qt::NoFocus);
        b->setGeometry(1 + ((k - 1) % columns) * (key.width() + 1), 1 + ((k - 1) / columns) * (key.height() + 1),
                       key.width(), key.height());
        QObject::connect(b, &QPushButton::clicked, form, [form, k] { form->BitBtn1Click(k); });
    }
    strip->installEventFilter(form);
    return strip;
}

} // namespace

TSimulateKerFrm::TSimulateKerFrm(RuntimeContext& context, TMainForm* mainWindow, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), context_(context),
      mainWindow_(mainWindow)
{
    setObjectName(QStringLiteral("SimulateKerFrm"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0x80)); // 0x80FFFF as the designer writes colours
    setPalette(palette);
    Panel1 = MakeStrip(this, "Panel1", 1, 11, QSize(366, 91));
    Panel2 = MakeStrip(this, "Panel2", kKeys + 1, 4, QSize(125, 298));
    // Shows the strip of the stored layout before the first show.
    ApplyLayout();
}

// Any stored value other than 1 reads as horizontal.
int TSimulateKerFrm::layout() const { return context_.settings.SimulateKer == 1 ? 1 : 0; }

void TSimulateKerFrm::SetLayout(int layout)
{
    context_.settings.SimulateKer = layout == 1 ? 1 : 0;
    ApplyLayout();
}

void TSimulateKerFrm::ShowLayout() { SetLayout(context_.settings.SimulateKer); }

void TSimulateKerFrm::ApplyLayout()
{
    QFrame* shown = layout() == 1 ? Panel2 : Panel1;
    QFrame* hidden = layout() == 1 ? Panel1 : Panel2;
    hidden->hide();
    shown->move(0, 0);
    shown->show();
    setFixedSize(shown->size());
}

void TSimulateKerFrm::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TSimulateKerFrm::FormShow()
{
    ApplyLayout();
    // placing_ tells moveEvent that this move is the panel's own, so the main window does not
    // follow it.
    placing_ = true;
    move(PlaceBesideMainWindow());
    placing_ = false;
}

void TSimulateKerFrm::FormDblClick()
{
    // Flips the stored layout, then shows and re-places the panel in the new layout.
    context_.settings.SimulateKer = layout() == 1 ? 0 : 1;
    FormShow();
}

void TSimulateKerFrm::mouseDoubleClickEvent(QMouseEvent* event)
{
    FormDblClick();
    event->accept();
}

QPoint TSimulateKerFrm::PlaceBesideMainWindow() const
{
    const TMainForm* main = mainWindow_.data();
    if (!main)
        return pos();
    const QRect window = main->frameGeometry();
    const QScreen* screen = main->screen() ? main->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1920, 1080);
    const bool vertical = layout() == 1;
    // In simulation (RunMode 0) a vertical panel sits 6 pixels right of the main window's frame
    // and 30 down; a horizontal one sits 6 pixels below it and 30 right.
    if (context_.state.RunMode == 0) {
        return vertical ? QPoint(window.left() + window.width() + 6, window.top() + 30)
                        : QPoint(window.left() + 30, window.top() + window.height() + 6);
    }
    // Below the menu and the shown tool bars.
    const TarvoSettings& settings = context_.settings;
    // b is the height of the menu and tool bars: with Standard and Address both set it is 105 + 23
    // = 128 pixels.
    int b = settings.Standard ? 105 : 62;
    if (settings.Address)
        b += 23;
    const QRect page = main->PagePanel()->geometry();
    if (vertical) {
        QPoint p(window.left() + page.width() + 12, b + page.top() - 10);
        // A panel past the screen's right edge is pulled back to end 28 pixels short of the
        // screen's width.
        if (p.x() + width() > area.right())
            p.setX(area.width() - width() - 28);
        return p;
    }
    QPoint p(window.left() + 8, window.top() + page.height() + b);
    if (p.y() + height() > area.bottom())
        p.setY(area.height() - height() - 28);
    return p;
}

void TSimulateKerFrm::MainWindowFollows()
{
    TMainForm* main = mainWindow_.data();
    if (!main || context_.state.RunMode != 0)
        return;
    const QRect window = main->frameGeometry();
    // The inverse of the RunMode 0 placing: a vertical panel at x puts the main window's frame at
    // x minus its width minus 6, so following and placing agree.
    if (layout() == 1)
        main->move(x() - window.width() - 6, y() - 30);
    else
        main->move(x() - 30, y() - window.height() - 6);
}

void TSimulateKerFrm::BitBtn1Click(int key)
{
    if (key < 1 || key > kKeys)
        return;
    if (cycle_)
        cycle_->Speak(Spoken(QString::fromUtf8(kCaptions[key - 1])));
    // A target of 0 means this key has no page, and the current page is not switched to again.
    const int target = context_.pageModel.Header.PageKeyTargets[static_cast<std::size_t>(key - 1)];
    if (target != 0 && target != context_.state.CurrentPage && cycle_)
        cycle_->SwitchPage(target);
}

bool TSimulateKerFrm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Panel1 || watched == Panel2) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            FormDblClick();
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress) {
            dragging_ = false;
        } else if (event->type() == QEvent::MouseMove && !dragging_ &&
                   (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton) && windowHandle()) {
            // Dragged by its background: the window system moves it, and moveEvent lets the main window follow.
            dragging_ = windowHandle()->startSystemMove();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TSimulateKerFrm::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    // Only a move the panel did not make itself, and only while the panel is shown, moves the main
    // window.
    if (!placing_ && isVisible())
        MainWindowFollows();
}

} // namespace tarvo
