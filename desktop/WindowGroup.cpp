#include "desktop/WindowGroup.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

namespace Tellurix {

void MarkGroupTransient(QWidget* window) {
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !window || !window->isWindow() || !window->windowHandle()) return;
    xcb_connection_t* connection = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) return;
    // The root window as the owner stands for the group (the windows of one client leader).
    const xcb_window_t root = screen->root;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), XCB_ATOM_WM_TRANSIENT_FOR,
                        XCB_ATOM_WINDOW, 32, 1, &root);
    xcb_flush(connection);
}

} // namespace Tellurix
