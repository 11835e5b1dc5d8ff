/*
 * Logs an operator in against the user table held by the TUserTabFrm it is given. Each time the
 * window shows, the name list is refilled and both boxes are cleared. "确定", Enter in the password
 * box, or an on-screen keyboard entry runs BitBtn1Click, which checks the name, then the password,
 * then reads the level. Only after that does it update the login view, the current user and the
 * context's UserLevel, and accept. Any check that returns no answer means the table could not be
 * read and ends in ShowUserTableUnreadable.
 */
#include "runtime/services/entry_form.h"

#include "platform/media/notifier.h"
#include "runtime/engine/login_state.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/screen_keyboard.h"
#include "runtime/services/user_password.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace tarvo {

using platform::BoxIcon;
using platform::Notify;

TEntryFrm::TEntryFrm(RuntimeContext& context, TUserTabFrm& users, LoginStateView* view, QWidget* parent)
    : QDialog(parent), context_(context), users_(users), view_(view)
{
    setObjectName(QStringLiteral("EntryFrm"));
    setWindowTitle(QStringLiteral("管理员登录"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

    UserName = new QComboBox;
    UserName->setEditable(true);
    UserName->lineEdit()->setMaxLength(20);
    // Typed names are not added to the list, which stays as GetUserList filled it.
    UserName->setInsertPolicy(QComboBox::NoInsert);
    Edit_password = new QLineEdit;
    Edit_password->setMaxLength(10);
    Edit_password->setEchoMode(QLineEdit::Password);
    Edit_password->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    // The hint of an initial password stays empty: a password never shows in a tooltip.
    Edit_password->setToolTip(QStringLiteral("初始密码:"));
    BitBtn1 = new QPushButton(QStringLiteral("确定"));
    BitBtn2 = new QPushButton(QStringLiteral("取消"));
    // Neither button is a default, so Enter acts only through the password box's returnPressed
    // connection.
    BitBtn1->setAutoDefault(false);
    BitBtn2->setAutoDefault(false);
    Image1 = new QLabel;
    Image1->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(32, 32));
    Image2 = new QLabel;
    Image2->setPixmap(style()->standardIcon(QStyle::SP_DialogCancelButton).pixmap(32, 32));
    Image2->hide();

    auto* grid = new QGridLayout(this);
    grid->addWidget(Image1, 0, 0, 2, 1);
    // Image2 shares Image1's cell and stays hidden; both serve only as pictures for the main
    // window's button.
    grid->addWidget(Image2, 0, 0, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("用户名:")), 0, 1);
    grid->addWidget(UserName, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("密  码:")), 1, 1);
    grid->addWidget(Edit_password, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    grid->addLayout(buttons, 2, 0, 1, 3);
    setFixedSize(sizeHint());

    connect(BitBtn1, &QPushButton::clicked, this, &TEntryFrm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    // Enter in the password box presses "确定".
    connect(Edit_password, &QLineEdit::returnPressed, this, &TEntryFrm::BitBtn1Click);
    Edit_password->installEventFilter(this);

    // Centred horizontally on the primary screen, 118 pixels below its top edge.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().x() + (screen->geometry().width() - width()) / 2, screen->geometry().y() + 118);
}

QPixmap TEntryFrm::LoginPicture() const { return Image1->pixmap(); }
QPixmap TEntryFrm::LogoutPicture() const { return Image2->pixmap(); }

void TEntryFrm::BitBtn1Click()
{
    // Warns and focuses the box. For a wrong name or password it also selects the text, so the
    // next typing replaces it; an empty box is only focused.
    auto refuse = [](QWidget* focus, const QString& text, bool select) {
        Notify().message(QStringLiteral("警告"), text, BoxIcon::Warning);
        focus->setFocus();
        if (select) {
            if (auto* edit = qobject_cast<QLineEdit*>(focus))
                edit->selectAll();
            else if (auto* box = qobject_cast<QComboBox*>(focus))
                box->lineEdit()->selectAll();
        }
    };
    const QString typedName = UserName->currentText();
    if (typedName.isEmpty())
        return refuse(UserName, QStringLiteral("用户名不能为空!"), false);
    if (Edit_password->text().isEmpty())
        return refuse(Edit_password, QStringLiteral("用户密码不能为空!"), false);
    // The name is checked as typed, while the password check trims blanks from both the name and
    // the password.
    const auto known = users_.CheckUserName(typedName);
    if (!known)
        return ShowUserTableUnreadable();
    if (!*known)
        return refuse(UserName, QStringLiteral("错误的用户名!"), true);
    const auto matches =
        users_.CheckUserPassword(users::TrimBlanks(typedName), users::TrimBlanks(Edit_password->text()));
    if (!matches)
        return ShowUserTableUnreadable();
    if (!*matches)
        return refuse(Edit_password, QStringLiteral("密码错误!"), true);
    // The level is read before anything shows the login: a table that cannot be read logs nobody in.
    const auto stored = users_.ReturnType(typedName);
    if (!stored)
        return ShowUserTableUnreadable();

    if (view_)
        view_->ShowLoggedIn();
    // A row written by another tool may carry a level outside 0..5: it logs in at the lowest level rather
    // than passing checks no level of this system grants.
    const int level = *stored >= 0 && *stored <= 5 ? *stored : 0;
    // A stored 7 or -1 logs in at level 0; a stored 3 logs in at level 3.
    users_.SetCurrentUser(typedName, level);
    context_.state.UserLevel = static_cast<std::int8_t>(level);
    accept();
}

void TEntryFrm::showEvent(QShowEvent* event)
{
    // Cleared both before and after filling, so no name is preselected whatever GetUserList leaves
    // selected.
    UserName->clear();
    UserName->clearEditText();
    if (!users_.GetUserList(UserName))
        ShowUserTableUnreadable();
    UserName->setCurrentIndex(-1);
    UserName->clearEditText();
    Edit_password->clear();
    Edit_password->setFocus();
    QDialog::showEvent(event);
}

bool TEntryFrm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit_password && event->type() == QEvent::MouseButtonRelease)
        Edit_passwordClick();
    // The click is still passed on, so the box keeps its usual mouse handling.
    return QDialog::eventFilter(watched, event);
}

void TEntryFrm::Edit_passwordClick()
{
    if (!keyboard_)
        return;
    // An empty answer leaves the box as it was; a returned text is put in and submitted at once.
    if (const auto text = keyboard_->EditTextOnScreen(QString(), true)) {
        Edit_password->setText(*text);
        Edit_password->selectAll();
        BitBtn1Click();
    }
}

} // namespace tarvo
