// The program's own windows the main window reaches for logging in, by who takes them: the login and user windows,
// and the on-screen text keyboard its text boxes take. The application windows implement both; while one is not
// handed in, the login and user commands do nothing, the login button keeps its picture, the password-management
// switch is not passed on and no text box takes the keyboard.
#pragma once

#include <QString>
#include <optional>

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

// The on-screen text keyboard in its free-text use, for the program's own text boxes (the main window's host box,
// the login, user and date windows): the typed text, or nothing when cancelled or while "软键盘(&K)" is unchecked. A secret entry shows dots and speaks nothing.
class ScreenKeyboard {
public:
    virtual ~ScreenKeyboard() = default;
    virtual std::optional<QString> EditTextOnScreen(const QString& text, bool secret) = 0;
};

} // namespace tarvo
