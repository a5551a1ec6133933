#pragma once
// The splash: a frameless, stay-on-top window without a taskbar entry that shows the product
// picture centred on the screen while start-up loads. It lives on the GUI thread (widgets
// exist only there); start-up lets it paint and follow a drag while it waits.
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <optional>

namespace Tellurix {

class CSplashWnd : public QWidget {
public:
    // A null picture gives a window of no size that shows nothing.
    explicit CSplashWnd(const QPixmap& picture);

    void SetMayClose() { mayClose = true; }
    bool MayClose() const { return mayClose; }
    const QPixmap& Picture() const { return picture; }

    bool dragEnabled = true;
    // Colour-key transparency and a drop shadow; both stay off.
    bool transparent = false;
    uint32_t colourKey = 0xFF00FF;
    bool dropShadow = false;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QPixmap picture;
    bool mayClose = false;
    std::optional<QPoint> dragOffset;   // pointer minus window position while dragging
};

// The program's splash: the product picture.
class CMySplashWnd : public CSplashWnd {
public:
    CMySplashWnd();
};

// Owns the splash between start and end.
class SplashScreen {
public:
    ~SplashScreen();
    // Shows the splash (the program's, or `picture` when given) and paints it at once.
    void Start();
    void Start(const QPixmap& picture);
    // Brings `mainWindow` (when given) to the front and closes the splash; false when there
    // is none (never started, or already ended).
    bool End(QWidget* mainWindow);
    CSplashWnd* Window() const { return window.data(); }
    // How long the last splash was up, from its appearance to its end.
    std::chrono::milliseconds LastShownFor() const { return lastShown; }

private:
    void Show(CSplashWnd* made);

    QPointer<CSplashWnd> window;
    std::chrono::steady_clock::time_point shownAt;
    std::chrono::milliseconds lastShown{0};
};

} // namespace Tellurix
