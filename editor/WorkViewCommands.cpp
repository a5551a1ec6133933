// The graph editor's editing commands: the table with its update step, deleting with its
// questions, the device clipboard, the macro conversion, bypass and enabling, placing devices
// and macros, and the devices' own commands.
#include <algorithm>
#include <cstdio>
#include <span>
#include <string>

#include "app/doc/DocumentEdit.h"
#include "buildengine/macro/MacroDev.h"
#include "buildengine/macro/MacroGuid.h"
#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/world/ContainerDeviceInterface.h"
#include "app/doc/HeldDevice.h"
#include "editor/WorkViewController.h"

namespace Tellurix {

namespace {

// Shown by ToggleBypass when no device is selected as well as when the selected one lacks an input
// or an output, since both cases share one test.
constexpr const char* kBypassText =
    "The device cannot be bypassed since it does not have both an input and an output.";
constexpr const char* kPermanentDeleteText = "You cannot delete a permanent device.";
constexpr const char* kPermanentCutText = "You cannot cut a permanent device.";
constexpr const char* kPermanentCopyText = "You cannot copy a permanent device.";
constexpr const char* kEmptyMacroText =
    "You must first select a group of devices that will become the macro device.";
constexpr const char* kMacroPermanentText =
    "You have tried to include device(s) that cannot be included in a macro device.";
constexpr const char* kDeleteGroupQuestion =
    "Are you sure you want to delete this group?\n(You may bypass this dialog by holding Shift while deleting)";
constexpr const char* kDeleteDeviceQuestion =
    "Are you sure you want to delete this device?\n(You may bypass this dialog by holding Shift while deleting)";
// A printf format whose %d takes the number of selected devices; DeleteWithQuestion uses it only
// for two or more. The two questions above it have no placeholder and are printed through "%s".
constexpr const char* kDeleteDevicesQuestion =
    "Are you sure you want to delete these %d devices?\n(You may bypass this dialog by holding Shift while deleting)";

int Box(const char* text, const char* title, unsigned flags = TX_MB_OK) {
    return GetUIServices()->ShowMessageBox(text, title, flags);
}

// False for an empty list, so Cut, Copy and ConvertToMacro test for an empty selection separately.
// Those three refuse the whole selection when one device is permanent, whereas DeleteSelection and
// ToggleEnabled skip the permanent devices and handle the rest.
bool AnyPermanent(const std::vector<Device*>& devices) {
    return std::any_of(devices.begin(), devices.end(), [](const Device* d) { return d->IsPermanent(); });
}

// Null for a device that is not a container, which is why DeleteSelection can use a non-null
// result as its test for a macro.
DeviceWorld* InnerWorldOf(Device* d) {
    ContainerDeviceInterface* container = GetContainerInterface(d);
    return container ? container->GetInnerWorld() : nullptr;
}

// The inner worlds of the macros among the devices and of every macro nested in them.
void CollectInnerWorlds(std::span<Device* const> devices, std::vector<DeviceWorld*>& worlds) {
    // Each world is pushed before the worlds nested in it: a macro A holding a macro B gives [A's
    // world, B's world]. ForgetDevices relies on this order and walks the list backwards to close
    // B's world before A's.
    for (Device* d : devices)
        if (DeviceWorld* inner = InnerWorldOf(d)) {
            worlds.push_back(inner);
            CollectInnerWorlds(inner->Devices(), worlds);
        }
}

// The devices grouped by the world each lives in, worlds and devices in the order first met.
std::vector<std::pair<DeviceWorld*, std::vector<Device*>>> ByWorld(DocumentEdit& edit,
                                                                  const std::vector<Device*>& devices) {
    std::vector<std::pair<DeviceWorld*, std::vector<Device*>>> groups;
    for (Device* d : devices) {
        DeviceWorld* own = edit.WorldOf(d);
        // A device that lives in no world is left out of the result, so a caller must not expect
        // every device it passed to come back.
        if (!own) continue;
        // A linear search keeps the order in which worlds were first met. With d1 and d3 in world
        // W and d2 in world V, the input d1, d2, d3 gives (W: d1, d3), (V: d2).
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == own; });
        if (it == groups.end()) it = groups.insert(groups.end(), {own, {}});
        it->second.push_back(d);
    }
    return groups;
}

