#pragma once
// What the layout view's models ask of the view around them: its camera, the cursor of the
// current mouse message (snapped, with its movement), the point of the left press, the fly-to
// animation, the view's copy of the active render extent, and the context menus. The layout
// view implements it; tests use a fake. Qt-free.
#include "app/frame/ContextMenu.h"
#include "core/device/LayoutUIClient.h"
#include "core/device/Port.h"

namespace Tellurix {

class LayoutViewWindow : public ContextMenuPresenter {
public:
    virtual ~LayoutViewWindow() = default;

    // The world point at the canvas centre and the zoom (half the visible height in world units).
    virtual FloatPoint GetCamera() const = 0;
    virtual void SetCamera(FloatPoint target) = 0;
    virtual float GetZoom() const = 0;
    // Starts the fly-to animation (a negative zoom keeps the current one); stops it.
    virtual void FlyTo(FloatPoint target, float zoom) = 0;
    virtual void StopFlyTo() = 0;

    // The snapped ground point of the last left press.
    virtual FloatPoint GetPressPoint() const = 0;
    // The snapped cursor point's movement since the previous mouse message, in world units.
    virtual FloatPoint GetCursorMovement() const = 0;
    // The canvas pixel of the last mouse message (where a context menu opens).
    virtual IntPoint GetCursorPixel() const = 0;

    // The view's copy of the active render extent (its tile grid is laid out on it).
    virtual LayoutRect GetExtentRect() const = 0;
    virtual void SetExtentRect(const LayoutRect& rect) = 0;
};

} // namespace Tellurix
