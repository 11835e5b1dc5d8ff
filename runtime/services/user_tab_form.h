// The user window "用户管理": adds users, changes the logged-in user's password, deletes users and switches
// password management. It also keeps the name and level of the user who logged in last, and holds the user
// operations on UseData.mdb that the login window calls.
#pragma once

#include "runtime/engine/use_data.h"

#include <QDialog>
#include <QStringList>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace tarvo {

class RuntimeContext;
class ScreenKeyboard;

// Names of the user levels 0..5, in the order of the level box.
const QStringList& UserLevelNames();

// The user table could not be read: the handler that met it ends and shows this box.
void ShowUserTableUnreadable();

class TUserTabFrm : public QDialog {
    Q_OBJECT
public:
    // The password management switch is the context's state's.
    explicit TUserTabFrm(RuntimeContext& context, UseDataDb db = UseDataDb(), QWidget* parent = nullptr);

    // Database operations. The read operations give nothing (false for the list) when the user table cannot be
    // read.
    bool GetUserList(QComboBox* box) const;
    std::optional<bool> CheckUserName(const QString& name) const;
    std::optional<bool> CheckUserPassword(const QString& name, const QString& password) const;
    std::optional<int> ReturnType(const QString& name) const;
    bool AddUser(const QString& name, const QString& password, int level) const;
    bool DeleteUser(const QString& name) const;
    bool EditUserPassword(const QString& name, const QString& oldPassword, const QString& newPassword) const;
    // OnChange of the switch PassManage.
    void PassManageChange(int index);

    // At start: the switch shows the loaded value without writing it back.
    void ShowPasswordManagement(bool on);

    // The user who logged in last (kept for the whole run; a logout does not clear it).
    QString CurrentUserName() const;
    int CurrentUserLevel() const { return currentUserLevel_; }
    void SetCurrentUser(const QString& name, int level);

    // A click in a text box edits its text on the on-screen keyboard (null: the box is typed in as it is); a
    // password box's entry is a secret one.
    void SetScreenKeyboard(ScreenKeyboard* keyboard) { keyboard_ = keyboard; }
    const UseDataDb& Database() const { return db_; }

    // "提交" on "新增用户", "提交" on "密码修改", "删除" on "删除用户".
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();

    QLineEdit* Edit_M_username;
    QLineEdit* En_type;
    QComboBox* PassManage;
    QTabWidget* Pages;
    QLineEdit* Edit_N_username;
    QLineEdit* Edit_N_userpassword;
    QLineEdit* Edit_N_userpassword_A;
    QComboBox* CBox_N_type;
    QPushButton* BitBtn1;
    QLineEdit* Edit_M_userpassword_Old;
    QLineEdit* Edit_M_userpassword_New;
    QLineEdit* Edit_M_userpassword_New_A;
    QPushButton* BitBtn2;
    QLineEdit* Edit_D_username;
    QPushButton* BitBtn3;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    RuntimeContext& context_;
    void Edit_N_usernameClick(QLineEdit* box);
    void Warn(const QString& text) const;

    UseDataDb db_;
    int currentUserLevel_ = 0;
    ScreenKeyboard* keyboard_ = nullptr;
};

} // namespace tarvo
