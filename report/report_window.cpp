/*
 * Builds the main window with its title and a 640 by 420 starting size.
 */
#include "report/report_window.h"

namespace tarvo {

TabrixWindow::TabrixWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Tabrix"));
    resize(640, 420);
}

} // namespace tarvo
