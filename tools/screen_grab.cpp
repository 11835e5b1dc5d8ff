// Saves a picture of the whole screen of the display it runs on (the demo uses it under Xvfb).
//
//   screen_grab OUTPUT.png [WINDOW-ID]
//
// Without a window manager the window mapped last stays on top. Given a window id (decimal or 0x hex, as
// xwininfo prints it), that window is raised above the others first, so the picture shows it whole.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: screen_grab OUTPUT.png [WINDOW-ID]\n");
        return 2;
    }
    std::unique_ptr<QWindow> raised;
    if (argc > 2) {
        bool ok = false;
        const WId id = QString::fromLocal8Bit(argv[2]).toULongLong(&ok, 0);
        if (!ok || id == 0) {
            std::fprintf(stderr, "screen_grab: %s is no window id\n", argv[2]);
            return 2;
        }
        raised.reset(QWindow::fromWinId(id));
        raised->raise();
    }
    int status = 0;
    // One short turn of the event loop lets the server restack and the raised window redraw before the grab.
    QTimer::singleShot(raised ? 300 : 0, &app, [&] {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]))) {
            std::fprintf(stderr, "screen_grab: could not save %s\n", argv[1]);
            status = 1;
        }
        app.quit();
    });
    app.exec();
    return status;
}
