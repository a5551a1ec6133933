#include "core/device/DeviceEditScope.h"

#include <sstream>
#include <utility>

#include "core/device/Device.h"
#include "core/io/BinaryStream.h"

namespace Tellurix {

namespace {
thread_local DeviceEditScope* openEdits = nullptr;
} // namespace

std::string DeviceRecord(Device& device) {
    std::ostringstream out;
    BinaryWriter writer(out);
    if (!device.Save(writer) || !writer.Ok()) return {};
    return out.str();
}

DeviceEditScope::DeviceEditScope(Device* d) : device(d), outer(openEdits) {
    if (!device) return;
    record = DeviceRecord(*device);
    openEdits = this;
}

DeviceEditScope::~DeviceEditScope() {
    if (device) openEdits = outer;
}

bool DeviceEditScope::TakeChange(Device& d) {
    // The innermost open edit of the device decides.
    DeviceEditScope* s = openEdits;
    while (s && s->device != &d) s = s->outer;
    if (!s) return true;
    std::string now = DeviceRecord(d);
    // A record that cannot be written tells nothing: the report stands.
    if (!now.empty() && now == s->record) return false;
    s->record = std::move(now);
    return true;
}

} // namespace Tellurix
