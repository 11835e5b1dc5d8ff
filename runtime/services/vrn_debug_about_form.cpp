/*
 * Builds the frameless about window: an icon, a bold product line, a fixed notice and four labels
 * filled from the context's settings, two of which act as links. The settings texts are loaded at
 * construction and again at each show, so changed settings appear the next time the window opens.
 * The dialog's event filter watches the contact and home-page labels: it tints them on hover, and
 * on release it turns their text into a mail or web URL through ContactUrl or HomePageUrl and
 * hands that URL to openUrl. The mouse handlers on the background close the window on a plain left
 * click, or start a system move when it is dragged.
 */
#include "runtime/services/vrn_debug_about_form.h"

#include "runtime/engine/runtime_context.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace tarvo {
namespace {

Q_LOGGING_CATEGORY(lcAbout, "tarvo.about")

void SetTextColour(QLabel* label, const QColor& colour)
{
    // Only WindowText changes, so each label keeps the rest of its palette; the hover handler
    // relies on this to swap black and white back and forth.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

QPixmap ProductIcon()
{
    // The application's window icon is used when one is set; otherwise a 32×32 blue rounded square
    // with a white bold letter is painted on a transparent pixmap, so Image1 is never blank.
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        return icon.pixmap(32, 32);
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0, 90, 170));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(1, 1, 30, 30, 5, 5);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(20);
    p.setFont(f);
    p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("T"));
    return pixmap;
}

} // namespace

TVRNDebugAboutFrm::TVRNDebugAboutFrm(RuntimeContext& context, QWidget* parent) : QDialog(parent), context_(context)
{
    setObjectName(QStringLiteral("VRNDebugAboutFrm"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_StyledBackground, true);
    // The selector matches the object name set above, so the border and gradient apply to the
    // dialog itself and not to its child labels; WA_StyledBackground has the dialog paint that
    // styled background.
    setStyleSheet(QStringLiteral("#VRNDebugAboutFrm { border: 2px inset gray; background: qlineargradient(x1:0, y1:0, "
                                 "x2:0, y2:1, stop:0 white, stop:1 palette(highlight)); }"));
    const auto label = [this](const QString& name) {
        auto* l = new QLabel(this);
        l->setObjectName(name);
        SetTextColour(l, Qt::black);
        return l;
    };
    Image1 = label(QStringLiteral("Image1"));
    Image1->setPixmap(ProductIcon());
    Label1 = label(QStringLiteral("Label1"));
    QFont big = Label1->font();
    big.setBold(true);
    big.setPixelSize(18);
    Label1->setFont(big);
    Label2 = label(QStringLiteral("Label2"));
    Label2->setText(QStringLiteral("本软件受著作权法保护，未经许可不得复制或传播。"));
    Label8 = label(QStringLiteral("Label8"));
    Label5 = label(QStringLiteral("Label5"));
    Label6 = label(QStringLiteral("Label6"));
    Label7 = label(QStringLiteral("Label7"));
    // Label7 stays hidden, although ShowSettings keeps its text current.
    Label7->hide();
    for (QLabel* link : {Label5, Label6}) {
        link->setCursor(Qt::PointingHandCursor);
        link->setAttribute(Qt::WA_Hover, true);
        // The dialog's eventFilter handles the hover tint and the clicks for these two labels; no
        // QLabel subclass is needed.
        link->installEventFilter(this);
    }
    auto* layout = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    head->addWidget(Image1);
    head->addWidget(Label1, 1);
    layout->addLayout(head);
    for (QLabel* l : {Label2, Label8, Label5, Label6, Label7})
        layout->addWidget(l);
    resize(420, 200);

    // The labels get their texts and openUrl is set before any click can arrive; FormCreate
    // centres the window, which needs the size given by resize above.
    ShowSettings();
    openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    FormCreate();
}

void TVRNDebugAboutFrm::FormCreate()
{
    // Each construction clears the remote-exit word of the system area.
    context_.registers.set(SystemArea::Area, SystemArea::RemoteExit, 0);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        // Centred on the primary screen, then lifted 100 pixels: a 1920×1080 screen at the origin
        // and the 420×200 window give x = 750 and y = 440 - 100 = 340. With no primary screen the
        // position is left as it is.
        move(s.x() + (s.width() - width()) / 2, s.y() + (s.height() - height()) / 2 - 100);
    }
    Label1->setText(QStringLiteral("TARVO For NET V5.60"));
}

void TVRNDebugAboutFrm::SetInstanceNumber(int number)
{
    Tag = number;
    // The caption holds the number alone, and Tag keeps the same value for code that reads the
    // number rather than the caption.
    setWindowTitle(QString::number(number));
}

