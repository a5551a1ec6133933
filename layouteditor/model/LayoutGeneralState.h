#pragma once
// The layout view's general panel without its window: which of its device buttons apply, the
// new layouts it attaches to the selected device (a mask input, a height adjustment), the new
// render extent and the zoom to the active one.
#include <string>

#include "core/device/Port.h"

class Device;

namespace Tellurix {

class CTellurixDoc;
class LayoutViewModel;
struct RenderExtent;

// Where the view flies to and with which zoom.
struct FlyTarget {
    FloatPoint centre;
    float zoom = 0.0f;
};

class LayoutGeneralState {
public:
    static constexpr const char* kNewExtentName = "New Viewport %d";
    static constexpr const char* kMaskName = "%s Mask";
    static constexpr const char* kHeightName = "Height Adjustment";
    static constexpr float kMinZoom = 0.00625f;

    LayoutGeneralState(CTellurixDoc& doc, LayoutViewModel& view) : doc(doc), view(view) {}

    // 1003: a mask input whose port is unconnected.
    static bool CanAddMaskLayout(const Device* device);
    // 1004: an output whose first one feeds no layout generator.
    static bool CanAddHeightAdjustment(const Device* device);

    // A new inverted layout "<name> Mask" at the device's position + (-64, +48), feeding its
    // mask port; made the edited layout. Null without the precondition or the device.
    Device* AddMaskLayout(Device* device);
    // A new layout "Height Adjustment" at + (80, 0) that takes over every link of the device's
    // first output (loops undone) and is fed from it; made the edited layout and selected.
    Device* AddHeightAdjustment(Device* device);

    // "New Viewport <count + 1>".
    std::string NewExtentName() const;
    // A copy of the active extent named so (31 characters kept), appended and made active.
    void AddExtent(const std::string& name);
    // 1016: the centre of the extent, zoom 0.65 x its larger side (the current one when that is
    // negative), at least kMinZoom.
    static FlyTarget ZoomToExtent(const RenderExtent& extent, float currentZoom);

private:
    void SelectNewLayout(Device* layout);

    CTellurixDoc& doc;
    LayoutViewModel& view;
};

} // namespace Tellurix
