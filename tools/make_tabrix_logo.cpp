// Draws the report program's footer logo "Tabrix.JPG": a small report emblem (rising bars on a blue tile) beside
// the program's name, 200 x 80 pixels at 192 dots per inch (26.5 by 10.6 mm in print, so it stays clear of the
// footer text). The shipped data/program/Tabrix.JPG was written by this tool.
// Usage: make_tabrix_logo [PATH] (default: data/program/Tabrix.JPG below the current folder)
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("data/program/Tabrix.JPG");
    QImage logo(200, 80, QImage::Format_RGB32);
    const int dotsPerMetre = 7559;   // 192 dots per inch
    logo.setDotsPerMeterX(dotsPerMetre);
    logo.setDotsPerMeterY(dotsPerMetre);
    logo.fill(Qt::white);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(6, 8, 64, 64), 12, 12);
    p.fillPath(tile, QColor(0x1F, 0x4E, 0x9C));
    const int heights[] = {18, 30, 44};
    for (int i = 0; i < 3; ++i)
        p.fillRect(QRectF(17 + i * 16, 62 - heights[i], 11, heights[i]), Qt::white);
    p.fillRect(QRectF(14, 63, 48, 3), QColor(0xF2, 0xA9, 0x00));
    QFont font(QStringLiteral("Sans"));
    font.setPixelSize(30);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0x00, 0x00, 0x80));
    p.drawText(QRectF(78, 8, 120, 64), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tabrix"));
    p.end();
    if (!logo.save(path, "JPG", 90)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("written %s\n", qPrintable(path));
    return 0;
}
