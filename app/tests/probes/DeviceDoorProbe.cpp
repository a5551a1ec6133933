// Compiled, never run: each TX_PROBE case but 0 writes a device reached from a world that the
// document gives to read, and must not compile (the tests named DeviceDoorProbe expect the
// compiler to refuse it). Case 0 only reads, and must compile, so that a refusal means the
// write and not a broken probe.
#include "app/doc/TellurixDoc.h"
#include "core/device/Device.h"
#include "core/world/DeviceWorld.h"

void Probe(Tellurix::CTellurixDoc& doc) {
    const DeviceWorld& world = doc.World();
#if TX_PROBE == 0
    const Device* d = world.Devices()[0];
    bool seen = d->IsEnabled() && world.FindDeviceById(1) && world.DeviceAt({0, 0});
    seen = seen && !world.DevicesInRect({}).empty() && !world.GetOutputDevices().empty();
    (void)seen;
    (void)d->GetParameterList().Count();
#elif TX_PROBE == 1
    world.Devices()[0]->enabled = 0;
#elif TX_PROBE == 2
    world.Devices()[0]->GetParameterList().parameters[0].value.i = 1;
#elif TX_PROBE == 3
    world.FindDeviceById(1)->GetFloatParameter("Height") = 1.0f;
#elif TX_PROBE == 4
    world.DeviceAt({0, 0})->SetName("moved");
#elif TX_PROBE == 5
    world.DevicesInRect({})[0]->bypassed = 1;
#elif TX_PROBE == 6
    world.GetOutputDevices()[0]->Changed();
#elif TX_PROBE == 7
    doc.GetActiveWorld()->Devices()[0]->SetPosition({1, 1});
#elif TX_PROBE == 8
    Device* d = world.Devices()[0];
    (void)d;
#endif
}
