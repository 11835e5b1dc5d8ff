#include "downloader/downloader_window.h"

namespace tarvo {

FlashorWindow::FlashorWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Flashor"));
    resize(640, 420);
}

} // namespace tarvo
