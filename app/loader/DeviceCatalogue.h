#pragma once
// The document's catalogue of device types: a copy of every registered DevPluginRecord, the
// LoadedDeviceType list indexed by command id - 32900, the device menus' items and the parts
// bar's entries and images, all as plain data. The windows build their menus and bars from
// it; the graph editor creates a device for a menu command through it.
//
// Command ids. Every catalogued type takes the next id from 32900 in registration order,
// hidden types included. Library macros take ids from 33501, so device types are capped at
// 601 (32900 to 33500) and the two ranges never meet; a type past the cap is registered with
// the device core by the loader (stored worlds still load it) but is not catalogued.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/CoreInterfaces.h"
#include "core/DevPluginRecord.h"

class Device;

namespace Tellurix {

constexpr int kFirstDeviceTypeCommand = 32900;
constexpr int kFirstMacroCommand = 33501;
constexpr int kDeviceTypeCapacity = kFirstMacroCommand - kFirstDeviceTypeCommand;
// The parts bar's image list starts with this many generic images.
constexpr int kGenericImageCount = 6;

// Where a type's menu item goes. Submenus are numbered from 1 as the menus show them; 0 is
// the menu itself.
enum class DeviceMenu : int32_t {
    MenuBar = 0,            // the main menu bar itself
    Devices = 1,            // the device menu (sixth menu of the main menu bar)
    ParameterDevices = 2,   // the parameter-device menu (seventh menu)
};

struct MenuSlot {
    DeviceMenu menu = DeviceMenu::MenuBar;
    int32_t submenu = 0;
    bool operator==(const MenuSlot&) const = default;
};

// The device menu's submenus: 1 generators, 2 outputs, 3 combiners, 4 filters, 5 natural
// filters, 6 selectors, 7 converters, 8 flow control; the parameter-device menu's: 1
// parameter operations, 2 scalar operations. Categories 0, 8 and 10 to 15 go to the device
// menu itself, 18 to 31 to the parameter-device menu itself, any other to the menu bar.
MenuSlot MenuSlotForCategory(int32_t category);

// The generic image of a category: 1 -> 0, 2 -> 3, 5 -> 2, 6 -> 4, 7 -> 5, others -> 1.
int32_t GenericImageForCategory(int32_t category);

struct DeviceMenuItem {
    MenuSlot slot;
    std::string name;
    int32_t command = 0;
};

// One image of the parts bar's image list. Library icons carry their pixels; generic images
// and the program's bitmap resources are named only, and the window that shows them draws
// them from its own resources.
struct CatalogueImage {
    enum Source : int32_t { Generic = 0, ProgramResource = 1, LibraryIcon = 2 };
    Source source = Generic;
    int32_t id = 0;                 // generic index, resource number, or icon index in its strip
    int32_t size = 0;               // icons are size x size pixels
    std::vector<uint8_t> bgra;      // size * size pixels, blue green red alpha, top row first
};

// A library's icon strip "IDB_TOOLBAR_GFX": square icons side by side, their count the
// width divided by the height. Pixels are blue, green, red, alpha, top row first.
struct IconStripImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bgra;
    int32_t IconCount() const { return height > 0 && width >= height ? width / height : 0; }
};

} // namespace Tellurix

// A registered type: the module handle is set on the first type of each library only (null
// for the rest and for the program's own types).
struct LoadedDeviceType {
    void* module = nullptr;
    DeviceTypeEntry entry{};
};

// The toolbar button of a parts-bar entry.
struct PartsBarButton {
    int32_t image = 0;
    int32_t command = 0;
    uint8_t state = 0x04;      // enabled
    uint8_t style = 0x26;
    intptr_t data = 0;
    intptr_t stringIndex = -1;
};

struct PartsBarEntry {
    static constexpr size_t kNameSize = 24;
    PartsBarButton button;
    char name[kNameSize] = {};  // at most 23 characters, cut when longer
    char tag[4] = {};
    int32_t category = 0;
    int32_t packetMask = 0;

    std::string Tag() const { return std::string(tag, strnlen(tag, sizeof tag)); }
    std::string Name() const { return std::string(name, strnlen(name, sizeof name)); }
};

class DeviceCatalogue {
public:
    DeviceCatalogue();

    // Empties every list; the image list gets back its generic images.
    void Clear();

    // Catalogues a type that the caller has registered with the device core: record copy,
    // LoadedDeviceType, command id; unless hidden, a menu item (in `menu`, or as its category
    // says) and, when `partsBar`, a parts-bar entry showing `image`. Answers the command id,
    // or -1 (nothing added) once the capacity is used up.
    int32_t AddType(const DevPluginRecord& record, void* module, int32_t image, bool partsBar = true,
                    const Tellurix::MenuSlot* menu = nullptr);

    // Appends an image; answers its index.
    int32_t AddImage(Tellurix::CatalogueImage image);
    // Appends every icon of the strip; answers the index of the first (-1 for no icon).
    int32_t AddStrip(const Tellurix::IconStripImage& strip);

    // ---- look-ups ----
    int32_t TypeCount() const { return static_cast<int32_t>(records.size()); }
    bool Full() const { return TypeCount() >= Tellurix::kDeviceTypeCapacity; }
    // The type of a menu command (32900 + i), or null.
    const LoadedDeviceType* TypeForCommand(int32_t command) const;
    const DevPluginRecord* RecordForCommand(int32_t command) const;
    // The command of the first catalogued type with the tag, or -1.
    int32_t CommandForTag(const char* tag) const;
    // A new device for a menu command; null when the command names no type or the type has
    // no create function (yet).
    Device* CreateDevice(int32_t command) const;
    // The items of one menu slot, in order.
    std::vector<Tellurix::DeviceMenuItem> ItemsIn(Tellurix::MenuSlot slot) const;

    const std::vector<DevPluginRecord>& Records() const { return records; }
    const std::vector<LoadedDeviceType>& LoadedTypes() const { return loadedTypes; }
    const std::vector<Tellurix::DeviceMenuItem>& MenuItems() const { return menuItems; }
    const std::vector<PartsBarEntry>& PartsBar() const { return partsBar; }
    const std::vector<Tellurix::CatalogueImage>& Images() const { return images; }

private:
    std::vector<DevPluginRecord> records;          // registration order
    std::vector<LoadedDeviceType> loadedTypes;     // same order: index = command - 32900
    std::vector<Tellurix::DeviceMenuItem> menuItems;
    std::vector<PartsBarEntry> partsBar;
    std::vector<Tellurix::CatalogueImage> images;
};
