#pragma once
// Notices a top-level window destroyed by the window system from outside (a window manager's
// forced close, `xdotool windowclose`). Qt would go on painting into the gone window, and the
// GL driver crashes on the gone drawable: the watch stops the window's updates at once and
// then runs `gone` from the event loop, which closes the program in order.
#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace Tellurix {

class WindowGoneWatch : public QAbstractNativeEventFilter {
public:
    WindowGoneWatch(QWidget& window, std::function<void()> gone);
    ~WindowGoneWatch() override;
    WindowGoneWatch(const WindowGoneWatch&) = delete;
    WindowGoneWatch& operator=(const WindowGoneWatch&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    bool Gone() const { return gone; }

private:
    QPointer<QWidget> window;
    std::function<void()> onGone;
    bool gone = false;
};

} // namespace Tellurix
