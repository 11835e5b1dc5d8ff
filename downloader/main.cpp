// Flashor: the panel downloader. It reads no command line and starts no sibling program.
#include "downloader/downloader_window.h"
#include "platform/window/message_boxes.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Flashor"));
    tarvo::platform::MessageBoxes boxes;
    tarvo::flashor::TMainForm window;
    window.show();
    return app.exec();
}
