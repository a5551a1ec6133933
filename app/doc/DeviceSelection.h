#pragma once
// The document's selection: the devices the graph editor has chosen, in the order chosen, and
// the primary device, the one the previews, the explorer, the layout view and the device
// commands take. Choosing one device alone makes it the first entry and the primary; the list
// may change while the primary stays (devices added under Shift or by a band, a click on
// nothing), and only the document changes the primary, with its hint. Not part of the world:
// no change of it is an edit.
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

class Device;

namespace Tellurix {

class DeviceSelection {
public:
    const std::vector<Device*>& Devices() const { return devices; }
    Device* Primary() const { return primary; }
    bool Contains(const Device* device) const {
        return std::find(devices.begin(), devices.end(), device) != devices.end();
    }

    // ---- the list (the primary kept) ----
    void Assign(std::vector<Device*> list) { devices = std::move(list); }
    void Clear() { devices.clear(); }
    // At the end, unless it is there.
    void Add(Device* device) {
        if (device && !Contains(device)) devices.push_back(device);
    }
    // Taken out when there, else added at the end.
    void Toggle(Device* device) {
        auto it = std::find(devices.begin(), devices.end(), device);
        if (it != devices.end())
            devices.erase(it);
        else
            devices.push_back(device);
    }
    void DropIf(const std::function<bool(const Device*)>& gone) { std::erase_if(devices, gone); }

private:
    friend class CTellurixDoc;
    std::vector<Device*> devices;
    Device* primary = nullptr;
};

} // namespace Tellurix
