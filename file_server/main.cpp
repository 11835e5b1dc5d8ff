#include "file_server/file_server_window.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Relmont"));
    tarvo::RelmontWindow window;
    window.show();
    return app.exec();
}
