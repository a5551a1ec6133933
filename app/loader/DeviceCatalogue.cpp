/*
 * Collects the loaded device types with their menu items, parts-bar entries and images, and turns
 * menu commands back into types. AddType appends to the record list and the type list together, so
 * one index, the command id less 32900, serves both. Types are added only at the end and leave
 * only through Clear, so an id keeps its meaning until then. Image indexes work the same way, with
 * the generic images first.
 */
#include "app/loader/DeviceCatalogue.h"

#include <cstring>
#include <utility>

namespace Tellurix {

MenuSlot MenuSlotForCategory(int32_t category) {
    switch (category) {
    case 1: return {DeviceMenu::Devices, 1};
    case 2: return {DeviceMenu::Devices, 2};
    case 3: return {DeviceMenu::Devices, 3};
    case 4: return {DeviceMenu::Devices, 4};
    case 5: return {DeviceMenu::Devices, 5};
    case 6: return {DeviceMenu::Devices, 6};
    // The submenu order departs from the category order here: category 9 is submenu 7 and category
    // 7 is submenu 8. Categories 16 and 17 are swapped likewise.
    case 9: return {DeviceMenu::Devices, 7};
    case 7: return {DeviceMenu::Devices, 8};
    case 17: return {DeviceMenu::ParameterDevices, 1};
    case 16: return {DeviceMenu::ParameterDevices, 2};
    default: break;
    }
    if (category == 0 || category == 8 || (category >= 10 && category <= 15)) return {DeviceMenu::Devices, 0};
    if (category >= 18 && category <= 31) return {DeviceMenu::ParameterDevices, 0};
    return {DeviceMenu::MenuBar, 0};
}

int32_t GenericImageForCategory(int32_t category) {
    switch (category) {
    case 1: return 0;
    case 2: return 3;
    case 5: return 2;
    case 6: return 4;
    case 7: return 5;
    default: return 1;
    }
}

} // namespace Tellurix

using namespace Tellurix;

DeviceCatalogue::DeviceCatalogue() { Clear(); }

// Generic image i lands at index i, so a result of GenericImageForCategory is also an index into
// the image list. Command ids start again from 32900.
void DeviceCatalogue::Clear() {
    records.clear();
    loadedTypes.clear();
    menuItems.clear();
    partsBar.clear();
    images.clear();
    for (int32_t i = 0; i < kGenericImageCount; ++i) {
        CatalogueImage generic;
        generic.source = CatalogueImage::Generic;
        generic.id = i;
        images.push_back(std::move(generic));
    }
}

int32_t DeviceCatalogue::AddType(const DevPluginRecord& source, void* module, int32_t image, bool onPartsBar,
                                 const MenuSlot* menu) {
    // Checked before any list is touched, so a refused type leaves the catalogue as it was.
    if (Full()) return -1;
    DevPluginRecord record = source;
    // The copy is terminated here, so later string reads of the tag and name end inside their
    // fields whatever the source held.
    record.tag[4] = 0;
    record.name[DevPluginRecord::kNameSize - 1] = 0;
    // Taken before the record is appended: with three types present the new one gets 32903.
    const int32_t command = kFirstDeviceTypeCommand + TypeCount();

    records.push_back(record);
    LoadedDeviceType loaded;
    loaded.module = module;
    loaded.entry = record.Entry();
    loadedTypes.push_back(loaded);
    // A hidden type is already in both lists, so CommandForTag and CreateDevice still find it; it
    // only gets no menu item and no button.
    if (record.hidden) return command;

    menuItems.push_back({menu ? *menu : MenuSlotForCategory(record.category), record.name, command});
    if (onPartsBar) {
        PartsBarEntry entry;
        entry.button.image = image;
        entry.button.command = command;
        // Cut to the entry's 23 characters; the rest of the field stays zero.
        std::memcpy(entry.name, record.name, strnlen(record.name, PartsBarEntry::kNameSize - 1));
        // Just the four tag characters are copied, without a terminator; Tag() bounds its read by
        // the field's size.
        std::memcpy(entry.tag, record.tag, sizeof entry.tag);
        entry.category = record.category;
        entry.packetMask = record.packetMask;
        partsBar.push_back(entry);
    }
    return command;
}

int32_t DeviceCatalogue::AddImage(CatalogueImage image) {
    images.push_back(std::move(image));
    return static_cast<int32_t>(images.size()) - 1;
}

int32_t DeviceCatalogue::AddStrip(const IconStripImage& strip) {
    // A 70 x 16 strip holds four icons, and its last six columns are left out. The byte count is
    // worked out in size_t, so large dimensions do not overflow 32 bits.
    const int32_t count = strip.IconCount();
    const size_t need = static_cast<size_t>(strip.width) * static_cast<size_t>(strip.height) * 4;
    if (count <= 0 || strip.bgra.size() < need) return -1;
    const int32_t first = static_cast<int32_t>(images.size());
    const size_t size = static_cast<size_t>(strip.height);
    const size_t stripRow = static_cast<size_t>(strip.width) * 4;
    for (int32_t k = 0; k < count; ++k) {
        CatalogueImage icon;
        icon.source = CatalogueImage::LibraryIcon;
        icon.id = k;
        icon.size = strip.height;
        icon.bgra.resize(size * size * 4);
        // Rows are copied one by one because a strip row is wider than an icon row. In a 64 x 16
        // strip, row 1 of icon 2 starts at byte 256 + 128 = 384.
        for (size_t y = 0; y < size; ++y)
            std::memcpy(&icon.bgra[y * size * 4], &strip.bgra[y * stripRow + static_cast<size_t>(k) * size * 4], size * 4);
        images.push_back(std::move(icon));
    }
    return first;
}

const LoadedDeviceType* DeviceCatalogue::TypeForCommand(int32_t command) const {
    // Subtracting in 64 bits keeps a very negative command from overflowing; it becomes a negative
    // index and gives null.
    int64_t i = static_cast<int64_t>(command) - kFirstDeviceTypeCommand;
    if (i < 0 || i >= static_cast<int64_t>(loadedTypes.size())) return nullptr;
    return &loadedTypes[static_cast<size_t>(i)];
}

const DevPluginRecord* DeviceCatalogue::RecordForCommand(int32_t command) const {
    int64_t i = static_cast<int64_t>(command) - kFirstDeviceTypeCommand;
    if (i < 0 || i >= static_cast<int64_t>(records.size())) return nullptr;
    // The pointer leads into the vector, so the next AddType or Clear can invalidate it.
    return &records[static_cast<size_t>(i)];
}

int32_t DeviceCatalogue::CommandForTag(const char* tag) const {
    if (!tag) return -1;
    // At most four characters are compared, so longer text in the argument is ignored. Of several
    // types with one tag, the earliest registered wins.
    for (size_t i = 0; i < records.size(); ++i)
        if (std::strncmp(records[i].tag, tag, 4) == 0) return kFirstDeviceTypeCommand + static_cast<int32_t>(i);
    return -1;
}

Device* DeviceCatalogue::CreateDevice(int32_t command) const {
    const LoadedDeviceType* type = TypeForCommand(command);
    // The catalogue keeps no pointer to the new device.
    return type && type->entry.create ? type->entry.create() : nullptr;
}

std::vector<DeviceMenuItem> DeviceCatalogue::ItemsIn(MenuSlot slot) const {
    std::vector<DeviceMenuItem> out;
    for (const DeviceMenuItem& item : menuItems)
        if (item.slot == slot) out.push_back(item);
    return out;
}
