// The program's own windows the main window reaches for logging in: the login and user windows. The application
// windows implement it; while it is not handed in, the login and user commands do nothing, the login button keeps
// its picture and the password-management switch is not passed on.
#pragma once

class QPixmap;

namespace tarvo {

class LoginWindows {
public:
    virtual ~LoginWindows() = default;
    virtual void ShowLogin() = 0;                          // the login window TEntryFrm, modal
    virtual void ShowUserWindow() = 0;                     // the user window TUserTabFrm, modal
    virtual QPixmap LoginGlyph(bool loggedIn) const = 0;   // the login window's log-in / log-out picture
    // The user database's password-management value (0 off) as read at start.
    virtual void SetPasswordManagementSwitch(int index) = 0;
};

} // namespace tarvo
