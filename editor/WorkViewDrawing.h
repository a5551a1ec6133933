#pragma once
// One frame of the graph editor filled into a draw list: the grid, groups, wires and route
// points, device boxes with ports, name lines and status lights, and the overlays of the
// current drag mode. The window replays the list through GL. Qt-free.
#include <string>
#include <vector>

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
    // The copies of a line of that alpha that leave its pixels at its colour whatever was
    // there, with a margin (1 when opaque); 0 for lines too faint to be worth it.
    static size_t SaturatingCopies(uint8_t alpha);
    // The segments (vertex pairs, in drawing order) with `copies` other segments, not hidden,
    // that start at the same point, run the same way and reach at least as far (`ordered`:
    // after them): 1 for those, 0 for the others. Horizontal and vertical segments between
    // whole units, 45-degree ones within `inside` (graph units, left top right bottom: the
    // frame less a margin), any other segment only by exact copies. 0 copies hides none.
    static std::vector<uint8_t> HiddenSegments(const std::vector<DrawVertex>& lines, size_t copies,
                                               const float* inside, bool ordered);
    // A line batch of one colour without its hidden segments by that colour's saturating
    // copies (45-degree ones by exact copies only when dotted): the same pixels, less fill.
    static void DropHiddenCopies(DrawBatch& batch, const float* inside = nullptr);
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
    // The wire without the segments marked in `skipBand` (of a marked wire's band) and
    // `skipLine` (one per segment; none when null).
    static void DrawWireSegments(GraphDrawList& list, const WireShape& wire, const uint8_t* skipBand,
                                 const uint8_t* skipLine);
    void DrawOverlay(GraphDrawList& list, const DeviceWorld* world);
    void DrawTooltip(GraphDrawList& list);

    WorkViewModel& view;
    CTellurixDoc& doc;
};

} // namespace Tellurix
