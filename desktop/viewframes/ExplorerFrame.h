#pragma once
// The frame of the explorer view (view kind 5): the flat "Explorer ToolBar" over the view,
// which takes the frame's keyboard focus and its commands (the camera modes, the jump dialog,
// the look at the viewport, which takes 32792 from the document's Project Settings while the
// frame is shown, and the save, 159). Where no OpenGL context can be made (the offscreen gui
// tests) a one-line message takes the view's place.
#include <memory>

#include "desktop/ClientFrame.h"

class QToolBar;

namespace Tellurix {

class CTellurixDoc;
class CExplorerView;
class ExplorerIdleRegistry;
class IdleCallbackMap;

class CExplorerFrame : public CClientFrame {
public:
    static constexpr int kToolbarHeight = 32;
    static constexpr const char* kNoGLText = "The explorer view needs OpenGL 2.1.";
    static constexpr const char* kToolbarName = "Explorer ToolBar";

    // `idle` is the main frame's idle registry (null: the view draws on paint events only).
    CExplorerFrame(CTellurixDoc& doc, IdleCallbackMap* idle, QWidget* parent = nullptr);
    ~CExplorerFrame() override;

    // The view, or null where none could be made.
    CExplorerView* View() const { return view; }
    QToolBar* Toolbar() const { return toolbar; }

private:
    std::unique_ptr<ExplorerIdleRegistry> idleRegistry;
    QToolBar* toolbar = nullptr;
    CExplorerView* view = nullptr;
};

// The main frame's view of kind 5 is this frame, drawing from the main frame's idle callbacks.
void RegisterExplorerFrame();

} // namespace Tellurix
