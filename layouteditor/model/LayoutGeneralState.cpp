/*
 * Attaches new layout generators to a device's ports, and adds render extents and works out the
 * zoom onto one. Both Add methods for layouts open a DocumentEdit, create the generator, hand it
 * to the document and connect ports only once the document has taken it. If the document refuses,
 * the edit is dropped and the generator deleted here. Both end in SelectNewLayout, which refreshes
 * the editor's layouts before selecting the new one.
 */
#include "layouteditor/model/LayoutGeneralState.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/doc/DocumentEdit.h"
#include "app/doc/TellurixDoc.h"
#include "core/GlobalAccess.h"
#include "core/device/Device.h"
#include "core/platform/Numbers.h"
#include "core/world/DeviceWorld.h"
#include "core/world/RenderExtent.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/model/LayoutViewModel.h"

namespace Tellurix {

namespace {

bool IsLayout(const Device* device) { return device && std::strcmp(device->GetTag(), "LAYG") == 0; }

LayoutGenerator* NewLayout() {
    GlobalAccess* ga = GetGlobalAccess();
    if (!ga || !ga->devices) return nullptr;
    Device* d = ga->devices->CreateDevice("LAYG");
    auto* layout = dynamic_cast<LayoutGenerator*>(d);
    // A device of another class has no other holder at this point, so it is deleted before null
    // goes back.
    if (d && !layout) d->DeleteSelf();
    return layout;
}

} // namespace

bool LayoutGeneralState::CanAddMaskLayout(const Device* device) {
    return device && device->HasMaskInput() && !device->maskPort.GetConnectedPort();
}

bool LayoutGeneralState::CanAddHeightAdjustment(const Device* device) {
    if (!device || device->OutputCount() == 0) return false;
    // Only the first output is looked at; a layout fed from a second output does not block the
    // button.
    for (const Port* input : device->outputs[0]->FanOut())
        if (IsLayout(input->GetOwner())) return false;
    return true;
}

Device* LayoutGeneralState::AddMaskLayout(Device* device) {
    if (!CanAddMaskLayout(device)) return nullptr;
    DocumentEdit edit(doc);
    // The generator must join the world its device is in; a device without a world falls back to
    // the active one.
    DeviceWorld* world = device->GetWorld() ? edit.WorldOf(device) : edit.ActiveWorld();
    LayoutGenerator* layout = NewLayout();
    if (!layout || !world) return nullptr;
    layout->SetName(Numbers::Format(kMaskName, device->GetName()).c_str());
    layout->invertOutput = 1;
    const IntPoint at = device->GetPosition();
    // A device at (200, 100) gets its mask layout at (136, 148).
    if (!doc.AddDevice(world, layout, IntPoint{at.x - 64, at.y + 48})) {
        edit.Drop();
        layout->DeleteSelf();
        return nullptr;
    }
    world->Connect(layout->outputs[0], &device->maskPort, true);
    SelectNewLayout(layout);
    return layout;
}

Device* LayoutGeneralState::AddHeightAdjustment(Device* device) {
    if (!device || device->OutputCount() == 0) return nullptr;
    DocumentEdit edit(doc);
    DeviceWorld* world = device->GetWorld() ? edit.WorldOf(device) : edit.ActiveWorld();
    LayoutGenerator* layout = NewLayout();
    if (!layout || !world) return nullptr;
    layout->SetName(kHeightName);
    const IntPoint at = device->GetPosition();
    if (!doc.AddDevice(world, layout, IntPoint{at.x + 80, at.y})) {
        edit.Drop();
        layout->DeleteSelf();
        return nullptr;
    }
    OutputPort* out = device->outputs[0];
    // Copied by value before any link changes, so the disconnects below cannot disturb the list
    // being walked.
    const std::vector<Port*> fed = out->FanOut();
    for (Port* input : fed) {
        world->Disconnect(out, input);
        world->Connect(layout->outputs[0], input, true);   // undone when it closes a loop
    }
    // Linked after the copy was taken: otherwise the layout's own input would be among the links
    // to move and be fed from its own output.
    if (layout->InputCount() > 0) world->Connect(out, layout->inputs[0], true);
    SelectNewLayout(layout);
    if (doc.GetSelectedDevice() != layout) doc.SetSelectedDevice(layout);
    doc.GetPreviewEngine()->RequestRebuild();
    edit.Hint(ViewHint::PreviewsRestarted);
    return layout;
}

void LayoutGeneralState::SelectNewLayout(Device* layout) {
    view.Editor().RefreshLayouts();   // the new generator joins the tabs
    view.SelectLayout(layout);
}

std::string LayoutGeneralState::NewExtentName() const {
    const DeviceWorld* world = doc.GetActiveWorld();
    // With two extents the name is "New Viewport 3"; without a world it ends in 1.
    return Numbers::Format(kNewExtentName, (world ? world->ExtentCount() : 0) + 1);
}

void LayoutGeneralState::AddExtent(const std::string& name) {
    DocumentEdit edit(doc);
    DeviceWorld* world = edit.ActiveWorld();
    if (!world) return;
    // A copy by value, so the rename leaves the active extent alone.
    RenderExtent copy = world->GetActiveExtent();
    copy.SetName(name.c_str());
    world->SetActiveExtent(world->AddExtent(copy));
    edit.Hint(ViewHint::WorldSettingsChanged).End();
    view.Manager().SetMode(HandleMode::RenderExtents);
    view.Manager().RebuildHandles();
}

FlyTarget LayoutGeneralState::ZoomToExtent(const RenderExtent& e, float currentZoom) {
    FlyTarget t;
    t.centre = FloatPoint{(e.x0 + e.x1) / 2.0f, (e.y0 + e.y1) / 2.0f};
    // A 4 x 2 extent gives 2.6. The result is negative only when both sides are, and a zero size
    // ends at kMinZoom.
    float zoom = 0.65f * std::max(e.Width(), e.Height());
    if (zoom < 0.0f) zoom = currentZoom;
    t.zoom = std::max(zoom, kMinZoom);
    return t;
}

} // namespace Tellurix
