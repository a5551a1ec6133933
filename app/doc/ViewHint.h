#pragma once
// The codes the document sends to all its views, and the observer interface the views (and
// tests) implement. Every sender in the program uses these names; the numbers are those the
// views have always answered, so they must not change.
#include <cstdint>

class Device;

namespace Tellurix {

enum class ViewHint : int32_t {
    None = 0,
    WorldLoaded = 8,            // a world was loaded, imported or replaced by a new project
    DevicesAdded = 9,           // devices were added or removed
    GraphEdited = 10,           // links changed
    WorldSettingsChanged = 11,
    UndoApplied = 12,           // an undo or redo item was applied
    UndoApplying = 15,          // an undo or redo item is about to be applied: a view takes
                                // now what it keeps by place (its objects may be remade)
    GroupsChanged = 13,
    ExtentChanged = 14,         // active extent changed or edited; also the water-visible flag
    SelectionChanged = 20,      // with the new selected device (or none)
    ParametersEdited = 22,      // a device's parameters were edited (also after randomising)
    DeviceRenamed = 23,
    BuildDone = 30,
    PreviewsRestarted = 31,
    DeviceChanged = 32,         // with the device; none returns the previews to the selection
    DeviceOutputChanged = 34,   // a device's shown output changed; previewed again when shown
    PreviewLockChanged = 35,
    PreferencesRead = 40,
    LightDragged = 41,          // while the light is dragged in the side panel
    LightChanged = 42,          // light direction or display mode changed
    ColorTableChanged = 43,
    WaterChanged = 44,          // water level or flag changed
    StartUp = 45,
    ShowPortPacket = 50,        // with a device, port index and kind
    WorldTabsChanged = 51,
};

// What goes with a hint: a device, and for ShowPortPacket one of its ports.
struct HintObject {
    Device* device = nullptr;
    int32_t portIndex = -1;
    int32_t portKind = -1;
};

// The order in which the document tells its observers: the models that views draw from take
// a change before any window, whose handling may let something paint.
enum class ObserverRank { Model, Window };

// A view of the document. `sender` is the view that caused the hint, or null.
class DocumentObserver {
public:
    virtual void OnUpdate(DocumentObserver* sender, ViewHint hint, const HintObject* object) = 0;
protected:
    virtual ~DocumentObserver() = default;
};

} // namespace Tellurix
