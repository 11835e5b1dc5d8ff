/*
 * The user-management dialog: a top row shows the logged-in user, its level and the
 * password-management switch, and three tabs add a user, change the logged-in user's password and
 * delete a user. Every read and write of the user table goes through db_, whose answers carry no
 * value when the table cannot be read; the helpers pass that on as an empty optional, and the
 * button handlers then call ShowUserTableUnreadable. Permission checks use the level given by
 * SetCurrentUser. The input boxes are cleared on every show and, when a keyboard is set, open the
 * on-screen keyboard on a mouse release.
 */
#include "runtime/services/user_tab_form.h"

#include "platform/media/notifier.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/screen_keyboard.h"
#include "runtime/services/user_password.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tarvo {

using platform::BoxButtons;
using platform::BoxIcon;
using platform::Notify;

// A name's position is its level number: the new-user combo's index is stored as the level, and
// SetCurrentUser shows the name at the user's level, or an empty text for a level outside 0..5.
const QStringList& UserLevelNames()
{
    static const QStringList names = {QStringLiteral("普通"), QStringLiteral("管理"), QStringLiteral("系统"),
                                      QStringLiteral("中级"), QStringLiteral("高级"), QStringLiteral("超级")};
    return names;
}

namespace {

// Masked boxes hide their text and also set the masking character through the style sheet.
QLineEdit* MakeBox(int maxLength, bool masked)
{
    auto* box = new QLineEdit;
    box->setMaxLength(maxLength);
    if (masked) {
        box->setEchoMode(QLineEdit::Password);
        box->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    }
    return box;
}

// Only a line edit gets its text selected; a combo box, as passed for the level, just takes the
// focus.
void FocusAndSelect(QWidget* box, bool select = false)
{
    box->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(box); edit && select)
        edit->selectAll();
}

} // namespace

