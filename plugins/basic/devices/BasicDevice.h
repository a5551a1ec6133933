#pragma once
#include "core/device/DeviceFrame.h"
// The frame that every device type of the basic library follows: identity (tag, create
// function, the library's one destroy function), the device record
//   tag (4 bytes) | version (1 byte) | extra state of the type | base record "SPRK",
// parameter descriptions on the packet core's heap, and the seed commands.
//
// A type derives from BasicDevice<Role>, where Role is one of the role bases (Generator,
// Filter, ...), which answer the box colour and the category. Its constructor then sets up
// its ports and parameters in the order its record lists them.
#include <cstdint>
#include <new>

#include "core/TXException.h"
#include "core/device/Device.h"
#include "core/device/RoleBases.h"
#include "core/io/BinaryStream.h"

namespace Brisel {

// The destroy function shared by every type of the library: deletes through the virtual
// destructor, so the library frees what it allocated. Null is ignored.
void DestroyDevice(Device* device);

// The create function of a type: null when the object cannot be allocated or constructed.
template <class T>
Device* CreateDevice() {
    return Tellurix::NewDeviceOrNull<T>();
}

// A millisecond tick masked to 15 bits: the default of a seed parameter (0 to 32767).
int32_t SeedTick();

// The callback that a seed button's value holds: the generic dialog calls it with the
// device being edited; it draws a new seed through RandomizeSeed(0).
void RandomizeSeedCommand(Device* device);

// RandomizeSeed for a type with an integer seed parameter: seed 0 draws SeedTick(); the value
// is stored without clamping (the world's re-seed command passes 16-bit values), then the
// device is marked changed. True.
bool StoreSeed(Device& device, const char* seedParameter, int seed);

// Gives parameter i its description text, allocated on the packet core's heap (the host
// frees it). Nothing for an index outside the list.
void DescribeParameter(Device& device, int i, const char* text);

// A gradient's record of version 1 kept no origin: the device is then placed by its own
// origin at the middle of its area.
void CentreOriginOfVersion1(Device& device, uint8_t version);

// The record's head: false (after reading 4 bytes, nothing else) when the tag is not the
// device's own; otherwise the version byte is read into `version`.
bool LoadRecordHead(const Device& device, Tellurix::BinaryReader& in, uint8_t& version);
bool SaveRecordHead(const Device& device, Tellurix::BinaryWriter& out, uint8_t version);

template <class Role>
class BasicDevice : public Role {
public:
    // Tag, version, extra state (its version's), base record; then the type's fix-ups. The
    // base record's result is the result.
    bool Load(Tellurix::BinaryReader& in) override {
        uint8_t version = 0;
        if (!LoadRecordHead(*this, in, version)) return false;
        if (!LoadExtraState(in, version)) return false;
        bool ok = this->LoadBase(in);
        AfterLoad(version);
        return ok;
    }
    bool Save(Tellurix::BinaryWriter& out) override {
        if (!SaveRecordHead(*this, out, recordVersion)) return false;
        if (!SaveExtraState(out)) return false;
        return this->SaveBase(out);
    }

    uint8_t RecordVersion() const { return recordVersion; }

protected:
    BasicDevice(const char* tag, Device* (*create)(), uint8_t version) : recordVersion(version) {
        this->SetIdentity(tag, create, &DestroyDevice);
    }

    // The state between the version byte and the base record (most types have none).
    virtual bool LoadExtraState(Tellurix::BinaryReader&, uint8_t /*version*/) { return true; }
    virtual bool SaveExtraState(Tellurix::BinaryWriter&) { return true; }
    // Ports that follow parameters, conversions of older versions.
    virtual void AfterLoad(uint8_t /*version*/) {}

private:
    const uint8_t recordVersion;
};

} // namespace Brisel
