// The small readers and world look-ups that the engine's source files share.
#include "buildengine/automation/AutomationInternal.h"

#include <strings.h>
#include <tinyxml2.h>

#include <filesystem>
#include <locale>
#include <sstream>
#include <unordered_map>

#include "core/device/Device.h"
#include "core/platform/Paths.h"
#include "core/world/ContainerDeviceInterface.h"
#include "core/world/DeviceWorld.h"
#include "core/world/ExtentRecords.h"

using tinyxml2::XMLElement;

namespace Tellurix::Automation {

bool NameIs(const XMLElement* e, const char* name) { return strcasecmp(e->Name(), name) == 0; }

// A missing attribute and an empty one both come back as "", so a caller that must tell them apart
// has to ask the element itself, as the world load and save steps do.
std::string Attr(const XMLElement* e, const char* name) {
    const char* v = e->Attribute(name);
    return v ? v : "";
}

std::vector<std::string> Words(const char* text) {
    std::vector<std::string> words;
    std::istringstream in(text ? text : "");
    // The classic locale fixes which characters count as blanks, whatever global locale the
    // program has set.
    in.imbue(std::locale::classic());
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::string Written(const char* text) {
    std::string t = text ? text : "";
    const size_t first = t.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    // Both ends are found on the untrimmed text: for "  ab " first is 2 and the last is 3, so 3 -
    // 2 + 1 = 2 characters are kept.
    return Tellurix::Paths::Printable(t.substr(first, t.find_last_not_of(" \t\r\n") - first + 1));
}

std::string Shown(Device* d) { return Tellurix::Paths::Printable(d->GetName()); }

std::string FullPath(const std::string& file) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(file, ec);
    // The error_code overload reports failure without throwing, and the name as given then stands
    // in for the full path.
    return ec ? file : full.string();
}

std::string FolderOfFullPath(const std::string& file) {
    std::string text = FullPath(file);
    size_t cut = text.find_last_of("\\/");
    // The separator stays on the folder, so a file name can be appended directly: "/a/b.x" gives
    // "/a/".
    return cut == std::string::npos ? text : text.substr(0, cut + 1);
}

void MarkStale(Device* device) { MarkStale(std::span<Device* const>(&device, 1)); }

void MarkStale(std::span<Device* const> devices) {
    // Level by level outwards: the devices of each world, then the macros holding those worlds.
    std::vector<Device*> level(devices.begin(), devices.end());
    while (!level.empty()) {
        // The vector keeps worlds in the order they are first met; the map only finds a world's
        // place in it.
        std::vector<std::pair<const DeviceWorld*, std::vector<Device*>>> groups;
        std::unordered_map<const DeviceWorld*, size_t> groupOf;
        for (Device* d : level) {
            // Null devices and devices that are in no world are passed over.
            const DeviceWorld* w = d ? d->GetWorld() : nullptr;
            if (!w) continue;
            auto [it, added] = groupOf.emplace(w, groups.size());
            if (added) groups.push_back({w, {}});
            groups[it->second].second.push_back(d);
        }
        std::vector<Device*> outer;
        for (const auto& [w, own] : groups) {
            w->Falsify(own);
            Tellurix::ContainerDeviceInterface* owner = w->GetOwner();
            if (Device* macro = owner ? owner->GetContainerDevice() : nullptr) outer.push_back(macro);
        }
        // A world without an owning macro adds nothing to the next level, so the loop ends once no
        // world of a level has one.
        level = std::move(outer);
    }
}

Tellurix::RenderExtent& ExtentAt(DeviceWorld* w, int index) {
    // Falling back to 0 needs a world with at least one extent.
    if (index < 0 || index >= w->ExtentCount()) index = 0;
    return w->fields.extents[static_cast<size_t>(index)];
}

// It applies the same fallback as ExtentAt, so the number and the name in a build's report line
// belong to one extent.
int ExtentIndex(DeviceWorld* w, int index) { return (index < 0 || index >= w->ExtentCount()) ? 0 : index; }

} // namespace Tellurix::Automation
