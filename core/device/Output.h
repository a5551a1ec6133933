#pragma once
// The base of devices that hand their input packets to something outside the graph (files,
// views). Their build only collects the inputs; Write does the writing.
#include <cstdint>

#include "core/device/Device.h"
#include "core/device/PacketList.h"

class Output : public Device {
public:
    // ---- virtual operations after those of Device, in slot order ----
    // Writes the list's packets; mode 1 lists hold one tile of a tiled build.
    virtual bool Write(PacketList& list) = 0;
    // Whether a tiled build blends the device's tiles with their neighbours.
    virtual bool BlendAcrossTiles() const { return true; }
    // Whether the device writes in a build of this mode (0 normal, 1 one tile).
    virtual bool ShouldWrite(int mode) const = 0;
    // The list's first packet with a reference added, or null.
    virtual PacketRef GetFirstPacket(PacketList& list) { return list.Get(0); }

    int GetColor() const override { return 0x3030CC; }
    int GetCategory() const override { return DC_OUTPUT; }
    // Copies the two flag bytes, then the Device state.
    void CopyFrom(Device* other) override;

    uint8_t writeEveryBuild = 0;   // write at the end of every normal build
    uint8_t tiledBuilds = 0;       // take part in tiled builds
};
