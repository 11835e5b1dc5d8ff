// A probe inside a running TARVO, for the end-to-end test and the latency benchmark: it answers questions about
// the runtime's register image and its current page over a local socket, presses page objects and types into the
// numeric keypad as an operator would, and reports each redraw of a watched object with a monotonic time stamp.
//
// Requests, one a line; each is answered with one line:
//   page                          "page N"            the page showing
//   word AREA ADDRESS             "word V"            a word of the register image
//   find KIND AREA ADDRESS        "slot S"            the first object of that kind on that word (-1: none)
//   shown SLOT                    "shown TAG STALE"   the value the object's picture was last drawn with
//   enter SLOT DIGITS             "ok"                presses the object, clears the keypad, types, confirms
//   watch SLOT                    "ok"                from now on every repaint of the object sends a line
//                                                     "drawn SLOT TAG NANOSECONDS" (steady clock)
//   press SLOT                    "ok"                presses the object and leaves what it opens open
//   key SEQUENCE                  "ok"                the main window's command with that shortcut ("F8")
//   command NAME                  "ok"                the main window's command of that name ("TscItem")
//   windows                       "windows A B .."    the visible top-level windows besides the main window
//   ticks                         "ticks N"           how often the probe's 20 ms timer has fired so far
//   link                          "link STATE"        the server link: idle, connecting or connected
//   fill                          "filled N QUEUED"   writes memo texts of 9,000 bytes through the server link
//                                                     until some wait for the server to take them (at most 10,000)
//   at X Y                        "slot S"            the shown object whose place on the page holds that point
//   rect SLOT                     "rect X Y W H"      where the object lies on the screen
//   snap SLOT FILE                "ok"                saves the object's own picture (PNG, with its transparency)
//   scroll                        "scrolled H V"      drags the shown scroll bars of the page area to their ends;
//                                                     H and V are how far each went (0: nothing to scroll that way)
//   type WINDOW BOX TEXT          "ok"                replaces the text of the line or text box named BOX in the
//                                                     visible top-level window named WINDOW, as typed
//   click WINDOW CAPTION          "ok"                presses the first visible, enabled button with that caption
//                                                     in that window
// A press, a click or a command runs after its answer: what it opens may be modal and return only once it has
// closed.
// Anything else is answered "error ...".
#include "runtime/core/main_form.h"
#include "runtime/core/main_form_link.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/screens/object_image.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QGenericPlugin>
#include <QLocalServer>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <chrono>
#include <functional>

namespace tarvo::probe {
namespace {

ObjectImage* ShownImage(int slot)
{
    const QString name = ObjectImage::NameForSlot(slot);
    ObjectImage* found = nullptr;
    for (QWidget* w : QApplication::allWidgets()) {
        auto* image = qobject_cast<ObjectImage*>(w);
        if (image && image->objectName() == name && image->window()->isVisible() && image->parentWidget() &&
            image->parentWidget()->isVisible())
            found = image;
    }
    return found;
}

QWidget* VisibleKeypad()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("NumericKeyFrm") && w->isVisible())
            return w;
    return nullptr;
}

bool ClickKey(QWidget* keypad, const QString& caption)
{
    for (QPushButton* b : keypad->findChildren<QPushButton*>())
        if (b->text() == caption && b->isEnabled()) {
            b->click();
            return true;
        }
    qWarning("probe: keypad key \"%s\" not found or disabled", qPrintable(caption));
    return false;
}

QWidget* MainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("MainForm"))
            return w;
    return nullptr;
}

// The state of the runtime whose main window shows.
RuntimeContext* Runtime()
{
    auto* main = qobject_cast<TMainForm*>(MainWindow());
    return main ? &main->context() : nullptr;
}

// The main window's command (a menu item) that matches.
QAction* MainCommand(const std::function<bool(const QAction&)>& matches)
{
    QWidget* main = MainWindow();
    if (!main)
        return nullptr;
    for (QAction* a : main->findChildren<QAction*>())
        if (matches(*a))
            return a;
    return nullptr;
}