// The factory handed to BeginPlacing for macros. It reads the shared prototype at each call, so a
// copy is always made from the prototype current at that moment, and the result is null once the
// prototype has been dropped or when its type has no create function.
Device* CreatePrototypeCopy() {
    Device* prototype = WorkViewController::macroPrototype;
    if (!prototype || !prototype->identity.create) return nullptr;
    Device* d = prototype->identity.create();
    if (d) d->CopyFrom(prototype);
    return d;
}

} // namespace

// Counts this controller among the live ones, so the destructor can tell when the last is going
// and the shared prototype has no more users.
WorkViewController::WorkViewController(WorkViewModel& view, CTellurixDoc& doc, WorkViewWindow& window)
    : view(view), doc(doc), window(window) {
    BuildCommands();
    ++liveControllers;
}

WorkViewController::~WorkViewController() {
    DropClipboard();
    // The macro prototype is shared by the views: the last one going deletes it.
    if (--liveControllers == 0) DropPrototype();
}

// Binds command ids to the methods below. A command given a second function has its enabled state
// computed by it; those that work on exactly one device, such as renaming, do their own check and
// return when none is selected.
void WorkViewController::BuildCommands() {
    // Wraps a parameterless method as a command handler by dropping the id. The handler keeps
    // `this`, so the command table must not be run after the controller is gone.
    auto on = [this](int id, void (WorkViewController::*step)()) { commands.On(id, [this, step](int) { (this->*step)(); }); };
    on(180, &WorkViewController::SelectAll);
    on(173, &WorkViewController::ToggleEnabled);
    on(205, &WorkViewController::DisconnectSelected);
    on(206, &WorkViewController::ToggleBypass);
    on(202, &WorkViewController::EditSelected);
    on(203, &WorkViewController::RenameSelected);
    on(207, &WorkViewController::DescribeSelected);
    // This command asks first and reaches DeleteSelection only on a yes; the next one calls
    // DeleteSelection directly.
    on(32805, &WorkViewController::DeleteWithQuestion);
    on(32799, &WorkViewController::DeleteSelection);
    on(57635, &WorkViewController::Cut);
    on(57634, &WorkViewController::Copy);
    on(57637, &WorkViewController::Paste);
    on(197, &WorkViewController::PlaceMacroFromFile);
    commands.On(32808, [this](int) {
        if (DocumentFrame* frame = doc.GetFrame()) frame->ShowView(0);
    });
    auto withSelection = [this](int, CommandState& state) { state.enabled = !view.selection.empty(); };
    commands.On(193, [this](int) { ConvertToMacro(); }, withSelection);
    commands.On(831, [this](int) { view.GroupSelection(); }, withSelection);
    commands.On(32830, [this](int) { view.StartGroupingTool(); });
    commands.On(32839, [this](int) { view.GroupSelectionOrTool(); });
    commands.On(1200, [this](int) { view.RenameSelectedGroup(); });
    commands.On(1201, [this](int) { view.ColourSelectedGroup(); });
    commands.On(271, [this](int) { view.FitView(view.FitModeForSelection()); });
    commands.OnRange(32827, 32828, [this](int id) { window.SetPartsBarLayout(id == 32827 ? 0 : 1); });
    commands.On(32829, [this](int) { window.CustomizePartsBar(); });
    // PlaceFromCommand splits this range itself: 32900 to 33500 are looked up through FactoryFor,
    // 33501 to 33750 in the macro library.
    commands.OnRange(32900, 33750, [this](int id) { PlaceFromCommand(id); });
    commands.OnRange(34000, 34099, [this](int id) { RunDeviceCommand(id); });
}

CommandState WorkViewController::MainMenuState(int id) const {
    CommandState state;
    commands.UpdateState(id, state);
    return state;
}

void WorkViewController::RestartPreview() { doc.RequestPreviewRebuild(); }

void WorkViewController::Hint(ViewHint hint, DocumentObserver* sender) { doc.UpdateAllViews(sender, hint); }

// ---- selection, enabling, links ----

void WorkViewController::SelectAll() {
    view.selection.clear();
    // The loop reads the world's devices as const while the selection holds mutable pointers;
    // HeldDevice bridges the two.
    for (const Device* d : view.ActiveWorld()->Devices()) view.selection.push_back(HeldDevice(d));
    view.Refresh(false);
}

