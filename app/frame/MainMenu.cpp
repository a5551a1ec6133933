/*
 * Builds the menu bar as a tree of items whose device submenus hold only a placeholder, and later
 * adds the catalogue's devices to it. BuildMainMenu must come first, since FillDeviceMenus finds
 * the two device menus by their fixed positions in the bar and their submenus by counting.
 * CommandItems flattens such a tree into pointers. The accelerator table stands apart: the key
 * texts in the items are not derived from it, so a changed key needs an edit in both places.
 */
#include "app/frame/MainMenu.h"

#include "app/frame/CommandIds.h"

namespace Tellurix {

namespace {

// Its own kind lets RemovePlaceholders find it without comparing texts, and keeps CollectCommands
// from taking it for a command.
MenuItem PlaceholderItem() { return {MenuItem::Placeholder, kDeviceMenuPlaceholder, 0, {}}; }

MenuItem DeviceSubmenu(const char* text) { return MenuItem::Popup(text, {PlaceholderItem()}); }

// Finds the menu or submenu a slot means, or null when the slot names another menu, the bar is too
// short or there is no such submenu. The pointer leads into the bar's own vectors, so use it
// before anything more is added to the bar.
MenuItem* SlotMenu(std::vector<MenuItem>& bar, const MenuSlot& slot) {
    const int index = slot.menu == DeviceMenu::Devices            ? kDeviceMenuIndex
                      : slot.menu == DeviceMenu::ParameterDevices ? kParameterDeviceMenuIndex
                                                                  : -1;
    if (index < 0 || index >= int(bar.size())) return nullptr;
    MenuItem* menu = &bar[size_t(index)];
    if (slot.submenu == 0) return menu;
    // Submenus are counted from 1 among the menu's popups.
    int seen = 0;
    // The kind is tested before counting, so commands and separators do not count: in a freshly
    // built Devices menu, submenu 2 is Outputs.
    for (MenuItem& item : menu->items)
        if (item.kind == MenuItem::Submenu && ++seen == slot.submenu) return &item;
    return nullptr;
}

// Erases on this level first, then goes down into what remains. A submenu that received no device
// ends up empty.
void RemovePlaceholders(std::vector<MenuItem>& items) {
    std::erase_if(items, [](const MenuItem& i) { return i.kind == MenuItem::Placeholder; });
    for (MenuItem& item : items) RemovePlaceholders(item.items);
}

// Only the Command kind is taken, so the recent-file and recent-session markers are left out
// although they carry an id.
void CollectCommands(const std::vector<MenuItem>& items, std::vector<const MenuItem*>& out) {
    for (const MenuItem& item : items) {
        if (item.kind == MenuItem::Command) out.push_back(&item);
        CollectCommands(item.items, out);
    }
}

} // namespace

std::vector<MenuItem> BuildMainMenu() {
    using I = MenuItem;
    std::vector<MenuItem> bar;
    bar.push_back(I::Popup("&File", {
        I::Item("&New Project", Cmd::FileNew),
        I::Item("&Open...\tCtrl+O", Cmd::FileOpen),
        I::Item("Open &Example...", Cmd::OpenExample),
        I::Item("&Save\tCtrl+S", Cmd::FileSave),
        I::Item("Save &As...", Cmd::FileSaveAs),
        I::Line(),
        I::Item("&Import Devices...", Cmd::ImportDevices),
        I::Item("&Run Script...", Cmd::RunScript),
        I::Item("Export &Terrains...", Cmd::OutputManager),
        I::Line(),
        {MenuItem::RecentFiles, "Recent File", Cmd::RecentFileFirst, {}},
        {MenuItem::RecentSessions, "Recent Sessions", Cmd::RecentSessionFirst, {}},
        I::Line(),
        I::Item("E&xit", Cmd::AppExit),
    }));
    bar.push_back(I::Popup("&Edit", {
        I::Item("&Undo\tCtrl+Z", Cmd::Undo),
        I::Item("&Redo\tCtrl+Y", Cmd::Redo),
        I::Line(),
        I::Item("&Copy Heightfield\tCtrl+Shift+C", Cmd::CopyHeightfield),
        I::Item("Save Macro to &Library...", Cmd::SaveToLibrary),
    }));
    // The Layout View item sends ViewLayout while the F6 key sends ViewLayoutKey, so both ids need
    // a handler.
    bar.push_back(I::Popup("&View", {
        I::Item("&Device Workview\tF5", Cmd::ViewWorkview),
        I::Item("&Layout View\tF6", Cmd::ViewLayout),
        I::Item("&Explorer View\tF7", Cmd::ViewExplorer),
        I::Item("&3D View\tF8", Cmd::View3D),
        I::Item("&2D View\tF9", Cmd::View2D),
        I::Line(),
        I::Item("&Side Panel", Cmd::ToggleLeftPane),
        I::Item("&New View Window", Cmd::NewViewWindow),
        I::Line(),
        I::Item("Lock &Preview", Cmd::LockPreview),
        I::Item("Toggle Preview &Type", Cmd::TogglePreviewType),
        I::Item("Show Parameter P&orts\tF3", Cmd::ToggleParamPorts),
        I::Item("&Color Table...\tCtrl+T", Cmd::ColorTable),
        I::Popup("Display &Hint", {
            I::Item("&Standard", Cmd::DisplayHintStandard),
            I::Item("&Terrain", Cmd::DisplayHintTerrain),
            I::Item("&Mask", Cmd::DisplayHintMask),
        }),
        I::Item("Save View &Image...", Cmd::SaveViewImage),
    }));
    bar.push_back(I::Popup("&Project", {
        I::Item("Project &Settings...", Cmd::ProjectSettings),
        I::Item("&Randomize", Cmd::Randomize),
        I::Line(),
        I::Item("&Preferences...", Cmd::Preferences),
    }));
    bar.push_back(I::Popup("&Build", {
        I::Item("&Build\tCtrl+B", Cmd::Build),
        I::Item("Build to &Selected Device", Cmd::BuildToDevice),
        I::Item("&Tiled Build...", Cmd::TiledBuild),
    }));
    // Must stay at position 5 of the bar and Parameters at 6, counted from 0, to match
    // kDeviceMenuIndex and kParameterDeviceMenuIndex. The order of the submenus matters as well,
    // because slots address them by number.
    bar.push_back(I::Popup("&Devices", {
        DeviceSubmenu("&Generators"),
        DeviceSubmenu("&Outputs"),
        DeviceSubmenu("&Combiners"),
        DeviceSubmenu("&Filters"),
        DeviceSubmenu("&Natural Filters"),
        DeviceSubmenu("&Selectors"),
        DeviceSubmenu("Con&verters"),
        DeviceSubmenu("Flo&w Control"),
    }));
    bar.push_back(I::Popup("P&arameters", {
        DeviceSubmenu("&Parameter Operations"),
        DeviceSubmenu("&Scalar Operations"),
    }));
    bar.push_back(I::Popup("&Help", {
        I::Item("&User Guide", Cmd::UserGuide),
        I::Item("&Device Reference", Cmd::DeviceReference),
        I::Line(),
        I::Item("&Plug-in Library", Cmd::PluginsPage),
        I::Item("&Macro Library", Cmd::MacrosPage),
        I::Item("&Forum", Cmd::ForumPage),
        I::Item("&Web Site", Cmd::WebSite),
        I::Item("D&ownload Page", Cmd::DownloadPage),
        I::Line(),
        I::Item("&System Information...", Cmd::SystemInfo),
        I::Item("&Check for Updates", Cmd::CheckForUpdates),
        I::Line(),
        I::Item("&About Tellurix...", Cmd::AppAbout),
    }));
    return bar;
}

// Call it once for each built bar: a second call would append the same items again. An item whose
// slot finds no menu is left out.
void FillDeviceMenus(std::vector<MenuItem>& bar, const DeviceCatalogue& catalogue) {
    for (const DeviceMenuItem& item : catalogue.MenuItems()) {
        if (item.slot.menu == DeviceMenu::MenuBar) {
            // Adding at the end keeps positions 5 and 6 unchanged but may move the bar's storage,
            // so SlotMenu is asked anew for each item.
            bar.push_back(MenuItem::Item(item.name, item.command));
        } else if (MenuItem* menu = SlotMenu(bar, item.slot)) {
            menu->items.push_back(MenuItem::Item(item.name, item.command));
        }
    }
    RemovePlaceholders(bar);
}

// The pointers refer to items inside the given menu, so collect them after FillDeviceMenus and do
// not change the menu while they are in use.
std::vector<const MenuItem*> CommandItems(const std::vector<MenuItem>& menu) {
    std::vector<const MenuItem*> out;
    CollectCommands(menu, out);
    return out;
}

const std::vector<Accelerator>& MainAccelerators() {
    // Built on the first call and then kept, so the returned reference stays valid. S and Ctrl+S
    // are separate entries with different commands.
    static const std::vector<Accelerator> table = {
        {"Ctrl+O", Cmd::FileOpen},         {"Ctrl+S", Cmd::FileSave},
        {"Ctrl+B", Cmd::Build},            {"Ctrl+T", Cmd::ColorTable},
        {"F3", Cmd::ToggleParamPorts},     {"Ctrl+Shift+C", Cmd::CopyHeightfield},
        {"F5", Cmd::ViewWorkview},         {"F6", Cmd::ViewLayoutKey},
        {"F7", Cmd::ViewExplorer},         {"F8", Cmd::View3D},
        {"F9", Cmd::View2D},               {"Ctrl+Z", Cmd::Undo},
        {"Ctrl+Y", Cmd::Redo},
        // The graph editor's keys, handled by the active view.
        {"B", Cmd::EditorBypass},          {"D", Cmd::EditorToggleEnabled},
        {"X", Cmd::EditorDisconnect},      {"Delete", Cmd::EditorDelete},
        {"Shift+Delete", Cmd::EditorDeleteNow}, {"Ctrl+A", Cmd::EditorSelectAll},
        {"Ctrl+C", Cmd::EditorCopy},       {"Ctrl+X", Cmd::EditorCut},
        {"Ctrl+V", Cmd::EditorPaste},      {"Ctrl+M", Cmd::EditorMakeMacro},
        {"Ctrl+G", Cmd::EditorGroup},
        // The layout view's keys, handled by the active view.
        {"R", Cmd::LayoutRotate},          {"S", Cmd::LayoutScale},
        {"T", Cmd::LayoutTranslate},
    };
    return table;
}

} // namespace Tellurix
