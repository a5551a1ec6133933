#pragma once
// The main menu bar as data: the fixed menus with their commands, the device menus that the
// catalogue fills, and the accelerator table. The window turns the items into actions.
#include <string>
#include <vector>

#include "app/loader/DeviceCatalogue.h"

namespace Tellurix {

struct MenuItem {
    // RecentFiles: where the recent files go; RecentSessions: the submenu of recent sessions.
    enum Kind { Command, Separator, Submenu, Placeholder, RecentFiles, RecentSessions };
    Kind kind = Command;
    std::string text;            // "&" marks the mnemonic; a tab precedes the key text
    int command = 0;
    std::vector<MenuItem> items;  // a submenu's items

    static MenuItem Item(std::string text, int command) { return {Command, std::move(text), command, {}}; }
    static MenuItem Line() { return {Separator, {}, 0, {}}; }
    static MenuItem Popup(std::string text, std::vector<MenuItem> items) {
        return {Submenu, std::move(text), 0, std::move(items)};
    }
};

// Positions of the menus of the bar that the catalogue fills.
constexpr int kDeviceMenuIndex = 5;
constexpr int kParameterDeviceMenuIndex = 6;
// The item every device submenu holds until loading ends.
constexpr const char* kDeviceMenuPlaceholder = "(none)";

// File, Edit, View, Project, Build, the device menu (eight submenus), the parameter-device
// menu (two), Help. Every device submenu holds its placeholder.
std::vector<MenuItem> BuildMainMenu();

// Appends the catalogue's menu items where their slots say (slot MenuBar: the menu bar
// itself, at its end) and removes the placeholders of the device submenus.
void FillDeviceMenus(std::vector<MenuItem>& bar, const DeviceCatalogue& catalogue);

// The items with a command, depth first (for tests and for the window's action look-up).
std::vector<const MenuItem*> CommandItems(const std::vector<MenuItem>& menu);

// Accelerator table 128: key texts in the portable "Ctrl+O" form and their commands.
struct Accelerator {
    const char* keys;
    int command;
};
const std::vector<Accelerator>& MainAccelerators();

} // namespace Tellurix
