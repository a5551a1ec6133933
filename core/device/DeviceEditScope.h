#pragma once
// An open edit of one device's values (its dialog, a preset, a rename). While it is open, the
// device's change report (Device::Changed) marks it and what it feeds not built only when the
// device's record differs from the one the edit started with or the last report left: OK in a
// dialog that changed nothing keeps every result, and a value moved and put back is no change.
// What a device's record does not hold (a file read again) is reported to the world directly.
// Edits are made on the interface thread; each thread has its own chain of open edits.
#include <string>

class Device;

namespace Tellurix {

class DeviceEditScope {
public:
    // A null device opens nothing.
    explicit DeviceEditScope(Device* device);
    ~DeviceEditScope();
    DeviceEditScope(const DeviceEditScope&) = delete;
    DeviceEditScope& operator=(const DeviceEditScope&) = delete;

    // Whether a change report of the device changes anything: true outside an edit of it, or
    // when its record is not the one the edit holds (which then holds the new record).
    static bool TakeChange(Device& device);

private:
    Device* device;
    std::string record;
    DeviceEditScope* outer;
};

// The device's saved record, empty when it cannot be written.
std::string DeviceRecord(Device& device);

} // namespace Tellurix
