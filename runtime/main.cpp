#include "runtime/core/main_form.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TARVO"));
    tarvo::TMainForm window;
    window.show();
    return app.exec();
}
