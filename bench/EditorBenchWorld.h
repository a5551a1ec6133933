#pragma once
// The graph editor benchmarks' world: 500 devices on a grid, every input fed once (1000
// wires), 20 groups and a route point on every fifth device's first input.
#include "core/device/Device.h"
#include "core/world/DeviceWorld.h"

namespace editorbench {

constexpr int kDevices = 500;

// `Box` is a device with two inputs and an output.
template <class Box>
void PopulateEditorBenchWorld(DeviceWorld& world) {
    for (int i = 0; i < kDevices; ++i) {
        Device* d = new Box();
        d->SetPosition({(i % 25) * 160, (i / 25) * 80});
        world.AddDevice(d);
    }
    for (int i = 0; i < kDevices; ++i)
        for (int k = 0; k < 2; ++k) {
            Device* source = world.Devices()[size_t((i + 1 + 13 * k) % kDevices)];
            source->outputs[0]->Connect(world.Devices()[size_t(i)]->inputs[size_t(k)]);
        }
    for (int g = 0; g < 20; ++g) {
        DeviceGroup group;
        group.x0 = float((g % 5) * 800 - 40);
        group.y0 = float((g / 5) * 400 - 30);
        group.x1 = group.x0 + 300;
        group.y1 = group.y0 + 150;
        world.fields.groups.push_back(group);
    }
    for (int i = 0; i < kDevices; i += 5) {
        Device* d = world.Devices()[size_t(i)];
        Port* input = d->inputs[0];
        const IntPoint at = d->GetPosition();
        world.InsertRoutePoint(input->partner, input, world.AddRoutePoint({at.x - 60, at.y + 30}), -1);
    }
}

} // namespace editorbench
