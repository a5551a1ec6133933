#pragma once
// Overlay View ("OLVW"): an output that writes nothing; its preview drapes an RGB bitmap, or a
// greyscale mask coloured plain or through the document's colour table, over the terrain.
#include <cstdint>
#include <vector>

#include "core/device/Output.h"
#include "core/packet/PacketRef.h"
#include "core/packet/TXGridPacket.h"
#include "plugins/basic/devices/BasicDevice.h"

namespace Brisel {

// The bitmap of a greyscale mask over the terrain's area: mode 0 grey, any other mode blended
// with table[trunc((n - 1) * height)] (heights clamped into 0..1). An empty table counts as
// mode 0. The mask must have the terrain's grid (TXException otherwise).
BMPacketRef MaskColors(const HFieldRef& terrain, const HFieldRef& mask, int mode, float ambient,
                       const std::vector<uint32_t>& table);

} // namespace Brisel

class OverlayOutput : public Brisel::BasicDevice<Output> {
public:
    static constexpr const char* kTag = "OLVW";
    static constexpr uint8_t kRecordVersion = 1;
    static constexpr int kAspectColorTable = 4;

    OverlayOutput();

    const char* GetDescription() const override { return "Overlays an RGB or Greyscale image over a heightfield for viewing."; }
    const char* GetTypeName() const override { return "Overlay View"; }
    bool Write(PacketList&) override { return false; }
    bool ShouldWrite(int) const override { return false; }
    bool BlendAcrossTiles() const override { return true; }
    // The generic dialog's own answer (the output base answers false).
    bool EditParameters() override;
    bool DependsOn(int aspect) const override { return (aspect & kAspectColorTable) != 0; }
    PacketRef GetFirstPacket(PacketList& list) override;
};
