#pragma once
// "Pull-up" ("PULL"): passes on the packet of its override input when that input delivers one
// and the packet of its reference input otherwise, whatever the packet kind.
#include <cstdint>

#include "core/device/RoleBases.h"

class PullUp : public Utility {
public:
    static constexpr const char* kTag = "PULL";
    static constexpr uint8_t kRecordVersion = 1;

    PullUp();

    // The "PULL" record: tag, version byte (1, not examined), base record.
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    const char* GetDescription() const override;
    const char* GetTypeName() const override { return "Pull-up"; }
    // Input 1 "Over-ride Input", every other index "Reference Input".
    const char* GetInputName(int i) const override;
    bool Activate(BuildContext& context) override;
    bool SupportsPresets() const override { return false; }
};
