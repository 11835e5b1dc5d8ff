// The login window "管理员登录": checks a user's name and password against UseData.mdb and sets the runtime's
// user level. The user operations live on the user window, whose single instance it is given.
#pragma once

#include "runtime/services/user_tab_form.h"

#include <QDialog>
#include <QPixmap>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarvo {

class RuntimeContext;

class LoginStateView;
class ScreenKeyboard;

class TEntryFrm : public QDialog {
    Q_OBJECT
public:
    // view: the main window's login button and menu item (may be null).
    // A login sets the user level of the context's state.
    TEntryFrm(RuntimeContext& context, TUserTabFrm& users, LoginStateView* view = nullptr, QWidget* parent = nullptr);

    // "确定": logs in when every check passes; "取消" just closes.
    void BitBtn1Click();

    // A click in the password box takes a secret entry from the on-screen keyboard and logs in with it (null: the
    // box is typed in as it is).
    void SetScreenKeyboard(ScreenKeyboard* keyboard) { keyboard_ = keyboard; }
    void SetLoginStateView(LoginStateView* view) { view_ = view; }

    // The pictures the main window's login button takes as its glyph: log in, log out.
    QPixmap LoginPicture() const;
    QPixmap LogoutPicture() const;

    QComboBox* UserName;
    QLineEdit* Edit_password;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QLabel* Image1;
    QLabel* Image2;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    RuntimeContext& context_;
    void Edit_passwordClick();

    TUserTabFrm& users_;
    LoginStateView* view_;
    ScreenKeyboard* keyboard_ = nullptr;
};

} // namespace tarvo
