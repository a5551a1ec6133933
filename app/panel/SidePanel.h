#pragma once
// The side panel as a view of the document without Qt: the hint table, the extent spin, the
// water controls, the tree modes, navigation, editing and the tree's selection. The widgets
// it drives are reached through the interfaces below.
#include <string>

#include "app/doc/ViewHint.h"
#include "app/panel/DeviceTree.h"

class Device;

namespace Tellurix {

class CTellurixDoc;

// The packet preview inside the panel.
class SidePanelPreview {
public:
    virtual void PreviewDevice(Device* device) = 0;
    // Output `output` of the device in the preview result set; a null device shows "No Output".
    virtual void ShowPortPacket(Device* device, int output) = 0;
    virtual void FitView() = 0;
    virtual void Repaint() = 0;
protected:
    virtual ~SidePanelPreview() = default;
};

// The panel's other controls.
class SidePanelControls {
public:
    virtual void SetExtentLabel(const ExtentLabel& label) = 0;
    virtual void SetNavigation(NavigationEnabling enabling) = 0;
    virtual void SetWaterSlider(int position) = 0;
    virtual void SetWaterVisible(bool on) = 0;
    virtual void SetWaterText(const std::string& text) = 0;
    virtual void SetLockChecked(bool on) = 0;
    // Which tree-mode and view-mode buttons show pressed.
    virtual void ShowModes(int treeMode, int viewMode) = 0;
protected:
    virtual ~SidePanelControls() = default;
};

class SidePanel : public DocumentObserver {
public:
    SidePanel(CTellurixDoc& doc, DeviceTreeControl& tree, SidePanelControls& controls, SidePanelPreview& preview);

    void OnInitialUpdate();
    void OnUpdate(DocumentObserver* sender, ViewHint hint, const HintObject* object) override;

    // Every item anew; keepItems reaches the same tree keeping the items that still match.
    void RebuildDeviceTree(bool keepItems = false);
    void RefreshDeviceTree(bool renameItems);
    void UpdateNavigation(Device* device);
    void UpdateExtentLabel();

    void OnSpin(int delta);
    void OnTreeMode(int mode);
    void OnViewMode(int mode);
    void OnWaterVisibleClicked();
    void OnWaterSlider(int position);
    void OnWaterTextChanged(const std::string& text);
    void OnWaterEditFocusLost();
    void OnLockClicked();
    void OnUpstream();
    void OnDownstream();
    void OnEndOfChain();
    void OnEdit(DeviceTreeControl::Item item);         // the edit button: not for bold items
    void OnDoubleClick(DeviceTreeControl::Item item);  // not for items with children
    void OnSelectionChanging(DeviceTreeControl::Item oldItem, DeviceTreeControl::Item newItem);

    bool IsInitialised() const { return initialised; }
    bool IsTreeUpdating() const { return treeUpdating; }

private:
    void PreviewShown(const HintObject* object);
    void WriteWaterControls();
    void EditItem(DeviceTreeControl::Item item);

    CTellurixDoc& doc;
    DeviceTreeControl& tree;
    SidePanelControls& controls;
    SidePanelPreview& preview;
    bool initialised = false;
    bool treeUpdating = false;
    // Tree mode 2's order, sorted again when links or devices may have changed.
    DependencyOrder dependencyOrder;
    // The tree's rows, synced by what changed while the world's devices, groups and links stay.
    DeviceTreeRows rows;
};

} // namespace Tellurix
