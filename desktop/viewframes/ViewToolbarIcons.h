#pragma once
// The 24 x 24 toolbar buttons of the view frames (the 3D view's and the explorer's), drawn in
// code: a normal and a hot image per command, small pictograms on a flat tile.
#include <QIcon>
#include <QWidget>

#include <functional>
#include <vector>

class QToolBar;

namespace Tellurix {

constexpr int kViewToolbarIconSize = 24;

// The button of a view toolbar command; a plain dot for an id without a drawing of its own.
QIcon ViewToolbarIcon(int command);

class CClientFrame;

// A view frame's client: the view `make` gives where an OpenGL context can be made, else a
// one-line message (the offscreen gui tests cannot make one, and a QOpenGLWidget crashes there).
class GLViewClient : public QWidget {
public:
    GLViewClient(const char* name, const char* messageName, const char* noGLText,
                 const std::function<QWidget*(QWidget* parent)>& make, QWidget* parent);
    QWidget* view = nullptr;
};

// A view frame's flat toolbar of 24 x 24 buttons over the commands (0: a separator), each
// button named "id<command>" with its tooltip from the prompt table; a click runs the command
// through the frame, then `clicked`. Inserted above the frame's client.
QToolBar* AddViewToolbar(CClientFrame& frame, const char* name, int height, const std::vector<int>& commands,
                         const std::function<void(int id)>& clicked = {});

} // namespace Tellurix
