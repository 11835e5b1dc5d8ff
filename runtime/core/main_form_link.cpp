/*
 * Binds the server link client to the main window's widgets. The constructor registers itself as
 * the window's link, drives the client from the window's 500 ms timer, limits the forwarding-port
 * box to digits, and installs an event filter on the port boxes and the host box's editor. The
 * destructor removes each of these again. The client reports through the LinkHost methods, each of
 * which writes one widget, and PostedMessage hands receive-thread messages to the window's message
 * handler.
 */
#include "runtime/core/main_form_link.h"

#include "runtime/core/main_form.h"
#include "runtime/engine/runtime_context.h"

#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace tarvo {

// Consumes a double click on the host editor, and Enter or Return in any filtered box even when
// the connect button is disabled, so neither reaches the widget; every other event passes on.
bool MainFormLink::EnterPressesConnect::eventFilter(QObject* watched, QEvent* event)
{
    // A double click in the host box edits its text on the on-screen keyboard.
    if (event->type() == QEvent::MouseButtonDblClick && watched == form_.ComboBox1->lineEdit()) {
        if (ScreenKeyboard* keyboard = form_.Keyboard())
            if (const auto text = keyboard->EditTextOnScreen(form_.ComboBox1->currentText(), false))
                form_.ComboBox1->setEditText(*text);
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (form_.GoToNew->isEnabled())
                form_.GoToNew->click();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

MainFormLink::MainFormLink(TMainForm& form) : form_(form), client_(form.context(), *this), enterFilter_(form)
{
    form_.SetLink(this);
    connections_ << QObject::connect(&form_.Timer500ms, &QTimer::timeout, &client_, &LinkClient::Timer500msTimer);
    form_.Timer500ms.start();

    // Only digits go into the forwarding-port box, at most five.
    form_.TCPPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), form_.TCPPort));
    for (QWidget* box : {static_cast<QWidget*>(form_.ComPort1), static_cast<QWidget*>(form_.ComPort2),
                         static_cast<QWidget*>(form_.TCPPort)})
        box->installEventFilter(&enterFilter_);
    // The combo box's line edit receives the keys and double clicks; a non-editable box has none
    // and gets no filter.
    if (QLineEdit* edit = form_.ComboBox1->lineEdit())
        edit->installEventFilter(&enterFilter_);
}

MainFormLink::~MainFormLink()
{
    for (const auto& c : connections_)
        QObject::disconnect(c);
    for (QWidget* box : {static_cast<QWidget*>(form_.ComPort1), static_cast<QWidget*>(form_.ComPort2),
                         static_cast<QWidget*>(form_.TCPPort)})
        box->removeEventFilter(&enterFilter_);
    if (QLineEdit* edit = form_.ComboBox1->lineEdit())
        edit->removeEventFilter(&enterFilter_);
    form_.SetLink(nullptr);
}

void MainFormLink::SendProjectMessage(const QByteArray& message)
{
    // Reinterprets the QByteArray's char data as unsigned bytes; the span is valid only while
    // message lives.
    client_.SendLinkMessage(std::span(reinterpret_cast<const std::uint8_t*>(message.constData()),
                                      static_cast<std::size_t>(message.size())));
}

void MainFormLink::SetStatusText(const QString& text) { form_.pStatus1->setText(text); }
void MainFormLink::SetConnectEnabled(bool enabled) { form_.GoToNew->setEnabled(enabled); }
void MainFormLink::SetConnectHint(const QString& hint) { form_.GoToNew->setToolTip(hint); }
void MainFormLink::SetHostBoxText(const QString& text) { form_.ComboBox1->setEditText(text); }

void MainFormLink::AddHostToList(const QString& text)
{
    // When the list was empty, addItem makes the new item current and replaces the typed text, so
    // the shown text is saved first and put back after.
    const QString shown = form_.ComboBox1->currentText();
    form_.ComboBox1->addItem(text);
    form_.ComboBox1->setEditText(shown);
}

void MainFormLink::FocusForwardingPort() { form_.TCPPort->setFocus(); }

void MainFormLink::ShowEventCounter(const QString& label, bool red)
{
    form_.Label2->setText(label);
    QPalette palette = form_.pStatus2->palette();
    // Red marks the counter on request, otherwise cyan.
    palette.setColor(QPalette::Window, red ? QColor(Qt::red) : QColor(Qt::cyan));
    form_.pStatus2->setPalette(palette);
}

void MainFormLink::ToggleLinkIcon()
{
    // The blink swaps the picture in place: hiding and showing the label laid out the whole status bar (and
    // started the main window's layout animations) twice a second, on a page where nothing else changed.
    static const QPixmap lit = [] {
        QPixmap p(14, 14);
        p.fill(Qt::transparent);
        QPainter painter(&p);
        painter.setPen(Qt::darkGreen);
        painter.setBrush(QColor(0, 200, 0));
        painter.drawRect(1, 3, 11, 7);
        return p;
    }();
    // A null pixmap means the icon is off, so each call alternates between the lit square and an
    // empty picture.
    form_.LAN_i1->setPixmap(form_.LAN_i1->pixmap().isNull() ? lit : QPixmap());
}

void MainFormLink::PostedMessage(MainMessage message, int wParam)
{
    form_.MainFormMessage(message, wParam, 0);
}

} // namespace tarvo
