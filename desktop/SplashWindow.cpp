/*
 * Shows a borderless picture window during start-up, lets the user drag it, and closes it on
 * request. SplashScreen handles one window at a time: Show ends an earlier one, puts up the new
 * one and notes the time, and End records how long it was up. The window refuses to close until
 * End permits it.
 */
#include "desktop/SplashWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "desktop/AppPictures.h"

namespace Tellurix {

CSplashWnd::CSplashWnd(const QPixmap& picture)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), picture(picture) {
    setObjectName("SplashWindow");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setCursor(Qt::ArrowCursor);
    // Device-independent size: an 800 by 600 picture at ratio 2 gives a 400 by 300 window. A null
    // picture gives a window of size zero that paints nothing.
    setFixedSize(picture.isNull() ? QSize(0, 0) : picture.deviceIndependentSize().toSize());
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
}

void CSplashWnd::paintEvent(QPaintEvent*) {
    if (picture.isNull()) return;
    QPainter p(this);
    p.drawPixmap(0, 0, picture);
}

// Keeps the pointer's distance from the window's corner: with the window at (100, 100), a press at
// (130, 110) stores (30, 10), and a move to (150, 120) then puts the window at (120, 110).
void CSplashWnd::mousePressEvent(QMouseEvent* event) {
    if (dragEnabled && event->button() == Qt::LeftButton)
        dragOffset = event->globalPosition().toPoint() - pos();
}

void CSplashWnd::mouseMoveEvent(QMouseEvent* event) {
    // The window follows the pointer itself: a system drag needs a window manager.
    if (dragOffset && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - *dragOffset);
}

void CSplashWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragOffset.reset();
}

void CSplashWnd::closeEvent(QCloseEvent* event) {
    if (mayClose) event->accept();
    else event->ignore();
}

CMySplashWnd::CMySplashWnd() : CSplashWnd(AppPicture(kProductPicture)) {}

SplashScreen::~SplashScreen() { End(nullptr); }

void SplashScreen::Start() { Show(new CMySplashWnd()); }

void SplashScreen::Start(const QPixmap& picture) { Show(new CSplashWnd(picture)); }

void SplashScreen::Show(CSplashWnd* made) {
    End(nullptr);
    window = made;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->raise();
    // Painted at once, without waiting for the event loop to deliver a paint event.
    window->repaint();
    shownAt = std::chrono::steady_clock::now();
    QCoreApplication::processEvents();
}

bool SplashScreen::End(QWidget* mainWindow) {
    if (!window) return false;
    if (mainWindow) {
        mainWindow->raise();
        mainWindow->activateWindow();
    }
    lastShown = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - shownAt);
    CSplashWnd* closing = window.data();
    // Cleared before closing, so an End called from within the close finds no window and returns
    // false.
    window = nullptr;
    closing->SetMayClose();
    // An accepted close deletes the window through WA_DeleteOnClose; only a refused one is deleted
    // here.
    if (!closing->close()) delete closing;
    return true;
}

} // namespace Tellurix
