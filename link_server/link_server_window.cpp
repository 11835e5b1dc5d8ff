/*
 * Gives Meridan's main window its title and a 640 by 420 starting size.
 */
#include "link_server/link_server_window.h"

namespace tarvo {

MeridanWindow::MeridanWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Meridan"));
    resize(640, 420);
}

} // namespace tarvo
