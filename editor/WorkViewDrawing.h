#pragma once
// One frame of the graph editor filled into a draw list: the grid, groups, wires and route
// points, device boxes with ports, name lines and status lights, and the overlays of the
// current drag mode. The window replays the list through GL. Qt-free.
#include <string>

#include "editor/GraphDrawList.h"
#include "editor/WorkViewModel.h"

namespace Tellurix {

// Device colours as int: red in the lowest byte, alpha in the top one (0: opaque).
DrawColour DeviceColour(int32_t rgba);

// The colour words of the port tooltips by accepted packet mask.
const char* PacketMaskWord(int32_t mask);

class WorkViewDrawing {
public:
    // Graph units per pixel past which devices are drawn without ports and names.
    static constexpr float kOverviewZoom = 4.0f;
    // The most wires an overview draws; with more in its area it draws none.
    static constexpr size_t kMostOverviewWires = 4096;

    WorkViewDrawing(WorkViewModel& view, CTellurixDoc& doc) : view(view), doc(doc) {}

    void DrawGraph(GraphDrawList& list);
    void DrawDevice(GraphDrawList& list, const Device* device);

    // A filled rectangle moved by `offset` with a 4-unit band fading out around it.
    static void DrawHaloFrame(GraphDrawList& list, int l, int t, int r, int b, DrawColour c, int offset);
    static void DrawDiamond(GraphDrawList& list, float x, float y, DrawColour c, bool highlight);
    // A wire at line width 2 on entry; the list's stipple is left as it was.
    static void DrawWire(GraphDrawList& list, const WireShape& wire);
    // Past the copies that leave a translucent line's pixels at its colour, a line batch of one
    // colour drawn again with each segment at most that often: the same pixels, less fill.
    static void DropHiddenCopies(DrawBatch& batch);
    // Every wire, then every in-use route point of the world (`highlighted` with its ring).
    // With an area (graph units, left top right bottom), only what meets it. Zoomed out past
    // kOverviewZoom they are drawn thin and solid, in one batch (a selected or hovered one as
    // ever).
    void DrawWires(GraphDrawList& list, const WireRouteList& wires, const DeviceWorld* world, int highlighted,
                   const float* area = nullptr) const;
    // The graph area the view shows, grown by what a device or wire draws beyond its box;
    // false while the view has no size (everything is drawn).
    bool DrawnArea(float area[4]) const;

    // The status light's colour of the device's name line.
    static DrawColour StatusColour(const Device* device);
    // The name line's text: the name, and the type name in parentheses when they differ.
    static std::string NameLine(const Device* device);
    // The tooltip of the device's port (label, a blank, value).
    static std::string PortTooltip(Device* device, int index, int kind);

private:
    bool PortShown(const Port* port, int kind) const;
    bool ParameterPortsShown(const Device* device) const;
    IntPoint Anchor(const Device* device, int index, int kind) const;
    void DrawOverlay(GraphDrawList& list, const DeviceWorld* world);
    void DrawTooltip(GraphDrawList& list);

    WorkViewModel& view;
    CTellurixDoc& doc;
};

} // namespace Tellurix
