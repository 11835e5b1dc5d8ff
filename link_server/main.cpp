#include "link_server/link_server_window.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Meridan"));
    tarvo::MeridanWindow window;
    window.show();
    return app.exec();
}
