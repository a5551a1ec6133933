/*
 * Listens to the application's native X11 events for the destruction of one watched window, stops
 * that window's painting inside the filter itself, and leaves the callback to a later turn of the
 * event loop.
 */
#include "desktop/WindowGoneWatch.h"

#include <QCoreApplication>
#include <QTimer>

#include <xcb/xcb.h>

namespace Tellurix {

WindowGoneWatch::WindowGoneWatch(QWidget& window, std::function<void()> gone)
    : window(&window), onGone(std::move(gone)) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowGoneWatch::~WindowGoneWatch() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

bool WindowGoneWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (gone || !window || eventType != "xcb_generic_event_t" || !message) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks an event sent by another client, so 145 (128 + 17) is matched as 17.
    if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY) return false;
    const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
    // A window Qt destroys itself has given up its id first.
    const WId id = window->internalWinId();
    if (!id || destroyed->window != xcb_window_t(id)) return false;
    gone = true;
    window->setUpdatesEnabled(false);
    QTimer::singleShot(0, window, [this] {
        if (onGone) onGone();
    });
    return false;
}

} // namespace Tellurix
