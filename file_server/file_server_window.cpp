/*
 * Sets up the main window's title and initial 640 by 420 size.
 */
#include "file_server/file_server_window.h"

namespace tarvo {

RelmontWindow::RelmontWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Relmont"));
    resize(640, 420);
}

} // namespace tarvo