void WorkViewController::ToggleEnabled() {
    if (!window.IsVisibleAndFocused()) return;
    DocumentEdit edit(doc);
    DeviceWorld* world = edit.ActiveWorld();
    // A copy, because a selected group replaces the list below while the selection itself must
    // stay as it is.
    std::vector<Device*> targets = view.selection;
    if (view.selectedGroup >= 0 && size_t(view.selectedGroup) < world->fields.groups.size()) {
        const DeviceGroup& g = world->fields.groups[size_t(view.selectedGroup)];
        // The group stores two corners but the rectangle takes a corner and a size: corners (10,
        // 20) and (110, 80) become {10, 20, 100, 60}. The devices found there replace the
        // selection as targets instead of adding to it.
        targets = world->DevicesInRect({int32_t(g.x0), int32_t(g.y0), int32_t(g.x1 - g.x0), int32_t(g.y1 - g.y0)});
    }
    std::vector<Device*> switched;
    for (Device* d : targets) {
        if (d->IsPermanent()) continue;
        d->enabled = d->enabled ? 0 : 1;
        // Marks the device itself as edited; the devices that depend on it are handled by the
        // single Falsify call after the loop, for which `switched` collects only those really
        // toggled.
        d->Touch();
        switched.push_back(d);
    }
    // What a device switched on or off feeds builds again: one walk from all of them.
    world->Falsify(switched);
    edit.RestartPreviews().End();
    view.Refresh(false);
    window.Repaint();
}

void WorkViewController::DisconnectSelected() {
    DocumentEdit edit(doc);
    edit.Graph();
    // The same detaching step that DeleteSelection runs, but without removing the devices
    // afterwards, so they stay in the world.
    edit.ActiveWorld()->DetachDevices(view.selection);
}

void WorkViewController::ToggleBypass() {
    Device* d = doc.GetSelectedDevice();
    if (!d || d->inputs.empty() || d->outputs.empty()) {
        Box(kBypassText, "Bypass Error");
        return;
    }
    DocumentEdit edit(doc, d);
    d->bypassed = d->bypassed ? 0 : 1;
    // The device's own world is used, not the active one, and a device without a world has nothing
    // to falsify.
    if (const DeviceWorld* world = d->GetWorld()) world->Falsify(d);
    edit.RestartPreviews().End();
    window.Repaint();
}

void WorkViewController::EditSelected() {
    Device* d = doc.GetSelectedDevice();
    if (!d) return;
    // A dialog may keep what it changed after Cancel: whatever changed is the edit.
    DocumentEdit edit(doc, d);
    // The dialog's result goes to the edit as a report of whether something changed; it does not
    // decide whether the following steps run.
    edit.Reported(d->EditParameters());
    edit.Hint(ViewHint::ParametersEdited, nullptr, &view).RestartPreviews();
}

void WorkViewController::RenameSelected() {
    Device* d = doc.GetSelectedDevice();
    if (!d) return;
    DocumentEdit edit(doc, d);
    edit.Reported(GetUICore()->RenameDialog(d)).Hint(ViewHint::DeviceRenamed);
}

void WorkViewController::DescribeSelected() {
    Device* d = doc.GetSelectedDevice();
    if (!d) return;
    DocumentEdit edit(doc, d);
    d->ShowDescription();
}

void WorkViewController::RunDeviceCommand(int id) {
    Device* d = doc.GetSelectedDevice();
    // The command id carries the index into the device's own command list: 34005 runs command 5.
    // The registered range ends at 34099, so at most the first 100 commands of a device can be
    // reached, and an index past its count is ignored.
    const int i = id - 34000;
    if (!d || i < 0 || i >= d->GetCommandCount()) return;
    // A device command (a macro's port or parameter set-up ...) may change the graph.
    DocumentEdit edit(doc);
    if (d->RunCommand(i)) edit.RestartPreviews();
}

// ---- deleting ----

