// Logging out, shared by the main window's login button, the login window and the function keys, and the view
// that shows on the main window whether the next press of the login button logs in or out.
#pragma once

namespace tarvo {

struct RuntimeState;

class LoginStateView {
public:
    virtual ~LoginStateView() = default;
    // After a login: the button's hint "管理员注销", the menu item "管理员注销(&L)", the log-out picture.
    virtual void ShowLoggedIn() = 0;
    // After a logout: the button's hint "管理员登录", the menu item "管理员登录(&E)", the log-in picture.
    virtual void ShowLoggedOut() = 0;
};

// A logout lowers the state's UserLevel to -1 only while password management is on; with it off the level of the
// last login stays. The view (may be null) shows the login button again.
void LogOut(RuntimeState& state, LoginStateView* view);

} // namespace tarvo
