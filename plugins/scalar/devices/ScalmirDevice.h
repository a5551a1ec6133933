#pragma once
// The frame of the scalar library's devices: identity (tag, create function, the library's
// one destroy function), the device record
//   tag (4 bytes) | version (1 byte) | the type's own fields | base record "SPRK",
// read all or nothing, and the display of a value a build computed ("Current Value").
#include <atomic>
#include <cstdint>

#include "core/device/DeviceFrame.h"
#include "core/device/Parameter.h"
#include "core/device/RoleBases.h"
#include "core/io/BinaryStream.h"

namespace Scalmir {

// Flag word of a parameter that only shows what the device computed: no pickable port, shown
// disabled (and the bit 0x10 that the records of this kind of parameter have always carried).
constexpr int32_t kDisplayOnlyFlags = PF_NO_PORT | PF_SHOW_DISABLED | 0x10;

// The destroy function of every type of the library.
void DestroyDevice(Device* device);

template <class T>
Device* CreateDevice() {
    return Tellurix::NewDeviceOrNull<T>();
}

// The record head: false when the tag is not the device's own (the reader is failed with the
// reason) or the input ends; otherwise the version byte is read into `version`.
bool ReadRecordHead(const Device& device, Tellurix::BinaryReader& in, uint8_t& version);
bool WriteRecordHead(const Device& device, Tellurix::BinaryWriter& out, uint8_t version);

// The base record; when it is refused, everything it may have changed (position, name, flags,
// display hint, origin, id, parameters) is put back, and the reader is failed with a reason
// naming the device type.
bool LoadBaseOrKeep(Device& device, Tellurix::BinaryReader& in);

// A value that builds compute for display in a parameter of the device. Builds of several
// tiles may compute it at once, while the dialog and the world writer read the parameter on
// the GUI thread: a build only stores the value here, and the parameter is written by a
// function posted to the GUI thread (one at a time per device, carrying the latest value).
class DisplayedValue {
public:
    explicit DisplayedValue(const char* parameterName) : name(parameterName) {}
    void Publish(Device& device, float value);

private:
    const char* name;
    std::atomic<float> latest{0.0f};
    std::atomic<bool> posted{false};
};

template <class Role>
class ScalmirDevice : public Role {
public:
    bool Load(Tellurix::BinaryReader& in) override {
        uint8_t version = 0;
        return ReadRecordHead(*this, in, version) && LoadBaseOrKeep(*this, in);
    }
    bool Save(Tellurix::BinaryWriter& out) override {
        return WriteRecordHead(*this, out, kRecordVersion) && this->SaveBase(out);
    }

    static constexpr uint8_t kRecordVersion = 1;

protected:
    ScalmirDevice(const char* tag, Device* (*create)()) { this->SetIdentity(tag, create, &DestroyDevice); }
};

} // namespace Scalmir