void WorkViewController::ForgetDevices(const std::vector<Device*>& devices) {
    std::vector<DeviceWorld*> inner;
    CollectInnerWorlds(devices, inner);
    // True for a listed device and for one living at any depth inside a listed macro, since
    // `inner` holds the nested worlds too. Null counts as not gone, so the pointers below can be
    // tested without a check of their own.
    auto gone = [&](const Device* d) {
        if (!d) return false;
        if (std::find(devices.begin(), devices.end(), d) != devices.end()) return true;
        return std::find(inner.begin(), inner.end(), d->GetWorld()) != inner.end();
    };
    // Innermost first; each close leaves the main world active.
    for (auto it = inner.rbegin(); it != inner.rend(); ++it)
        if (doc.IsWorldOpen(*it)) doc.CloseWorld(*it);
    if (gone(doc.GetPreviewLockedDevice())) doc.SetPreviewLockedDevice(nullptr);
    if (gone(doc.GetViewDevice())) doc.SetViewDevice(nullptr);
    if (gone(doc.GetPreviewEngine()->target)) doc.GetPreviewEngine()->target = nullptr;
    if (gone(doc.GetSelectedDevice())) doc.SetSelectedDevice(nullptr);
    // The hovered device and its port index and kind are reset together, so no port index outlives
    // the device it belongs to.
    if (gone(view.hoveredDevice)) {
        view.hoveredDevice = nullptr;
        view.hoveredPortIndex = -1;
        view.hoveredPortKind = -1;
    }
    if (gone(view.linkSourceDevice)) {
        view.linkSource = view.linkTarget = nullptr;
        view.linkSourceDevice = nullptr;
        // A link being drawn from a vanishing device ends here; other drag modes are left alone.
        if (view.GetDragMode() == DragMode::Linking) view.SetDragMode(DragMode::Idle);
    }
    auto drop = [&](std::vector<Device*>& list) { list.erase(std::remove_if(list.begin(), list.end(), gone), list.end()); };
    drop(view.rubberBandSet);
    drop(view.groupDevices);
}

void WorkViewController::DeleteWithQuestion() {
    const DragMode mode = view.GetDragMode();
    // Refuses to delete in the middle of a drag; an idle view or one with a group selected may go
    // on.
    if (mode != DragMode::Idle && mode != DragMode::GroupSelected) return;
    char text[256];
    const std::vector<DeviceGroup>& groups = view.ActiveWorld()->fields.groups;
    // The index is checked against the current list because selectedGroup is a plain position,
    // with a negative value for none.
    if (view.selectedGroup >= 0 && size_t(view.selectedGroup) < groups.size())
        std::snprintf(text, sizeof text, "%s", kDeleteGroupQuestion);
    else if (view.selection.size() == 1)
        std::snprintf(text, sizeof text, "%s", kDeleteDeviceQuestion);
    else if (!view.selection.empty())
        std::snprintf(text, sizeof text, kDeleteDevicesQuestion, int(view.selection.size()));
    else
        return;
    if (Box(text, "Deletion Warning", TX_MB_YESNO | TX_MB_ICONWARNING) == TX_IDYES) DeleteSelection();
}

// Deletes the selected devices, or the selected group when no device is selected. The device path
// has a fixed order: sort out the permanent ones, forget every reference, detach and remove from
// the worlds, and only then destroy.
void WorkViewController::DeleteSelection() {
    DocumentEdit edit(doc);
    DeviceWorld* world = edit.ActiveWorld();
    if (view.selection.empty()) {
        if (view.selectedGroup < 0 || size_t(view.selectedGroup) >= world->fields.groups.size()) return;
        // Only the group entry is erased; the devices inside it stay in the world. The index is
        // reset straight after, as it would otherwise point at the next group.
        world->fields.groups.erase(world->fields.groups.begin() + view.selectedGroup);
        view.selectedGroup = -1;
        view.SetDragMode(DragMode::Idle);
        edit.Hint(ViewHint::GroupsChanged).End();
        view.Refresh(true);
        return;
    }
    view.leftButtonDown = false;
    std::vector<Device*> doomed;
    bool permanent = false;
    for (Device* d : view.selection) {
        if (d->IsPermanent())
            permanent = true;
        else
            doomed.push_back(d);
    }
    // Nothing may name a device (or a world inside one) once it is destroyed.
    const bool hadSelected = doc.GetSelectedDevice() != nullptr;
    // Runs on the devices that will really go, so references to a permanent device that stays are
    // kept at this step.
    ForgetDevices(doomed);
    // Deleting any macro releases the preview lock.
    if (std::any_of(doomed.begin(), doomed.end(), [](Device* d) { return InnerWorldOf(d) != nullptr; }))
        doc.ClearPreviewLock();
    // Closing a macro's world above made the main world active: each device leaves its own,
    // the devices of one world together.
    for (auto& [own, list] : ByWorld(edit, doomed)) {
        // Links are cut while the devices still belong to the world, then the devices are taken
        // out, so no remaining device is left wired to a destroyed one.
        own->DetachDevices(list);
        own->RemoveDevices(list);
    }
    // Destroyed last, after every world and every remembered pointer has let go of them.
    for (Device* d : doomed) d->DeleteSelf();
    view.selection.clear();
    // The flag was read before ForgetDevices, which may already have cleared the selected device.
    // This also clears one that survives, such as a permanent device in the selection.
    if (hadSelected) doc.SetSelectedDevice(nullptr);
    if (permanent) Box(kPermanentDeleteText, "Error");
    // With only permanent devices selected nothing was removed, so the views are told directly and
    // the previews are not restarted.
    if (doomed.empty()) Hint(ViewHint::DevicesAdded);
    else edit.Hint(ViewHint::DevicesAdded).RestartPreviews();
}

