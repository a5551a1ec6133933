#pragma once
// "Color Generator" ("COLG"): an RGB bitmap of one colour over the build area.
#include <cstdint>

#include "core/device/RoleBases.h"
#include "core/packet/TXGridPacket.h"

class RGBConstantGenerator : public Generator {
public:
    static constexpr const char* kTag = "COLG";
    static constexpr uint8_t kRecordVersion = 3;

    RGBConstantGenerator();

    // The "COLG" record: tag, version byte (3), base record. Version 2 carries the colour
    // (32 bits, 0x00RRGGBB) between the version byte and the base record.
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    const char* GetDescription() const override { return "Creates a single color"; }
    const char* GetTypeName() const override { return "Color Generator"; }
    bool Activate(BuildContext& context) override;
    bool HasCoordinateInput() const override { return false; }
    bool SupportsPresets() const override { return false; }

    // The cell colour of a 0x00RRGGBB value.
    static rgb96_data_element ColorOf(uint32_t rgb);
};
