#pragma once
// The frame of the 3D view (view kind 2): the flat "3D View Toolbar" over the top 32 pixels
// and the view below it. Where no OpenGL context can be made (the offscreen gui tests) a
// one-line message takes the view's place.
#include "desktop/ClientFrame.h"

class QToolBar;

namespace Tellurix {

class CTellurixDoc;
class OpenGLView;

class OpenGLFrame : public CClientFrame {
public:
    static constexpr int kToolbarHeight = 32;
    static constexpr const char* kNoGLText = "The 3D view needs OpenGL 2.1.";

    OpenGLFrame(CTellurixDoc& doc, QWidget* parent = nullptr);

    // The view, or null where none could be made.
    OpenGLView* View() const { return view; }
    QToolBar* Toolbar() const { return toolbar; }
    // Refreshes the buttons' check marks from the view.
    void UpdateButtons();

private:
    QToolBar* toolbar = nullptr;
    OpenGLView* view = nullptr;
};

// The main frame's view of kind 2 is this frame.
void RegisterOpenGLFrame();

} // namespace Tellurix
