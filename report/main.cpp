#include "report/report_window.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tabrix"));
    tarvo::TabrixWindow window;
    window.show();
    return app.exec();
}