// A left click on the object, as the operator's finger gives it.
void Press(ObjectImage* image)
{
    QPointer<ObjectImage> target = image;
    const QPointF at(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    if (target) {
        QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
    }
}

class Probe : public QObject {
public:
    explicit Probe(const QString& path)
    {
        QLocalServer::removeServer(path);
        if (!server_.listen(path))
            qWarning("probe: cannot listen on %s: %s", qPrintable(path), qPrintable(server_.errorString()));
        connect(&server_, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* s = server_.nextPendingConnection()) {
                client_ = s;
                connect(s, &QLocalSocket::readyRead, this, [this, s] { Read(s); });
                connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        qApp->installEventFilter(this);
        // Fires only while the main thread's event loop turns: a runtime that waits on its main thread stops it.
        ticker_.setInterval(20);
        connect(&ticker_, &QTimer::timeout, this, [this] { ++ticks_; });
        ticker_.start();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watchedSlot_ >= 0 && client_) {
            if (const ObjectImage* image = PaintedImage(watched, *static_cast<QPaintEvent*>(event))) {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                Send(QStringLiteral("drawn %1 %2 %3")
                         .arg(watchedSlot_)
                         .arg(image->tag())
                         .arg(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
            }
        }
        return false;
    }

private:
    // The watched object's picture when this paint paints it: the control's own paint, or its page's paint over
    // the control's place while the page paints the picture.
    const ObjectImage* PaintedImage(QObject* watched, const QPaintEvent& paint) const
    {
        if (watched->objectName() == watchedName_) {
            const auto* image = qobject_cast<ObjectImage*>(watched);
            return image && !image->paintedByPage() ? image : nullptr;
        }
        if (!watched->isWidgetType())
            return nullptr;
        const auto* image = watched->findChild<ObjectImage*>(watchedName_, Qt::FindDirectChildrenOnly);
        return image && image->paintedByPage() && !image->isHidden() && paint.region().intersects(image->geometry())
            ? image
            : nullptr;
    }

    void Send(const QString& line)
    {
        if (client_)
            client_->write((line + '\n').toUtf8());
    }

    void Read(QLocalSocket* s)
    {
        while (s->canReadLine()) {
            client_ = s;
            Send(Answer(QString::fromUtf8(s->readLine()).trimmed()));
        }
    }

    QString Answer(const QString& line)
    {
        const QStringList w = line.split(' ', Qt::SkipEmptyParts);
        if (w.isEmpty())
            return QStringLiteral("error empty request");
        const QString& verb = w[0];
        RuntimeContext* runtime = Runtime();
        const bool readsRuntime = verb == "page" || verb == "word" || verb == "bit" || verb == "find";
        if (readsRuntime && !runtime)
            return QStringLiteral("error no main window");
        if (verb == "page")
            return QStringLiteral("page %1").arg(runtime->state.CurrentPage);
        if (verb == "word" && w.size() == 3) {
            const int area = w[1].toInt(), address = w[2].toInt();
            if (!runtime->registers.valid(area, address))
                return QStringLiteral("error outside the image");
            return QStringLiteral("word %1").arg(runtime->registers.get(area, address));
        }
        if (verb == "bit" && w.size() == 3) {
            const int area = w[1].toInt(), bit = w[2].toInt();
            if (!runtime->relays.valid(area, bit))
                return QStringLiteral("error outside the image");
            return QStringLiteral("bit %1").arg(runtime->relays.get(area, bit));
        }
        if (verb == "find" && w.size() == 4) {
            const int kind = w[1].toInt(), area = w[2].toInt(), address = w[3].toInt();
            const PageModel& model = runtime->pageModel;
            for (int slot = 0; slot < kScreenObjectSlots; ++slot) {
                const ScreenObject& o = model.Objects[static_cast<std::size_t>(slot)];
                if (o.Kind == kind && (o.AreaFormat >> 4) == area && o.Address == address && ShownImage(slot))
                    return QStringLiteral("slot %1").arg(slot);
            }
            return QStringLiteral("slot -1");
        }
        if (verb == "shown" && w.size() == 2) {
            ObjectImage* image = ShownImage(w[1].toInt());
            if (!image)
                return QStringLiteral("error no such object shown");
            return QStringLiteral("shown %1 %2").arg(image->tag()).arg(image->tagStale() ? 1 : 0);
        }
        if (verb == "watch" && w.size() == 2) {
            watchedSlot_ = w[1].toInt();
            watchedName_ = ObjectImage::NameForSlot(watchedSlot_);
            return QStringLiteral("ok");
        }
        if (verb == "enter" && w.size() == 3) {
            QPointer<ObjectImage> image = ShownImage(w[1].toInt());
            if (!image)
                return QStringLiteral("error no such object shown");
            // The press opens the keypad modally and returns only once it closed, so it runs after this answer
            // and a timer types into the keypad meanwhile.
            const QString digits = w[2];
            QTimer::singleShot(0, this, [image, digits] {
                auto* typist = new QTimer;
                typist->setInterval(20);
                QObject::connect(typist, &QTimer::timeout, typist, [typist, digits] {
                    QWidget* keypad = VisibleKeypad();
                    if (!keypad)
                        return;
                    typist->stop();
                    ClickKey(keypad, QStringLiteral("清空"));
                    for (const QChar c : digits)
                        ClickKey(keypad, QString(c));
                    ClickKey(keypad, QStringLiteral("确定"));
                    typist->deleteLater();
                });
                typist->start();
                if (image)
                    Press(image);
            });
            return QStringLiteral("ok");
        }
        if (verb == "press" && w.size() == 2) {
            QPointer<ObjectImage> image = ShownImage(w[1].toInt());
            if (!image)
                return QStringLiteral("error no such object shown");
            QTimer::singleShot(0, this, [image] {
                if (image)
                    Press(image);
            });
            return QStringLiteral("ok");
        }
        if ((verb == "key" || verb == "command") && w.size() == 2) {
            const QKeySequence key = QKeySequence::fromString(w[1]);
            QPointer<QAction> action = MainCommand([&](const QAction& a) {
                return verb == "key" ? !key.isEmpty() && a.shortcut() == key : a.objectName() == w[1];
            });
            if (!action)
                return QStringLiteral("error no such command: ") + w[1];
            QTimer::singleShot(0, this, [action] {
                if (action)
                    action->trigger();
            });
            return QStringLiteral("ok");
        }
        if ((verb == "type" && w.size() == 4) || (verb == "click" && w.size() == 3)) {
            QWidget* window = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == w[1] && top->isVisible())
                    window = top;
            if (!window)
                return QStringLiteral("error no such window shown: ") + w[1];
            if (verb == "type") {
                if (auto* line = window->findChild<QLineEdit*>(w[2])) {
                    line->selectAll();
                    line->insert(w[3]);   // as typed: the box says it was edited
                    return QStringLiteral("ok");
                }
                if (auto* text = window->findChild<QPlainTextEdit*>(w[2])) {
                    text->selectAll();
                    text->insertPlainText(w[3]);
                    return QStringLiteral("ok");
                }
                return QStringLiteral("error no such box: ") + w[2];
            }
            QPointer<QAbstractButton> button;
            for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
                if (!button && b->text() == w[2] && b->isVisible() && b->isEnabled())
                    button = b;
            if (!button)
                return QStringLiteral("error no such button: ") + w[2];
            QTimer::singleShot(0, this, [button] {
                if (button)
                    button->click();
            });
            return QStringLiteral("ok");
        }
        if (verb == "ticks" && w.size() == 1)
            return QStringLiteral("ticks %1").arg(ticks_);
        if ((verb == "link" || verb == "fill") && w.size() == 1) {
            auto* main = qobject_cast<TMainForm*>(MainWindow());
            auto* link = main ? dynamic_cast<MainFormLink*>(main->Link()) : nullptr;
            if (!link)
                return QStringLiteral("error no server link");
            LinkClient& client = link->Client();
            if (verb == "link")
                return QStringLiteral("link ") + (client.Connected()    ? QStringLiteral("connected")
                                                  : client.Connecting() ? QStringLiteral("connecting")
                                                                        : QStringLiteral("idle"));
            int written = 0;
            const wire::Bytes memo = wire::BuildMemoText(1, wire::Bytes(9000, 'a'));
            while (client.Connected() && client.PendingWriteBytes() == 0 && written < 10000) {
                client.SendLinkMessage(memo);
                ++written;
            }
            return QStringLiteral("filled %1 %2").arg(written).arg(client.PendingWriteBytes());
        }
        if (verb == "at" && w.size() == 3) {
            const QPoint point(w[1].toInt(), w[2].toInt());
            for (int slot = 0; slot < kScreenObjectSlots; ++slot)
                if (ObjectImage* image = ShownImage(slot); image && image->geometry().contains(point))
                    return QStringLiteral("slot %1").arg(slot);
            return QStringLiteral("slot -1");
        }
        if ((verb == "rect" && w.size() == 2) || (verb == "snap" && w.size() == 3)) {
            ObjectImage* image = ShownImage(w[1].toInt());
            if (!image)
                return QStringLiteral("error no such object shown");
            if (verb == "snap") {
                // The picture as the object draws itself over nothing, whoever paints it on the screen (the
                // control or its page): a grab of the control would show only what the control paints.
                QImage own(image->size(), QImage::Format_ARGB32_Premultiplied);
                own.fill(Qt::transparent);
                {
                    QPainter painter(&own);
                    image->drawPicture(painter, QPoint());
                }
                return own.save(w[2], "PNG") ? QStringLiteral("ok") : QStringLiteral("error cannot write ") + w[2];
            }
            const QRect r(image->mapToGlobal(QPoint(0, 0)), image->size());
            return QStringLiteral("rect %1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        }
        if (verb == "scroll" && w.size() == 1) {
            auto* main = qobject_cast<TMainForm*>(MainWindow());
            if (!main)
                return QStringLiteral("error no main window");
            QScrollBar* bars[2] = {main->ScrollBox1->horizontalScrollBar(), main->ScrollBox1->verticalScrollBar()};
            // Only a bar the operator sees can be dragged.
            for (QScrollBar* bar : bars)
                if (bar->isVisible())
                    bar->setValue(bar->maximum());
            return QStringLiteral("scrolled %1 %2").arg(bars[0]->value()).arg(bars[1]->value());
        }
        if (verb == "windows" && w.size() == 1) {
            QStringList names;
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->isVisible() && window != MainWindow())
                    names << (window->objectName().isEmpty() ? QString::fromLatin1(window->metaObject()->className())
                                                             : window->objectName());
            names.sort();
            return (QStringList{QStringLiteral("windows")} + names).join(' ');
        }
        return QStringLiteral("error unknown request: ") + line;
    }

    QLocalServer server_;
    QPointer<QLocalSocket> client_;
    QTimer ticker_;
    long long ticks_ = 0;
    int watchedSlot_ = -1;
    QString watchedName_;
};

} // namespace

class TarvoProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "tarvo_probe.json")
public:
    QObject* create(const QString& name, const QString&) override
    {
        if (name.compare(QLatin1String("tarvoprobe"), Qt::CaseInsensitive) != 0)
            return nullptr;
        // Programs that TARVO starts inherit its environment; only the runtime itself is probed.
        if (QFileInfo(QCoreApplication::applicationFilePath()).fileName() != QLatin1String("TARVO"))
            return nullptr;
        const QString path = qEnvironmentVariable("TARVO_PROBE_SOCKET");
        if (path.isEmpty()) {
            qWarning("probe: TARVO_PROBE_SOCKET is not set");
            return nullptr;
        }
        return new Probe(path);
    }
};

} // namespace tarvo::probe

#include "tarvo_probe.moc"