// ---- clipboard ----

void WorkViewController::DropClipboard() {
    // The clipboard owns its devices, whether they were cut from a world or cloned by Copy, and
    // destroys them when it is replaced.
    for (Device* d : clipboard) d->DeleteSelf();
    clipboard.clear();
}

void WorkViewController::Cut() {
    if (AnyPermanent(view.selection)) {
        Box(kPermanentCutText, "Error");
        return;
    }
    if (view.selection.empty()) return;
    DocumentEdit edit(doc);
    // A copy, because the list is still needed after the selection is cleared and becomes the
    // clipboard's contents.
    const std::vector<Device*> cut = view.selection;
    // Taken before closing a cut macro's world makes the main world active.
    DeviceWorld* world = edit.ActiveWorld();
    ForgetDevices(cut);
    world->CutExternalLinks(cut);
    world->RemoveDevices(cut);
    // The devices are kept alive but belong to no world from here on; the clipboard takes them
    // over once its former contents are destroyed.
    for (Device* d : cut) d->SetWorld(nullptr);
    DropClipboard();
    clipboard = cut;
    view.selection.clear();
    edit.Hint(ViewHint::DevicesAdded);
}

void WorkViewController::Copy() {
    if (AnyPermanent(view.selection)) {
        Box(kPermanentCopyText, "Error");
        return;
    }
    if (view.selection.empty()) return;
    // Nothing is dropped before both checks have passed, so a refused or empty copy leaves the
    // former clipboard usable. No DocumentEdit is opened, as only the clipboard changes.
    DropClipboard();
    DeviceWorld::CloneDevices(view.selection, clipboard);
}

void WorkViewController::Paste() {
    if (clipboard.empty()) return;
    DocumentEdit edit(doc);
    // The shift is applied to the clipboard's own devices and therefore adds up: one held at (100,
    // 40) moves to (116, 56) for the first paste and (132, 72) for the second, so repeated pastes
    // do not stack on one spot.
    for (Device* d : clipboard) d->SetPosition({d->GetPosition().x + 16, d->GetPosition().y + 16});
    std::vector<Device*> clones;
    // Clones go into the world and the clipboard keeps its own set, which allows pasting again.
    DeviceWorld::CloneDevices(clipboard, clones);
    edit.ActiveWorld()->AddDevices(clones);
    edit.Hint(ViewHint::DevicesAdded).RestartPreviews().End();
    view.selection = clones;
}

// ---- macro conversion ----

