#include "downloader/downloader_window.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Flashor"));
    tarvo::FlashorWindow window;
    window.show();
    return app.exec();
}
