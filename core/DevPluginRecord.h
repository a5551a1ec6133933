#pragma once
// The contract between the program and a device plug-in library: the record a library fills
// for each of its device types, the three functions every library exports, and the table
// walk that both of our libraries use to answer GetDevPlugin.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/CoreInterfaces.h"
#include "core/GlobalAccess.h"
#include "core/device/Device.h"

// The only symbols a plug-in exports.
#define TX_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace Tellurix {
// What GetHeaderVersion answers; the loader uses a library only when the numbers agree.
constexpr int kDevPluginHeaderVersion = 16;
} // namespace Tellurix

// One device type of a library. The head (tag, create, destroy) is laid out exactly like
// DeviceTypeEntry, which is what the program registers with the device core.
struct DevPluginRecord {
    static constexpr size_t kNameSize = 64;

    char tag[5];                     // 4 characters and a zero
    Device* (*create)();
    void (*destroy)(Device*);
    char name[kNameSize];            // at most 63 characters and a zero
    int32_t category;                // DeviceCategory
    int32_t packetMask;              // PacketType bits the type works on
    uint8_t hidden;                  // registered (stored worlds load it) but not offered

    DeviceTypeEntry Entry() const {
        DeviceTypeEntry e{};
        std::memcpy(e.tag, tag, sizeof e.tag);
        e.tag[4] = 0;
        e.create = create;
        e.destroy = destroy;
        return e;
    }
};

// The layout is what crosses the library boundary: pin it for this platform.
static_assert(std::is_standard_layout_v<DevPluginRecord> && std::is_trivially_copyable_v<DevPluginRecord>);
static_assert(offsetof(DevPluginRecord, tag) == offsetof(DeviceTypeEntry, tag) &&
              offsetof(DevPluginRecord, create) == offsetof(DeviceTypeEntry, create) &&
              offsetof(DevPluginRecord, destroy) == offsetof(DeviceTypeEntry, destroy),
              "the record starts with a DeviceTypeEntry");
static_assert(offsetof(DevPluginRecord, create) == 8 && offsetof(DevPluginRecord, destroy) == 16 &&
              offsetof(DevPluginRecord, name) == 24 && offsetof(DevPluginRecord, category) == 88 &&
              offsetof(DevPluginRecord, packetMask) == 92 && offsetof(DevPluginRecord, hidden) == 96,
              "DevPluginRecord field offsets (x86-64)");
static_assert(sizeof(DevPluginRecord) == 104, "DevPluginRecord size (x86-64)");

// The exports, looked up by name.
extern "C" {
using GetHeaderVersionFunction = int (*)();
using SetupGlobalAccessFunction = void (*)(GlobalAccess*);
using GetDevPluginFunction = bool (*)(int index, DevPluginRecord* record);
}

namespace Tellurix {

constexpr const char* kGetHeaderVersionName = "GetHeaderVersion";
constexpr const char* kSetupGlobalAccessName = "SetupGlobalAccess";
constexpr const char* kGetDevPluginName = "GetDevPlugin";

// One row of a library's device table. A row whose class does not exist yet has no maker:
// it is left out and the rows after it move up, so the loader (which stops at the first
// false answer) sees an unbroken run.
struct DevPluginTableRow {
    const char* tag;
    int32_t category;
    int32_t packetMask;
    uint8_t hidden;
    Device* (*makeTemporary)();   // allocates and constructs directly; null when out of memory
};

template <class T>
Device* MakeTemporaryDevice() {
    return new (std::nothrow) T;
}

// The index-th present row of the table, or null.
inline const DevPluginTableRow* FindPresentRow(const DevPluginTableRow* rows, size_t count, int index) {
    if (index < 0) return nullptr;
    for (size_t i = 0; i < count; ++i) {
        if (!rows[i].makeTemporary) continue;
        if (index-- == 0) return &rows[i];
    }
    return nullptr;
}

// The count of present rows.
inline int CountPresentRows(const DevPluginTableRow* rows, size_t count) {
    int n = 0;
    for (size_t i = 0; i < count; ++i) n += rows[i].makeTemporary ? 1 : 0;
    return n;
}

// GetDevPlugin over a table: false for a null record, an index outside the present rows, or
// a temporary device that cannot be made; the caller's record is then left untouched.
// Otherwise the record takes the temporary device's identity and type name and the row's
// category, mask and hidden flag.
inline bool FillDevPluginRecord(const DevPluginTableRow* rows, size_t count, int index, DevPluginRecord* out) {
    if (!out) return false;
    DevPluginRecord local{};
    local.packetMask = 4;
    const DevPluginTableRow* row = FindPresentRow(rows, count, index);
    if (!row) return false;
    Device* temporary = nullptr;
    try {
        temporary = row->makeTemporary();
        if (!temporary) return false;
        const DeviceTypeEntry& id = temporary->GetIdentity();
        std::memcpy(local.tag, id.tag, 4);
        local.tag[4] = 0;
        local.create = id.create;
        local.destroy = id.destroy;
        if (const char* typeName = temporary->GetTypeName()) std::strncpy(local.name, typeName, DevPluginRecord::kNameSize - 1);
        local.name[DevPluginRecord::kNameSize - 1] = 0;
    } catch (...) {
        // A constructor that cannot get its parameter texts from the packet core.
        delete temporary;
        return false;
    }
    local.category = row->category;
    local.packetMask = row->packetMask;
    local.hidden = row->hidden;
    delete temporary;
    *out = local;
    return true;
}

} // namespace Tellurix