void WorkViewController::ConvertToMacro() {
    if (view.selection.empty()) {
        Box(kEmptyMacroText, "Error");
        return;
    }
    if (AnyPermanent(view.selection)) {
        Box(kMacroPermanentText, "Error");
        return;
    }
    DocumentEdit edit(doc);
    const std::vector<Device*> inside = view.selection;
    // Summed in 64 bits so that many large 32-bit coordinates cannot overflow; the average fits 32
    // bits again.
    int64_t sumX = 0, sumY = 0;
    for (const Device* d : inside) {
        sumX += d->GetPosition().x;
        sumY += d->GetPosition().y;
    }
    const int64_t n = int64_t(inside.size());
    DeviceWorld* world = edit.ActiveWorld();
    // The links crossing the selection's border are recorded while the devices are still in the
    // world, because BuildFromDevices needs them after the devices have been removed.
    const std::vector<ExternalLink> links = world->CutExternalLinks(inside);
    for (Device* d : inside) world->RemoveDevice(d);
    auto* macro = new MacroDev();
    // The macro sits at the average position of its devices: (10, 20) and (31, 40) give sums 41
    // and 60, hence (20, 30) by integer division. The empty selection was turned away above, so n
    // is at least 1.
    macro->SetPosition({int32_t(sumX / n), int32_t(sumY / n)});
    world->AddDevice(macro);
    // The inner world takes the settings of the world around it before the devices are moved in.
    macro->innerWorld.fields.settings = world->fields.settings;
    macro->BuildFromDevices(inside, links);
    macro->identifier = NewMacroGuid();
    edit.Hint(ViewHint::DevicesAdded).RestartPreviews().End();
    view.selection.clear();
    view.SelectOnly(macro);
}

// ---- placing ----

void WorkViewController::DropPrototype() {
    if (macroPrototype) macroPrototype->DeleteSelf();
    macroPrototype = nullptr;
}

// Takes ownership of the given device; null just drops the current one. The argument must not be
// the current prototype, since that is deleted before the new pointer is stored.
void WorkViewController::SetPrototype(Device* macro) {
    if (macroPrototype) macroPrototype->DeleteSelf();
    macroPrototype = macro;
}

void WorkViewController::PlaceFromCommand(int id) {
    if (id >= 33501) {
        const MacroLibraryEntry* entry = doc.macroLibrary.FindCommand(id);
        Device* source = entry ? entry->device : nullptr;
        if (!source || !source->identity.create) return;
        // The former prototype goes first, so if creating the new one fails there is none left.
        SetPrototype(nullptr);
        Device* prototype = source->identity.create();
        if (!prototype) return;
        // The prototype is a copy of the library entry's device, so the library keeps its own and
        // replacing the prototype never deletes it.
        prototype->CopyFrom(source);
        SetPrototype(prototype);
        view.BeginPlacing(&CreatePrototypeCopy, id);
        ShowPlacingHint();
        return;
    }
    std::function<Device*()> factory = WorkViewModel::FactoryFor(doc, id);
    if (factory) view.BeginPlacing(std::move(factory), id);
    ShowPlacingHint();
}

// The hint stands in for the editor's default help text, so hover hints still come and go
// over it.
void WorkViewController::ShowPlacingHint() {
    // Placing may not have started, for instance when no factory was found for the id, and then
    // the help text stays as it is.
    if (view.GetDragMode() != DragMode::PlacingDevice) return;
    const std::string name = view.pendingDevice ? view.pendingDevice->GetTypeName() : "device";
    view.help.defaultText = "Each click in the workview places a new " + name +
                            "; a right-click or a click on a device ends placing";
    view.help.Show();
    placingHint = true;
}

void WorkViewController::EndPlacingHint() {
    // Does nothing while placing goes on, and the flag makes the default text come back once per
    // hint instead of on every call.
    if (!placingHint || view.GetDragMode() == DragMode::PlacingDevice) return;
    placingHint = false;
    view.help.defaultText = WorkViewModel::kDefaultHelp;
    view.help.Show();
}

void WorkViewController::PlaceMacroFromFile() {
    if (!doc.dialogs.macroLoad) return;
    const char* folder = GetAppCore() ? GetAppCore()->GetMacrosFolder() : nullptr;
    std::string path = folder ? folder : "";
    // The folder as a folder: one "/" at its end.
    if (path.empty() || path.back() != '/') path += '/';
    Device* loaded = doc.dialogs.macroLoad(doc, path);
    if (!loaded) return;
    // The loaded device becomes the prototype and is not placed itself; each placement is a copy
    // of it made by CreatePrototypeCopy.
    SetPrototype(loaded);
    view.BeginPlacing(&CreatePrototypeCopy, 197);
}

} // namespace Tellurix
