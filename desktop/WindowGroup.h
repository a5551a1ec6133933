#pragma once
// The window system's family of the program's windows (X11).
class QWidget;

namespace Tellurix {

// Marks a top-level window as a transient of the program's window group rather than of one
// window: window managers keep it above the program's other windows, and minimise it on its
// own (a transient of one window is minimised with it, and that window with it). Set again
// whenever the native window is made anew; nothing on other platforms.
void MarkGroupTransient(QWidget* window);

} // namespace Tellurix
