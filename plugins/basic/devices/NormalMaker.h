#pragma once
// Normal-Map Maker ("PRNO"): an RGB bitmap whose channels carry the x, y and z components of
// each cell's surface normal, mapped from -1..1 to 0..1.
#include <cstdint>

#include "core/packet/TXGridPacket.h"
#include "plugins/basic/devices/BasicDevice.h"

class HField;

namespace Brisel {

// Row y of the normal map of `field`: sx and sy are the signs applied to the x and y
// components (-1 unless flipped). Every channel is clamped to 0..1.
void NormalRow(const HField& field, rgb96_data_element* outRow, int y, float sx, float sy);

} // namespace Brisel

class NormalMaker : public Brisel::BasicDevice<Converter> {
public:
    static constexpr const char* kTag = "PRNO";
    static constexpr uint8_t kRecordVersion = 1;

    NormalMaker();

    const char* GetDescription() const override { return "Creates a bitmap containing normals from a heightfield"; }
    const char* GetTypeName() const override { return "Normal-Map Maker"; }
    bool Activate(BuildContext& context) override;
};
