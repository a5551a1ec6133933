#pragma once
// A world as an undo step holds it: the world's own fields and one record per device with
// the device's wires, each held by shared pointer, so that the states of a history share
// every record an edit did not touch. Taken by DeviceWorld::Capture, given back by
// DeviceWorld::RestoreFrom.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/device/Device.h"
#include "core/world/DeviceWorld.h"

namespace Tellurix {

struct DeviceRecordImage {
    // One wire at the device: on an output (output index, the target's id, port index and
    // kind) or at an input-side port (the source's output index, its id, this port's index
    // and kind).
    struct Link {
        int32_t output = 0;
        int32_t peer = 0;
        int32_t index = 0;
        int32_t kind = 0;
        bool operator==(const Link&) const = default;
    };
    int32_t id = 0;
    char tag[4] = {};
    uint64_t stamp = 0;        // the device's edit stamp when the record was written
    std::string record;        // the device record; empty when it could not be written
    char name[Device::kNameSize] = {};
    IntPoint position;
    std::vector<Link> outLinks;   // in fan-out order, output by output
    std::vector<Link> inLinks;

    // The same record and wires.
    bool SameContent(const DeviceRecordImage& o) const {
        return record == o.record && outLinks == o.outLinks && inLinks == o.inLinks;
    }
    size_t Bytes() const;
};

// A drawn route by the ids of its ports' devices.
struct RouteImage {
    int32_t deviceA = 0, indexA = 0, kindA = 0;
    int32_t deviceB = 0, indexB = 0, kindB = 0;
    std::vector<int32_t> points;
    bool operator==(const RouteImage&) const = default;
};

// The world's own fields with its route points and drawn routes: everything of its record but
// the devices and wires (its revision stamp is left out).
struct WorldFieldsImage : WorldFields {
    std::vector<RoutePoint> routePoints;
    std::vector<RouteImage> routes;
    bool operator==(const WorldFieldsImage&) const = default;
    size_t Bytes() const;
};

struct WorldImage {
    std::shared_ptr<const WorldFieldsImage> fields;
    std::vector<std::shared_ptr<const DeviceRecordImage>> devices;   // in the world's order

    // Everything the image holds, shared parts included.
    size_t Bytes() const;
};

// What `after` holds that `before` does not share (added), and the reverse (released).
struct ImageDiff {
    size_t added = 0;
    size_t released = 0;
};
ImageDiff DiffImages(const WorldImage& before, const WorldImage& after);

// The image of one device as it stands (its record and wires, its stamp now).
std::shared_ptr<DeviceRecordImage> ImageOfDevice(Device* device);

} // namespace Tellurix
