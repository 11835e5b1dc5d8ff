/*
 * Places windows: dialogs above the primary screen's centre, main windows over their whole screen.
 * On X11 a window manager is detected by the _NET_SUPPORTING_WM_CHECK handshake over Qt's own xcb
 * connection, with the comparison kept in SupportingWmCheckHolds behind a property reader; when no
 * manager answers, ShowFillingScreen sets the geometry itself instead of asking for maximise or
 * full screen.
 */
#include "platform/window/window_placement.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace tarvo::platform {

namespace {

Q_LOGGING_CATEGORY(lcWindows, "tarvo.windows")

template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

bool XcbWindowManagerRuns(xcb_connection_t* connection)
{
    const char* const name = "_NET_SUPPORTING_WM_CHECK";
    // Only when the atom exists: a server on which no manager ever ran does not know the name.
    XcbReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name),
                              nullptr),
        &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return false;
    const xcb_atom_t check = atom->atom;
    return SupportingWmCheckHolds(screen->root, [connection, check](std::uint32_t window) -> std::optional<std::uint32_t> {
        xcb_generic_error_t* error = nullptr;
        XcbReply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, check, XCB_ATOM_WINDOW, 0, 1),
                                   &error),
            &std::free);
        std::free(error);   // a window that is gone: BadWindow
        // Anything but one 32-bit window value, such as a missing property or one of another type,
        // counts as absent.
        if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32
            || xcb_get_property_value_length(reply.get()) < 4)
            return std::nullopt;
        return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    });
}

} // namespace

void PlaceAboveScreenCentre(QWidget* window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    // A 400 by 300 window on a 1920 by 1080 screen at 0,0 goes to 760, 290: the vertical centre
    // position 390 less 100.
    window->move(area.left() + (area.width() - window->width()) / 2,
                 area.top() + (area.height() - window->height()) / 2 - 100);
}

bool SupportingWmCheckHolds(std::uint32_t root,
                            const std::function<std::optional<std::uint32_t>(std::uint32_t window)>& checkProperty)
{
    const std::optional<std::uint32_t> child = checkProperty(root);
    // A root without the property, or one naming window 0, means no manager runs.
    if (!child || *child == 0)
        return false;
    // The named window must name itself; one that is gone or names another window fails.
    return checkProperty(*child) == child;
}

bool WindowManagerRuns()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Without Qt's X11 connection, on another platform or with no GUI application, the platform is
    // taken to place windows, so true.
    if (!x11 || !x11->connection())
        return true;
    return XcbWindowManagerRuns(x11->connection());
}

void ShowFillingScreen(QWidget* window, bool fullScreen)
{
    // Maximising and full screen are requests to the window manager; without one nobody answers them.
    if (WindowManagerRuns()) {
        if (fullScreen)
            window->showFullScreen();
        else
            window->showMaximized();
        return;
    }
    // With neither the window's own screen nor a primary one, the window is shown at its present
    // geometry.
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        qCInfo(lcWindows).noquote() << "no window manager runs: the window takes the screen's geometry"
                                    << screen->geometry().width() << "x" << screen->geometry().height();
        window->setGeometry(screen->geometry());
    }
    window->showNormal();
}

} // namespace tarvo::platform