TUserTabFrm::TUserTabFrm(RuntimeContext& context, UseDataDb db, QWidget* parent)
    : QDialog(parent), context_(context), db_(std::move(db))
{
    setObjectName(QStringLiteral("UserTabFrm"));
    setWindowTitle(QStringLiteral("用户管理"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

    Edit_M_username = new QLineEdit;
    Edit_M_username->setEnabled(false);
    En_type = new QLineEdit;
    En_type->setEnabled(false);
    PassManage = new QComboBox;
    PassManage->addItems({QStringLiteral("关闭"), QStringLiteral("启用")});

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("当前登录:")));
    top->addWidget(Edit_M_username);
    top->addWidget(En_type);
    top->addWidget(new QLabel(QStringLiteral("密码管理:")));
    top->addWidget(PassManage);

    Edit_N_username = MakeBox(15, false);
    Edit_N_userpassword = MakeBox(10, true);
    Edit_N_userpassword_A = MakeBox(10, true);
    CBox_N_type = new QComboBox;
    CBox_N_type->addItems(UserLevelNames());
    BitBtn1 = new QPushButton(QStringLiteral("提交"));
    Edit_M_userpassword_Old = MakeBox(10, true);
    Edit_M_userpassword_New = MakeBox(10, true);
    Edit_M_userpassword_New_A = MakeBox(10, true);
    BitBtn2 = new QPushButton(QStringLiteral("提交"));
    Edit_D_username = MakeBox(15, false);
    BitBtn3 = new QPushButton(QStringLiteral("删除"));
    // Each field gets an object name so that findChild can find it by that name.
    const std::pair<QWidget*, const char*> names[] = {
        {Edit_M_username, "Edit_M_username"}, {En_type, "En_type"}, {PassManage, "PassManage"},
        {Edit_N_username, "Edit_N_username"}, {Edit_N_userpassword, "Edit_N_userpassword"},
        {Edit_N_userpassword_A, "Edit_N_userpassword_A"}, {CBox_N_type, "CBox_N_type"}, {BitBtn1, "BitBtn1"},
        {Edit_M_userpassword_Old, "Edit_M_userpassword_Old"}, {Edit_M_userpassword_New, "Edit_M_userpassword_New"},
        {Edit_M_userpassword_New_A, "Edit_M_userpassword_New_A"}, {BitBtn2, "BitBtn2"},
        {Edit_D_username, "Edit_D_username"}, {BitBtn3, "BitBtn3"}};
    for (const auto& [widget, name] : names)
        widget->setObjectName(QLatin1String(name));

    // Builds one tab: the given label and field rows, then the tab's action button beside its own
    // close button, which rejects the dialog.
    auto page = [this](const QList<QPair<QString, QWidget*>>& rows, QPushButton* action) {
        auto* widget = new QWidget;
        auto* form = new QFormLayout(widget);
        for (const auto& [label, field] : rows)
            form->addRow(label, field);
        auto* close = new QPushButton(QStringLiteral("关闭"));
        connect(close, &QPushButton::clicked, this, &QDialog::reject);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(action);
        buttons->addWidget(close);
        form->addRow(buttons);
        return widget;
    };
    Pages = new QTabWidget;
    Pages->addTab(page({{QStringLiteral("用 户 名:"), Edit_N_username},
                        {QStringLiteral("密    码:"), Edit_N_userpassword},
                        {QStringLiteral("确认密码:"), Edit_N_userpassword_A},
                        {QStringLiteral("级    别:"), CBox_N_type}},
                       BitBtn1),
                  QStringLiteral("新增用户"));
    Pages->addTab(page({{QStringLiteral("旧 密 码:"), Edit_M_userpassword_Old},
                        {QStringLiteral("新 密 码:"), Edit_M_userpassword_New},
                        {QStringLiteral("确认密码:"), Edit_M_userpassword_New_A}},
                       BitBtn2),
                  QStringLiteral("密码修改"));
    Pages->addTab(page({{QStringLiteral("用 户 名:"), Edit_D_username}}, BitBtn3), QStringLiteral("删除用户"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Pages);
    // The dialog keeps the size its layout asks for.
    setFixedSize(sizeHint());

    connect(BitBtn1, &QPushButton::clicked, this, &TUserTabFrm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TUserTabFrm::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TUserTabFrm::BitBtn3Click);
    connect(PassManage, &QComboBox::currentIndexChanged, this, &TUserTabFrm::PassManageChange);
    // The event filter on these boxes is what opens the on-screen keyboard; see eventFilter.
    for (QLineEdit* box : {Edit_N_username, Edit_N_userpassword, Edit_N_userpassword_A, Edit_M_userpassword_Old,
                           Edit_M_userpassword_New, Edit_M_userpassword_New_A, Edit_D_username})
        box->installEventFilter(this);

    // Centers the dialog horizontally on the primary screen, 118 dots below its top; when there is
    // no primary screen the dialog stays where Qt puts it.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().x() + (screen->geometry().width() - width()) / 2, screen->geometry().y() + 118);
}

// --- database operations ---------------------------------------------------------------------------------------

void ShowUserTableUnreadable()
{
    // Shared by every handler when db_ gives no answer, so a read failure is never taken for an
    // empty table or a missing user.
    Notify().message(QStringLiteral("TARVO"), QStringLiteral("UseData.mdb: the user table cannot be read"),
                     BoxIcon::Error);
}

// Appends the names without clearing the box; on a read failure the box is left as it was.
bool TUserTabFrm::GetUserList(QComboBox* box) const
{
    const auto names = db_.userNames();
    if (!names)
        return false;
    box->addItems(*names);
    return true;
}

// True only for exactly one row: no row and several rows with the name both give false.
std::optional<bool> TUserTabFrm::CheckUserName(const QString& name) const
{
    const auto rows = db_.usersNamed(name);
    if (!rows)
        return std::nullopt;
    return rows->size() == 1;
}

std::optional<bool> TUserTabFrm::CheckUserPassword(const QString& name, const QString& password) const
{
    // Only the first row with the name is checked.
    const auto rows = db_.usersNamed(name);
    if (!rows)
        return std::nullopt;
    if (rows->empty() || !users::PasswordMatches(rows->front().password, password))
        return false;
    // A plain password of an older database is stored as a hash once it has been typed correctly, so it does not
    // wait in clear for its next change. A failed rewrite leaves the row as it was; the login still succeeds.
    if (!users::IsPasswordHash(rows->front().password))
        if (const auto stored = users::HashPassword(password))
            db_.replaceUserPassword(rows->front().id, rows->front().password, *stored);
    return true;
}

std::optional<int> TUserTabFrm::ReturnType(const QString& name) const
{
    const auto rows = db_.usersNamed(name);
    if (!rows)
        return std::nullopt;
    // Level 0, the lowest entry of UserLevelNames, when the name has no row or more than one.
    return rows->size() == 1 ? rows->front().level : 0;
}

bool TUserTabFrm::AddUser(const QString& name, const QString& password, int level) const
{
    // The password is hashed before the insert; if hashing fails, nothing is inserted and the
    // result is false.
    const auto stored = users::HashPassword(password);
    return stored && db_.insertUser(name, *stored, level);
}

bool TUserTabFrm::DeleteUser(const QString& name) const { return db_.deleteUsersNamed(name); }

bool TUserTabFrm::EditUserPassword(const QString& name, const QString& oldPassword,
                                   const QString& newPassword) const
{
    // When this runs after CheckUserPassword, as in BitBtn2Click, a plain entry that call has just
    // rehashed is read back as that hash, which PasswordMatches also accepts.
    const auto rows = db_.usersNamed(name);
    if (!rows || rows->empty() || !users::PasswordMatches(rows->front().password, oldPassword))
        return false;
    const auto stored = users::HashPassword(newPassword);
    // Success means the one row read above now holds the new hash: a row changed or removed meanwhile fails.
    return stored && db_.replaceUserPassword(rows->front().id, rows->front().password, *stored) == 1;
}

void TUserTabFrm::PassManageChange(int index)
{
    // The combo holds 0 for off and 1 for on, mirroring the runtime state.
    const int current = context_.state.PasswordManagement ? 1 : 0;
    if (index == current)
        return;
    // Switching password management needs the same level as deleting a user: a plain operator must not be
    // able to switch logins off.
    if (currentUserLevel_ < 2) {
        // Signals are blocked while the combo is put back, so the revert does not call this
        // handler again.
        const QSignalBlocker block(PassManage);
        PassManage->setCurrentIndex(current);
        Notify().message(QStringLiteral("提示"), QStringLiteral("操作权限不够,不能操作 ！"), BoxIcon::Error);
        return;
    }
    context_.state.PasswordManagement = index == 1;
    // A failed write keeps the new value in memory for this run.
    db_.setPasswordManagement(index == 1 ? 1 : 0);
}

void TUserTabFrm::ShowPasswordManagement(bool on)
{
    // Blocked so that showing the stored setting is not taken as the operator switching it, which
    // would run the level check and write to the database.
    const QSignalBlocker block(PassManage);
    PassManage->setCurrentIndex(on ? 1 : 0);
}

QString TUserTabFrm::CurrentUserName() const { return Edit_M_username->text(); }

void TUserTabFrm::SetCurrentUser(const QString& name, int level)
{
    Edit_M_username->setText(name);
    // Every permission check in the dialog compares against the level given here.
    currentUserLevel_ = level;
    En_type->setText(UserLevelNames().value(level));
}

// --- buttons -------------------------------------------------------------------------------------------------

void TUserTabFrm::Warn(const QString& text) const
{
    Notify().message(QStringLiteral("警告"), text, BoxIcon::Warning);
}

void TUserTabFrm::BitBtn1Click()
{
    // The emptiness checks look at the raw text in the order name, password, confirmation; the
    // first empty box gets the warning and the focus.
    if (Edit_N_username->text().isEmpty()) {
        Warn(QStringLiteral("用户名不能为空!"));
        FocusAndSelect(Edit_N_username);
        return;
    }
    if (Edit_N_userpassword->text().isEmpty()) {
        Warn(QStringLiteral("用户密码不能为空!"));
        FocusAndSelect(Edit_N_userpassword);
        return;
    }
    if (Edit_N_userpassword_A->text().isEmpty()) {
        Warn(QStringLiteral("确认密码不能为空!"));
        FocusAndSelect(Edit_N_userpassword_A);
        return;
    }
    // A database without any account takes its first user at any level: there is no built-in account
    // from which an administrator could otherwise be made.
    const auto names = db_.userNames();
    if (!names)
        return ShowUserTableUnreadable();
    // For example, a level 1 user choosing level 2 is refused, unless the table holds no names at
    // all.
    if (CBox_N_type->currentIndex() > currentUserLevel_ && !names->isEmpty()) {
        Warn(QStringLiteral("不能新增级别大于自己的用户!"));
        FocusAndSelect(CBox_N_type);
        return;
    }
    const QString password = users::TrimBlanks(Edit_N_userpassword->text());
    const QString confirmation = users::TrimBlanks(Edit_N_userpassword_A->text());
    // Both entries are compared after trimming, so " abc" and "abc" count as the same password.
    if (password != confirmation) {
        Warn(QStringLiteral("两次密码不同!"));
        FocusAndSelect(Edit_N_userpassword);
        return;
    }
    const QString name = users::TrimBlanks(Edit_N_username->text());
    const auto exists = CheckUserName(name);
    if (!exists)
        return ShowUserTableUnreadable();
    if (*exists) {
        Warn(QStringLiteral("该用户名已存在,请重新输入!"));
        FocusAndSelect(Edit_N_username, true);
        return;
    }
    // The confirmation is stored, and at this point it equals the password.
    if (!AddUser(name, confirmation, CBox_N_type->currentIndex())) {
        Warn(QStringLiteral("添加失败!"));
        return;
    }
    // The boxes keep their text after success; they are cleared only the next time the dialog is
    // shown.
    Notify().message(QStringLiteral("提示"), QStringLiteral("添加成功!"), BoxIcon::Warning);
}

void TUserTabFrm::BitBtn2Click()
{
    // The boxes are checked in this order, and the first empty one stops the handler. The user
    // name box is disabled and filled by SetCurrentUser, so only the logged-in user's password can
    // be changed here.
    const struct {
        QLineEdit* box;
        const char* message;
    } required[] = {
        {Edit_M_username, "用户名不能为空!"},
        {Edit_M_userpassword_Old, "旧密码不能为空!"},
        {Edit_M_userpassword_New, "新密码不能为空!"},
        {Edit_M_userpassword_New_A, "确认新密码不能为空!"},
    };
    for (const auto& check : required)
        if (check.box->text().isEmpty()) {
            Warn(QString::fromUtf8(check.message));
            FocusAndSelect(check.box);
            return;
        }
    const QString newPassword = users::TrimBlanks(Edit_M_userpassword_New->text());
    if (newPassword != users::TrimBlanks(Edit_M_userpassword_New_A->text())) {
        Warn(QStringLiteral("两次密码不同!"));
        FocusAndSelect(Edit_M_userpassword_New);
        return;
    }
    const QString name = users::TrimBlanks(CurrentUserName());
    const QString oldPassword = users::TrimBlanks(Edit_M_userpassword_Old->text());
    // Checking the old password first tells an unreadable table apart from a wrong password; the
    // check may also store a plain entry as a hash.
    const auto matches = CheckUserPassword(name, oldPassword);
    if (!matches)
        return ShowUserTableUnreadable();
    if (!*matches) {
        Warn(QStringLiteral("用户名或密码错误,请重新输入!"));
        FocusAndSelect(Edit_M_username, true);
        return;
    }
    if (EditUserPassword(name, oldPassword, newPassword))
        Notify().message(QStringLiteral("提示"), QStringLiteral("密码修改成功"), BoxIcon::Information);
    else
        Notify().message(QStringLiteral("提示"), QStringLiteral("密码修改失败"), BoxIcon::Warning);
}

void TUserTabFrm::BitBtn3Click()
{
    // Levels 0 and 1 may not delete; PassManageChange applies the same limit.
    if (currentUserLevel_ < 2) {
        Warn(QStringLiteral("您不是超级用户,不能使用删除功能!"));
        return;
    }
    if (Edit_D_username->text().isEmpty()) {
        Warn(QStringLiteral("用户名不能为空!"));
        FocusAndSelect(Edit_D_username);
        return;
    }
    const QString name = users::TrimBlanks(Edit_D_username->text());
    // Compared after trimming: the name with a blank around it still names the logged-in user.
    if (name == CurrentUserName()) {
        Warn(QStringLiteral("不能删除自己!"));
        FocusAndSelect(Edit_D_username);
        return;
    }
    const auto exists = CheckUserName(name);
    if (!exists)
        return ShowUserTableUnreadable();
    if (!*exists) {
        Warn(QStringLiteral("没有这个用户名!"));
        FocusAndSelect(Edit_D_username, true);
        return;
    }
    // Nothing is deleted unless the operator answers Yes.
    if (Notify().message(QStringLiteral("提示"), QStringLiteral("删除的用户不能被回复，是否删除 ？"), BoxIcon::None,
                         BoxButtons::YesNo) != platform::BoxAnswer::Yes)
        return;
    if (DeleteUser(name))
        Notify().message(QStringLiteral("提示"), QStringLiteral("删除成功"), BoxIcon::Information);
    else
        Notify().message(QStringLiteral("提示"), QStringLiteral("删除失败"), BoxIcon::Error);
}

// --- window ---------------------------------------------------------------------------------------------------

void TUserTabFrm::showEvent(QShowEvent* event)
{
    // Clears every input box each time the dialog is shown, so names and passwords typed earlier
    // do not remain.
    for (QLineEdit* box : {Edit_N_username, Edit_N_userpassword, Edit_N_userpassword_A, Edit_M_userpassword_Old,
                           Edit_M_userpassword_New, Edit_M_userpassword_New_A, Edit_D_username})
        box->clear();
    QDialog::showEvent(event);
}

bool TUserTabFrm::eventFilter(QObject* watched, QEvent* event)
{
    // The event is still passed on after the keyboard has run, so the box also gets its normal
    // mouse handling.
    if (event->type() == QEvent::MouseButtonRelease)
        if (auto* box = qobject_cast<QLineEdit*>(watched))
            Edit_N_usernameClick(box);
    return QDialog::eventFilter(watched, event);
}

void TUserTabFrm::Edit_N_usernameClick(QLineEdit* box)
{
    // Without an on-screen keyboard, a click does nothing more.
    if (!keyboard_)
        return;
    // Masked boxes are edited with the masked flag set; when no text comes back, the box keeps its
    // text.
    if (const auto text = keyboard_->EditTextOnScreen(box->text(), box->echoMode() != QLineEdit::Normal)) {
        box->setText(*text);
        box->selectAll();
    }
}

} // namespace tarvo
