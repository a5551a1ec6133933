#include "app/panel/SidePanel.h"

#include "app/doc/DocumentEdit.h"
#include "app/doc/TellurixDoc.h"
#include "core/device/Device.h"
#include "core/device/Port.h"
#include "core/Units.h"

namespace Tellurix {

namespace {

// The water level as a real elevation of the main world, in metres, whether or not the world
// shows its other elevations in real units: a new project and a loaded world read alike.
UnitSettings WaterUnits(const CTellurixDoc& doc) {
    UnitSettings s = Units::FromWorld(doc.World().fields.settings);
    s.unitSystem = 1;
    s.realElevation = true;
    return s;
}
std::string WaterText(const CTellurixDoc& doc) {
    return Units::FormatElevation(doc.World().fields.waterLevel, 0, WaterUnits(doc));
}
bool ReadWaterText(const CTellurixDoc& doc, const std::string& text, float& level) {
    return Units::ReadElevation(text.c_str(), WaterUnits(doc), level);
}

} // namespace

namespace {
// Sets a flag for the life of the scope.
struct PanelFlagScope {
    explicit PanelFlagScope(bool& f) : flag(f) { flag = true; }
    ~PanelFlagScope() { flag = false; }
    bool& flag;
};
} // namespace

SidePanel::SidePanel(CTellurixDoc& doc, DeviceTreeControl& tree, SidePanelControls& controls, SidePanelPreview& preview)
    : doc(doc), tree(tree), controls(controls), preview(preview) {}

void SidePanel::OnInitialUpdate() {
    if (initialised) return;
    RebuildDeviceTree();
    UpdateExtentLabel();
    controls.SetLockChecked(doc.GetPreviewLockedDevice() != nullptr);
    initialised = true;
}

void SidePanel::WriteWaterControls() {
    controls.SetWaterSlider(WaterSliderPosition(doc.World().fields.waterLevel));
    controls.SetWaterVisible(doc.World().fields.showWater);
    controls.SetWaterText(WaterText(doc));
}

void SidePanel::RebuildDeviceTree(bool keepItems) {
    const DeviceWorld* world = doc.GetActiveWorld();
    {
        PanelFlagScope updating(treeUpdating);
        const int mode = doc.TreeMode();
        if (!world) {
            tree.DeleteAll();
            rows.Forget();
        } else if (keepItems && rows.Sync(tree, *world, mode, true, &dependencyOrder)) {
            OpenGroupsAsRebuilt(tree, mode);
        } else {
            if (keepItems) ResyncDeviceTree(tree, *world, mode, &dependencyOrder);
            else Tellurix::RebuildDeviceTree(tree, *world, mode, &dependencyOrder);
            rows.Record(tree, world, mode, &dependencyOrder);
        }
    }
    UpdateNavigation(doc.GetSelectedDevice());
    WriteWaterControls();
    controls.ShowModes(doc.TreeMode(), doc.DisplayMode());
}

void SidePanel::RefreshDeviceTree(bool renameItems) {
    const DeviceWorld* world = doc.GetActiveWorld();
    if (!world) return;
    PanelFlagScope updating(treeUpdating);
    const int mode = doc.TreeMode();
    if (rows.Sync(tree, *world, mode, renameItems, &dependencyOrder)) {
        // Mode 2 shows the tree a rebuild makes, its groups closed.
        if (mode == 2) OpenGroupsAsRebuilt(tree, mode);
        return;
    }
    Tellurix::RefreshDeviceTree(tree, *world, mode, renameItems, &dependencyOrder);
    rows.Record(tree, world, mode, &dependencyOrder);
}

void SidePanel::UpdateNavigation(Device* device) {
    controls.SetNavigation(NavigationFor(device));
    PanelFlagScope updating(treeUpdating);
    tree.Select(rows.Recorded() ? rows.ItemOf(device) : FindItemForDevice(tree, tree.FirstChild(nullptr), device));
}

void SidePanel::UpdateExtentLabel() { controls.SetExtentLabel(MakeExtentLabel(doc.World())); }

void SidePanel::PreviewShown(const HintObject* object) {
    if (Device* locked = doc.GetPreviewLockedDevice()) preview.PreviewDevice(locked);
    else if (object && object->device) preview.PreviewDevice(object->device);
    else preview.PreviewDevice(doc.GetSelectedDevice());
}

void SidePanel::OnUpdate(DocumentObserver*, ViewHint hint, const HintObject* object) {
    if (!initialised) return;
    // Builds, previews, moves and names leave the dependency order as it is.
    switch (hint) {
    case ViewHint::BuildDone:
    case ViewHint::PreviewsRestarted:
    case ViewHint::PreviewsBuilt:
    case ViewHint::DeviceOutputChanged:
    case ViewHint::GroupsChanged:
    case ViewHint::DeviceRenamed:
    case ViewHint::SelectionChanged:
    case ViewHint::DeviceChanged:
        break;
    default:
        dependencyOrder.Invalidate();
    }
    switch (hint) {
    case ViewHint::WorldLoaded:
        RebuildDeviceTree();
        controls.SetLockChecked(doc.GetPreviewLockedDevice() != nullptr);
        preview.FitView();
        UpdateExtentLabel();
        break;
    case ViewHint::DevicesAdded:
        RefreshDeviceTree(false);
        preview.FitView();
        break;
    case ViewHint::GraphEdited:
        if (doc.TreeMode() == 2) RefreshDeviceTree(false);
        break;
    case ViewHint::WorldSettingsChanged:
    case ViewHint::ExtentChanged:
        preview.FitView();
        UpdateExtentLabel();
        break;
    case ViewHint::UndoApplied:
        // An undo step changes what its edit changed: the rebuilt tree, keeping the items of
        // the devices that stay.
        RebuildDeviceTree(true);
        UpdateExtentLabel();
        break;
    case ViewHint::GroupsChanged:
        // Moves and group edits: only the tree modes that show groups change.
        if (doc.TreeMode() != 0) RefreshDeviceTree(true);
        break;
    case ViewHint::DeviceRenamed:
        RefreshDeviceTree(true);
        break;
    case ViewHint::SelectionChanged:
        PreviewShown(object);
        UpdateNavigation(doc.GetSelectedDevice());
        break;
    case ViewHint::BuildDone:
    case ViewHint::PreviewsBuilt:
        RefreshDeviceTree(false);
        break;
    case ViewHint::PreviewsRestarted:
        RefreshDeviceTree(false);
        PreviewShown(object);
        break;
    case ViewHint::DeviceChanged:
    case ViewHint::ColorTableChanged:
        PreviewShown(object);
        break;
    case ViewHint::DeviceOutputChanged: {
        Device* shown = doc.GetPreviewedDevice();
        if (object && object->device && shown == object->device) preview.PreviewDevice(shown);
        RefreshDeviceTree(false);
        break;
    }
    case ViewHint::PreviewLockChanged:
        controls.SetLockChecked(doc.GetPreviewLockedDevice() != nullptr);
        PreviewShown(object);
        break;
    case ViewHint::PreferencesRead:
        UpdateExtentLabel();
        controls.ShowModes(doc.TreeMode(), doc.DisplayMode());
        break;
    case ViewHint::LightChanged:
        if (doc.prefs.leftbar3d) preview.Repaint();
        else PreviewShown(object);
        break;
    case ViewHint::WaterChanged:
        preview.Repaint();
        break;
    case ViewHint::ShowPortPacket:
        if (!object) {
            PreviewShown(nullptr);
            break;
        }
        {
            Device* d = object->device;
            Device* source = nullptr;
            int output = -1;
            if (d && (object->portKind == PK_INPUT || object->portKind == PK_MASK)) {
                Port* port = d->GetPort(object->portIndex, object->portKind);
                source = port ? port->GetConnectedDevice() : nullptr;
                if (source) output = source->FindOutputIndexOf(port);
            } else if (d && object->portKind == PK_OUTPUT && object->portIndex >= 0 &&
                       object->portIndex < d->OutputCount()) {
                source = d;
                output = object->portIndex;
            }
            preview.ShowPortPacket(output >= 0 ? source : nullptr, output);
            preview.Repaint();
        }
        break;
    case ViewHint::WorldTabsChanged:
        RebuildDeviceTree();
        break;
    default:
        break;
    }
}

void SidePanel::OnSpin(int delta) {
    // The active extent is stored with the world: a step of the spin is an edit.
    const DeviceWorld& world = doc.World();
    const int to = SteppedExtent(world.fields.activeExtent, delta, world.ExtentCount());
    if (to == world.fields.activeExtent) return;
    DocumentEdit edit(doc);
    edit.World().SetActiveExtent(to);
    edit.Hint(ViewHint::WorldSettingsChanged).RestartPreviews().End();
    UpdateExtentLabel();
}

void SidePanel::OnTreeMode(int mode) {
    doc.SetTreeMode(mode);
    dependencyOrder.Invalidate();
    RebuildDeviceTree();
}

void SidePanel::OnViewMode(int mode) {
    doc.SetDisplayMode(mode);   // written as "Preview_Mode"
    doc.UpdateAllViews(nullptr, ViewHint::LightChanged);
    controls.ShowModes(doc.TreeMode(), mode);
    preview.Repaint();
}

void SidePanel::OnWaterVisibleClicked() {
    DocumentEdit edit(doc);
    edit.World().fields.showWater = !doc.World().fields.showWater;
    edit.Hint(ViewHint::ExtentChanged);
}

// The slider's moves and what is typed in the box are one undo step until another edit.
void SidePanel::OnWaterSlider(int position) {
    DocumentEdit edit(doc);
    edit.MergeUnder(&doc.World().fields.waterLevel);
    edit.World().fields.waterLevel = WaterLevelFromSlider(position);
    controls.SetWaterText(WaterText(doc));
    edit.Hint(ViewHint::WaterChanged);
}

void SidePanel::OnWaterTextChanged(const std::string& text) {
    // Each text typed is a step of the slider's series of edits; a text that is no height (yet)
    // changes nothing, and leaving the box shows the level again.
    float level = 0.0f;
    if (!ReadWaterText(doc, text, level)) return;
    DocumentEdit edit(doc);
    edit.MergeUnder(&doc.World().fields.waterLevel);
    edit.World().fields.waterLevel = level;
}

void SidePanel::OnWaterEditFocusLost() {
    controls.SetWaterText(WaterText(doc));
    doc.UpdateAllViews(nullptr, ViewHint::WaterChanged);
}

void SidePanel::OnLockClicked() {
    Device* selected = doc.GetSelectedDevice();
    doc.SetPreviewLockedDevice(selected && selected != doc.GetPreviewLockedDevice() ? selected : nullptr);
    controls.SetLockChecked(doc.GetPreviewLockedDevice() != nullptr);
    doc.UpdateAllViews(nullptr, ViewHint::PreviewLockChanged);
}

void SidePanel::OnUpstream() {
    if (Device* up = UpstreamDevice(doc.GetSelectedDevice())) doc.SetSelectedDevice(up);
}

void SidePanel::OnDownstream() {
    if (Device* down = DownstreamDevice(doc.GetSelectedDevice())) doc.SetSelectedDevice(down);
}

void SidePanel::OnEndOfChain() {
    Device* start = doc.GetSelectedDevice();
    if (!start) return;
    Device* end = EndOfChain(start);
    if (end != start) doc.SetSelectedDevice(end);   // hint 20 naming it
}

void SidePanel::EditItem(DeviceTreeControl::Item item) {
    const Device* shown = tree.Data(item).device;
    if (!shown) return;
    // A dialog may keep what it changed after Cancel: whatever changed is the edit.
    DocumentEdit edit(doc, shown);
    Device* d = edit.Writable(shown);
    if (!d) return;
    edit.Reported(d->EditParameters());
    if (edit.Hint(ViewHint::ParametersEdited, nullptr, this).End())
        doc.RefreshPreviews(false);   // rebuilds only while the document allows previews
}

void SidePanel::OnEdit(DeviceTreeControl::Item item) {
    if (item && !tree.Data(item).bold) EditItem(item);
}

void SidePanel::OnDoubleClick(DeviceTreeControl::Item item) {
    if (item && !tree.FirstChild(item)) EditItem(item);
}

void SidePanel::OnSelectionChanging(DeviceTreeControl::Item oldItem, DeviceTreeControl::Item newItem) {
    if (treeUpdating || !newItem || newItem == oldItem) return;
    // A group item (one with children) clears the selection.
    const Device* device = tree.FirstChild(newItem) ? nullptr : tree.Data(newItem).device;
    doc.SetSelectedDevice(device);
    doc.PreviewSelectedDevice();   // builds a device the last preview build did not reach
}

} // namespace Tellurix
