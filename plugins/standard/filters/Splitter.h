#pragma once
// "Splitter" ("SPLT", a hidden type): hands one input packet, of any type, to 2..16 outputs,
// each its own clone.
#include <cstdint>

#include "core/device/RoleBases.h"

class Splitter : public Filter {
public:
    static constexpr const char* kTag = "SPLT";
    static constexpr uint8_t kRecordVersion = 1;
    static constexpr int kMinOutputs = 2;
    static constexpr int kMaxOutputs = 16;

    Splitter();
    const char* GetDescription() const override { return "Split an output into several paths"; }
    const char* GetTypeName() const override { return "Splitter"; }
    bool HasMaskInput() const override { return false; }
    // Tag, version 1 (not examined), base record; the outputs are then rebuilt for "Outputs",
    // which a damaged record cannot take outside 2..16.
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    // The generic dialog, with the minimum of "Outputs" raised so that no connected output can
    // go; OK resizes the outputs keeping the links of those that stay.
    bool EditParameters() override;
    void CopyFrom(Device* other) override;
    bool Activate(BuildContext& context) override;

    // The index of the highest connected output, -1 when none is.
    int LastConnectedOutput() const;
    // "Outputs" held to 2..16.
    int OutputSetting();
};
