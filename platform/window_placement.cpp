/*
 * Moves a window so it is horizontally centred on the primary screen and 100 pixels above its
 * vertical centre; without a primary screen nothing moves.
 */
#include "platform/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace tarvo::platform {

void PlaceAboveScreenCentre(QWidget* window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    window->move(area.left() + (area.width() - window->width()) / 2,
                 area.top() + (area.height() - window->height()) / 2 - 100);
}

} // namespace tarvo::platform