void TVRNDebugAboutFrm::showEvent(QShowEvent* event)
{
    ShowSettings();
    QDialog::showEvent(event);
}

void TVRNDebugAboutFrm::ShowSettings()
{
    const TarvoSettings& settings = context_.settings;
    Label5->setText(settings.Email);
    Label6->setText(settings.Http);
    Label7->setText(settings.AuxMark);
    Label8->setText(settings.Company);
}

QUrl TVRNDebugAboutFrm::ContactUrl() const
{
    QString address = context_.settings.Email.trimmed();
    // A leading "mailto:" in any case is dropped, so the stored text may be written with or
    // without it; 7 is the length of that prefix.
    if (address.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive))
        address = address.mid(7);
    // A bare address only: anything that could make the link another kind or add headers is refused.
    if (address.isEmpty() || address.contains(QRegularExpression(QStringLiteral("[\\s?&:/\\\\#]"))) ||
        !address.contains('@'))
        return {};
    QUrl url(QStringLiteral("mailto:") + address);
    // The query is fixed text, so the settings supply only the address: an empty cc and bcc, a
    // subject, and a body prompt that ends in an encoded carriage return.
    url.setQuery(QStringLiteral("&cc=&bcc=&subject=欢迎使用 TARVO&body=您的意见:%0d"));
    // An invalid URL comes back empty, which Label5Click treats as no address.
    return url.isValid() ? url : QUrl();
}

QUrl TVRNDebugAboutFrm::HomePageUrl() const
{
    QString text = context_.settings.Http.trimmed();
    // A text with no scheme, such as a bare host name, is taken as http; a text with a scheme
    // keeps it and is checked below.
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("http://"));
    // StrictMode refuses malformed text instead of repairing it; the URL must also have a host and
    // an http or https scheme in any case, so schemes such as file: or ftp: give an empty URL.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme().compare(QStringLiteral("http"), Qt::CaseInsensitive) != 0 &&
         url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0))
        return {};
    return url;
}

void TVRNDebugAboutFrm::Label5Click()
{
    const QUrl url = ContactUrl();
    // A bad text is only logged. The click is skipped when openUrl is unset, and the result of
    // openUrl is not checked.
    if (url.isEmpty())
        qCWarning(lcAbout) << "the contact text" << context_.settings.Email << "is no mail address; nothing opened";
    else if (openUrl)
        openUrl(url);
}

void TVRNDebugAboutFrm::Label6Click()
{
    const QUrl url = HomePageUrl();
    if (url.isEmpty())
        qCWarning(lcAbout) << "the home-page text" << context_.settings.Http << "is no web address; nothing opened";
    else if (openUrl)
        openUrl(url);
}

bool TVRNDebugAboutFrm::eventFilter(QObject* watched, QEvent* event)
{
    auto* link = qobject_cast<QLabel*>(watched);
    // qobject_cast gives null for any object that is not a label, and null matches neither link,
    // so every other watched object goes straight to the base filter.
    if (link == Label5 || link == Label6) {
        switch (event->type()) {
        case QEvent::Enter:
            SetTextColour(link, Qt::white);
            break;
        case QEvent::Leave:
            SetTextColour(link, Qt::black);
            break;
        case QEvent::MouseButtonRelease:
            if (link == Label5)
                Label5Click();
            else
                Label6Click();
            // The release is consumed here; if it were not, it would propagate to the dialog's
            // background handler, which closes the window on a left release.
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The background: a click closes the window, dragging with the left button moves it.
void TVRNDebugAboutFrm::mousePressEvent(QMouseEvent* event)
{
    // Each press starts a new gesture; at release, dragged_ tells whether the gesture was a click.
    dragged_ = false;
    QDialog::mousePressEvent(event);
}

void TVRNDebugAboutFrm::mouseMoveEvent(QMouseEvent* event)
{
    // Only the first move with the left button held starts the system move. From then on the
    // window system drags the window, and the release that ends the gesture does not close it.
    if ((event->buttons() & Qt::LeftButton) && !dragged_ && windowHandle()) {
        dragged_ = true;
        windowHandle()->startSystemMove();
    }
    QDialog::mouseMoveEvent(event);
}

void TVRNDebugAboutFrm::mouseReleaseEvent(QMouseEvent* event)
{
    // A left click without a drag closes the window; the constructor does not set delete-on-close,
    // so close only hides it.
    if (event->button() == Qt::LeftButton && !dragged_)
        close();
    QDialog::mouseReleaseEvent(event);
}

} // namespace tarvo
