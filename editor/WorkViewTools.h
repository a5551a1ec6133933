#pragma once
// The graph editor's tools, one object per drag mode: the model hands the pointer's presses,
// drags, releases and moves to the active one, and a mode switch swaps it. The tools keep the
// state of their mode and work on the model's; internal to the editor.
#include <functional>
#include <vector>

#include "editor/WorkViewModel.h"

namespace Tellurix {

using GoneTest = std::function<bool(const Device*)>;

// One mode's handling of the pointer (graph points, key flags Shift 4 and Ctrl 8). The
// defaults do nothing. The drag steps get the world of the drag's edit.
class WorkViewModel::Tool {
public:
    explicit Tool(WorkViewModel& m) : view(m) {}
    virtual ~Tool() = default;
    virtual void Press(IntPoint, int) {}
    virtual void BeginDrag(DeviceWorld&, IntPoint) {}
    virtual void Drag(DeviceWorld&, IntPoint, int) {}
    virtual void EndDrag(DocumentEdit&, IntPoint, int) {}
    virtual void Click(IntPoint, int) {}
    // A move with no button held.
    virtual void Track(IntPoint) {}
    // Whether Escape drops what the tool is drawing (a link, a band).
    virtual bool Droppable() const { return false; }
    // Devices about to be destroyed or gone: the tool's own lists let go of them.
    virtual void Forget(const GoneTest&) {}
protected:
    WorkViewModel& view;
};

// Idle: a press selects (Shift or Ctrl toggles), a drag moves the selection with the route
// points between selected devices or moves a route point or starts a rubber band, a release
// drops a free device onto the wires under it, a click on a port or a route point starts a
// link and a click on nothing picks the group there.
class GraphIdleTool : public WorkViewModel::Tool {
public:
    using Tool::Tool;
    void Press(IntPoint p, int keys) override;
    void BeginDrag(DeviceWorld& world, IntPoint p) override;
    void Drag(DeviceWorld& world, IntPoint p, int keys) override;
    void EndDrag(DocumentEdit& edit, IntPoint p, int keys) override;
    void Click(IntPoint p, int keys) override;
    void Track(IntPoint p) override;
};

// Linking: the rubber link follows the pointer; a click on another device's port, on a route
// point or a wire ends it (or hands the wires over), a click on nothing drops it.
class GraphLinkTool : public WorkViewModel::Tool {
public:
    using Tool::Tool;
    void Click(IntPoint p, int keys) override;
    void Track(IntPoint p) override;
    bool Droppable() const override { return true; }
    void Forget(const GoneTest& gone) override;
    const GraphLink& State() const { return link; }
    GraphLink& StateForTest() { return link; }
    // A link from that port of the device, anchored at the port; false without the port.
    bool Begin(Device* device, int index, int kind);
    // Starts from a route point of a wire, taking the route up to it along.
    void CarryRoute(std::vector<int32_t> points, IntPoint anchor);
    void DropCarried() { link.carriedRoutePoints.clear(); }
    void Clear();
    // Connects the source to the target set (the feedback check, the next link under Ctrl).
    void Connect(int keys);
private:
    GraphLink link;
};

// RubberBand: the drag's rectangle gathers the devices inside it; the release selects them
// (added under Shift or Ctrl), or picks the group a short drag stayed in.
class GraphRubberBandTool : public WorkViewModel::Tool {
public:
    using Tool::Tool;
    void Drag(DeviceWorld& world, IntPoint p, int keys) override;
    void EndDrag(DocumentEdit& edit, IntPoint p, int keys) override;
    bool Droppable() const override { return true; }
    void Forget(const GoneTest& gone) override;
    const GraphRubberBand& State() const { return band; }
    void Start(IntPoint p);
    void Clear() { band.devices.clear(); }
private:
    GraphRubberBand band;
};

// MovingRoutePoint: the hovered route point (a new one put into the hovered wire) follows the
// drag; the release merges it with a point it was dropped on, cutting out a loop.
class GraphRoutePointTool : public WorkViewModel::Tool {
public:
    using Tool::Tool;
    void Drag(DeviceWorld& world, IntPoint p, int keys) override;
    void EndDrag(DocumentEdit& edit, IntPoint p, int keys) override;
    void Track(IntPoint p) override;
    // The tool from a drag start at p.
    void Start(DeviceWorld& world, IntPoint p);
};

// PlacingDevice: the pending device follows the pointer; a press on nothing adds a device
// there (spliced into the wires under it), a press on a device ends placing and selects it.
class GraphPlacingTool : public WorkViewModel::Tool {
public:
    using Tool::Tool;
    ~GraphPlacingTool() override;
    void Press(IntPoint p, int keys) override;
    void Track(IntPoint p) override;
    void Begin(std::function<Device*()> factory, int32_t command);
    // The pending device deleted; the parts bar's button released when a factory was set.
    void Cancel();
    Device* Pending() const { return pending; }
    bool Visible() const { return visible; }
private:
    Device* pending = nullptr;   // owned; shown while placing
    bool visible = false;
    std::function<Device*()> factory;
    int32_t command = 0;
};

// GroupSelected and ResizingGroup: a press selects as in Idle, a drag from a corner handle
// resizes the selected group, from inside it moves the group with what lies in it (pushing
// the non-floating groups it meets unless Shift or Ctrl), from elsewhere moves a route point
// or starts a rubber band; a click picks another group or leaves the tool.
class GraphGroupTool : public WorkViewModel::Tool {
public:
    using Tool::Tool;
    void Press(IntPoint p, int keys) override;
    void BeginDrag(DeviceWorld& world, IntPoint p) override;
    void Drag(DeviceWorld& world, IntPoint p, int keys) override;
    void EndDrag(DocumentEdit& edit, IntPoint p, int keys) override;
    void Click(IntPoint p, int keys) override;
    void Track(IntPoint p) override;
    void Forget(const GoneTest& gone) override;
    int Handle() const { return handle; }
    void SetHandleForTest(int h) { handle = h; }
    const std::vector<Device*>& Devices() const { return devices; }
    void Clear() { devices.clear(); }
private:
    bool Resizing() const { return view.GetDragMode() == DragMode::ResizingGroup; }
    int handle = -1;
    std::vector<Device*> devices;   // what a group drag carries
    std::vector<int32_t> routePoints;
};

// DrawingGroup: the drag draws a new group's rectangle, added at the release.
class GraphGroupDrawTool : public WorkViewModel::Tool {
public:
    using Tool::Tool;
    void Drag(DeviceWorld& world, IntPoint p, int keys) override;
    void EndDrag(DocumentEdit& edit, IntPoint p, int keys) override;
    bool Droppable() const override { return true; }
};

} // namespace Tellurix
