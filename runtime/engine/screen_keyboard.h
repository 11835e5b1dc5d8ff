// The on-screen text keyboard in its free-text use, for the program's own text boxes (the main window's host box,
// the login, user and date windows): the typed text, or nothing when cancelled or while "软键盘(&K)" is unchecked. A
// secret entry shows dots and speaks nothing. The application windows implement it; the core's, the screens' and
// the services' windows take it, so it stands in the one include root they all have. While none is handed in, no
// text box takes the keyboard.
#pragma once

#include <QString>
#include <optional>

namespace tarvo {

class ScreenKeyboard {
public:
    virtual ~ScreenKeyboard() = default;
    virtual std::optional<QString> EditTextOnScreen(const QString& text, bool secret) = 0;
};

} // namespace tarvo
