/*
 * Reads and writes the device record and carries computed values to the GUI thread. Loading checks
 * the head first, then reads the base record against a snapshot that is put back on refusal.
 */
#include "plugins/scalar/devices/ScalmirDevice.h"

#include <cstring>
#include <string>

#include "core/CoreInterfaces.h"
#include "core/GlobalAccess.h"

namespace Scalmir {

void DestroyDevice(Device* device) { delete device; }

bool ReadRecordHead(const Device& device, Tellurix::BinaryReader& in, uint8_t& version) {
    char tag[4];
    if (!in.ReadBytes(tag, sizeof tag)) return false;
    // The four bytes read have no terminator, so they are compared by length and not as a string.
    if (std::memcmp(tag, device.GetTag(), sizeof tag) != 0)
        return in.Fail(std::string(device.GetTypeName()) + " record: the tag is not \"" + device.GetTag() + "\"");
    return in.Read(version);
}

bool WriteRecordHead(const Device& device, Tellurix::BinaryWriter& out, uint8_t version) {
    return Tellurix::WriteDeviceTag(device, out) && out.Write<uint8_t>(version);
}

namespace {

// What Device::LoadBase may change.
struct BaseState {
    explicit BaseState(const Device& d)
        : position(d.GetPosition()), enabled(d.IsEnabled()), bypassed(d.IsBypassed()),
          displayHint(d.GetDisplayHint()), parameters(d.Parameters()), originX(d.GetOriginX()),
          originY(d.GetOriginY()), originMode(d.GetOriginMode()), id(d.GetId()) {
        std::memcpy(name, d.GetStoredName(), sizeof name);
    }
    void PutBack(Device& d) const {
        d.SetPosition(position);
        d.SetEnabled(enabled);
        d.SetBypassed(bypassed);
        d.SetDisplayHint(displayHint);
        d.Parameters() = parameters;
        // Set after the assignment, so the list names this device as its owner whatever the copy
        // held.
        d.Parameters().owner = &d;
        d.SetOrigin(originX, originY);
        d.SetOriginMode(originMode);
        d.SetId(id);
        // The qualified call runs Device's own SetName, even for a type that overrides it.
        d.Device::SetName(name);
    }
    IntPoint position;
    uint8_t enabled, bypassed;
    int32_t displayHint;
    ParameterList parameters;
    float originX, originY;
    int32_t originMode, id;
    char name[Device::kNameSize];
};

} // namespace

bool LoadBaseOrKeep(Device& device, Tellurix::BinaryReader& in) {
    // The snapshot must be taken before LoadBase, which may change the device and still fail.
    const BaseState before(device);
    if (device.LoadBase(in) && in.Ok()) return true;
    before.PutBack(device);
    // The reader keeps the first reason it was given (an early end, a bad tag).
    if (in.Ok()) in.Fail(std::string(device.GetTypeName()) + " record: the device base record was refused");
    return false;
}

void DisplayedValue::Publish(Device& device, float value) {
    // Stored before the flag is tested, because a call that finds a function already posted leaves
    // its value for that one to show: after 0.2 and then 0.7, a single function can write 0.7.
    latest.store(value, std::memory_order_release);
    Tellurix::AppCore* app = Tellurix::GetAppCore();
    if (!app || posted.exchange(true, std::memory_order_acq_rel)) return;
    // Dropped with the device's other run functions when the device is deleted first.
    app->PostRunFunction(&device, Tellurix::MakeRunFunction([this, &device] {
        // Cleared before the value is loaded. The other way round, a value stored between the two
        // steps would find the flag still set, post nothing and never be shown.
        posted.store(false, std::memory_order_release);
        if (Parameter* p = device.Parameters().Find(name)) p->value.f = latest.load(std::memory_order_acquire);
    }));
}

} // namespace Scalmir
